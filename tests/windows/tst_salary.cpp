// The salary event windows against the real tikla-server: today's list, adding an event with
// its amount checked for the kind, and the kind-dependent amount field.

#include "TimeStore.h"
#include "WindowFixture.h"
#include "WhenShown.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Translations.h"
#include "data/ClientDataSet.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "windows/SalaryEventForm.h"
#include "windows/SalaryEventFrame.h"
#include "windows/SalaryEventsForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Thursday afternoon.
const QDateTime kNow(QDate(2024, 3, 14), QTime(15, 0));
// 14.3.2024, the day the list windows show while the clock stands at kNow.
const QDate kToday = kNow.date();

// Gives the paiva value of a row inserted at the given hour of the day, as TTimeStore::LocalText
// renders it.
QString Local(const QDate &day, int hour, int minute = 0)
{
    return TTimeStore::LocalText(QDateTime(day, QTime(hour, minute)));
}

// Looks the widget up by object name; qFatal stops the whole run when it is missing, instead of
// letting a later line dereference a null pointer.
template<typename T>
T *Child(QWidget *window, const char *name)
{
    T *child = window->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("no %s in %s", name, qPrintable(window->objectName()));
    return child;
}

// One string per top-level row, columns 0 and 1 joined by '|', for example
// "Kilometrikorvaus|12,5".
QStringList Rows(QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + QLatin1Char('|') + list->topLevelItem(i)->text(1);
    return rows;
}

} // namespace

// All test functions share the fixture fx and its database; init clears the events before each
// one, but the salary kinds stay.
class TestSalary : public QObject
{
    Q_OBJECT

    TWindowFixture fx;


    // Inserts a type 2 event at noon of the day, with kind nro and an amount in sixtieths, so 450
    // shows as 7,5 for kind 101.
    void AddSalaryRow(const QDate &day, int nro, double sixtieths)
    {
        fx.Query(QStringLiteral("INSERT INTO events (person_id, tyyppi, paiva, plaji, maara) VALUES (?, 2, ?, ?, ?)"),
              {fx.PersonId(), Local(day, 12), nro, sixtieths});
    }

    // The salary events booked through the window: "kind amount comment" each.
    QStringList Booked()
    {
        // Ordered by rivi, so the order is the order of insertion. The amount is formatted as a
        // double, so 90 prints "90", and an empty comment leaves a trailing blank, as in "201 90
        // ".
        QStringList booked;
        QSqlQuery q = fx.Query(QStringLiteral("SELECT plaji, maara, kommentti FROM events WHERE tyyppi = 2 AND person_id = ?"
                                           " ORDER BY rivi"),
                            {fx.PersonId()});
        while (q.next())
            booked << QStringLiteral("%1 %2 %3").arg(q.value(0).toInt()).arg(q.value(1).toDouble()).arg(q.value(2).toString());
        return booked;
    }

private Q_SLOTS:
    // Starts the fixture with the clock at kNow. It adds 101, a bookable amount kind; 201, a
    // bookable duration kind (maara_plaji 0); and 202, a kind that cannot be booked. Login comes
    // after the inserts, so the session reads all three kinds.
    void initTestCase()
    {
        QVERIFY(fx.Start(kNow));
        for (const auto &[nro, nimi, muokkaus, maara] :
             {std::tuple{101, "Kilometrikorvaus", 1, 1}, {201, "Ylityö 50 %", 1, 0}, {202, "Hälytysraha", 0, 1}})
            fx.Query(QStringLiteral("INSERT INTO salary_kinds (nro, nimi, muokkaus, maara_plaji) VALUES (?, ?, ?, ?)"),
                  {nro, QString::fromUtf8(nimi), muokkaus, maara});
        QVERIFY(fx.Login());
    }

    // Runs before each test function: it empties events so Booked() sees only that function's
    // rows, and resets the fixture.
    void init()
    {
        fx.Query(QStringLiteral("DELETE FROM events"));
        QVERIFY(fx.Reset());
    }

    void cleanupTestCase()
    {
        fx.Finish();
    }

    // Today's events, summed per kind, in the kind's unit; other days are not listed.
    void listShowsTodayPerKind()
    {
        // Kind 101 sums to 450 + 300 = 750 sixtieths, shown as 12,5. Kind 201 shows 135 as 02:15,
        // and the 60 from yesterday is left out.
        AddSalaryRow(kToday, 101, 450);          // 7,5 km
        AddSalaryRow(kToday, 101, 300);          // 5 km
        AddSalaryRow(kToday, 201, 135);          // 2 h 15 min
        AddSalaryRow(kToday.addDays(-1), 201, 60);
        TSalaryEventsForm form;
        form.SetHnro(TSessionFixture::UserHnro);
        QCOMPARE(form.windowTitle(), QStringLiteral("Palkkatapahtumat 14.3.2024"));
        auto *list = Child<QTreeWidget>(&form, "ListView1");
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("Selite"));
        QCOMPARE(list->headerItem()->text(1), QStringLiteral("Määrä"));
        QCOMPARE(list->columnWidth(1), 100);
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(Rows(list), (QStringList{QStringLiteral("Kilometrikorvaus|12,5"), QStringLiteral("Ylityö 50 %|02:15")}));
        QVERIFY(Child<QAction>(&form, "AddSalaryEventAction")->isEnabled());

        // The same person again reads nothing; another day after a new person number does.
        AddSalaryRow(kToday, 201, 30);
        // The same person number again does not reread, so kind 201 stays 02:15 instead of 135 +
        // 30 = 165, which would be 02:45.
        form.SetHnro(TSessionFixture::UserHnro);
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("02:15"));
        // Moving the clock a day back and passing 0 first makes the next SetHnro a new number. It
        // then reads 13.3, where only the 60 sixtieths, 01:00, exist.
        TClock::setSource([] { return kNow.addDays(-1); });
        form.SetHnro(0);
        QCOMPARE(list->topLevelItemCount(), 0);
        form.SetHnro(TSessionFixture::UserHnro);
        QCOMPARE(form.windowTitle(), QStringLiteral("Palkkatapahtumat 13.3.2024"));
        QCOMPARE(Rows(list), QStringList{QStringLiteral("Ylityö 50 %|01:00")});
    }

    // The server refuses another person's figures: Execute leaves with the error before any
    // window is shown.
    void refusedListIsThrownBeforeShowing()
    {
        // Closes the window if it is ever shown, so that a wrong Execute cannot leave the run
        // waiting; a count of 0 proves it never appeared.
        TWhenShown shown(QStringLiteral("SalaryEventsForm"), [](QWidget *w) { w->close(); });
        bool thrown = false;
        try {
            // The person number one past the user's is another person's, whose figures the server
            // refuses.
            TSalaryEventsForm::Execute(TSessionFixture::UserHnro + 1);
        } catch (const std::exception &) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(shown.Count(), 0);
        // No list window may remain alive after the refusal.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows)
            QVERIFY(!qobject_cast<TSalaryEventsForm *>(window));
    }

    // Only bookable kinds are offered; each kind prepares its amount field.
    void kindPreparesAmountField()
    {
        // QPointer turns null once the window is destroyed, which QTRY_VERIFY at the end waits for
        // while processing events.
        QPointer<TSalaryEventForm> form = new TSalaryEventForm();
        auto *kinds = Child<QComboBox>(form, "ComboBox1");
        auto *amount = Child<QLineEdit>(form, "AmountEdit");
        // Two kinds, because 202 cannot be booked. The first kind, 101, is selected, so the field
        // starts without a mask.
        QCOMPARE(kinds->count(), 2);
        QCOMPARE(kinds->itemText(0), QStringLiteral("Kilometrikorvaus"));
        QCOMPARE(kinds->itemText(1), QStringLiteral("Ylityö 50 %"));
        QCOMPARE(kinds->currentIndex(), 0);
        QCOMPARE(amount->inputMask(), QString());
        QCOMPARE(amount->text(), QStringLiteral("0"));
        amount->setText(QStringLiteral("12"));
        // Switching to the duration kind sets a mask and replaces the typed "12" with "00:00".
        kinds->setCurrentIndex(1);
        QVERIFY(!amount->inputMask().isEmpty());
        QCOMPARE(amount->text(), QStringLiteral("00:00"));
        // One optional hour digit, then the rest required.
        amount->setText(QStringLiteral("7:30"));
        QCOMPARE(amount->hasAcceptableInput(), false);
        amount->setText(QStringLiteral("07:30"));
        QVERIFY(amount->hasAcceptableInput());
        // Switching back clears the mask and resets the text to "0", dropping the typed time.
        kinds->setCurrentIndex(0);
        QCOMPARE(amount->inputMask(), QString());
        QCOMPARE(amount->text(), QStringLiteral("0"));
        QCOMPARE(Child<QPushButton>(form, "SaveBtn")->text(), QStringLiteral("Tallenna"));
        QVERIFY(Child<QPushButton>(form, "SaveBtn")->isDefault());
        QCOMPARE(Child<QPushButton>(form, "CancelBtn")->text(), QStringLiteral("Peruuta"));
        Child<QPushButton>(form, "CancelBtn")->click();
        QTRY_VERIFY(!form);
    }

    // The value is the booked amount in sixtieths: "1,5" books 90 and " 12 " books 720, since
    // blanks are trimmed. A decimal point is refused in the Finnish locale. "-0,001" passes and
    // books 0, while "-1" is refused. 40000000 × 60 = 2.4e9 is past the 32-bit maximum of
    // 2147483647.
    void amountValidation_data()
    {
        QTest::addColumn<int>("kind"); // combo index: 0 amount kind, 1 duration kind
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // empty: booked
        QTest::addColumn<int>("value");
        QTest::newRow("decimal comma") << 0 << "1,5" << "" << 90;
        QTest::newRow("blanks around") << 0 << " 12 " << "" << 720;
        QTest::newRow("decimal point") << 0 << "1.5" << "'1.5' ei ole kelvollinen määrä." << 0;
        QTest::newRow("not a number") << 0 << "abc" << "'abc' ei ole kelvollinen määrä." << 0;
        QTest::newRow("empty") << 0 << "" << "'' ei ole kelvollinen määrä." << 0;
        QTest::newRow("tiny negative") << 0 << "-0,001" << "" << 0;
        QTest::newRow("negative") << 0 << "-1" << "Määrä ei voi olla negatiivinen." << 0;
        QTest::newRow("beyond 32 bits") << 0 << "40000000" << "'40000000' on liian suuri määrä." << 0;
        QTest::newRow("7:30") << 1 << "07:30" << "" << 450;
        QTest::newRow("07:05") << 1 << "07:05" << "" << 425;
        QTest::newRow("23:59") << 1 << "23:59" << "" << 1439;
        QTest::newRow("zero") << 1 << "00:00" << "" << 0;
        // A duration must stay below 24:00; 23:59 gives 23 × 60 + 59 = 1439.
        QTest::newRow("24:00") << 1 << "24:00" << "'24:00' on liian suuri aikamäärä." << 0;
        QTest::newRow("99:00") << 1 << "99:00" << "'99:00' on liian suuri aikamäärä." << 0;
        QTest::newRow("minutes 60") << 1 << "01:60" << "Minuuttien täytyy olla väliltä 0-59." << 0;
        // With the mask set, empty input reads back as ":", and that is the text quoted in the
        // message.
        QTest::newRow("nothing typed") << 1 << "" << "':' ei ole kelvollinen aikamäärä." << 0;
    }

    // Through the window: a refused amount is shown with the kind's reason and the window stays
    // open with the input; an accepted one is booked once, in sixtieths, with the comment.
    void amountValidation()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(int, value);
        // Combo index 0 is kind 101 and index 1 is kind 201, in the order kindPreparesAmountField
        // checks.
        const int nro = kind == 0 ? 101 : 201;
        bool stayedOpen = false;
        // Runs while the modal window is shown. If the window is still visible after Save, the
        // amount was refused, and Cancel then ends Execute.
        TWhenShown shown(QStringLiteral("SalaryEventForm"), [&](QWidget *w) {
            Child<QComboBox>(w, "ComboBox1")->setCurrentIndex(kind);
            Child<QLineEdit>(w, "AmountEdit")->setText(text);
            Child<QLineEdit>(w, "CommentEdit")->setText(QStringLiteral("Asiakaskäynti"));
            Child<QPushButton>(w, "SaveBtn")->click();
            stayedOpen = w->isVisible();
            if (stayedOpen) {
                QCOMPARE(Child<QLineEdit>(w, "AmountEdit")->text(), kind == 1 && text.isEmpty() ? QStringLiteral(":") : text);
                Child<QPushButton>(w, "CancelBtn")->click();
            }
        });
        // True only when an event was booked.
        const bool booked = TSalaryEventForm::Execute();
        QCOMPARE(shown.Count(), 1);
        if (error.isEmpty()) {
            QCOMPARE(fx.Errors, QStringList());
            QVERIFY(booked);
            QVERIFY(!stayedOpen);
            QCOMPARE(Booked(), QStringList{QStringLiteral("%1 %2 Asiakaskäynti").arg(nro).arg(value)});
        } else {
            QVERIFY(!booked);
            QVERIFY(stayedOpen);
            QCOMPARE(fx.Errors, QStringList{error});
            QCOMPARE(Booked(), QStringList());
        }
    }

    // A kind that stopped being bookable after the window read the kinds is refused by name.
    void kindWithdrawnMeanwhile()
    {
        // Kind 201 is withdrawn after the window listed it, and restored before the window closes
        // so that later test functions can still book it.
        bool stayedOpen = false;
        TWhenShown shown(QStringLiteral("SalaryEventForm"), [&](QWidget *w) {
            Child<QComboBox>(w, "ComboBox1")->setCurrentIndex(1);
            fx.Query(QStringLiteral("UPDATE salary_kinds SET muokkaus = 0 WHERE nro = 201"));
            Child<QLineEdit>(w, "AmountEdit")->setText(QStringLiteral("01:00"));
            Child<QPushButton>(w, "SaveBtn")->click();
            stayedOpen = w->isVisible();
            fx.Query(QStringLiteral("UPDATE salary_kinds SET muokkaus = 1 WHERE nro = 201"));
            w->close();
        });
        QVERIFY(!TSalaryEventForm::Execute());
        QVERIFY(stayedOpen);
        QCOMPARE(fx.Errors, QStringList{QStringLiteral("Tuntematon palkkalaji.")});
        QCOMPARE(Booked(), QStringList());
        // The session read the kinds while 201 was withdrawn.
        fx.Module().CDSPalkkalajit().Refresh();
    }

    // Adding from the list books at the server's time and shows the event in the list read again.
    void addFromListReloads()
    {
        // The list's day is the server's, where the event lands.
        const QDateTime serverNow = fx.Module().GetServerDateTime();
        // The clock is set to the server's time, so the list reads the same day on which the
        // server books the event.
        QVERIFY(serverNow.isValid());
        TClock::setSource([serverNow] { return serverNow; });
        TSalaryEventsForm form;
        form.SetHnro(TSessionFixture::UserHnro);
        auto *list = Child<QTreeWidget>(&form, "ListView1");
        QCOMPARE(list->topLevelItemCount(), 0);
        bool cursorFree = false;
        TWhenShown shown(QStringLiteral("SalaryEventForm"), [&](QWidget *w) {
            // No override cursor may be active while the modal add window is up.
            cursorFree = QApplication::overrideCursor() == nullptr;
            Child<QComboBox>(w, "ComboBox1")->setCurrentIndex(1);
            Child<QLineEdit>(w, "AmountEdit")->setText(QStringLiteral("01:30"));
            Child<QPushButton>(w, "SaveBtn")->click();
            // A refused booking must not leave the test waiting on the modal window.
            if (w->isVisible())
                w->close();
        });
        // Opens the add window modally, then reads the list again, so the new row shows at once:
        // 01:30 is 90 sixtieths.
        Child<QAction>(&form, "AddSalaryEventAction")->trigger();
        QCOMPARE(shown.Count(), 1);
        QVERIFY(cursorFree);
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(Rows(list), QStringList{QStringLiteral("Ylityö 50 %|01:30")});
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(Booked(), QStringList{QStringLiteral("201 90 ")});
    }

    // Without bookable kinds the action is off and, triggered anyway, opens nothing.
    void noBookableKinds()
    {
        // Login reads the kinds with none bookable. Reopening 101 and 201 in the database
        // afterwards leaves the count at 0, so the count comes from what the session read.
        fx.Query(QStringLiteral("UPDATE salary_kinds SET muokkaus = 0"));
        QVERIFY(fx.Login());
        fx.Query(QStringLiteral("UPDATE salary_kinds SET muokkaus = 1 WHERE nro <> 202"));
        QCOMPARE(fx.Module().EditableSalaryCodeCount(), 0);
        TSalaryEventsForm form;
        form.SetHnro(TSessionFixture::UserHnro);
        auto *action = Child<QAction>(&form, "AddSalaryEventAction");
        QVERIFY(!action->isEnabled());
        TWhenShown shown(QStringLiteral("SalaryEventForm"), [](QWidget *w) { w->close(); });
        // Forcing the action on checks that the trigger itself also opens nothing.
        action->setEnabled(true);
        action->trigger();
        QCOMPARE(shown.Count(), 0);
        // Reads the kinds again, so later test functions see 101 and 201 bookable.
        QVERIFY(fx.Login());
    }

    // Not a check: with TIKLA_GRAB_DIR set, saves pictures of the windows over believable rows
    // for looking at them (run offscreen with QT_SCALE_FACTOR=1 and 1.5).
    void grab()
    {
        const QString folder = qEnvironmentVariable("TIKLA_GRAB_DIR");
        if (folder.isEmpty())
            QSKIP("TIKLA_GRAB_DIR not set");
        QDir().mkpath(folder);
        // TIKLA_GRAB_LANGUAGE=en grabs the English windows.
        TTranslations::Install(qEnvironmentVariable("TIKLA_GRAB_LANGUAGE", QStringLiteral("fi")));
        // Finnish is installed again on every way out, including a failed QVERIFY that returns
        // early.
        auto finnish = qScopeGuard([] { TTranslations::Install(QStringLiteral("fi")); });
        // 96 times the scale factor: 1 gives "-96dpi" and 1.5 gives "-144dpi".
        const QString suffix =
            QStringLiteral("-%1dpi").arg(qRound(96 * qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble()));
        // Showing the window and processing events lets it lay out before the grab.
        const auto save = [&](QWidget *w, const QString &name) {
            w->show();
            QApplication::processEvents();
            QVERIFY(w->grab().save(QDir(folder).filePath(name + suffix + QStringLiteral(".png"))));
        };
        // 42 × 60 = 2520 sixtieths, shown as 42; 105 shows as 01:45.
        AddSalaryRow(kToday, 101, 42 * 60);
        AddSalaryRow(kToday, 201, 105);
        TSalaryEventsForm list;
        list.SetHnro(TSessionFixture::UserHnro);
        save(&list, QStringLiteral("salaryevents"));
        TSalaryEventForm add;
        add.findChild<QLineEdit *>(QStringLiteral("CommentEdit"))->setText(QStringLiteral("Asiakaskäynti Tampereella"));
        save(&add, QStringLiteral("salaryevent-amount"));
        add.findChild<QComboBox *>(QStringLiteral("ComboBox1"))->setCurrentIndex(1);
        save(&add, QStringLiteral("salaryevent-duration"));
    }
};

// Widgets are created, so this needs the full QApplication main rather than the GUI-less one.
QTEST_MAIN(TestSalary)
#include "tst_salary.moc"
