// The stamp editing window against the real tikla-server, offscreen: editing a day and saving
// it, reading it back, rows the server refuses, the editing limits, what the user types, undo
// and cancel, closing and changing the day with unsaved changes, saving while the server is
// gone or its answer is lost, the pickers, sorting and the read-only range of days.

#include "TimeStore.h"
#include "WindowFixture.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Translations.h"
#include "toolkit/WaitCursor.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DataSnapConnection.h"
#include "windows/editform/EditForm.h"
#include "windows/editform/EventGrid.h"
#include "windows/editform/EventModel.h"
#include "windows/BrowseCodeDlg.h"
#include "windows/ReconcileErrorForm.h"
#include "windows/SearchBarcodesDlg.h"
#include "windows/SelectCodeDlg.h"
#include "windows/SelectSalaryDlg.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Thursday afternoon; the day edited is two days back.
const QDateTime kNow(QDate(2024, 3, 14), QTime(15, 0));
const QDate kToday = kNow.date();
const QDate kDay(2024, 3, 12);

// Turns a day and clock time into the text form TTimeStore uses for local times, the form the
// events table's paiva, approved_to and valid_from columns are written and compared in. For
// example, Local(kDay, 23, 59, 59) is the moment that automatic stamps of 12.3.2024 get.
QString Local(const QDate &day, int hour, int minute = 0, int second = 0)
{
    return TTimeStore::LocalText(QDateTime(day, QTime(hour, minute, second)));
}

// Owns the answers still waiting for their dialogs; a test that ends early drops them, so that
// none answers a dialog of a later test.
QPointer<QObject> g_pending;

// Runs `answer` on the next modal dialog of type T once it is up, from the event loop; the
// dialog's exec() returns when `answer` closes it.
template<typename T>
void WhenModal(std::function<void(T *)> answer)
{
    // Parented to the current test's owner so cleanup removes it. Before the first init there is
    // no owner, and qApp holds the timer instead.
    auto *timer = new QTimer(g_pending ? g_pending.data() : qApp);
    timer->setInterval(0);
    // With interval 0 the slot runs on every pass of the event loop. It may first run before
    // exec() has shown the dialog, or while another modal widget is on top, so it returns and
    // waits for a later pass until a visible T is the active modal widget.
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, answer] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped and scheduled for deletion before `answer` runs. If `answer` spins a nested
        // event loop, for example by clicking a button that opens another modal window, this timer
        // cannot fire again and answer twice.
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

template<typename T>
T *Child(QObject *parent, const char *name)
{
    // Searches the whole child tree by object name. The name must match the one set in the form's
    // code exactly.
    T *child = parent->findChild<T *>(QString::fromLatin1(name));
    // Logs the name so that a widget that is not found shows up by name in the test output.
    if (!child)
        qWarning("no child %s", name);
    return child;
}

} // namespace

// Each private slot is one test against a live server reached through fx. The init and cleanup
// slots around each test empty the events and work_time tables, clear the person's limits and drop
// pending dialog answers. This lets every test build its own day from rows it inserts.
class TestEditForm : public QObject
{
    Q_OBJECT

    TWindowFixture fx;
    // Row ids of the projects made in initTestCase, which tests write into PRTUNNUS and compare
    // against. They are zero until initTestCase has run.
    int m_project1 = 0; // 100001, valid
    int m_project2 = 0; // 100002, valid

    // Writes a row straight into the server's table for the fixture's person and returns its rivi
    // id. Type 0 is a sign-out, 1 a sign-in, 2 a salary event and 3 an allocation, as the grid's
    // TYYPPI texts in editSaveAndReopen show. Source "I" is shown as an Internet/intranet stamp.
    qint64 AddEvent(int type, const QString &paiva, int koodi = 0, const QString &lahde = QStringLiteral("I"))
    {
        return fx.Query(QStringLiteral("INSERT INTO events (person_id, tyyppi, paiva, koodi, lahde) VALUES (?, ?, ?, ?, ?)"),
                     {fx.PersonId(), type, paiva, koodi, lahde})
            .lastInsertId()
            .toLongLong();
    }
    // Counts the person's rows with paiva in the half-open range from the day's midnight up to the
    // next day's midnight. Rows marked poistettu are left out unless withDeleted is set, because a
    // deleted event stays in the table with poistettu 1.
    int EventCount(const QDate &day, bool withDeleted = false)
    {
        return fx.Value(QStringLiteral("SELECT COUNT(*) FROM events WHERE person_id = ? AND paiva >= ? AND paiva < ?")
                         + (withDeleted ? QString() : QStringLiteral(" AND poistettu = 0")),
                     {fx.PersonId(), Local(day, 0), Local(day.addDays(1), 0)})
            .toInt();
    }
    // An invalid date writes NULL, which lifts that limit. init calls it with two invalid dates,
    // so every test starts with no approved or locked days.
    void SetLimits(const QDate &approvedTo, const QDate &validFrom)
    {
        fx.Query(QStringLiteral("UPDATE persons SET approved_to = ?, valid_from = ? WHERE id = ?"),
              {approvedTo.isValid() ? QVariant(Local(approvedTo, 0)) : QVariant(),
               validFrom.isValid() ? QVariant(Local(validFrom, 0)) : QVariant(), fx.PersonId()});
    }

    // The form starts on today, as executeAnswersWhetherSaved checks. SelectDay is called only for
    // another day, so that opening on today does not reload it a second time.
    std::unique_ptr<TEditForm> Open(const QDate &day)
    {
        auto form = std::make_unique<TEditForm>();
        // The figures come at once in tests.
        form->findChild<QTimer *>(QStringLiteral("Timer1"))->setInterval(0);
        form->SetHnro(TSessionFixture::UserHnro);
        form->show();
        if (day != kToday)
            form->SelectDay(day);
        return form;
    }
    static QAction *Action(TEditForm &form, const char *name) { return Child<QAction>(&form, name); }
    // Returns false for a missing or disabled action rather than doing nothing.
    // QVERIFY(Trigger(...)) then fails on an action the window has turned off, and tests that
    // expect a refusal call it with the action on.
    static bool Trigger(TEditForm &form, const char *name)
    {
        QAction *action = Action(form, name);
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    }
    // Looks the column up by field name in the event model, so the tests do not depend on the
    // order of the grid's columns.
    static int Column(TEditForm &form, const QString &field) { return form.Grid()->EventModel()->ColumnOf(field); }
    static QModelIndex Cell(TEditForm &form, int row, const QString &field)
    {
        // The index is taken from the grid's own model. That is the model that flags, setData and
        // the display texts are read through, which may differ from EventModel() if the grid sorts
        // or wraps it.
        return form.Grid()->model()->index(row, Column(form, field));
    }
    // What the grid shows in a cell.
    static QString Shown(TEditForm &form, int row, const QString &field)
    {
        return Cell(form, row, field).data().toString();
    }
    // The display row of the first row whose field shows `text`; -1 when none.
    static int RowShowing(TEditForm &form, const QString &field, const QString &text)
    {
        // Scans display rows top to bottom. With two rows showing the same text, the upper one
        // wins.
        for (int row = 0; row < form.Grid()->model()->rowCount(); ++row)
            if (Shown(form, row, field) == text)
                return row;
        return -1;
    }
    static bool SetCell(TEditForm &form, int row, const QString &field, const QVariant &value)
    {
        // Goes through the model's setData, the path the grid's editor commits by, without opening
        // an editor. A false result means the model refused the value, and the tests then check
        // the error or message it gave.
        return form.Grid()->model()->setData(Cell(form, row, field), value, Qt::EditRole);
    }
    // Types into a cell as the user does: the editor opens, the keys go in, Return commits.
    static void Type(TEditForm &form, int row, const QString &field, const QString &text)
    {
        TEventGrid *grid = form.Grid();
        const QModelIndex index = Cell(form, row, field);
        // The current index must be the cell before edit(), so that the grid's actions and the
        // editor refer to the same row.
        grid->setCurrentIndex(index);
        grid->edit(index);
        // The grid names its line editor CellEditor. If no editor opened, the cell is not editable
        // and the assertion fails.
        auto *editor = grid->findChild<QLineEdit *>(QStringLiteral("CellEditor"));
        QVERIFY2(editor, "no editor opened");
        // Select the cell's current text first so the typed keys replace it, not append to it. For
        // example, "00:00" becomes "12:30" and not "00:0012:30".
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Return commits asynchronously through the delegate. Waiting until the editor is gone
        // makes sure the value has reached the model before the caller reads the cell.
        QTRY_VERIFY(!grid->findChild<QLineEdit *>(QStringLiteral("CellEditor")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture starts its clock at kNow. typedTimes depends on this: 15:01 today is later
        // than now and refused, while 14:59 is accepted.
        QVERIFY(fx.Start(kNow));

        // What the window lists and picks from; loaded by the session at login.
        fx.Db().SetConfig(QStringLiteral("ProsuperCfg"), QStringLiteral("OmienTapahtumienMuokkausAika"), QStringLiteral("7"));
        // The editing age of 7 days set just above gives the limit that editingLimits checks: 14.3
        // minus 7 is 7.3.2024. Project selector 0 is the setting projectSelectors restores after
        // logging in with 1 and 2.
        fx.Db().SetConfig(QStringLiteral("ProsuperCfg"), QStringLiteral("ProjektiVaiheValinta"), QStringLiteral("0"));
        // Reason codes 1, 2, 10 and 13. commentPromptAndTitleSort puts 10 after 2, which shows the
        // sort is by number and not by name. editSaveAndReopen picks 13, Sairaus, from the
        // drop-down.
        for (const auto &[koodi, nimi, suunta] : {std::tuple{1, "Työ", 1}, {2, "Koulutus", 1}, {10, "Lounas", 2},
                                                  {13, "Sairaus", 0}})
            fx.Query(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, suunta) VALUES (?, ?, ?)"),
                  {koodi, QString::fromUtf8(nimi), suunta});
        // These codes are what the absence dialog offers after its "Ei syykoodia" entry, in this
        // order.
        for (const auto &[koodi, nimi] : {std::pair{20, "Etätyö"}, {22, "Lomapäivä"}})
            fx.Query(QStringLiteral("INSERT INTO double_codes (koodi, nimi) VALUES (?, ?)"), {koodi, QString::fromUtf8(nimi)});
        // Kind 101 has an amount shown with a decimal comma: 120 stored shows as "2,0". Kind 201
        // has a duration shown as hours and minutes: 90 stored shows as "01:30". Kind 202 has
        // muokkaus 0; it is never offered for a new salary event, and its existing rows cannot be
        // changed or deleted (readOnlyCells).
        for (const auto &[nro, nimi, muokkaus, maara] :
             {std::tuple{101, "Kilometrikorvaus", 1, 1}, {201, "Ylityö 50 %", 1, 0}, {202, "Hälytysraha", 0, 1}})
            fx.Query(QStringLiteral("INSERT INTO salary_kinds (nro, nimi, muokkaus, maara_plaji) VALUES (?, ?, ?, ?)"),
                  {nro, QString::fromUtf8(nimi), muokkaus, maara});
        // The two code fields' names build the allocation column's title "Asiakas\Projekti". They
        // are also the step titles of the code browser in projectSelectors.
        fx.Query(QStringLiteral("INSERT INTO code_fields VALUES (1, 'Asiakas', 'Asiakas', 3), (2, 'Projekti', 'Projekti', 3)"));
        // Codes are dated a month back so that they exist on every day the tests open.
        const QString added = Local(kToday.addDays(-30), 8);
        QList<qint64> codes;
        for (const auto &[koodi, kentta, selite] : {std::tuple{"100", 1, "Asiakas Oy"}, {"200", 1, "Kunta"},
                                                    {"001", 2, "Toimitilat"}, {"002", 2, "Tietojärjestelmä"}})
            codes << fx.Query(QStringLiteral("INSERT INTO project_codes (koodi, kentta, selite, lisatty) VALUES (?, ?, ?, ?)"),
                           {QString::fromLatin1(koodi), kentta, QString::fromUtf8(selite), added})
                         .lastInsertId()
                         .toLongLong();
        // Makes a project that starts 60 days back and ends on `ends`. It links the project to one
        // code of field 1 and one of field 2 by their positions in `codes`. For example, 100002
        // gets Asiakas Oy (index 0) and Tietojärjestelmä (index 3); projectSelectors reaches that
        // project by picking those two codes.
        const auto project = [&](const char *barcode, int first, int second, const QDate &ends) {
            const qint64 id =
                fx.Query(QStringLiteral("INSERT INTO projects (viivakoodi, projektikoodi, selite, alkaa, paattyy)"
                                     " VALUES (?, '', ?, ?, ?)"),
                      {QString::fromLatin1(barcode), QStringLiteral("Projekti %1").arg(QString::fromLatin1(barcode)),
                       Local(kToday.addDays(-60), 0), Local(ends, 0)})
                    .lastInsertId()
                    .toLongLong();
            // One part row per code field. The code browser builds an allocation from these pairs.
            fx.Query(QStringLiteral("INSERT INTO project_parts VALUES (?, 1, ?), (?, 2, ?)"),
                  {id, codes[first], id, codes[second]});
            return int(id);
        };
        m_project1 = project("100001", 0, 2, kToday.addDays(30));
        m_project2 = project("100002", 0, 3, kToday.addDays(30));
        project("200001", 1, 2, kToday.addDays(-1)); // over: not offered

        // The session reads the configuration and the code tables at login, so this login must
        // come after all of the inserts above.
        QVERIFY(fx.Login());
        fx.AnswerMessages(QMessageBox::Ok);
    }

    void init()
    {
        // A fresh owner for this test's pending dialog answers. Its parent is the test object, so
        // it also goes when the test object does.
        g_pending = new QObject(this);
        // Rows written by an earlier test, including rows stored through the window, are removed
        // so that every count and row order below starts from the test's own inserts.
        fx.Query(QStringLiteral("DELETE FROM events"));
        fx.Query(QStringLiteral("DELETE FROM work_time"));
        SetLimits(QDate(), QDate());
        QVERIFY(fx.Reset());
    }

    void cleanup()
    {
        // Deleting the owner deletes any WhenModal timer that never found its dialog.
        delete g_pending;
    }

    void cleanupTestCase()
    {
        fx.Finish();
    }

    // The whole round: a day is edited in every way the window offers, saved, and read back.
    void editSaveAndReopen()
    {
        // The four fetched rows are at 08:00, 08:01, 12:00 and 16:00, so by time the grid shows
        // the sign-in, the allocation, the salary event and the sign-out, as rows 0 to 3.
        const qint64 in = AddEvent(1, Local(kDay, 8), 1);
        const qint64 out = AddEvent(0, Local(kDay, 16), 10);
        const qint64 salary = AddEvent(2, Local(kDay, 12));
        fx.Query(QStringLiteral("UPDATE events SET plaji = 101, maara = 120 WHERE rivi = ?"), {salary});
        const qint64 allocation = AddEvent(3, Local(kDay, 8, 1));
        fx.Query(QStringLiteral("UPDATE events SET prtunnus = ? WHERE rivi = ?"), {m_project1, allocation});

        auto form = Open(kDay);
        QCOMPARE(form->Date(), kDay);
        // Rows 0 to 3 here follow the times: 08:00 in, 08:01 allocation, 12:00 kilometre allowance
        // and 16:00 out.
        QCOMPARE(form->Grid()->model()->rowCount(), 4);
        // The fetched rows as the grid shows them.
        QCOMPARE(Shown(*form, 0, "PAIVA"), QStringLiteral("08:00"));
        QCOMPARE(Shown(*form, 0, "TYYPPI"), QStringLiteral("Sisään"));
        QCOMPARE(Shown(*form, 0, "SKSELITE"), QStringLiteral("Työ"));
        QCOMPARE(Shown(*form, 0, "LAHDE"), QStringLiteral("Internet/intranet-leimaus"));
        // A stamp has no allocation and no amount (its 0 in the table is no "closed allocation").
        QCOMPARE(Shown(*form, 0, "PRTUNNUS"), QString());
        QCOMPARE(Shown(*form, 0, "MAARA"), QString());
        QCOMPARE(Shown(*form, 1, "TYYPPI"), QStringLiteral("Kohdennus"));
        QCOMPARE(Shown(*form, 1, "PRTUNNUS"), QStringLiteral("Projekti 100001"));
        QCOMPARE(Shown(*form, 2, "TYYPPI"), QStringLiteral("Kilometrikorvaus"));
        // Kind 101 has maara_plaji 1, so the stored 120 is shown divided by 60 with one decimal
        // and a decimal comma: 120 / 60 = 2,0.
        QCOMPARE(Shown(*form, 2, "MAARA"), QStringLiteral("2,0"));
        QCOMPARE(Shown(*form, 3, "SKSELITE"), QStringLiteral("Lounas"));
        QCOMPARE(form->Grid()->EventModel()->headerData(Column(*form, "PRTUNNUS"), Qt::Horizontal).toString(),
                 QStringLiteral("Asiakas\\Projekti"));

        // A sign-in and a sign-out, their times typed.
        QVERIFY(Trigger(*form, "ActionIn"));
        // A new stamp puts the cursor on its time so the user can type it at once. It starts at
        // 00:00 of the edited day.
        QCOMPARE(form->Grid()->currentIndex().column(), Column(*form, "PAIVA"));
        const int newIn = form->Grid()->currentIndex().row();
        QCOMPARE(Shown(*form, newIn, "PAIVA"), QStringLiteral("00:00"));
        Type(*form, newIn, "PAIVA", QStringLiteral("12:30"));
        QCOMPARE(Shown(*form, newIn, "PAIVA"), QStringLiteral("12:30"));
        QVERIFY(Trigger(*form, "ActionOut"));
        // A single-digit hour is accepted: "7:05" is stored as 07:05 (see the stored rows below).
        Type(*form, form->Grid()->currentIndex().row(), "PAIVA", QStringLiteral("7:05"));

        // The afternoon's sign-out gets another reason code from the list that drops down.
        const int outRow = RowShowing(*form, "PAIVA", QStringLiteral("16:00"));
        const QModelIndex codeCell = Cell(*form, outRow, "SKSELITE");
        // A single click on the reason code cell opens the grid's drop-down editor, named
        // PickEditor, and shows its list.
        QTest::mouseClick(form->Grid()->viewport(), Qt::LeftButton, {}, form->Grid()->visualRect(codeCell).center());
        auto *codes = form->Grid()->findChild<QComboBox *>(QStringLiteral("PickEditor"));
        QVERIFY(codes);
        QTRY_VERIFY(codes->view()->isVisible());
        // The popup is closed before choosing by data, so the Return below goes to the combo box
        // and commits the choice to the row.
        codes->hidePopup();
        codes->setCurrentIndex(codes->findData(13));
        QTest::keyClick(codes, Qt::Key_Return);
        QTRY_COMPARE(Shown(*form, outRow, "SKSELITE"), QStringLiteral("Sairaus"));

        // An allocation picked from the barcodes, valid ones only.
        QStringList offered;
        // Every row offered is collected before searching. The search "0002" should leave only
        // 100002, because 200001 has already ended and is not offered.
        WhenModal<TSearchBarcodesDlg>([&offered](TSearchBarcodesDlg *dialog) {
            auto *grid = Child<QTableView>(dialog, "DBGrid1");
            for (int row = 0; row < grid->model()->rowCount(); ++row)
                offered << grid->model()->index(row, 0).data().toString();
            QTest::keyClicks(Child<QLineEdit>(dialog, "SearchBox"), QStringLiteral("0002"));
            QCOMPARE(grid->model()->rowCount(), 1);
            Child<QPushButton>(dialog, "OKBtn")->click();
        });
        // TWaitCursor::Shown counts the times the hourglass has been shown. A rise after the
        // action shows that the work ran under it.
        const int hourglasses = TWaitCursor::Shown;
        QVERIFY(Trigger(*form, "ActionNewProject"));
        // The list of allocations is read again from the server under the hourglass.
        QVERIFY(TWaitCursor::Shown > hourglasses);
        offered.sort();
        QCOMPARE(offered, (QStringList{QStringLiteral("100001"), QStringLiteral("100002")}));
        const int newAllocation = form->Grid()->currentIndex().row();
        QCOMPARE(Shown(*form, newAllocation, "PRTUNNUS"), QStringLiteral("Projekti 100002"));
        Type(*form, newAllocation, "PAIVA", QStringLiteral("13:15"));

        // A salary event of a duration kind; the kind that may not be booked is not offered.
        QStringList kinds;
        // OK starts disabled and is enabled once a kind is highlighted. Kind 202, which may not be
        // booked, must be missing from the list.
        WhenModal<TSelectSalaryDlg>([&kinds](TSelectSalaryDlg *dialog) {
            auto *list = Child<QListWidget>(dialog, "ListBox1");
            auto *ok = Child<QPushButton>(dialog, "OKBtn");
            QVERIFY(!ok->isEnabled());
            for (int i = 0; i < list->count(); ++i)
                kinds << list->item(i)->text();
            QListWidgetItem *item = list->findItems(QStringLiteral("Ylityö 50 %"), Qt::MatchExactly).value(0);
            list->setCurrentItem(item);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
            QVERIFY(ok->isEnabled());
            ok->click();
        });
        QVERIFY(Trigger(*form, "ActionSalaryEvent"));
        QCOMPARE(kinds, (QStringList{QStringLiteral("Kilometrikorvaus"), QStringLiteral("Ylityö 50 %")}));
        const int newSalary = form->Grid()->currentIndex().row();
        // For a salary event the cursor goes to the amount, not the time. The new row keeps the
        // time 00:00, as the stored rows show.
        QCOMPARE(form->Grid()->currentIndex().column(), Column(*form, "MAARA"));
        QCOMPARE(Shown(*form, newSalary, "TYYPPI"), QStringLiteral("Ylityö 50 %"));
        const int beforeAmount = TWaitCursor::Shown;
        // Kind 201 has maara_plaji 0, so its amount is typed as a duration. "01:30" is stored as
        // 90 minutes.
        Type(*form, newSalary, "MAARA", QStringLiteral("01:30"));
        QCOMPARE(Shown(*form, newSalary, "MAARA"), QStringLiteral("01:30"));
        // The amount is checked under the hourglass.
        QVERIFY(TWaitCursor::Shown > beforeAmount);

        // The kilometre allowance goes.
        QVERIFY(form->Leimaukset().Locate(QStringLiteral("RIVI"), int(salary)));
        QVERIFY(Trigger(*form, "ActionDelete"));
        // Four fetched rows and four added rows (in, out, allocation, salary event) make 8. The
        // deleted one is hidden, leaving 7.
        QCOMPARE(form->Grid()->model()->rowCount(), 7);

        QVERIFY(Trigger(*form, "ActionSave"));
        QCOMPARE(fx.Errors, QStringList());
        // A successful save leaves no pending change, reports Saved, and turns Save off until the
        // next change.
        QCOMPARE(form->Leimaukset().ChangeCount(), 0);
        QVERIFY(form->Saved());
        QVERIFY(!Action(*form, "ActionSave")->isEnabled());

        // What the server holds now.
        QSqlQuery rows = fx.Query(QStringLiteral("SELECT tyyppi, paiva, koodi, lahde, prtunnus, plaji, maara, poistettu, rivi"
                                              " FROM events WHERE person_id = ? ORDER BY paiva, rivi"),
                               {fx.PersonId()});
        QStringList stored;
        while (rows.next()) {
            QStringList cells;
            // Only the first eight columns go into the text. rivi is selected only so that ORDER
            // BY can break ties between rows with the same paiva.
            for (int c = 0; c < 8; ++c)
                cells << rows.value(c).toString();
            stored << cells.join(QLatin1Char('|'));
        }
        const QString d = kDay.toString(Qt::ISODate);
        // Rows added in the window are stored with source N, rows changed with source C, and
        // untouched rows keep I. The deleted kilometre allowance stays in the table with poistettu
        // 1 and source C rather than being removed. The sign-out that got reason 13 keeps its
        // rivi, so it was updated in place.
        QCOMPARE(stored, (QStringList{
                             QStringLiteral("2|%1T00:00:00.000|0|N|0|201|90|0").arg(d),
                             QStringLiteral("0|%1T07:05:00.000|0|N|0|0|0|0").arg(d),
                             QStringLiteral("1|%1T08:00:00.000|1|I|0|0|0|0").arg(d),
                             QStringLiteral("3|%1T08:01:00.000|0|I|%2|0|0|0").arg(d).arg(m_project1),
                             QStringLiteral("2|%1T12:00:00.000|0|C|0|101|120|1").arg(d),
                             QStringLiteral("1|%1T12:30:00.000|0|N|0|0|0|0").arg(d),
                             QStringLiteral("3|%1T13:15:00.000|0|N|%2|0|0|0").arg(d).arg(m_project2),
                             QStringLiteral("0|%1T16:00:00.000|13|C|0|0|0|0").arg(d),
                         }));
        QCOMPARE(fx.Value(QStringLiteral("SELECT rivi FROM events WHERE koodi = 13")).toLongLong(), out);
        Q_UNUSED(in);
        form.reset();

        // Opened again, the window shows the server's state.
        auto again = Open(kDay);
        // 8 rows are stored, and the one with poistettu 1 is not fetched again, which leaves 7.
        QCOMPARE(again->Grid()->model()->rowCount(), 7);
        const int overtime = RowShowing(*again, "TYYPPI", QStringLiteral("Ylityö 50 %"));
        QVERIFY(overtime >= 0);
        QCOMPARE(Shown(*again, overtime, "MAARA"), QStringLiteral("01:30"));
        // Source N is shown as Lisätty leimaus and source C as Korjattu leimaus.
        QCOMPARE(Shown(*again, overtime, "LAHDE"), QStringLiteral("Lisätty leimaus"));
        const int sick = RowShowing(*again, "SKSELITE", QStringLiteral("Sairaus"));
        QCOMPARE(Shown(*again, sick, "LAHDE"), QStringLiteral("Korjattu leimaus"));
        QCOMPARE(RowShowing(*again, "TYYPPI", QStringLiteral("Kilometrikorvaus")), -1);
    }

    // Two windows on the same day: the second save is told which row changed in between, and
    // its other rows are stored.
    void refusedRowComesBackWithItsReason()
    {
        const qint64 in = AddEvent(1, Local(kDay, 8), 1);
        // Both windows fetch the row before either saves, so the second one holds the row as it
        // was before the first window's change.
        auto first = Open(kDay);
        auto second = Open(kDay);

        QVERIFY(SetCell(*first, 0, "KOMMENTTI", QStringLiteral("Ensimmäinen")));
        QVERIFY(Trigger(*first, "ActionSave"));
        QCOMPARE(fx.Errors, QStringList());

        // Reason code 2 goes onto the row the first window has already changed on the server. The
        // new sign-out touches no stored row and goes through.
        QVERIFY(SetCell(*second, 0, "SKSELITE", 2));
        QVERIFY(Trigger(*second, "ActionOut"));
        Type(*second, second->Grid()->currentIndex().row(), "PAIVA", QStringLiteral("17:00"));
        QString kind, message, changedField, serverComment;
        WhenModal<TReconcileErrorForm>([&](TReconcileErrorForm *dialog) {
            kind = Child<QLabel>(dialog, "UpdateType")->text();
            message = Child<QLabel>(dialog, "ErrorMsg")->text();
            auto *values = Child<QTableWidget>(dialog, "UpdateData");
            for (int row = 0; row < values->rowCount(); ++row) {
                // The reconcile dialog makes the server's value bold where it differs from what
                // the window sent. The names of those fields are joined in table order, so two
                // changes give "LähdeKommentti".
                if (values->item(row, 2)->font().bold())
                    changedField += values->item(row, 0)->text();
                if (values->item(row, 0)->text() == QLatin1String("Kommentti"))
                    serverComment = values->item(row, 2)->text();
            }
            // Skip is the preselected answer: the refused change stays pending in the window while
            // the rest of the batch is stored.
            QVERIFY(Child<QRadioButton>(dialog, "SkipButton")->isChecked());
            Child<QPushButton>(dialog, "OKBtn")->click();
        });
        QVERIFY(Trigger(*second, "ActionSave"));
        QCOMPARE(kind, QStringLiteral("Muutoksen laji: Muutos"));
        QCOMPARE(message, QStringLiteral("Tapahtumaa on muutettu toisaalla."));
        // The other window wrote the comment, and so the row became a corrected one.
        QCOMPARE(changedField, QStringLiteral("LähdeKommentti"));
        QCOMPARE(serverComment, QStringLiteral("Ensimmäinen"));
        // The sign-out is stored, the refused change waits in the window.
        QCOMPARE(EventCount(kDay), 2);
        QCOMPARE(fx.Value(QStringLiteral("SELECT koodi FROM events WHERE rivi = ?"), {in}).toInt(), 1);
        QCOMPARE(second->Leimaukset().ChangeCount(), 1);
        QVERIFY(Action(*second, "ActionSave")->isEnabled());
        // The stored sign-out has no key until the day is read again: it is not to be changed.
        const int storedOut = RowShowing(*second, "PAIVA", QStringLiteral("17:00"));
        // The window refuses the edit and shows one message, as the count below checks.
        QVERIFY(!SetCell(*second, storedOut, "KOMMENTTI", QStringLiteral("x")));
        QCOMPARE(fx.Messages.size(), 1);

        // Merged onto the server's row, the change goes through with the other window's comment.
        WhenModal<TReconcileErrorForm>([](TReconcileErrorForm *dialog) {
            // Merge lays the window's change over the server's current row. The save that follows
            // sends it and stores code 2, and the comment written by the other window stays.
            Child<QRadioButton>(dialog, "MergeButton")->click();
            Child<QPushButton>(dialog, "OKBtn")->click();
        });
        QVERIFY(Trigger(*second, "ActionSave"));
        QCOMPARE(second->Leimaukset().ChangeCount(), 1); // merged, still to be sent
        QVERIFY(Trigger(*second, "ActionSave"));
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(second->Leimaukset().ChangeCount(), 0);
        QSqlQuery row = fx.Query(QStringLiteral("SELECT koodi, kommentti FROM events WHERE rivi = ?"), {in});
        QVERIFY(row.next());
        QCOMPARE(row.value(0).toInt(), 2);
        QCOMPARE(row.value(1).toString(), QStringLiteral("Ensimmäinen"));
        // The grid still shows the sign-in and the sign-out, without duplicates from the merge.
        QCOMPARE(second->Grid()->model()->rowCount(), 2);
    }

    // The day was approved while the window had it open: the server refuses the new row, and
    // taking the change back leaves the window with the day's new limits.
    void approvedMeanwhile()
    {
        AddEvent(1, Local(kDay, 8), 1);
        auto form = Open(kDay);
        QVERIFY(Trigger(*form, "ActionOut"));
        // Row 1 is the new sign-out, below the 08:00 sign-in. It gets its time before the day is
        // approved on the server.
        QVERIFY(SetCell(*form, 1, "PAIVA", QStringLiteral("16:00")));
        // Approved up to kDay itself, so kDay is no longer editable on the server while the window
        // still thinks it is.
        SetLimits(kDay, QDate());
        QString message;
        WhenModal<TReconcileErrorForm>([&message](TReconcileErrorForm *dialog) {
            message = Child<QLabel>(dialog, "ErrorMsg")->text();
            // Merge is off because nothing on an approved day may be stored. Cancel drops the new
            // row from the window.
            QVERIFY(!Child<QRadioButton>(dialog, "MergeButton")->isEnabled());
            Child<QRadioButton>(dialog, "CancelButton")->click();
            Child<QPushButton>(dialog, "OKBtn")->click();
        });
        QVERIFY(Trigger(*form, "ActionSave"));
        QCOMPARE(message, QStringLiteral("Tapahtumien muokkaus estetty. Tapahtumat hyväksytty 12.3.2024 saakka."));
        QCOMPARE(EventCount(kDay), 1);
        QCOMPARE(form->Leimaukset().ChangeCount(), 0);
        QCOMPARE(form->Grid()->model()->rowCount(), 1);
        // After the refusal the window takes the new limit from the server, so its own checks now
        // refuse the day as well.
        QCOMPARE(form->ApprovedFrom(), kDay);
        // Now the window itself refuses.
        QVERIFY(Trigger(*form, "ActionIn"));
        // The window now refuses the new stamp itself and shows the same text the server gave,
        // without adding a row.
        QCOMPARE(fx.Messages.value(0),
                 QStringLiteral("Tapahtumien muokkaus estetty. Tapahtumat hyväksytty 12.3.2024 saakka."));
        QCOMPARE(form->Grid()->model()->rowCount(), 1);
    }

    // A person who may not correct his events stores nothing, whatever his client sends; the
    // changes stay in the window.
    void noRightToCorrect()
    {
        AddEvent(1, Local(kDay, 8), 1);
        auto form = Open(kDay);
        // The change is made while the right still exists, so the window accepts it. The right is
        // then withdrawn on the server before the save.
        QVERIFY(SetCell(*form, 0, "KOMMENTTI", QStringLiteral("Ei saa")));
        fx.Query(QStringLiteral("UPDATE persons SET modifyw = 0 WHERE id = ?"), {fx.PersonId()});
        // The guard gives the right back even when a check below fails and the test returns early,
        // so the tests after this one are not refused too.
        const auto restore = qScopeGuard(
            [this] { fx.Query(QStringLiteral("UPDATE persons SET modifyw = 1 WHERE id = ?"), {fx.PersonId()}); });
        QVERIFY(Trigger(*form, "ActionSave"));
        QCOMPARE(fx.Errors, QStringList{QStringLiteral("Ei käyttöoikeutta.")});
        // The refused change stays pending, ready for a later save.
        QCOMPARE(form->Leimaukset().ChangeCount(), 1);
        QCOMPARE(fx.Value(QStringLiteral("SELECT kommentti FROM events")).toString(), QString());
    }

    void editingLimits_data()
    {
        QTest::addColumn<int>("daysBack");
        QTest::addColumn<int>("approvedBack"); // -1: none
        QTest::addColumn<int>("validBack");    // -1: none
        QTest::addColumn<QString>("message");  // empty: editing begins
        // Today is 14.3. With an editing age of 7 days the oldest editable day is 7.3, so 7 days
        // back is allowed. 8 days back, 6.3, is refused with the date 7.3.2024 in the text.
        QTest::newRow("7 days back") << 7 << -1 << -1 << QString();
        QTest::newRow("8 days back") << 8 << -1 << -1
                                     << "Tapahtumien muokkaus estetty. Voit korjata omia leimauksiasi 7.3.2024 alkaen.";
        // Approved up to 12.3 refuses 12.3 itself. Approved up to 11.3 leaves 12.3 editable.
        QTest::newRow("approved that day") << 2 << 2 << -1
                                           << "Tapahtumien muokkaus estetty. Tapahtumat hyväksytty 12.3.2024 saakka.";
        QTest::newRow("approved the day before") << 2 << 3 << -1 << QString();
        // valid_from two days back, 12.3, locks the balances up to that day. This refuses the day
        // even though approval only reaches 11.3.
        QTest::newRow("balances locked that day") << 2 << 3 << 2
                                                  << "Tapahtumien muokkaus estetty. Saldot lukittu 12.3.2024 saakka.";
        // Today with both limits on yesterday is editable. This shows the limits are checked
        // against the day and not against the current time.
        QTest::newRow("today") << 0 << 1 << 1 << QString();
    }

    void editingLimits()
    {
        QFETCH(int, daysBack);
        QFETCH(int, approvedBack);
        QFETCH(int, validBack);
        QFETCH(QString, message);
        const QDate day = kToday.addDays(-daysBack);
        // -1 in the data means no limit, which is written as NULL.
        SetLimits(approvedBack < 0 ? QDate() : kToday.addDays(-approvedBack),
                  validBack < 0 ? QDate() : kToday.addDays(-validBack));
        AddEvent(1, Local(day, 8), 1);
        auto form = Open(day);

        // What opens a picker first (and the comment prompt, which follows the allocation's
        // editing) is off on a day that may not be edited, instead of refusing after the choice.
        QCOMPARE(Action(*form, "ActionEditProject")->isEnabled(), message.isEmpty());
        if (!message.isEmpty())
            QVERIFY(!Action(*form, "ActionAbsence")->isEnabled());
        QCOMPARE(fx.Messages, QStringList());

        // A new row, and a change to a fetched one, meet the same limits.
        QVERIFY(Trigger(*form, "ActionIn"));
        // Row 0 is the fetched 08:00 sign-in, because a new stamp's 00:00 sorts below it only
        // after its time is set. On a refused day the new row is never added, so row 0 is the
        // fetched one either way.
        const bool changed = SetCell(*form, 0, "KOMMENTTI", QStringLiteral("Korjaus"));
        if (message.isEmpty()) {
            QCOMPARE(fx.Messages, QStringList());
            QCOMPARE(form->Grid()->model()->rowCount(), 2);
            QVERIFY(changed);
            QCOMPARE(form->Leimaukset().ChangeCount(), 2);
        } else {
            // Each refused step shows the message once: the new stamp and the changed comment give
            // two identical texts.
            QCOMPARE(fx.Messages, (QStringList{message, message}));
            QCOMPARE(form->Grid()->model()->rowCount(), 1);
            QVERIFY(!changed);
            QCOMPARE(form->Leimaukset().ChangeCount(), 0);
            // A refused change leaves the data set in Browse, not in Edit, so no half-made change
            // is left waiting for a save.
            QCOMPARE(form->Leimaukset().State(), TDataSetState::Browse);
        }
        QCOMPARE(fx.Errors, QStringList());
    }

    void typedTimes_data()
    {
        QTest::addColumn<bool>("today");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");  // empty: refused
        QTest::addColumn<QString>("source"); // LAHDE afterwards
        QTest::addColumn<QString>("error");
        QTest::newRow("plain") << false << "7:05" << "07:05" << "C" << QString();
        QTest::newRow("hours out of range") << false << "25:99" << QString() << "I" << "Kellonaika '25:99' ei kelpaa.";
        QTest::newRow("minutes out of range") << false << "23:60" << QString() << "I" << "Kellonaika '23:60' ei kelpaa.";
        QTest::newRow("no separator") << false << "0800" << QString() << "I" << "Kellonaika '0800' ei kelpaa.";
        // On a past day "24:00" means the end of the day. It is shown as 24:00, stored as 23:59:59
        // with auto set, and the source becomes A.
        QTest::newRow("end of a past day") << false << "24:00" << "24:00" << "A" << QString();
        // Today the current time is 15:00, so both 24:00 and 15:01 are later than now and refused.
        // The message shows 24:00 as 23:59.
        QTest::newRow("end of today") << true << "24:00" << QString() << "I" << "Kellonaika 23:59 ei kelpaa.";
        QTest::newRow("later today") << true << "15:01" << QString() << "I" << "Kellonaika 15:01 ei kelpaa.";
        QTest::newRow("earlier today") << true << "14:59" << "14:59" << "C" << QString();
    }

    void typedTimes()
    {
        QFETCH(bool, today);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, source);
        QFETCH(QString, error);
        const QDate day = today ? kToday : kDay;
        const qint64 rivi = AddEvent(1, Local(day, 8), 1);
        auto form = Open(day);
        const bool set = SetCell(*form, 0, "PAIVA", typed);
        QCOMPARE(set, error.isEmpty());
        QCOMPARE(fx.Errors, error.isEmpty() ? QStringList() : QStringList{error});
        // A refused time leaves the row as it was, in edit, and loses nothing.
        QCOMPARE(Shown(*form, 0, "PAIVA"), shown.isEmpty() ? QStringLiteral("08:00") : shown);
        // The source field changes only with an accepted time. A refused one leaves I.
        QCOMPARE(form->Leimaukset().FieldByName(QStringLiteral("LAHDE")).AsString(), source);
        QCOMPARE(form->Leimaukset().ChangeCount(), error.isEmpty() ? 1 : 0);
        if (!error.isEmpty())
            return;
        QVERIFY(Trigger(*form, "ActionSave"));
        QSqlQuery row = fx.Query(QStringLiteral("SELECT paiva, auto, lahde FROM events WHERE rivi = ?"), {rivi});
        QVERIFY(row.next());
        // Only "24:00" produces an automatic stamp. Every other accepted time is stored as typed,
        // at zero seconds.
        const bool automatic = typed == QLatin1String("24:00");
        const QTime time = automatic ? QTime(23, 59, 59) : QTime::fromString(shown, QStringLiteral("HH:mm"));
        QCOMPARE(row.value(0).toString(), TTimeStore::LocalText(QDateTime(day, time)));
        QCOMPARE(row.value(1).toBool(), automatic);
        QCOMPARE(row.value(2).toString(), source);
    }

    void amounts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored"); // invalid: null
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("error");
        // Kind 101 stores its amount times 60: 12,5 × 60 = 750, and 60 stored shows as 1,0. A
        // refused value keeps the 60 written below.
        QTest::newRow("amount") << 2 << 101 << "12,5" << QVariant(750.0) << "12,5" << QString();
        QTest::newRow("amount with letters") << 2 << 101 << "12x" << QVariant(60.0) << "1,0"
                                             << "'12x' ei ole kelvollinen määrä.";
        // Kind 201 stores minutes: 01:30 is 90. 24:00 would be 1440 minutes, which is refused as
        // too large, so the row keeps 60, shown as 01:00.
        QTest::newRow("duration") << 2 << 201 << "01:30" << QVariant(90.0) << "01:30" << QString();
        QTest::newRow("duration of a day") << 2 << 201 << "24:00" << QVariant(60.0) << "01:00"
                                           << "'24:00' on liian suuri aikamäärä.";
        // An allocation's count is a plain number, stored as typed. A blank value stores NULL and
        // shows an empty cell.
        QTest::newRow("allocation count") << 3 << 0 << "3" << QVariant(3.0) << "3" << QString();
        QTest::newRow("allocation count with letters") << 3 << 0 << "x3" << QVariant(1.0) << "1"
                                                       << "x3 ei ole kelvollinen luku.";
        QTest::newRow("allocation count cleared") << 3 << 0 << " " << QVariant() << "" << QString();
    }

    void amounts()
    {
        QFETCH(int, type);
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        const qint64 rivi = AddEvent(type, Local(kDay, 9));
        // Salary rows start with an amount of 60 and allocation rows with a count of 1. The
        // allocation row needs a project; the salary row gets 0.
        fx.Query(QStringLiteral("UPDATE events SET plaji = ?, maara = ?, prtunnus = ? WHERE rivi = ?"),
              {kind, type == 2 ? 60 : 1, type == 3 ? m_project1 : 0, rivi});
        auto form = Open(kDay);
        // The amount must be editable for both row types before the typed value is tried.
        // readOnlyCells covers the rows where it is not.
        QVERIFY(form->Grid()->model()->flags(Cell(*form, 0, "MAARA")) & Qt::ItemIsEditable);
        QCOMPARE(SetCell(*form, 0, "MAARA", typed), error.isEmpty());
        QCOMPARE(fx.Errors, error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(Shown(*form, 0, "MAARA"), shown);
        QCOMPARE(form->Leimaukset().FieldByName(QStringLiteral("MAARA")).Value(), stored);
    }

    // Stamps carry neither an amount nor, on other rows, a reason code; a kind that may not be
    // booked keeps its amount and its row.
    void readOnlyCells()
    {
        AddEvent(1, Local(kDay, 8), 1);
        const qint64 alarm = AddEvent(2, Local(kDay, 9));
        fx.Query(QStringLiteral("UPDATE events SET plaji = 202, maara = 60 WHERE rivi = ?"), {alarm});
        auto form = Open(kDay);
        const QAbstractItemModel *model = form->Grid()->model();
        // Row 0 is the sign-in: its reason code can be changed, but not its amount, event type or
        // source.
        QVERIFY(!(model->flags(Cell(*form, 0, "MAARA")) & Qt::ItemIsEditable));
        QVERIFY(model->flags(Cell(*form, 0, "SKSELITE")) & Qt::ItemIsEditable);
        QVERIFY(!(model->flags(Cell(*form, 0, "TYYPPI")) & Qt::ItemIsEditable));
        QVERIFY(!(model->flags(Cell(*form, 0, "LAHDE")) & Qt::ItemIsEditable));
        // Row 1 is kind 202, whose muokkaus is 0. Neither its reason code nor its amount can be
        // edited.
        QVERIFY(!(model->flags(Cell(*form, 1, "SKSELITE")) & Qt::ItemIsEditable));
        QVERIFY(!(model->flags(Cell(*form, 1, "MAARA")) & Qt::ItemIsEditable));
        QVERIFY(form->Leimaukset().Locate(QStringLiteral("RIVI"), int(alarm)));
        // Delete follows the current record. It is off on the kind-202 row and on again once the
        // sign-in is current.
        QVERIFY(!Action(*form, "ActionDelete")->isEnabled());
        form->Leimaukset().First();
        QVERIFY(Action(*form, "ActionDelete")->isEnabled());
    }

    void undoAndCancel()
    {
        const qint64 in = AddEvent(1, Local(kDay, 8), 1);
        auto form = Open(kDay);
        TClientDataSet &ds = form->Leimaukset();
        // Cancel is off until there is something to take back.
        QVERIFY(!Action(*form, "ActionCancel")->isEnabled());

        // Each "Peruuta" takes back the latest change.
        QVERIFY(Trigger(*form, "ActionIn"));
        // Row 1 is the new stamp, below the 08:00 sign-in while its time is still 00:00.
        QVERIFY(SetCell(*form, 1, "PAIVA", QStringLiteral("09:00")));
        QCOMPARE(ds.ChangeCount(), 2);
        // The first cancel takes back the time (the row shows 00:00 again). The second removes the
        // added row, and with no changes left Save goes off.
        QVERIFY(Trigger(*form, "ActionCancel"));
        QCOMPARE(Shown(*form, 1, "PAIVA"), QStringLiteral("00:00"));
        QVERIFY(Trigger(*form, "ActionCancel"));
        QCOMPARE(form->Grid()->model()->rowCount(), 1);
        QCOMPARE(ds.ChangeCount(), 0);
        QVERIFY(!Action(*form, "ActionSave")->isEnabled());

        // A deletion comes back whole, not as a row marked deleted.
        QVERIFY(Trigger(*form, "ActionDelete"));
        QCOMPARE(form->Grid()->model()->rowCount(), 0);
        QVERIFY(Trigger(*form, "ActionCancel"));
        QCOMPARE(form->Grid()->model()->rowCount(), 1);
        QCOMPARE(ds.ChangeCount(), 0);
        QCOMPARE(ds.FieldByName(QStringLiteral("POISTETTU")).AsBoolean(), false);
        QCOMPARE(ds.FieldByName(QStringLiteral("LAHDE")).AsString(), QStringLiteral("I"));

        // A row in edit is cancelled instead.
        ds.Edit();
        ds.FieldByName(QStringLiteral("KOMMENTTI")).SetAsString(QStringLiteral("kesken"));
        QVERIFY(Trigger(*form, "ActionCancel"));
        QCOMPARE(ds.State(), TDataSetState::Browse);
        QCOMPARE(Shown(*form, 0, "KOMMENTTI"), QString());

        QVERIFY(!Action(*form, "ActionSave")->isEnabled());
        form.reset();
        // The row on the server is unchanged after all of the above: poistettu 0 and source I.
        QCOMPARE(fx.Value(QStringLiteral("SELECT poistettu || lahde FROM events WHERE rivi = ?"), {in}).toString(),
                 QStringLiteral("0I"));
    }

    void closingWithUnsavedChanges()
    {
        AddEvent(1, Local(kDay, 8), 1);
        auto form = Open(kDay);
        QVERIFY(SetCell(*form, 0, "KOMMENTTI", QStringLiteral("Muutos")));

        // Cancel keeps the window and its change.
        fx.Answers = {TMessageUtils::IDCANCEL};
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QCOMPARE(fx.Messages, QStringList{QStringLiteral("Tallennetaanko muutokset?")});
        QCOMPARE(form->Leimaukset().ChangeCount(), 1);

        // No closes; the list asks once more as it closes, and No there discards.
        fx.Messages.clear();
        // Two No answers: the first for the window's question, the second for the question asked
        // again as the list closes.
        fx.Answers = {TMessageUtils::IDNO, TMessageUtils::IDNO};
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        QCOMPARE(fx.Messages.size(), 2);
        QCOMPARE(fx.Value(QStringLiteral("SELECT kommentti FROM events")).toString(), QString());

        // Yes saves and closes.
        auto again = Open(kDay);
        QVERIFY(SetCell(*again, 0, "KOMMENTTI", QStringLiteral("Muutos")));
        fx.Messages.clear();
        // One Yes saves the change and closes, with no second question.
        fx.Answers = {TMessageUtils::IDYES};
        QVERIFY(again->close());
        QCOMPARE(fx.Messages.size(), 1);
        QCOMPARE(fx.Value(QStringLiteral("SELECT kommentti FROM events")).toString(), QStringLiteral("Muutos"));
    }

    void salaryKindByKeyboard_data()
    {
        QTest::addColumn<bool>("mouseFirst");
        QTest::newRow("clicked, then moved with the keys") << true;
        QTest::newRow("keys only") << false;
    }

    // The salary kind stored is the one highlighted when OK is pressed, however the
    // highlight got there.
    void salaryKindByKeyboard()
    {
        QFETCH(bool, mouseFirst);
        auto form = Open(kDay);
        bool okEnabled = false;
        WhenModal<TSelectSalaryDlg>([&okEnabled, mouseFirst](TSelectSalaryDlg *dialog) {
            auto *list = Child<QListWidget>(dialog, "ListBox1");
            auto *ok = Child<QPushButton>(dialog, "OKBtn");
            list->setFocus();
            if (mouseFirst) {
                // Kilometrikorvaus is the first item, so one Down moves the highlight to Ylityö 50
                // %.
                QListWidgetItem *first = list->findItems(QStringLiteral("Kilometrikorvaus"), Qt::MatchExactly).value(0);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(first).center());
            } else {
                // Home puts the highlight on the first item without a click. Down then gives the
                // same item as in the mouse case.
                QTest::keyClick(list, Qt::Key_Home);
            }
            QTest::keyClick(list, Qt::Key_Down);
            okEnabled = ok->isEnabled() && list->currentItem()
                        && list->currentItem()->text() == QStringLiteral("Ylityö 50 %");
            QTest::keyClick(list, Qt::Key_Return);
            // Return may already have accepted the dialog. OK is pressed only if it is still open,
            // and reject is a last step so that a dialog left open cannot block the test.
            if (dialog->isVisible())
                ok->click();
            if (dialog->isVisible())
                dialog->reject();
        });
        QVERIFY(Trigger(*form, "ActionSalaryEvent"));
        QVERIFY(okEnabled);
        const int row = form->Grid()->currentIndex().row();
        QCOMPARE(Shown(*form, row, "TYYPPI"), QStringLiteral("Ylityö 50 %"));
        // Kind 201 needs a duration. Without one the save would not store the salary event.
        Type(*form, row, "MAARA", QStringLiteral("01:30"));
        QVERIFY(Trigger(*form, "ActionSave"));
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(fx.Value(QStringLiteral("SELECT plaji FROM events WHERE person_id = ? AND tyyppi = 2"), {fx.PersonId()})
                     .toInt(),
                 201);
    }

    // The day loaded is the day the calendar highlights, whether it got there by a click,
    // the arrow keys, PageUp and PageDown, or a typed date; a stamp added goes to that day.
    void calendarKeys()
    {
        AddEvent(1, Local(kDay, 8), 1);
        AddEvent(1, Local(kDay.addDays(-1), 9), 1);
        auto form = Open(kDay);
        auto *calendar = Child<QCalendarWidget>(form.get(), "MonthCalendar1");
        auto *view = calendar->findChild<QAbstractItemView *>();
        QVERIFY(view);
        view->setFocus();
        // Left moves the calendar to 11.3. The window loads that day at once, which has one
        // sign-in at 09:00.
        QTest::keyClick(view, Qt::Key_Left);
        QCOMPARE(form->Date(), kDay.addDays(-1));
        QCOMPARE(form->Grid()->model()->rowCount(), 1);
        QCOMPARE(Shown(*form, 0, "PAIVA"), QStringLiteral("09:00"));
        // PageUp moves one month back, to 11.2, where the grid is empty. PageDown comes back to
        // 11.3.
        QTest::keyClick(view, Qt::Key_PageUp);
        QCOMPARE(calendar->selectedDate(), kDay.addDays(-1).addMonths(-1));
        QCOMPARE(form->Date(), kDay.addDays(-1).addMonths(-1));
        QCOMPARE(form->Grid()->model()->rowCount(), 0);
        QTest::keyClick(view, Qt::Key_PageDown);
        QCOMPARE(form->Date(), kDay.addDays(-1));
        QCOMPARE(form->Grid()->model()->rowCount(), 1);
        // A day typed into the calendar, confirmed with Return.
        QTest::keyClicks(view, QStringLiteral("12"));
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_COMPARE(calendar->selectedDate(), kDay);
        QCOMPARE(form->Date(), kDay);
        QCOMPARE(Shown(*form, 0, "PAIVA"), QStringLiteral("08:00"));

        // Back to the day before with the keys, and a stamp out there.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Left);
        QCOMPARE(form->Date(), kDay.addDays(-1));
        QVERIFY(Trigger(*form, "ActionOut"));
        Type(*form, form->Grid()->currentIndex().row(), "PAIVA", QStringLiteral("17:00"));
        QVERIFY(Trigger(*form, "ActionSave"));
        QCOMPARE(fx.Errors, QStringList());
        // The sign-out typed at 17:00 is stored on 11.3, the day the calendar was moved to, and
        // not on 12.3.
        QCOMPARE(fx.Value(QStringLiteral("SELECT paiva FROM events WHERE person_id = ? AND tyyppi = 0"), {fx.PersonId()})
                     .toString(),
                 Local(kDay.addDays(-1), 17));
    }

    void otherDayWithUnsavedChanges()
    {
        AddEvent(1, Local(kDay, 8), 1);
        AddEvent(1, Local(kDay.addDays(-1), 8), 1);
        auto form = Open(kDay);
        QVERIFY(SetCell(*form, 0, "KOMMENTTI", QStringLiteral("Hylätään")));
        // No discards the change to 12.3 and moves on. The server's comment stays empty.
        fx.Answers = {TMessageUtils::IDNO};
        form->SelectDay(kDay.addDays(-1));
        QCOMPARE(fx.Messages, QStringList{QStringLiteral("Tallennetaanko muutokset?")});
        QCOMPARE(form->Date(), kDay.addDays(-1));
        QCOMPARE(form->Leimaukset().ChangeCount(), 0);
        QCOMPARE(fx.Value(QStringLiteral("SELECT COUNT(*) FROM events WHERE kommentti <> ''")).toInt(), 0);

        QVERIFY(SetCell(*form, 0, "KOMMENTTI", QStringLiteral("Tallennetaan")));
        fx.Answers = {TMessageUtils::IDYES};
        // A day after today means today.
        form->SelectDay(kToday.addDays(3));
        QCOMPARE(form->Date(), kToday);
        QCOMPARE(form->findChild<QCalendarWidget *>(QStringLiteral("MonthCalendar1"))->selectedDate(), kToday);
        // Only the row of 11.3 has paiva before 12.3 midnight, so this reads the comment saved on
        // the way to today.
        QCOMPARE(fx.Value(QStringLiteral("SELECT kommentti FROM events WHERE paiva < ?"), {Local(kDay, 0)}).toString(),
                 QStringLiteral("Tallennetaan"));
    }

    // An empty past day saved gets its automatic stamps at 23:59:59, which then take an
    // absence reason; an empty today gets nothing.
    void emptyDaysAndTheAbsenceReason()
    {
        auto form = Open(kDay);
        // The absence action is off while the day has no automatic stamps.
        QVERIFY(!Action(*form, "ActionAbsence")->isEnabled());
        // A stamp added and deleted again leaves the day empty, with Save enabled, so that the
        // empty day can be saved.
        QVERIFY(Trigger(*form, "ActionIn"));
        QVERIFY(Trigger(*form, "ActionDelete"));
        QCOMPARE(form->Grid()->model()->rowCount(), 0);
        QVERIFY(Trigger(*form, "ActionSave"));
        // The save fetches the day again. The server has added two automatic stamps, shown at
        // 24:00 with source A.
        QCOMPARE(form->Grid()->model()->rowCount(), 2);
        QCOMPARE(Shown(*form, 0, "PAIVA"), QStringLiteral("24:00"));
        QCOMPARE(Shown(*form, 1, "LAHDE"), QStringLiteral("Automaattinen leimaus"));
        QCOMPARE(fx.Value(QStringLiteral("SELECT COUNT(*) FROM events WHERE auto = 1 AND lahde = 'A' AND paiva = ?"),
                       {Local(kDay, 23, 59, 59)})
                     .toInt(),
                 2);

        QVERIFY(Action(*form, "ActionAbsence")->isEnabled());
        QStringList offered;
        WhenModal<TSelectCodeDlg>([&offered](TSelectCodeDlg *dialog) {
            auto *codes = Child<QComboBox>(dialog, "Codes");
            for (int i = 0; i < codes->count(); ++i)
                offered << codes->itemText(i);
            // Lomapäivä is code 22. The save that follows writes it onto both automatic stamps.
            codes->setCurrentIndex(codes->findText(QStringLiteral("Lomapäivä")));
            Child<QPushButton>(dialog, "OKBtn")->click();
        });
        QVERIFY(Trigger(*form, "ActionAbsence"));
        QCOMPARE(offered, (QStringList{QStringLiteral("Ei syykoodia"), QStringLiteral("Etätyö"), QStringLiteral("Lomapäivä")}));
        QVERIFY(Trigger(*form, "ActionSave"));
        QCOMPARE(fx.Value(QStringLiteral("SELECT COUNT(*) FROM events WHERE koodi = 22 AND lahde = 'A'")).toInt(), 2);

        // Today is not over, so saving an empty today adds no automatic stamps.
        form->SelectDay(kToday);
        QVERIFY(Trigger(*form, "ActionIn"));
        QVERIFY(Trigger(*form, "ActionDelete"));
        QVERIFY(Trigger(*form, "ActionSave"));
        QCOMPARE(EventCount(kToday), 0);
        QCOMPARE(fx.Errors, QStringList());
    }

    void stopAndRemoveAllocation()
    {
        const qint64 in = AddEvent(1, Local(kDay, 12, 34), 1);
        // The sign-in itself carries the allocation, which is what makes the remove action
        // available on it.
        fx.Query(QStringLiteral("UPDATE events SET prtunnus = ? WHERE rivi = ?"), {m_project1, in});
        auto form = Open(kDay);
        QVERIFY(Action(*form, "ActionRemoveProject")->isEnabled());
        // Stopping adds an allocation row at the same time, 12:34, with no project. It is shown as
        // "Kohdennus suljettu".
        QVERIFY(Trigger(*form, "ActionStopProject"));
        QCOMPARE(form->Grid()->model()->rowCount(), 2);
        const int stop = RowShowing(*form, "PRTUNNUS", QStringLiteral("Kohdennus suljettu"));
        QVERIFY(stop >= 0);
        QCOMPARE(Shown(*form, stop, "PAIVA"), QStringLiteral("12:34"));
        QCOMPARE(Shown(*form, stop, "TYYPPI"), QStringLiteral("Kohdennus"));
        QVERIFY(form->Leimaukset().Locate(QStringLiteral("RIVI"), int(in)));
        // Removing works on the current record, so Locate first moves back to the sign-in. The
        // stop row keeps its own row.
        QVERIFY(Trigger(*form, "ActionRemoveProject"));
        QVERIFY(Trigger(*form, "ActionSave"));
        // The sign-in has lost its project, and exactly one type-3 row with project 0 is stored at
        // 12:34.
        QCOMPARE(fx.Value(QStringLiteral("SELECT prtunnus FROM events WHERE rivi = ?"), {in}).toInt(), 0);
        QCOMPARE(fx.Value(QStringLiteral("SELECT COUNT(*) FROM events WHERE tyyppi = 3 AND prtunnus = 0 AND paiva = ?"),
                       {Local(kDay, 12, 34)})
                     .toInt(),
                 1);
    }

    void commentPromptAndTitleSort()
    {
        // Sorted by time: 08:00 in with code 2, 12:00 in with code 1, and 16:00 out with code 10.
        // Row 1 is the 12:00 sign-in.
        AddEvent(0, Local(kDay, 16), 10);
        AddEvent(1, Local(kDay, 8), 2);
        AddEvent(1, Local(kDay, 12), 1);
        auto form = Open(kDay);
        // The comment of a stamp through its prompt.
        WhenModal<QInputDialog>([](QInputDialog *prompt) {
            QCOMPARE(prompt->objectName(), QStringLiteral("CommentPrompt"));
            QCOMPARE(prompt->windowTitle(), QStringLiteral("Kommentti"));
            QCOMPARE(prompt->labelText(), QStringLiteral("Kirjoita kommentti:"));
            prompt->setTextValue(QStringLiteral("Asiakkaalla"));
            prompt->accept();
        });
        const QModelIndex comment = Cell(*form, 1, "KOMMENTTI");
        QTest::mouseClick(form->Grid()->viewport(), Qt::LeftButton, {}, form->Grid()->visualRect(comment).center());
        // The first click makes the cell current, and the double click opens the comment prompt,
        // which WhenModal answers.
        QTest::mouseDClick(form->Grid()->viewport(), Qt::LeftButton, {}, form->Grid()->visualRect(comment).center());
        QCOMPARE(Shown(*form, 1, "KOMMENTTI"), QStringLiteral("Asiakkaalla"));

        // Titles sort; again reverses; the reason code sorts by its number.
        QHeaderView *header = form->Grid()->horizontalHeader();
        const auto times = [&form] {
            QStringList list;
            for (int row = 0; row < form->Grid()->model()->rowCount(); ++row)
                list << Shown(*form, row, "PAIVA");
            return list;
        };
        QCOMPARE(times(), (QStringList{"08:00", "12:00", "16:00"}));
        const int typeColumn = Column(*form, "TYYPPI");
        // Clicking 5 pixels into the section hits that column's title rather than the edge between
        // two sections.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(typeColumn) + 5, header->height() / 2));
        QCOMPARE(form->Leimaukset().IndexName(), QStringLiteral("TYYPPI_Index__Asc"));
        // Ascending by type puts the sign-out (type 0) before both sign-ins (type 1), which keep
        // their time order: 16:00, 08:00, 12:00.
        QCOMPARE(times(), (QStringList{"16:00", "08:00", "12:00"}));
        QVERIFY(form->Grid()->model()->headerData(typeColumn, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(typeColumn) + 5, header->height() / 2));
        QCOMPARE(form->Leimaukset().IndexName(), QStringLiteral("TYYPPI_Index__Desc"));
        // A second click on the same title reverses it: the sign-ins come first, and the result
        // matches the time order.
        QCOMPARE(times(), (QStringList{"08:00", "12:00", "16:00"}));
        const int codeColumn = Column(*form, "SKSELITE");
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(codeColumn) + 5, header->height() / 2));
        QCOMPARE(form->Leimaukset().IndexName(), QStringLiteral("SKSELITE_Index__Asc"));
        // Sorted by code number 1, 2, 10 gives 12:00, 08:00, 16:00. Sorted by name (Koulutus,
        // Lounas, Työ) it would be 08:00, 16:00, 12:00.
        QCOMPARE(times(), (QStringList{"12:00", "08:00", "16:00"}));
        // Only the title of the current sort is bold. Sorting by another column clears the bold on
        // the type title.
        QVERIFY(!form->Grid()->model()->headerData(typeColumn, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    }

    // The grid adds and removes no row by itself.
    void gridKeys()
    {
        AddEvent(1, Local(kDay, 8), 1);
        auto form = Open(kDay);
        TEventGrid *grid = form->Grid();
        grid->setFocus();
        grid->setCurrentIndex(Cell(*form, 0, "KOMMENTTI"));
        // Insert, Down past the last row and Ctrl+Delete add or remove rows in a plain table view
        // bound to a data set. Here none of them changes the rows or the pending changes.
        QTest::keyClick(grid, Qt::Key_Insert);
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(form->Leimaukset().ChangeCount(), 0);
    }

    // A range of days is for reading: the times carry their day, nothing can be changed, and the
    // figures add up over the days.
    void rangeOfDays()
    {
        AddEvent(1, Local(kDay.addDays(-1), 8), 1);
        AddEvent(0, Local(kDay.addDays(-1), 16), 0);
        AddEvent(1, Local(kDay, 8), 1);
        AddEvent(0, Local(kDay, 15), 0);
        for (const QDate &day : {kDay.addDays(-1), kDay})
            fx.Query(QStringLiteral("INSERT INTO work_time (person_id, day, tarve) VALUES (?, ?, 450)"),
                  {fx.PersonId(), day.toString(Qt::ISODate)});
        auto form = Open(kDay);
        QSignalSpy figures(form.get(), &TEditForm::FiguresShown);
        // The days are given in reverse order, and the range still starts on the earlier day,
        // 11.3, and covers two days.
        form->SelectRange(kDay, kDay.addDays(-1));
        QCOMPARE(form->From(), kDay.addDays(-1));
        QCOMPARE(form->Days(), 2);
        QCOMPARE(form->Grid()->model()->rowCount(), 4);
        // In a range each time carries its day as day.month., and the rows of 11.3 come first.
        QCOMPARE(Shown(*form, 0, "PAIVA"), QStringLiteral("11.3. 08:00"));
        for (const char *name : {"ActionIn", "ActionOut", "ActionDelete", "ActionNewProject", "ActionSalaryEvent"})
            QVERIFY2(!Action(*form, name)->isEnabled(), name);
        QVERIFY(!(form->Grid()->model()->flags(Cell(*form, 0, "KOMMENTTI")) & Qt::ItemIsEditable));
        // Figures over the range: need 2 × 450 minutes = 15:00, hours 8 on 11.3 plus 7 on 12.3 =
        // 15:00, so the difference is 00:00.
        QVERIFY(figures.wait());
        QCOMPARE(Child<QLabel>(form.get(), "TarveLabel")->text(), QStringLiteral(" 15:00"));
        QCOMPARE(Child<QLabel>(form.get(), "TunnitLabel")->text(), QStringLiteral(" 15:00"));
        QCOMPARE(Child<QLabel>(form.get(), "ErotusLabel")->text(), QStringLiteral(" 00:00"));

        // A plain day again is editable.
        form->SelectDay(kDay);
        QCOMPARE(form->Days(), 1);
        QCOMPARE(form->Grid()->model()->rowCount(), 2);
        QVERIFY(Action(*form, "ActionIn")->isEnabled());
    }

    void figuresOfTheDay()
    {
        AddEvent(1, Local(kDay, 8), 1);
        AddEvent(0, Local(kDay, 16, 30), 0);
        // The need is 450 minutes, shown as 07:30. The stamps 08:00 to 16:30 give 08:30, so the
        // difference and the balance are +01:00.
        fx.Query(QStringLiteral("INSERT INTO work_time (person_id, day, tarve) VALUES (?, ?, 450)"),
              {fx.PersonId(), kDay.toString(Qt::ISODate)});
        // Kind 101 with 120 is listed as 2,0. Kind 201 with 135 minutes is listed as 02:15.
        for (const auto &[nro, maara] : {std::pair{101, 120}, {201, 135}}) {
            const qint64 rivi = AddEvent(2, Local(kDay, 12));
            fx.Query(QStringLiteral("UPDATE events SET plaji = ?, maara = ? WHERE rivi = ?"), {nro, maara, rivi});
        }
        // The form is not shown here. The spy is connected before SelectDay so that the first
        // FiguresShown is not missed.
        auto form = std::make_unique<TEditForm>();
        form->findChild<QTimer *>(QStringLiteral("Timer1"))->setInterval(0);
        form->SetHnro(TSessionFixture::UserHnro);
        QSignalSpy figures(form.get(), &TEditForm::FiguresShown);
        form->SelectDay(kDay);
        QVERIFY(figures.wait());
        QCOMPARE(Child<QLabel>(form.get(), "TarveLabel")->text(), QStringLiteral(" 07:30"));
        QCOMPARE(Child<QLabel>(form.get(), "TunnitLabel")->text(), QStringLiteral(" 08:30"));
        QCOMPARE(Child<QLabel>(form.get(), "ErotusLabel")->text(), QStringLiteral("+01:00"));
        QCOMPARE(Child<QLabel>(form.get(), "SaldoLabel")->text(), QStringLiteral("+01:00"));
        auto *list = Child<QTreeWidget>(form.get(), "ListView1");
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Kilometrikorvaus"));
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("2,0"));
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Ylityö 50 %"));
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("02:15"));
        // The next day clears them until its own figures come.
        form->SelectDay(kDay.addDays(1));
        QCOMPARE(Child<QLabel>(form.get(), "TarveLabel")->text(), QString());
        QCOMPARE(list->topLevelItemCount(), 0);
        QVERIFY(figures.wait());
    }

    // The allocation pickers follow the session's project selector: the code browser builds an
    // allocation from codes; without a picker the actions change nothing.
    void projectSelectors()
    {
        // The session reads the selector at login, so each change needs a new login. The guard
        // logs in with 0 again even if a check fails.
        const auto relogin = [this](const char *selector) {
            fx.Db().SetConfig(QStringLiteral("ProsuperCfg"), QStringLiteral("ProjektiVaiheValinta"), QString::fromLatin1(selector));
            QVERIFY(fx.Module().Login());
        };
        const auto restore = qScopeGuard([&relogin] { relogin("0"); });
        AddEvent(1, Local(kDay, 8), 1);

        relogin("1");
        auto form = Open(kDay);
        QStringList titles;
        WhenModal<TBrowseCodeDlg>([&titles](TBrowseCodeDlg *dialog) {
            titles << dialog->windowTitle();
            auto *next = Child<QPushButton>(dialog, "NextBtn");
            QVERIFY(!Child<QPushButton>(dialog, "PriorBtn")->isEnabled());
            QTest::keyClicks(Child<QLineEdit>(dialog, "SearchBox"), QStringLiteral("asiakas"));
            // The search matches anywhere in the description: "asiakas" matches Asiakas Oy but not
            // Kunta.
            QCOMPARE(dialog->Koodit().RecordCount(), 1);
            next->click();
            // On the last code field the next button's text becomes "Valitse", and pressing it
            // ends the browse with the allocation built from the two codes.
            titles << dialog->windowTitle() + QLatin1Char('/') + next->text();
            // Letters beyond ASCII are not keys QTest can type.
            Child<QLineEdit>(dialog, "SearchBox")->setText(QStringLiteral("järjestelmä*"));
            // A trailing star makes the search match the beginning of the description.
            // Tietojärjestelmä does not begin with "järjestelmä", but it does contain it.
            QCOMPARE(dialog->Koodit().RecordCount(), 0); // begins with: none does
            Child<QLineEdit>(dialog, "SearchBox")->setText(QStringLiteral("järjestelmä"));
            QCOMPARE(dialog->Koodit().RecordCount(), 1);
            next->click();
        });
        QVERIFY(Trigger(*form, "ActionEditProject"));
        QCOMPARE(titles, (QStringList{QStringLiteral("Valitse Asiakas"), QStringLiteral("Valitse Projekti/Valitse")}));
        // Asiakas Oy with Tietojärjestelmä is the pair linked to the project 100002, so the
        // fetched sign-in now has m_project2 and its source becomes C.
        QCOMPARE(form->Leimaukset().FieldByName(QStringLiteral("PRTUNNUS")).AsInteger(), m_project2);
        QCOMPARE(Shown(*form, 0, "LAHDE"), QStringLiteral("Korjattu leimaus"));
        form.reset();

        relogin("2");
        // With selector 2 there is no picker to open, so neither action adds or changes a row.
        form = Open(kDay);
        QVERIFY(Trigger(*form, "ActionNewProject"));
        QVERIFY(Trigger(*form, "ActionEditProject"));
        QCOMPARE(form->Leimaukset().ChangeCount(), 0);
        QCOMPARE(form->Grid()->model()->rowCount(), 1);
    }

    // The server went away: the save says so and keeps every change, and the next save after the
    // server is back stores them.
    void saveWhileTheServerIsGone()
    {
        AddEvent(1, Local(kDay, 8), 1);
        auto form = Open(kDay);
        QVERIFY(Trigger(*form, "ActionOut"));
        // Row 1 is the new sign-out after the 08:00 sign-in. The added row, its time and the
        // comment on row 0 make three pending changes.
        QVERIFY(SetCell(*form, 1, "PAIVA", QStringLiteral("16:00")));
        QVERIFY(SetCell(*form, 0, "KOMMENTTI", QStringLiteral("Talteen")));
        fx.Session().Server().Kill();
        // The disconnect is seen asynchronously, so the test waits until the module notices it.
        QTRY_VERIFY(!fx.Module().Connected());
        QVERIFY(Trigger(*form, "ActionSave"));
        QCOMPARE(fx.Errors, QStringList{QStringLiteral("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.")});
        QCOMPARE(form->Leimaukset().ChangeCount(), 3);
        QVERIFY(Action(*form, "ActionSave")->isEnabled());
        // Closing with "save" keeps the window while the save cannot be done.
        fx.Errors.clear();
        fx.Answers = {TMessageUtils::IDYES};
        // Yes tries to save, the save fails, and the window stays open with all three changes.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QCOMPARE(fx.Errors, QStringList{QStringLiteral("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.")});
        QCOMPARE(form->Leimaukset().ChangeCount(), 3);

        // After the restart the same changes are sent again and stored once: the sign-in with its
        // comment and the new sign-out.
        QVERIFY(fx.Session().Server().Restart());
        fx.Errors.clear();
        QVERIFY(Trigger(*form, "ActionSave"));
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(form->Leimaukset().ChangeCount(), 0);
        QCOMPARE(EventCount(kDay), 2);
        QCOMPARE(fx.Value(QStringLiteral("SELECT kommentti FROM events WHERE tyyppi = 1")).toString(), QStringLiteral("Talteen"));
    }

    // The answer of a stored save is lost on the way back: the same batch sent again is answered
    // from the server's record and stored once.
    void lostAnswerStoredOnce()
    {
        TestSupport::TServerProcess faulty;
        QVERIFY(faulty.AddUser(TSessionFixture::User, TSessionFixture::UserPassword, TSessionFixture::UserHnro));
        // Every second apply's answer is lost; version 16 sends no workstation at login, whose
        // answer would be lost too.
        QVERIFY(faulty.Start({QStringLiteral("--fault-drop-after-commit"), QStringLiteral("2"),
                              QStringLiteral("--interface-version"), QStringLiteral("16")}));
        TServerDatabase db(faulty.DbPath());
        const quint16 port = fx.Session().Server().Port();
        // The guard returns the session to the fixture's own server even if a check fails, so
        // later tests do not talk to the faulty one.
        const auto back = qScopeGuard([this, port] {
            fx.Module().Disconnect();
            fx.Module().SetPort(QString::number(port));
            fx.Module().Login();
        });
        fx.Module().Disconnect();
        fx.Module().SetPort(QString::number(faulty.Port()));
        QVERIFY(fx.Module().Login());
        // Counts rows in the faulty server's own database, -1 if the query gives no row.
        const auto count = [&db] {
            QSqlQuery q = db.Exec(QStringLiteral("SELECT COUNT(*) FROM events"));
            return q.next() ? q.value(0).toInt() : -1;
        };

        auto form = Open(kDay);
        QVERIFY(Trigger(*form, "ActionIn"));
        QVERIFY(SetCell(*form, 0, "PAIVA", QStringLiteral("08:00")));
        // The first apply's answer arrives: one row is stored and the window has no pending
        // change.
        QVERIFY(Trigger(*form, "ActionSave")); // the first apply is answered
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(count(), 1);

        QVERIFY(Trigger(*form, "ActionOut"));
        QVERIFY(SetCell(*form, 1, "PAIVA", QStringLiteral("16:00")));
        QVERIFY(Trigger(*form, "ActionSave")); // stored, but the answer is lost
        QCOMPARE(fx.Errors.size(), 1);
        QCOMPARE(count(), 2);
        // The row is on the server, but the window never got the answer, so both changes (the
        // added row and its time) are still pending and the connection is dropped.
        QCOMPARE(form->Leimaukset().ChangeCount(), 2);
        QTRY_VERIFY(!fx.Module().Connected());

        fx.Errors.clear();
        // Sent again, the same batch is recognised by the server and answered from its record, so
        // the window clears its changes and the count stays at 2.
        QVERIFY(Trigger(*form, "ActionSave")); // the same batch again: answered from the record
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(form->Leimaukset().ChangeCount(), 0);
        QCOMPARE(count(), 2);
        QCOMPARE(form->Grid()->model()->rowCount(), 2);
    }

    // An answered save is done with: a later batch that looks the same (the same stamp
    // added again) is a new request and is stored again.
    void identicalBatchAgainIsStored()
    {
        TServerDatabase db(fx.Session().Server().DbPath());
        const auto count = [&db] {
            QSqlQuery q = db.Exec(QStringLiteral("SELECT COUNT(*) FROM events WHERE poistettu = 0"));
            return q.next() ? q.value(0).toInt() : -1;
        };
        const int before = count();
        auto form = Open(kDay);
        // Each round adds the same 08:00 sign-in. Each answered save counts as a new request, so
        // the count rises by one per round.
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(Trigger(*form, "ActionIn"));
            // The new row is set through the last display row, the one that is still at 00:00
            // below the earlier 08:00 stamps.
            QVERIFY(SetCell(*form, form->Grid()->model()->rowCount() - 1, "PAIVA", QStringLiteral("08:00")));
            QVERIFY(Trigger(*form, "ActionSave"));
            QCOMPARE(fx.Errors, QStringList());
            QCOMPARE(form->Leimaukset().ChangeCount(), 0);
            QCOMPARE(count(), before + round);
        }
    }

    // The main window's one call: a modal window that answers whether anything was stored.
    void executeAnswersWhetherSaved()
    {
        AddEvent(1, Local(kToday, 8), 1);
        // Closing without any change makes Execute return false.
        WhenModal<TEditForm>([](TEditForm *form) { form->close(); });
        QVERIFY(!TEditForm::Execute(TSessionFixture::UserHnro));

        WhenModal<TEditForm>([](TEditForm *form) {
            QCOMPARE(form->Date(), kToday);
            // Column 4 of the first row, which the query below shows to be the stamp's comment.
            // The save and close that follow make Execute return true.
            form->Grid()->model()->setData(form->Grid()->model()->index(0, 4), QStringLiteral("Execute"));
            form->findChild<QAction *>(QStringLiteral("ActionSave"))->trigger();
            form->findChild<QAction *>(QStringLiteral("ActionClose"))->trigger();
        });
        QVERIFY(TEditForm::Execute(TSessionFixture::UserHnro));
        QCOMPARE(fx.Value(QStringLiteral("SELECT kommentti FROM events")).toString(), QStringLiteral("Execute"));
        QCOMPARE(fx.Errors, QStringList());
    }

    // In English the window, its grid, its event texts and its dialogs read English, and what it
    // stores is still in the server's codes.
    void english()
    {
        AddEvent(1, Local(kDay, 8), 1);
        // The guard switches back to Finnish even on failure, because the other tests compare
        // Finnish texts.
        QVERIFY(TTranslations::Install(QStringLiteral("en")));
        const auto finnish = qScopeGuard([] { TTranslations::Install(QStringLiteral("fi")); });
        auto form = Open(kDay);
        QCOMPARE(form->windowTitle(), QStringLiteral("Edit stamps"));
        QCOMPARE(Action(*form, "ActionIn")->text(), QStringLiteral("In"));
        QCOMPARE(Action(*form, "ActionStopProject")->text(), QStringLiteral("End allocation"));
        QCOMPARE(Child<QGroupBox>(form.get(), "GroupBox1")->title(), QStringLiteral("Work time"));
        QCOMPARE(Child<QLabel>(form.get(), "Label1")->statusTip(), QStringLiteral("Hours required for the day"));
        // The calendar names months and days in the program's language, not the system's.
        QCOMPARE(Child<QCalendarWidget>(form.get(), "MonthCalendar1")->locale().language(), QLocale::English);
        const auto title = [&form](const char *field) {
            return form->Grid()->model()->headerData(Column(*form, QString::fromLatin1(field)), Qt::Horizontal).toString();
        };
        QCOMPARE(title("PAIVA"), QStringLiteral("Time"));
        QCOMPARE(title("TYYPPI"), QStringLiteral("Event"));
        QCOMPARE(title("LAHDE"), QStringLiteral("Source"));
        QCOMPARE(Shown(*form, 0, "TYYPPI"), QStringLiteral("In"));
        QCOMPARE(Shown(*form, 0, "LAHDE"), QStringLiteral("Internet/intranet stamp"));

        // A refusal is told in English.
        QVERIFY(!SetCell(*form, 0, "PAIVA", QStringLiteral("25:00")));
        QCOMPARE(fx.Errors, QStringList{QStringLiteral("The time '25:00' is not valid.")});
        fx.Errors.clear();

        // A stamp added in English goes to the server in its codes.
        QVERIFY(Trigger(*form, "ActionOut"));
        const int row = form->Grid()->currentIndex().row();
        Type(*form, row, "PAIVA", QStringLiteral("16:30"));
        QCOMPARE(Shown(*form, row, "TYYPPI"), QStringLiteral("Out"));
        QCOMPARE(Shown(*form, row, "LAHDE"), QStringLiteral("Added stamp"));
        QVERIFY(Trigger(*form, "ActionSave"));
        QCOMPARE(fx.Errors, QStringList());
        // The source is shown as "Added stamp", but what is stored is still the code N.
        QCOMPARE(fx.Value(QStringLiteral("SELECT lahde FROM events WHERE tyyppi = 0")).toString(), QStringLiteral("N"));

        QString barcodes;
        WhenModal<TSearchBarcodesDlg>([&barcodes](TSearchBarcodesDlg *dialog) {
            barcodes = dialog->windowTitle() + QLatin1Char('|') + Child<QPushButton>(dialog, "OKBtn")->text();
            dialog->reject();
        });
        // The barcode dialog's title and OK text are read and the dialog is rejected, so no
        // allocation is added.
        QVERIFY(Trigger(*form, "ActionNewProject"));
        QCOMPARE(barcodes, QStringLiteral("Choose a target|Choose"));
    }
};

QTEST_MAIN(TestEditForm)
#include "tst_editform.moc"
