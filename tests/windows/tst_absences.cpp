// The absence windows against the real tikla-server, offscreen: the list of absences ahead
// (filter, new rows, the checks of a row, changes, deletions, undo, saving in one batch, a save
// while the server is gone or whose answer is lost, a row changed elsewhere, closing with
// unsaved changes) and the notice of an absence that starts now.

#include "TimeStore.h"
#include "WindowFixture.h"
#include "WhenShown.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Worker.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "windows/AbsenceEdit.h"
#include "windows/AbsenceForm.h"
#include "windows/ReconcileErrorForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Thursday afternoon.
const QDateTime kNow(QDate(2024, 3, 14), QTime(15, 0));
const QDate kToday = kNow.date();
const QString kNoConnection = QStringLiteral("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.");

template<typename T>
T *Child(QWidget *window, const char *name)
{
    T *child = window->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("no %s in %s", name, qPrintable(window->objectName()));
    return child;
}

QAction *Action(QWidget *window, const char *name)
{
    return Child<QAction>(window, name);
}

// Presses an action as its button would; false when it is disabled.
bool Trigger(QWidget *window, const char *name)
{
    QAction *action = Action(window, name);
    if (!action->isEnabled())
        return false;
    action->trigger();
    return true;
}

// Runs `answer` on the next modal dialog of type T once it is up, from the event loop.
template<typename T>
void WhenModal(QObject *owner, std::function<void(T *)> answer)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, answer] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

} // namespace

class TestAbsences : public QObject
{
    Q_OBJECT

    TWindowFixture fx;


    int AddAbsence(int code, const QDate &from, const QDate &to)
    {
        QSqlQuery q = fx.Query(QStringLiteral("INSERT INTO absences (person_id, syykoodi, alkaa, loppuu, created_utc)"
                                           " VALUES (?, ?, ?, ?, '2024-03-01 08:00:00')"),
                            {fx.PersonId(), code, TTimeStore::LocalText(from.startOfDay()),
                             TTimeStore::LocalText(QDateTime(to, QTime(23, 59, 59)))});
        return q.lastInsertId().toInt();
    }

    // The person's absences on the server: "code first..last" each, by start.
    QStringList Stored()
    {
        QStringList stored;
        QSqlQuery q = fx.Query(QStringLiteral("SELECT syykoodi, alkaa, loppuu FROM absences WHERE person_id = ?"
                                           " ORDER BY alkaa, id"),
                            {fx.PersonId()});
        while (q.next())
            stored << QStringLiteral("%1 %2..%3")
                          .arg(q.value(0).toInt())
                          .arg(TTimeStore::ParseLocal(q.value(1).toString()).date().toString(Qt::ISODate),
                               TTimeStore::ParseLocal(q.value(2).toString()).date().toString(Qt::ISODate));
        return stored;
    }

    static QString Span(int code, const QDate &from, const QDate &to)
    {
        return QStringLiteral("%1 %2..%3").arg(code).arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
    }

    std::unique_ptr<TAbsenceEdit> Open()
    {
        auto form = std::make_unique<TAbsenceEdit>();
        form->SetHnro(TSessionFixture::UserHnro);
        form->show();
        return form;
    }

    // The grid's rows: "name first last" each, as shown.
    static QStringList Rows(const TAbsenceEdit &form)
    {
        QStringList rows;
        for (int row = 0; row < form.Grid()->model()->rowCount(); ++row)
            rows << QStringLiteral("%1 %2 %3")
                        .arg(form.CellText(row, QStringLiteral("Selite")), form.CellText(row, QStringLiteral("Alkaa")),
                             form.CellText(row, QStringLiteral("Loppuu")));
        return rows;
    }

    // Picks a day in the grid's in-place picker, as the user does.
    static bool SetDay(TAbsenceEdit &form, int row, const QString &field, const QDate &day)
    {
        QAbstractItemModel *model = form.Grid()->model();
        int column = -1;
        for (int c = 0; c < model->columnCount(); ++c) {
            if (model->headerData(c, Qt::Horizontal).toString() == field)
                column = c;
        }
        const QModelIndex index = model->index(row, column);
        if (!(model->flags(index) & Qt::ItemIsEditable))
            return false;
        form.Grid()->setCurrentIndex(index);
        form.Grid()->edit(index);
        auto *picker = form.Grid()->findChild<QDateEdit *>(
            field == QLatin1String("Alkaa") ? QStringLiteral("TODBDateTimePicker1") : QStringLiteral("TODBDateTimePicker2"));
        if (!picker)
            return false;
        picker->setDate(day);
        // Return stores the day and closes the picker, from the event loop.
        QPointer<QDateEdit> open = picker;
        QTest::keyClick(picker, Qt::Key_Return);
        return QTest::qWaitFor([&open] { return !open; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The server judges which absences lie ahead by its own date: the same day as here.
        QVERIFY(fx.Start(kNow, {QStringLiteral("--test-now"), kNow.toString(Qt::ISODate)}));
        for (const auto &[koodi, nimi, paluu] : {std::tuple{12, "Lääkäri", 1}, {13, "Sairaus", 0}})
            fx.Query(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, ltapa, paluu, suunta) VALUES (?, ?, 1, ?, 2)"),
                  {koodi, QString::fromUtf8(nimi), paluu});
        for (const auto &[koodi, nimi, paluu] : {std::tuple{21, "Työmatka", 1}, {22, "Lomapäivä", 0}, {23, "Sairausloma", 0}})
            fx.Query(QStringLiteral("INSERT INTO double_codes (koodi, nimi, ltapa, paluu) VALUES (?, ?, 3, ?)"),
                  {koodi, QString::fromUtf8(nimi), paluu});
        QVERIFY(fx.Login());
        fx.AnswerMessages(TMessageUtils::IDOK);
    }

    void init()
    {
        fx.Query(QStringLiteral("DELETE FROM absences"));
        QVERIFY(fx.Reset());
    }

    void cleanup()
    {
        // No worker of a window outlives its test.
        QTRY_COMPARE(TWorker::Running(), 0);
    }

    void cleanupTestCase()
    {
        fx.Finish();
    }

    // ---- the list ------------------------------------------------------------------------------

    // Absences that ended today or earlier are hidden until "Näytä kaikki poissaolot" is ticked;
    // the name comes from the full list of codes, else from the double codes; only days ahead can
    // be picked.
    void listShowsTheAbsencesAhead()
    {
        AddAbsence(22, kToday.addDays(-10), kToday.addDays(-8));
        AddAbsence(12, kToday.addDays(-2), kToday);
        AddAbsence(23, kToday.addDays(-1), kToday.addDays(2));
        AddAbsence(0, kToday.addDays(20), kToday.addDays(24));
        auto form = Open();
        QCOMPARE(Rows(*form), (QStringList{QStringLiteral("Sairausloma 13.3.2024 16.3.2024"),
                                           QStringLiteral("Ei syykoodia 3.4.2024 7.4.2024")}));
        QCOMPARE(form->Max(), kToday.addDays(24));
        QVERIFY(!form->CellEditable(0, QStringLiteral("Alkaa")));
        QVERIFY(form->CellEditable(0, QStringLiteral("Loppuu")));
        QVERIFY(form->CellEditable(1, QStringLiteral("Alkaa")));
        QCOMPARE(form->Poissaolot().FieldByName(QStringLiteral("Kesto")).AsInteger(), 4);

        Child<QCheckBox>(form.get(), "ShowAllChb")->click();
        QCOMPARE(Rows(*form), (QStringList{QStringLiteral("Lomapäivä 4.3.2024 6.3.2024"),
                                           QStringLiteral("Lääkäri 12.3.2024 14.3.2024"),
                                           QStringLiteral("Sairausloma 13.3.2024 16.3.2024"),
                                           QStringLiteral("Ei syykoodia 3.4.2024 7.4.2024")}));
        Child<QCheckBox>(form.get(), "ShowAllChb")->click();
        QCOMPARE(form->Grid()->model()->rowCount(), 2);
        QCOMPARE(fx.Errors, QStringList());
    }

    // Rows added, changed and deleted stay in the window until "Tallenna" sends them in one
    // batch; then the list is read again.
    void addChangeDeleteSave()
    {
        const int kept = AddAbsence(22, kToday.addDays(5), kToday.addDays(6));
        AddAbsence(23, kToday.addDays(8), kToday.addDays(8));
        auto form = Open();
        QVERIFY(!Action(form.get(), "SaveAction")->isEnabled());

        // A new row starts the day after the latest day known.
        QVERIFY(Trigger(form.get(), "AddAction"));
        TClientDataSet &ds = form->Poissaolot();
        QCOMPARE(ds.FieldByName(QStringLiteral("Alkaa")).AsDate(), kToday.addDays(9));
        QCOMPARE(ds.FieldByName(QStringLiteral("Syykoodi")).AsInteger(), 0);
        QVERIFY(Action(form.get(), "SaveAction")->isEnabled());
        form->SetCode(21);
        QCOMPARE(form->CellText(2, QStringLiteral("Selite")), QStringLiteral("Työmatka"));
        QVERIFY(SetDay(*form, 2, QStringLiteral("Loppuu"), kToday.addDays(11)));
        QCOMPARE(ds.State(), TDataSetState::Browse);
        QCOMPARE(ds.FieldByName(QStringLiteral("Kesto")).AsInteger(), 3);

        // The kept one moves a day on; the other one goes.
        QVERIFY(ds.Locate(QStringLiteral("ID"), kept));
        QVERIFY(SetDay(*form, ds.CurrentIndex(), QStringLiteral("Alkaa"), kToday.addDays(6)));
        ds.SetRecNo(2);
        QVERIFY(Trigger(form.get(), "DeleteAction"));
        QCOMPARE(ds.ChangeCount(), 4);
        QCOMPARE(Stored(), (QStringList{Span(22, kToday.addDays(5), kToday.addDays(6)),
                                        Span(23, kToday.addDays(8), kToday.addDays(8))}));

        QVERIFY(Trigger(form.get(), "SaveAction"));
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(ds.ChangeCount(), 0);
        QVERIFY(!Action(form.get(), "SaveAction")->isEnabled());
        QCOMPARE(Stored(), (QStringList{Span(22, kToday.addDays(6), kToday.addDays(6)),
                                        Span(21, kToday.addDays(9), kToday.addDays(11))}));
        // Read again: the new row has its key, and can be changed at once.
        QCOMPARE(Rows(*form), (QStringList{QStringLiteral("Lomapäivä 20.3.2024 20.3.2024"),
                                           QStringLiteral("Työmatka 23.3.2024 25.3.2024")}));
        QVERIFY(SetDay(*form, 1, QStringLiteral("Loppuu"), kToday.addDays(12)));
        QVERIFY(Trigger(form.get(), "SaveAction"));
        QCOMPARE(Stored().last(), Span(21, kToday.addDays(9), kToday.addDays(12)));
        QCOMPARE(fx.Errors, QStringList());
    }

    void rowChecks_data()
    {
        QTest::addColumn<QVariant>("from");   // the first day, or none
        QTest::addColumn<QVariant>("to");     // the last day, or none
        QTest::addColumn<QVariant>("length"); // Kesto, or none
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stored"); // the absence on the server afterwards
        const QVariant none;
        const QDate tomorrow = kToday.addDays(1);
        QTest::newRow("no first day") << none << QVariant(tomorrow) << none << "Alkupäivämäärä puuttuu!" << "";
        QTest::newRow("starts today") << QVariant(kToday) << QVariant(tomorrow) << none << "Alkupäivämäärä ei kelpaa!" << "";
        QTest::newRow("no end, no length") << QVariant(tomorrow) << none << none << "Anna loppupäivämäärä!" << "";
        QTest::newRow("ends before it starts")
            << QVariant(tomorrow.addDays(3)) << QVariant(tomorrow.addDays(1)) << none << "Loppupäivämäärä ei kelpaa!" << "";
        QTest::newRow("length instead of an end")
            << QVariant(tomorrow) << none << QVariant(3) << "" << Span(0, tomorrow, tomorrow.addDays(2));
        QTest::newRow("one day") << QVariant(tomorrow) << QVariant(tomorrow) << QVariant(7) << ""
                                 << Span(0, tomorrow, tomorrow);
    }

    // A row that fails a check stays in edit with the error shown; nothing reaches the server.
    void rowChecks()
    {
        QFETCH(QVariant, from);
        QFETCH(QVariant, to);
        QFETCH(QVariant, length);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        auto form = Open();
        QVERIFY(Trigger(form.get(), "AddAction"));
        TClientDataSet &ds = form->Poissaolot();
        ds.FieldByName(QStringLiteral("Alkaa")).SetValue(from);
        ds.FieldByName(QStringLiteral("Loppuu")).SetValue(to);
        ds.FieldByName(QStringLiteral("Kesto")).SetValue(length);
        QVERIFY(Trigger(form.get(), "SaveAction"));
        if (error.isEmpty()) {
            QCOMPARE(fx.Errors, QStringList());
            QCOMPARE(Stored(), QStringList{stored});
            QCOMPARE(ds.FieldByName(QStringLiteral("Kesto")).AsInteger(),
                     length.isValid() && !to.isValid() ? length.toInt() : 1);
        } else {
            QCOMPARE(fx.Errors, QStringList{error});
            QCOMPARE(ds.State(), TDataSetState::Insert);
            QCOMPARE(Stored(), QStringList());
        }
    }

    // "Näytä kaikki poissaolot" with a row in edit that cannot be posted: the error is told,
    // and the box still says what the list shows.
    void showAllWithAnInvalidRow()
    {
        AddAbsence(22, kToday.addDays(-10), kToday.addDays(-8));
        AddAbsence(23, kToday.addDays(5), kToday.addDays(6));
        auto form = Open();
        QCOMPARE(form->Grid()->model()->rowCount(), 1);
        QVERIFY(Trigger(form.get(), "AddAction"));
        form->Poissaolot().FieldByName(QStringLiteral("Alkaa")).SetValue(QVariant(kToday));
        auto *box = Child<QCheckBox>(form.get(), "ShowAllChb");
        box->click();
        QCOMPARE(fx.Errors, QStringList{QStringLiteral("Alkupäivämäärä ei kelpaa!")});
        QVERIFY(!box->isChecked());
        QVERIFY(form->Poissaolot().Filtered());

        // Once the row is mended the box works.
        form->Poissaolot().FieldByName(QStringLiteral("Alkaa")).SetValue(QVariant(kToday.addDays(10)));
        form->Poissaolot().FieldByName(QStringLiteral("Loppuu")).SetValue(QVariant(kToday.addDays(10)));
        box->click();
        QVERIFY(box->isChecked());
        QVERIFY(!form->Poissaolot().Filtered());
        QCOMPARE(form->Grid()->model()->rowCount(), 3);
    }

    // The code lists are read within the retried open: a list that cannot be read ends in the
    // same words as a list of absences that cannot.
    void codeListsInTheRetriedOpen()
    {
        AddAbsence(22, kToday.addDays(5), kToday.addDays(6));
        fx.Query(QStringLiteral("ALTER TABLE double_codes RENAME TO double_codes_away"));
        {
            const auto back = qScopeGuard(
                [this] { fx.Query(QStringLiteral("ALTER TABLE double_codes_away RENAME TO double_codes")); });
            QCOMPARE(ExceptionMessage([] { TAbsenceEdit::Execute(TSessionFixture::UserHnro); }), kNoConnection);
        }
    }

    // A save reads the code lists again: a code added on the server meanwhile gets its name.
    void codeListsReadAgainAfterASave()
    {
        AddAbsence(24, kToday.addDays(5), kToday.addDays(6));
        auto form = Open();
        QCOMPARE(form->CellText(0, QStringLiteral("Selite")), QString());
        fx.Query(QStringLiteral("INSERT INTO double_codes (koodi, nimi, ltapa, paluu) VALUES (24, 'Koulutus', 3, 0)"));
        const auto away =
            qScopeGuard([this] { fx.Query(QStringLiteral("DELETE FROM double_codes WHERE koodi = 24")); });
        QVERIFY(SetDay(*form, 0, QStringLiteral("Loppuu"), kToday.addDays(7)));
        QVERIFY(Trigger(form.get(), "SaveAction"));
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(Rows(*form), QStringList{QStringLiteral("Koulutus 19.3.2024 21.3.2024")});
    }

    // A new row in an empty list starts tomorrow; the reason cannot be emptied.
    void newRowInAnEmptyList()
    {
        auto form = Open();
        QCOMPARE(form->Grid()->model()->rowCount(), 0);
        QVERIFY(!Action(form.get(), "DeleteAction")->isEnabled());
        QVERIFY(Trigger(form.get(), "AddAction"));
        TClientDataSet &ds = form->Poissaolot();
        QCOMPARE(ds.FieldByName(QStringLiteral("Alkaa")).AsDate(), kToday.addDays(1));
        QCOMPARE(ds.FieldByName(QStringLiteral("Loppuu")).AsDate(), kToday.addDays(1));
        QCOMPARE(form->CellText(0, QStringLiteral("Selite")), QStringLiteral("Ei syykoodia"));
        QCOMPARE(ExceptionMessage([&] { ds.FieldByName(QStringLiteral("Syykoodi")).Clear(); }),
                 QStringLiteral("Anna poissaolon syy!"));
        ds.Post();
        QCOMPARE(ds.FieldByName(QStringLiteral("Kesto")).AsInteger(), 1);
        QVERIFY(Action(form.get(), "DeleteAction")->isEnabled());
    }

    // An absence that has started cannot be changed: its end moved in the picker is refused
    // when stored. It cannot be deleted either, but one starting today can.
    void startedAbsences()
    {
        AddAbsence(23, kToday.addDays(-1), kToday.addDays(3));
        AddAbsence(22, kToday, kToday.addDays(1));
        auto form = Open();
        TClientDataSet &ds = form->Poissaolot();
        QVERIFY(SetDay(*form, 0, QStringLiteral("Loppuu"), kToday.addDays(4)));
        QCOMPARE(fx.Errors, QStringList{QStringLiteral("Alkupäivämäärä ei kelpaa!")});
        QCOMPARE(ds.State(), TDataSetState::Edit);
        QVERIFY(!Action(form.get(), "SaveAction")->isEnabled());
        QVERIFY(Trigger(form.get(), "CancelAction"));
        QCOMPARE(ds.State(), TDataSetState::Browse);
        QCOMPARE(form->CellText(0, QStringLiteral("Loppuu")), QStringLiteral("17.3.2024"));

        ds.SetRecNo(1);
        QVERIFY(!Action(form.get(), "DeleteAction")->isEnabled());
        form->findChild<QAction *>(QStringLiteral("DeleteAction"))->setEnabled(true);
        QVERIFY(Trigger(form.get(), "DeleteAction")); // only the error beep
        QCOMPARE(ds.ChangeCount(), 0);

        ds.SetRecNo(2);
        QVERIFY(Trigger(form.get(), "DeleteAction"));
        fx.Errors.clear();
        QVERIFY(Trigger(form.get(), "SaveAction"));
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(Stored(), QStringList{Span(23, kToday.addDays(-1), kToday.addDays(3))});
    }

    // "Peruuta" undoes the latest change only, or the edit under way.
    void cancelUndoesTheLatestChange()
    {
        AddAbsence(22, kToday.addDays(5), kToday.addDays(6));
        auto form = Open();
        TClientDataSet &ds = form->Poissaolot();
        QVERIFY(SetDay(*form, 0, QStringLiteral("Loppuu"), kToday.addDays(7)));
        QVERIFY(Trigger(form.get(), "AddAction"));
        ds.Post();
        QCOMPARE(ds.ChangeCount(), 2);
        QVERIFY(Trigger(form.get(), "CancelAction"));
        QCOMPARE(ds.ChangeCount(), 1);
        QCOMPARE(Rows(*form), QStringList{QStringLiteral("Lomapäivä 19.3.2024 21.3.2024")});
        // The next new row starts after the change that stays.
        QVERIFY(Trigger(form.get(), "AddAction"));
        QCOMPARE(ds.FieldByName(QStringLiteral("Alkaa")).AsDate(), kToday.addDays(8));
        QVERIFY(Trigger(form.get(), "CancelAction"));
        QCOMPARE(ds.ChangeCount(), 1);
        QVERIFY(Trigger(form.get(), "CancelAction"));
        QCOMPARE(ds.ChangeCount(), 0);
        QVERIFY(!Action(form.get(), "CancelAction")->isEnabled());
        QCOMPARE(Rows(*form), QStringList{QStringLiteral("Lomapäivä 19.3.2024 20.3.2024")});
    }

    void closeWithChanges_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("stored");
        QTest::newRow("yes") << TMessageUtils::IDYES << true << true;
        QTest::newRow("no") << TMessageUtils::IDNO << true << false;
        QTest::newRow("cancel") << TMessageUtils::IDCANCEL << false << false;
    }

    // Closing with unsaved changes asks "Tallennetaanko muutokset?".
    void closeWithChanges()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, stored);
        auto form = Open();
        QVERIFY(form->close()); // nothing to ask about
        QCOMPARE(TMessageUtils::Answered().size(), 0);
        form->show();
        QVERIFY(Trigger(form.get(), "AddAction"));
        fx.Answers = {answer};
        QCOMPARE(form->close(), closed);
        QCOMPARE(TMessageUtils::Answered().size(), 1);
        const TShownMessage asked = TMessageUtils::Answered().first();
        QCOMPARE(asked.Text, QStringLiteral("Tallennetaanko muutokset?"));
        QCOMPARE(asked.Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(asked.Icon, QMessageBox::Information);
        QCOMPARE(Stored(), stored ? QStringList{Span(0, kToday.addDays(1), kToday.addDays(1))} : QStringList());
        QCOMPARE(fx.Errors, QStringList());
    }

    // The server went away: the save says so and keeps the changes, which can be saved again
    // once it is back; closing with "Yes" meanwhile keeps the window.
    void saveWhileTheServerIsGone()
    {
        auto form = Open();
        QVERIFY(Trigger(form.get(), "AddAction"));
        form->SetCode(22);
        fx.Session().Server().Kill();
        QVERIFY(Trigger(form.get(), "SaveAction"));
        QCOMPARE(fx.Errors, QStringList{kNoConnection});
        QCOMPARE(form->Poissaolot().ChangeCount(), 1);
        QVERIFY(Action(form.get(), "SaveAction")->isEnabled());
        fx.Errors.clear();
        fx.Answers = {TMessageUtils::IDYES};
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QCOMPARE(fx.Errors, QStringList{kNoConnection});

        QVERIFY(fx.Session().Server().Restart());
        fx.Errors.clear();
        QVERIFY(Trigger(form.get(), "SaveAction"));
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(form->Poissaolot().ChangeCount(), 0);
        QCOMPARE(Stored(), QStringList{Span(22, kToday.addDays(1), kToday.addDays(1))});
    }

    // A save whose answer is lost on the way back is stored once: the same batch goes again with
    // the same request id and the server answers it from its record.
    void lostAnswerStoredOnce()
    {
        TestSupport::TServerProcess faulty;
        QVERIFY(faulty.AddUser(TSessionFixture::User, TSessionFixture::UserPassword, TSessionFixture::UserHnro));
        // Every second storing call loses its answer; version 16 sends no workstation at login.
        QVERIFY(faulty.Start({QStringLiteral("--fault-drop-after-commit"), QStringLiteral("2"),
                              QStringLiteral("--interface-version"), QStringLiteral("16"),
                              QStringLiteral("--test-now"), kNow.toString(Qt::ISODate)}));
        TServerDatabase db(faulty.DbPath());
        const quint16 port = fx.Session().Server().Port();
        const auto back = qScopeGuard([this, port] {
            fx.Module().Disconnect();
            fx.Module().SetPort(QString::number(port));
            fx.Module().Login();
        });
        fx.Module().Disconnect();
        fx.Module().SetPort(QString::number(faulty.Port()));
        QVERIFY(fx.Module().Login());
        const auto count = [&db] {
            QSqlQuery q = db.Exec(QStringLiteral("SELECT COUNT(*) FROM absences"));
            return q.next() ? q.value(0).toInt() : -1;
        };

        auto form = Open();
        QVERIFY(Trigger(form.get(), "AddAction"));
        QVERIFY(Trigger(form.get(), "SaveAction")); // answered
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(count(), 1);
        QVERIFY(Trigger(form.get(), "AddAction"));
        QVERIFY(Trigger(form.get(), "SaveAction")); // stored, the answer lost
        QCOMPARE(fx.Errors, QStringList{kNoConnection});
        QCOMPARE(count(), 2);
        QCOMPARE(form->Poissaolot().ChangeCount(), 1);
        fx.Errors.clear();
        QVERIFY(Trigger(form.get(), "SaveAction")); // the same batch again
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(count(), 2);
        QCOMPARE(form->Poissaolot().ChangeCount(), 0);
        QCOMPARE(form->Grid()->model()->rowCount(), 2);
    }

    // A batch that looks like the one answered before is a new batch: the same absence added
    // again is stored again.
    void sameBatchAgainIsStored()
    {
        auto form = Open();
        QVERIFY(Trigger(form.get(), "AddAction"));
        QVERIFY(Trigger(form.get(), "SaveAction"));
        QVERIFY(Trigger(form.get(), "AddAction"));
        TClientDataSet &ds = form->Poissaolot();
        ds.FieldByName(QStringLiteral("Alkaa")).SetValue(kToday.addDays(1));
        ds.FieldByName(QStringLiteral("Loppuu")).SetValue(kToday.addDays(1));
        QVERIFY(Trigger(form.get(), "SaveAction"));
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(Stored(), QStringList(2, Span(0, kToday.addDays(1), kToday.addDays(1))));
        QCOMPARE(form->Grid()->model()->rowCount(), 2);
    }

    // An absence changed elsewhere meanwhile is refused and comes back in the reconcile dialog;
    // nothing of the batch is stored, and taking the server's row leaves the rest to save.
    void changedElsewhere()
    {
        const int id = AddAbsence(22, kToday.addDays(5), kToday.addDays(6));
        auto form = Open();
        QVERIFY(SetDay(*form, 0, QStringLiteral("Loppuu"), kToday.addDays(9)));
        QVERIFY(Trigger(form.get(), "AddAction"));
        form->SetCode(23);
        fx.Query(QStringLiteral("UPDATE absences SET syykoodi = 21 WHERE id = ?"), {id});
        int shown = 0;
        WhenModal<TReconcileErrorForm>(this, [&shown](TReconcileErrorForm *dialog) {
            ++shown;
            dialog->SetAction(TReconcileAction::Refresh);
            dialog->accept();
        });
        QVERIFY(Trigger(form.get(), "SaveAction"));
        QCOMPARE(shown, 1);
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(Stored(), QStringList{Span(21, kToday.addDays(5), kToday.addDays(6))});
        TClientDataSet &ds = form->Poissaolot();
        QCOMPARE(ds.ChangeCount(), 1);
        QVERIFY(Trigger(form.get(), "SaveAction"));
        QCOMPARE(ds.ChangeCount(), 0);
        QCOMPARE(Stored(), (QStringList{Span(21, kToday.addDays(5), kToday.addDays(6)),
                                        Span(23, kToday.addDays(10), kToday.addDays(10))}));
    }

    // Execute shows the window over the list of the person; a list that cannot be loaded
    // leaves Execute before any window shows.
    void execute()
    {
        AddAbsence(22, kToday.addDays(5), kToday.addDays(6));
        int rows = -1;
        TWhenShown shown(QStringLiteral("AbsenceEdit"), [&rows](QWidget *w) {
            rows = Child<QTableView>(w, "DBGrid1")->model()->rowCount();
            w->close();
        });
        QVERIFY(!TAbsenceEdit::Execute(TSessionFixture::UserHnro));
        QCOMPARE(rows, 1);
        QCOMPARE(shown.Count(), 1);

        fx.Session().Server().Kill();
        QCOMPARE(ExceptionMessage([] { TAbsenceEdit::Execute(TSessionFixture::UserHnro); }), kNoConnection);
        QCOMPARE(shown.Count(), 1);
        QVERIFY(fx.Session().Server().Restart());
    }

    // ---- the notice ----------------------------------------------------------------------------

    void notice_data()
    {
        QTest::addColumn<int>("index");      // of the code in the list, -1 for none
        QTest::addColumn<bool>("returnBox"); // ticked by hand
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("returnsSet"); // tomorrow 14:37 stored, else none (the start)
        QTest::newRow("a code asking for a return time") << 0 << false << 21 << true;
        QTest::newRow("no return time") << 1 << false << 22 << false;
        QTest::newRow("return time ticked by hand") << 2 << true << 23 << true;
    }

    // The notice carries the code, the return time to the minute, the message and the board's
    // message, trimmed; a return time is sent only when its box is ticked.
    void notice()
    {
        QFETCH(int, index);
        QFETCH(bool, returnBox);
        QFETCH(int, code);
        QFETCH(bool, returnsSet);
        // The notice starts at the server's time; the return time lies on the next day of it.
        const QDateTime serverNow = fx.Module().GetServerDateTime();
        QVERIFY(serverNow.isValid());
        TClock::setSource([serverNow] { return serverNow; });
        const QString returns =
            returnsSet ? TTimeStore::LocalText(QDateTime(serverNow.date().addDays(1), QTime(14, 37))) : QString();
        QPointer<TAbsenceForm> form = new TAbsenceForm();
        QSignalSpy loaded(form.data(), &TAbsenceForm::CodesLoaded);
        QSignalSpy finished(form.data(), &QDialog::finished);
        form->show();
        QVERIFY(loaded.count() > 0 || loaded.wait());
        auto *combo = Child<QComboBox>(form, "ComboBox1");
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(combo->itemText(2), QStringLiteral("Sairausloma"));
        combo->setCurrentIndex(index);
        auto *box = Child<QCheckBox>(form, "CheckBox1");
        QCOMPARE(box->isChecked(), index == 0);
        if (returnBox)
            box->click();
        QCOMPARE(Child<QDateEdit>(form, "DatePicker")->isEnabled(), box->isChecked());
        QCOMPARE(Child<QTimeEdit>(form, "TimePicker")->isEnabled(), box->isChecked());
        Child<QTimeEdit>(form, "TimePicker")->setTime(QTime(14, 37, 59));
        Child<QLineEdit>(form, "Edit1")->setText(QStringLiteral("  Lomalla  "));
        Child<QPlainTextEdit>(form, "Memo1")->setPlainText(QStringLiteral(" Palaan huomenna. \n"));
        QCOMPARE(form->Code(), code);
        Child<QPushButton>(form, "Button1")->click();
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
        QTRY_VERIFY(!form);
        QCOMPARE(fx.Errors, QStringList());

        QSqlQuery q = fx.Query(QStringLiteral("SELECT syykoodi, alkaa, loppuu, viesti, einfo FROM absences"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), code);
        QCOMPARE(q.value(2).toString(), returns.isEmpty() ? q.value(1).toString() : returns);
        QCOMPARE(q.value(3).toString(), QStringLiteral("Palaan huomenna."));
        QCOMPARE(q.value(4).toString(), QStringLiteral("Lomalla"));
        QVERIFY(!q.next());
        QSqlQuery board = fx.Query(QStringLiteral("SELECT board_message FROM persons WHERE id = ?"), {fx.PersonId()});
        QVERIFY(board.next());
        QCOMPARE(board.value(0).toString(), QStringLiteral("Lomalla"));
    }

    // A time typed as "25:99" does not make a return time the day does not have: what is sent
    // is what the picker shows.
    void typedReturnTime()
    {
        QPointer<TAbsenceForm> form = new TAbsenceForm();
        const auto close = qScopeGuard([&form] {
            if (form)
                form->close();
        });
        QSignalSpy loaded(form.data(), &TAbsenceForm::CodesLoaded);
        form->show();
        QVERIFY(loaded.count() > 0 || loaded.wait());
        Child<QCheckBox>(form, "CheckBox1")->setChecked(true);
        auto *picker = Child<QTimeEdit>(form, "TimePicker");
        picker->setTime(QTime(9, 15));
        picker->setFocus();
        picker->setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(picker, QStringLiteral("25:99"));
        QTest::keyClick(picker, Qt::Key_Tab);
        const QDateTime sent = form->ReturnTime();
        QVERIFY(sent.isValid());
        QCOMPARE(sent.time(), QTime(picker->time().hour(), picker->time().minute()));
        QCOMPARE(sent.time().second(), 0);
        QCOMPARE(picker->text(), sent.time().toString(QStringLiteral("HH:mm")));
    }

    // A notice the server refuses leaves the window open for another try.
    void noticeRefused()
    {
        QPointer<TAbsenceForm> form = new TAbsenceForm();
        QSignalSpy loaded(form.data(), &TAbsenceForm::CodesLoaded);
        QSignalSpy finished(form.data(), &QDialog::finished);
        form->show();
        QVERIFY(loaded.count() > 0 || loaded.wait());
        Child<QComboBox>(form, "ComboBox1")->setCurrentIndex(1);
        fx.Query(QStringLiteral("UPDATE double_codes SET koodi = 99 WHERE koodi = 22"));
        const auto restore = qScopeGuard([this] { fx.Query(QStringLiteral("UPDATE double_codes SET koodi = 22 WHERE koodi = 99")); });
        auto *button = Child<QPushButton>(form, "Button1");
        button->click();
        QTRY_COMPARE(TWorker::Running(), 0);
        QVERIFY(button->isEnabled());
        QCOMPARE(fx.Errors, QStringList{QStringLiteral("Tuntematon syykoodi 22.")});
        QVERIFY(form->isVisible());
        QCOMPARE(finished.count(), 0);
        fx.Query(QStringLiteral("UPDATE double_codes SET koodi = 22 WHERE koodi = 99"));
        button->click();
        QVERIFY(finished.wait());
        QSqlQuery q = fx.Query(QStringLiteral("SELECT syykoodi FROM absences"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 22);
        QVERIFY(!q.next());
    }

    // "Peruuta" while the notice is under way closes the window at once and reports Cancel, even
    // though the server then records the notice.
    void cancelWhileTheNoticeRuns()
    {
        QPointer<TAbsenceForm> form = new TAbsenceForm();
        QSignalSpy loaded(form.data(), &TAbsenceForm::CodesLoaded);
        QSignalSpy finished(form.data(), &QDialog::finished);
        form->show();
        QVERIFY(loaded.count() > 0 || loaded.wait());
        // The notice connects first; while it does, the user presses "Peruuta".
        fx.Module().Disconnect();
        bool pressed = false;
        fx.Module().BeforeConnect = [&](QObject *) {
            if (pressed || !form)
                return;
            pressed = true;
            Child<QPushButton>(form, "Button2")->click();
        };
        const auto detach = qScopeGuard([this] { fx.Module().BeforeConnect = nullptr; });
        Child<QPushButton>(form, "Button1")->click();
        QTRY_VERIFY(pressed);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
        QTRY_VERIFY(!form);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QTRY_COMPARE(TWorker::Running(), 0);
        QSqlQuery q = fx.Query(QStringLiteral("SELECT COUNT(*) FROM absences"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(fx.Errors, QStringList());
    }

    // A code list that cannot be fetched is shown as an error; the notice then goes without a
    // code, and the next activation of the window tries again.
    void codesNotLoaded()
    {
        fx.Module().Disconnect();
        QPointer<TAbsenceForm> form = new TAbsenceForm();
        const auto close = qScopeGuard([&form] {
            if (form)
                form->close();
        });
        QSignalSpy loaded(form.data(), &TAbsenceForm::CodesLoaded);
        form->show();
        QVERIFY(loaded.count() > 0 || loaded.wait());
        QCOMPARE(fx.Errors.size(), 1);
        QCOMPARE(Child<QComboBox>(form, "ComboBox1")->count(), 0);
        QCOMPARE(form->Code(), 0);
        QVERIFY(fx.Module().Login());
        form->hide();
        form->show();
        QTRY_COMPARE(Child<QComboBox>(form, "ComboBox1")->count(), 3);
        QCOMPARE(form->Code(), 21);
    }
};

QTEST_MAIN(TestAbsences)
#include "tst_absences.moc"
