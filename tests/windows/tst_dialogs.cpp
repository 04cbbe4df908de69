// The report dialog, the month and year picker, "Tietoja ohjelmasta" and "Vaihda salasana";
// today comes from TClock, the password change goes to the real tikla-server.

#include "SessionFixture.h"
#include "WhenShown.h"
#include "app/LoginView.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Shell.h"
#include "toolkit/Translations.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "session/VersionInfo.h"
#include "windows/About.h"
#include "windows/ChangePasswordDlg.h"
#include "windows/DateTimePickerEx.h"
#include "windows/ReportDlg.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QTextCharFormat>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Looks a descendant widget up by object name with findChild, which searches recursively, and
// aborts the whole run through qFatal when it is absent, so a renamed child stops the tests with
// its name and the window's name instead of a null dereference later.
template<typename T>
T *Child(QWidget *window, const char *name)
{
    T *child = window->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("no %s in %s", name, qPrintable(window->objectName()));
    return child;
}

// Pins TClock to the given day at 10:30 by installing a source that captures the day by value;
// tests call it before building a widget, so the widget's initial dates follow that day, and
// cleanup() removes the source again.
void StandOn(const QDate &day)
{
    TClock::setSource([day] { return QDateTime(day, QTime(10, 30)); });
}

// Turns the dialog's Period result into "from..to" in ISO dates, or "none" when Period returns
// false; for example, seven days on 2025-03-18 gives "2025-03-11..2025-03-17", which makes a whole
// period one string for QCOMPARE.
QString Period(const TReportDlg &dialog)
{
    QDate from, to;
    if (!dialog.Period(from, to))
        return QStringLiteral("none");
    return from.toString(Qt::ISODate) + QStringLiteral("..") + to.toString(Qt::ISODate);
}

} // namespace

// Qt Test object: QTest::qExec runs the private slots as test functions, with init() before and
// cleanup() after each one, and each _data slot supplying the rows of the function of the same
// name.
class TestDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;
    // Messages of exceptions that the logged-in module reports through OnException, collected so a
    // test can assert that none or exactly one happened; cleared by init().
    QStringList m_errors;
    // URLs that TShell was asked to open, as recorded by the handler installed in initTestCase().
    QList<QUrl> m_opened;
    // What the TShell handler answers for each URL, so a test can make opening a link fail; init()
    // sets it back to true.
    bool m_openWorks = true;

    // A fresh server and a session logged in to it whose errors go to m_errors; null when
    // either fails.
    TDBModule *LogIn()
    {
        // Assigning a new fixture destroys the previous one, and with it any server it runs; the
        // module is only created when the server started and the settings were written.
        f = std::make_unique<TSessionFixture>();
        if (!f->StartServer() || !f->WriteSettings())
            return nullptr;
        TDBModule &module = f->NewModule();
        // Captures this, so every exception the module reports becomes a message in m_errors
        // rather than being thrown at the test.
        module.OnException = [this](QObject *, std::exception_ptr e) { m_errors << ExceptionMessage(e); };
        return module.Login() ? &module : nullptr;
    }

private Q_SLOTS:
    // Runs once before all tests: initialises the shared fixture state and routes every URL handed
    // to TShell into m_opened, returning m_openWorks as the outcome.
    void initTestCase()
    {
        TSessionFixture::InitOnce();
        TShell::SetHandler([this](const QUrl &url) {
            m_opened << url;
            return m_openWorks;
        });
    }

    // Resets the recorders and the TShell answer before every test, and forgets message answers
    // left by an earlier test.
    void init()
    {
        m_errors.clear();
        m_opened.clear();
        m_openWorks = true;
        TMessageUtils::ClearAnswered();
    }

    // Destroys the fixture and its server, then unpins the clock and drops the message answerer,
    // so a test that does not set them sees neither the previous test's day nor its answerer.
    void cleanup()
    {
        f.reset();
        TClock::setSource({});
        TMessageUtils::SetAnswerer(nullptr);
        TMessageUtils::ClearAnswered();
    }

    // ---- report dialog ----------------------------------------------------------------------

    void reportDialogStartsWithSevenDays()
    {
        // With today 2025-03-18 the latest allowed day is 2025-03-17; the range starts two weeks
        // before, at 2025-03-04, and the default seven days end on the same yesterday.
        StandOn(QDate(2025, 3, 18));
        TReportDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Raportointi"));
        QVERIFY(Child<QRadioButton>(&dialog, "RadioButton1")->isChecked());
        QCOMPARE(Child<QRadioButton>(&dialog, "RadioButton1")->text(), QStringLiteral("            edellistä päivää"));
        QCOMPARE(Child<QLineEdit>(&dialog, "DaysEdt")->text(), QStringLiteral("7"));
        QCOMPARE(Child<QDateEdit>(&dialog, "DateTimePickerEx1")->date(), QDate(2025, 3, 18));
        QCOMPARE(Child<QDateEdit>(&dialog, "DateTimePickerEx1")->displayFormat(), QStringLiteral("MMM yyyy"));
        // Both range pickers are capped at yesterday, not today, because a report covers only
        // finished days.
        for (const char *name : {"DateTimePicker1", "DateTimePicker2"})
            QCOMPARE(Child<QDateEdit>(&dialog, name)->maximumDate(), QDate(2025, 3, 17));
        QCOMPARE(Child<QDateEdit>(&dialog, "DateTimePicker2")->date(), QDate(2025, 3, 17));
        QCOMPARE(Child<QDateEdit>(&dialog, "DateTimePicker1")->date(), QDate(2025, 3, 4));
        QVERIFY(Child<QPushButton>(&dialog, "Button1")->isEnabled());
        QVERIFY(Child<QPushButton>(&dialog, "Button1")->isDefault());
        // The days choice is checked by default, so the period follows DaysEdt: seven days ending
        // 2025-03-17 start on 2025-03-11.
        QCOMPARE(Period(dialog), QStringLiteral("2025-03-11..2025-03-17"));
        // A picker refuses a day after yesterday.
        Child<QDateEdit>(&dialog, "DateTimePicker2")->setDate(QDate(2025, 3, 20));
        // The date stays at 2025-03-17, the picker's maximum, after a later day is set.
        QCOMPARE(Child<QDateEdit>(&dialog, "DateTimePicker2")->date(), QDate(2025, 3, 17));
    }

    // One row per way of choosing a period; "today" is pinned for each row, and "period" is "*"
    // where the button is disabled, because it is then not compared.
    void reportPeriod_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("choice");     // 1 days, 2 month, 3 range
        QTest::addColumn<QString>("days");   // RadioButton1
        QTest::addColumn<QDate>("picked");   // RadioButton2
        QTest::addColumn<QDate>("rangeFrom"); // RadioButton3
        QTest::addColumn<QDate>("rangeTo");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("period");
        const QDate d18(2025, 3, 18);
        const QDate none;
        // Counting back from yesterday, 2025-03-17: seven days inclusive start on 2025-03-11, and
        // one day is yesterday alone.
        QTest::newRow("7 days") << d18 << 1 << "7" << none << none << none << true << "2025-03-11..2025-03-17";
        QTest::newRow("1 day") << d18 << 1 << "1" << none << none << none << true << "2025-03-17..2025-03-17";
        // A count of zero, an empty field or text that is not a whole number leaves no valid
        // period, so "Hae" is disabled.
        QTest::newRow("0 days") << d18 << 1 << "0" << none << none << none << false << "*";
        QTest::newRow("no days") << d18 << 1 << "" << none << none << none << false << "*";
        QTest::newRow("days not a number") << d18 << 1 << "x7" << none << none << none << false << "*";
        // Today 2025-01-03 makes yesterday 2025-01-02; ten days back are 24–31 December (8 days)
        // plus 1–2 January, so the period crosses into 2024.
        QTest::newRow("days over a year end") << QDate(2025, 1, 3) << 1 << "10" << none << none << none << true
                                              << "2024-12-24..2025-01-02";
        // Picking the current month gives its first day through yesterday, 2025-03-01..2025-03-17,
        // and not the whole month.
        QTest::newRow("this month") << d18 << 2 << "" << QDate(2025, 3, 5) << none << none << true
                                    << "2025-03-01..2025-03-17";
        // On 1 March yesterday is 28 February, so the current month holds no finished day and the
        // period becomes the whole of the previous month.
        QTest::newRow("this month on its first day") << QDate(2025, 3, 1) << 2 << "" << QDate(2025, 3, 1) << none
                                                     << none << true << "2025-02-01..2025-02-28";
        QTest::newRow("earlier month") << d18 << 2 << "" << QDate(2025, 2, 10) << none << none << true
                                       << "2025-02-01..2025-02-28";
        // 2024 is a leap year, so February ends on the 29th; a past month always runs from its
        // first day to its last.
        QTest::newRow("leap February") << d18 << 2 << "" << QDate(2024, 2, 10) << none << none << true
                                       << "2024-02-01..2024-02-29";
        QTest::newRow("later month of an earlier year") << d18 << 2 << "" << QDate(2024, 11, 30) << none << none
                                                        << true << "2024-11-01..2024-11-30";
        // A month that starts after yesterday, in this year or the next, disables "Hae".
        QTest::newRow("next month") << d18 << 2 << "" << QDate(2025, 4, 1) << none << none << false << "*";
        QTest::newRow("next year") << d18 << 2 << "" << QDate(2026, 1, 1) << none << none << false << "*";
        QTest::newRow("range") << d18 << 3 << "" << none << QDate(2025, 2, 20) << QDate(2025, 3, 2) << true
                               << "2025-02-20..2025-03-02";
        QTest::newRow("one-day range") << d18 << 3 << "" << none << QDate(2025, 3, 17) << QDate(2025, 3, 17)
                                       << true << "2025-03-17..2025-03-17";
        // A range whose end comes before its start is refused; a range of one day, with equal
        // ends, is accepted.
        QTest::newRow("range ending before it starts") << d18 << 3 << "" << none << QDate(2025, 3, 10)
                                                       << QDate(2025, 3, 9) << false << "*";
    }

    // Case 1 only types the count, because the days choice is already checked when the dialog
    // opens; cases 2 and 3 check their radio button before setting the dates.
    void reportPeriod()
    {
        QFETCH(QDate, today);
        QFETCH(int, choice);
        QFETCH(QString, days);
        QFETCH(QDate, picked);
        QFETCH(QDate, rangeFrom);
        QFETCH(QDate, rangeTo);
        QFETCH(bool, enabled);
        QFETCH(QString, period);
        StandOn(today);
        TReportDlg dialog;
        switch (choice) {
        case 1:
            Child<QLineEdit>(&dialog, "DaysEdt")->setText(days);
            break;
        case 2:
            Child<QRadioButton>(&dialog, "RadioButton2")->setChecked(true);
            Child<QDateEdit>(&dialog, "DateTimePickerEx1")->setDate(picked);
            break;
        case 3:
            Child<QRadioButton>(&dialog, "RadioButton3")->setChecked(true);
            Child<QDateEdit>(&dialog, "DateTimePicker1")->setDate(rangeFrom);
            Child<QDateEdit>(&dialog, "DateTimePicker2")->setDate(rangeTo);
            break;
        }
        QCOMPARE(Child<QPushButton>(&dialog, "Button1")->isEnabled(), enabled);
        // Period is compared only for an enabled button, since the data rows give "*" for disabled
        // ones.
        if (enabled)
            QCOMPARE(Period(dialog), period);
    }

    // Touching a choice's input selects that choice.
    void touchingAnInputSelectsItsChoice()
    {
        // The dialog is shown and exposed first, so the simulated mouse clicks reach mapped
        // widgets.
        StandOn(QDate(2025, 3, 18));
        TReportDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *picker1 = Child<QDateEdit>(&dialog, "DateTimePicker1");
        // The click goes to the date edit's inner QLineEdit, the part a user would click.
        QTest::mouseClick(picker1->findChild<QLineEdit *>(), Qt::LeftButton);
        QVERIFY(Child<QRadioButton>(&dialog, "RadioButton3")->isChecked());
        QTest::mouseClick(Child<QLineEdit>(&dialog, "DaysEdt"), Qt::LeftButton);
        QVERIFY(Child<QRadioButton>(&dialog, "RadioButton1")->isChecked());
        auto *month = Child<TDateTimePickerEx>(&dialog, "DateTimePickerEx1");
        QTest::mouseClick(month->findChild<QLineEdit *>(), Qt::LeftButton);
        QVERIFY(Child<QRadioButton>(&dialog, "RadioButton2")->isChecked());
        // The month picker opened its drop-down: picking a later month disables "Hae".
        QVERIFY(month->Popup());
        // With March in the month grid's Cell2, Cell4 is May; the day 18 is kept, giving
        // 2025-05-18, which lies after yesterday.
        QTest::mouseClick(Child<QPushButton>(month->Popup(), "Cell4"), Qt::LeftButton);
        QCOMPARE(month->date(), QDate(2025, 5, 18));
        // The drop-down closes asynchronously, so QTRY_VERIFY polls until Popup() returns null.
        QTRY_VERIFY(!month->Popup());
        QVERIFY(!Child<QPushButton>(&dialog, "Button1")->isEnabled());
        // The day count typed in selects the days again.
        Child<QLineEdit>(&dialog, "DaysEdt")->end(false);
        QTest::keyClick(Child<QLineEdit>(&dialog, "DaysEdt"), Qt::Key_3);
        QVERIFY(Child<QRadioButton>(&dialog, "RadioButton1")->isChecked());
        QVERIFY(Child<QPushButton>(&dialog, "Button1")->isEnabled());
        // 73 days ending 2025-03-17: 28 days in January from the 4th, 28 in February and 17 in
        // March.
        QCOMPARE(Period(dialog), QStringLiteral("2025-01-04..2025-03-17")); // 73 days
    }

    // "Hae" accepts and "Sulje" rejects; the expected boolean is what Execute returns.
    void reportExecute_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("result");
        QTest::newRow("Hae") << "Button1" << true;
        QTest::newRow("Sulje") << "Button2" << false;
    }

    void reportExecute()
    {
        QFETCH(QString, button);
        QFETCH(bool, result);
        StandOn(QDate(2025, 3, 18));
        // The callback acts on the window named ReportDlg that Execute opens: it selects the range
        // choice and clicks the button named by the row.
        TWhenShown shown(QStringLiteral("ReportDlg"), [&](QWidget *w) {
            Child<QRadioButton>(w, "RadioButton3")->setChecked(true);
            // The QByteArray from toLatin1 is a temporary that lives until the end of this full
            // expression, so the pointer stays valid for the lookup inside Child.
            Child<QPushButton>(w, button.toLatin1().constData())->click();
        });
        QDate from, to;
        QCOMPARE(TReportDlg::Execute(from, to), result);
        if (result) {
            // Unchanged range pickers hold their defaults for 2025-03-18: two weeks before
            // yesterday through yesterday.
            QCOMPARE(from, QDate(2025, 3, 4));
            QCOMPARE(to, QDate(2025, 3, 17));
        }
    }

    // ---- month and year picker ------------------------------------------------------------

    void pickerFormats_data()
    {
        // The view is stored as an int and cast back to TDateTimeView in pickerFormats.
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("longFormat");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::newRow("day") << int(TDateTimePickerEx::dtvDay) << false << "d.M.yyyy" << "18.3.2025";
        // With a Finnish locale, MMM gives the abbreviated month "maalisk." and MMMM the long form
        // "maaliskuuta".
        QTest::newRow("month") << int(TDateTimePickerEx::dtvMonth) << false << "MMM yyyy" << "maalisk. 2025";
        QTest::newRow("month, long") << int(TDateTimePickerEx::dtvMonth) << true << "MMMM yyyy" << "maaliskuuta 2025";
        QTest::newRow("year") << int(TDateTimePickerEx::dtvYear) << false << "yyyy" << "2025";
    }

    void pickerFormats()
    {
        QFETCH(int, view);
        QFETCH(bool, longFormat);
        QFETCH(QString, format);
        QFETCH(QString, text);
        StandOn(QDate(2025, 3, 18));
        TDateTimePickerEx picker;
        // The locale is set before the format options, and the expected text depends on it.
        picker.setLocale(QLocale(QLocale::Finnish, QLocale::Finland));
        picker.SetLongFormat(longFormat);
        picker.SetDateTimeView(TDateTimePickerEx::TDateTimeView(view));
        QCOMPARE(picker.date(), QDate(2025, 3, 18));
        QCOMPARE(picker.displayFormat(), format);
        // The inner QLineEdit shows what the user sees, beside the format string itself.
        QCOMPARE(picker.findChild<QLineEdit *>()->text(), text);
    }

    // Month view: a click on a month closes the drop-down with a date of that month; the year
    // can be changed on the way, by the arrows or through the years.
    void monthViewPicksAMonth()
    {
        // The start date is 31 March, so a month with fewer days shows whether the day is
        // shortened.
        StandOn(QDate(2025, 3, 18));
        TDateTimePickerEx picker;
        picker.SetDateTimeView(TDateTimePickerEx::dtvMonth);
        picker.setDate(QDate(2025, 3, 31));
        picker.show();
        QSignalSpy select(&picker, &TDateTimePickerEx::Select);
        QSignalSpy views(&picker, &TDateTimePickerEx::ViewChange);
        picker.DropDown();
        QWidget *popup = picker.Popup();
        QVERIFY(popup && popup->isVisible());
        QCOMPARE(Child<QPushButton>(popup, "TitleBtn")->text(), QStringLiteral("2025"));
        // Month cells count from zero: Cell0 is January, so Cell2 is March and Cell1 February.
        QVERIFY(Child<QPushButton>(popup, "Cell2")->isChecked()); // March
        Child<QPushButton>(popup, "Cell1")->click();               // February
        // February 2025 has no 31st, so the day is cut to the month's last, 28, and Select fires
        // once.
        QCOMPARE(picker.date(), QDate(2025, 2, 28));
        QCOMPARE(select.count(), 1);
        QTRY_VERIFY(!picker.Popup());

        picker.DropDown();
        popup = picker.Popup();
        // The arrows step the year shown in the title without changing the picker's date.
        Child<QToolButton>(popup, "PreviousBtn")->click();
        QCOMPARE(Child<QPushButton>(popup, "TitleBtn")->text(), QStringLiteral("2024"));
        // Clicking the title switches to the decade of the shown year, and ViewChange reports the
        // new view once.
        Child<QPushButton>(popup, "TitleBtn")->click();
        QCOMPARE(views.count(), 1);
        QCOMPARE(views.at(0).at(0).toUInt(), 2u);
        QCOMPARE(Child<QPushButton>(popup, "TitleBtn")->text(), QStringLiteral("2020–2029"));
        // In the decade grid Cell1 holds the decade's first year, so Cell3 is 2022.
        QCOMPARE(Child<QPushButton>(popup, "Cell3")->text(), QStringLiteral("2022"));
        Child<QPushButton>(popup, "Cell3")->click();
        // Back to the months of the picked year; the drop-down is still open.
        QCOMPARE(views.count(), 2);
        // Picking a year sends a second ViewChange back to the month grid and keeps the drop-down
        // open.
        QCOMPARE(views.at(1).at(0).toUInt(), 1u);
        QVERIFY(picker.Popup());
        QCOMPARE(Child<QPushButton>(popup, "TitleBtn")->text(), QStringLiteral("2022"));
        Child<QPushButton>(popup, "Cell11")->click();
        // December is Cell11; the day 28 carried from the earlier pick fits, giving 2022-12-28.
        QCOMPARE(picker.date(), QDate(2022, 12, 28));
        QTRY_VERIFY(!picker.Popup());
    }

    void yearViewPicksAYear()
    {
        StandOn(QDate(2025, 3, 18));
        TDateTimePickerEx picker;
        picker.SetDateTimeView(TDateTimePickerEx::dtvYear);
        picker.show();
        // F4 opens the drop-down just as DropDown() does.
        QTest::keyClick(&picker, Qt::Key_F4);
        QWidget *popup = picker.Popup();
        QVERIFY(popup);
        QCOMPARE(Child<QPushButton>(popup, "TitleBtn")->text(), QStringLiteral("2020–2029"));
        // NextBtn moves a whole decade in the year view; Cell1 is then 2030.
        Child<QToolButton>(popup, "NextBtn")->click();
        QCOMPARE(Child<QPushButton>(popup, "TitleBtn")->text(), QStringLiteral("2030–2039"));
        Child<QPushButton>(popup, "Cell1")->click();
        // Picking a year keeps the month and the day of the current date, 2025-03-18.
        QCOMPARE(picker.date(), QDate(2030, 3, 18));
        QTRY_VERIFY(!picker.Popup());
    }

    // Day view drops down the platform's calendar, today bold when it is to be shown.
    void dayViewDropsDownTheCalendar_data()
    {
        QTest::addColumn<bool>("showToday");
        QTest::newRow("today shown") << true;
        QTest::newRow("today hidden") << false;
    }

    void dayViewDropsDownTheCalendar()
    {
        QFETCH(bool, showToday);
        StandOn(QDate(2025, 3, 18));
        TDateTimePickerEx picker;
        picker.SetShowToday(showToday);
        picker.show();
        picker.DropDown();
        // In day view there is no picker-owned popup; Popup() stays null and the calendar of the
        // underlying QDateEdit opens instead.
        QVERIFY(!picker.Popup());
        QTRY_VERIFY(picker.calendarWidget()->isVisible());
        // Only today's cell is bold, and only when SetShowToday(true) was set; yesterday is
        // checked to make sure the bold marks a single day.
        QCOMPARE(picker.calendarWidget()->dateTextFormat(QDate(2025, 3, 18)).fontWeight() == QFont::Bold, showToday);
        QCOMPARE(picker.calendarWidget()->dateTextFormat(QDate(2025, 3, 17)).fontWeight() == QFont::Bold, false);
        // Closes the calendar's top-level window so it does not stay open after the test.
        picker.calendarWidget()->window()->close();
    }

    void todayMarker_data()
    {
        QTest::addColumn<bool>("showToday");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden") << false;
    }

    void todayMarker()
    {
        QFETCH(bool, showToday);
        StandOn(QDate(2025, 3, 18));
        TDateTimePickerEx picker;
        picker.setLocale(QLocale(QLocale::Finnish, QLocale::Finland));
        picker.SetDateTimeView(TDateTimePickerEx::dtvMonth);
        picker.SetShowToday(showToday);
        // The selected month is July while today is in March, so the today marker and the checked
        // cell are different buttons.
        picker.setDate(QDate(2025, 7, 1));
        picker.show();
        picker.DropDown();
        QWidget *popup = picker.Popup();
        // Cell2 (March) carries the "today" property only when showing today is on; Cell6 (July)
        // is the checked one.
        QCOMPARE(Child<QPushButton>(popup, "Cell2")->property("today").toBool(), showToday);
        QCOMPARE(Child<QPushButton>(popup, "Cell6")->property("today").toBool(), false);
        QVERIFY(Child<QPushButton>(popup, "Cell6")->isChecked());
        QCOMPARE(Child<QLabel>(popup, "TodayLbl")->isVisible(), showToday);
        // The label's text is set even when it is hidden; only its visibility follows
        // SetShowToday.
        QCOMPARE(Child<QLabel>(popup, "TodayLbl")->text(), QStringLiteral("Tänään: 18.3.2025"));
        popup->close();
    }

    // The today line writes the date as every other window does, whatever the picker's
    // language.
    void todayLineInEnglish()
    {
        StandOn(QDate(2025, 3, 18));
        TDateTimePickerEx picker;
        // English language with the Finnish territory; only the date's suffix is checked, since
        // the words before it may be translated.
        picker.setLocale(QLocale(QLocale::English, QLocale::Finland));
        picker.SetDateTimeView(TDateTimePickerEx::dtvMonth);
        picker.SetShowToday(true);
        picker.show();
        picker.DropDown();
        QWidget *popup = picker.Popup();
        QVERIFY(Child<QLabel>(popup, "TodayLbl")->text().endsWith(QStringLiteral(" 18.3.2025")));
        popup->close();
    }

    // ---- about ------------------------------------------------------------------------------

    void aboutShowsNameVersionAndLink_data()
    {
        QTest::addColumn<bool>("openWorks");
        QTest::newRow("link opens") << true;
        QTest::newRow("link fails") << false;
    }

    void aboutShowsNameVersionAndLink()
    {
        QFETCH(bool, openWorks);
        // The handler records the URL in either case; the row decides only whether opening reports
        // success.
        m_openWorks = openWorks;
        bool checked = false;
        TWhenShown shown(QStringLiteral("About"), [&](QWidget *w) {
            QCOMPARE(w->windowTitle(), QStringLiteral("Tietoja ohjelmasta"));
            QCOMPARE(Child<QLabel>(w, "Label1")->text(), QStringLiteral("Tikla Etäleimaus"));
            QCOMPARE(Child<QLabel>(w, "Label6")->text(), TVersionInfo::CurrentVersionText());
            QVERIFY(Child<QLabel>(w, "Label6")->wordWrap());
            auto *link = Child<QLabel>(w, "LinkLabel1");
            QCOMPARE(link->toolTip(), TAbout::WebAddress());
            // Emits the signal directly with the address, as a click on the link would, then
            // checks that no override cursor is left set, whether opening succeeded or failed.
            Q_EMIT link->linkActivated(TAbout::WebAddress());
            QVERIFY(!QApplication::overrideCursor());
            // Button1 closes the dialog, letting Execute return; checked proves that the callback
            // ran to its end.
            Child<QPushButton>(w, "Button1")->click();
            checked = true;
        });
        TAbout::Execute(nullptr);
        QVERIFY(checked);
        // Exactly one URL was requested, the program's web address.
        QCOMPARE(m_opened, QList<QUrl>{QUrl(TAbout::WebAddress())});
    }

    // ---- change password --------------------------------------------------------------------

    void changePasswordInput_data()
    {
        // "enabled" is the state of the change button and "mismatch" is whether Panel1 is visible
        // after typing.
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("mismatch");
        QTest::newRow("nothing yet") << "" << "" << "" << false << false;
        // The comparison is case-sensitive, so "b" and "B" differ.
        QTest::newRow("letter case differs") << "a" << "b" << "B" << false << true;
        // The mismatch label appears as soon as a new password exists that the confirmation does
        // not equal, even an empty confirmation.
        QTest::newRow("no confirmation yet") << "a" << "b" << "" << false << true;
        QTest::newRow("matching") << "a" << "b" << "b" << true << false;
        // Matching new passwords are not enough: the old password must also be non-empty to enable
        // the button.
        QTest::newRow("matching, no old password") << "" << "b" << "b" << false << false;
        // With an empty new password no mismatch is shown, whatever the confirmation holds.
        QTest::newRow("confirmation only") << "a" << "" << "b" << false << false;
    }

    void changePasswordInput()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(bool, enabled);
        QFETCH(bool, mismatch);
        TChangePasswordDlg dialog;
        dialog.show();
        // The mismatch label is hidden when the dialog opens, though its text is already set.
        QVERIFY(!Child<QLabel>(&dialog, "Panel1")->isVisible());
        QCOMPARE(Child<QLabel>(&dialog, "Panel1")->text(), QStringLiteral("Salasanat eivät täsmää"));
        const QList<std::pair<const char *, QString>> fields = {{"Edit2", QStringLiteral("Vanha salasana:")},
                                                                 {"Edit3", QStringLiteral("Uusi salasana:")},
                                                                 {"Edit4", QStringLiteral("Vahvista salasana:")}};
        for (const auto &[name, caption] : fields) {
            auto *edit = Child<QLineEdit>(&dialog, name);
            // Every field hides its input and accepts at most 128 characters.
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            QCOMPARE(edit->maxLength(), 128);
            // A caption beside each field stays when the hint inside is gone.
            const QByteArray captionName = QByteArray(name) + QByteArray("Caption");
            auto *label = Child<QLabel>(&dialog, captionName.constData());
            QCOMPARE(label->text(), caption);
            // The caption is the buddy label of its field, so its shortcut focuses that field.
            QCOMPARE(label->buddy(), edit);
            QVERIFY(label->isVisible());
        }
        QTest::keyClicks(Child<QLineEdit>(&dialog, "Edit2"), oldPassword);
        QTest::keyClicks(Child<QLineEdit>(&dialog, "Edit3"), newPassword);
        QTest::keyClicks(Child<QLineEdit>(&dialog, "Edit4"), confirmation);
        QCOMPARE(Child<QPushButton>(&dialog, "Button1")->isEnabled(), enabled);
        QCOMPARE(Child<QLabel>(&dialog, "Panel1")->isVisible(), mismatch);
        // The accessors return exactly what was typed.
        QCOMPARE(dialog.OldPassword(), oldPassword);
        QCOMPARE(dialog.NewPassword(), newPassword);
    }

    void changePassword_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<bool>("reconnectFails");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QStringList>("messages");
        // The old password is the fixture's real one, so the server accepts the change.
        QTest::newRow("changed") << TSessionFixture::UserPassword << false << true
                                 << QStringList{"Salasana vaihdettu."};
        // The server refuses a wrong old password with a single message.
        QTest::newRow("wrong old password") << "Vaara-1" << false << false
                                            << QStringList{"Väärä salasana tai uusi salasana on virheellinen."};
        // The change succeeds, but the server is killed just before the module reconnects with the
        // new password.
        QTest::newRow("changed, server gone before the reconnect")
            << TSessionFixture::UserPassword << true << true << QStringList{"Salasana vaihdettu."};
    }

    void changePassword()
    {
        QFETCH(QString, oldPassword);
        QFETCH(bool, reconnectFails);
        QFETCH(bool, changed);
        QFETCH(QStringList, messages);
        // A password the server accepts; the wrong-password row expects a refusal only because of
        // the old password.
        const QString newPassword = QStringLiteral("Uusi-Salasana-2");
        TDBModule *loggedIn = LogIn();
        QVERIFY(loggedIn);
        TDBModule &module = *loggedIn;
        // BeforeConnect fires before the module's next connect, so the server dies between the
        // change and the reconnect.
        if (reconnectFails)
            module.BeforeConnect = [this](QObject *) { f->Server().Kill(); };
        QStringList shown;
        // Records every message text and answers OK, so no message box waits for a user.
        TMessageUtils::SetAnswerer([&](const TShownMessage &m) {
            shown << m.Text;
            return TMessageUtils::IDOK;
        });
        TWhenShown dialog(QStringLiteral("ChangePasswordDlg"), [&](QWidget *w) {
            QTest::keyClicks(Child<QLineEdit>(w, "Edit2"), oldPassword);
            QTest::keyClicks(Child<QLineEdit>(w, "Edit3"), newPassword);
            QTest::keyClicks(Child<QLineEdit>(w, "Edit4"), newPassword);
            Child<QPushButton>(w, "Button1")->click();
            // An accepted change closes the dialog; a dialog still visible after the click means
            // the change was refused.
            if (w->isVisible()) {
                // Refused: the input stays for another try.
                QCOMPARE(static_cast<TChangePasswordDlg *>(w)->OldPassword(), oldPassword);
                // Cancels the refused dialog so Execute returns false.
                Child<QPushButton>(w, "Button2")->click();
            }
        });
        // The sentinel shows that Execute writes the result in both cases: the new password on
        // success, an empty string on failure.
        QString result = QStringLiteral("untouched");
        QCOMPARE(TChangePasswordDlg::Execute(result), changed);
        QCOMPARE(result, changed ? newPassword : QString());
        QCOMPARE(shown, messages);
        if (!changed) {
            // A refused change keeps the old connection alive and reports no exception.
            QVERIFY(module.Connected());
            QCOMPARE(m_errors, QStringList());
            return;
        }
        if (reconnectFails) {
            // The failed reconnect leaves the module disconnected with exactly one reported
            // exception.
            QVERIFY(!module.Connected());
            QCOMPARE(m_errors.size(), 1);
            // The new password was kept for the next connect.
            module.BeforeConnect = {};
            // Restarting the server and logging in again proves that the module kept the new
            // password.
            QVERIFY(f->Server().Restart());
            QVERIFY(module.Login());
            QCOMPARE(module.Password(), newPassword);
            return;
        }
        QCOMPARE(module.Password(), newPassword);
        QVERIFY(module.Connected());
        QCOMPARE(m_errors, QStringList());
        // The server knows only the new password now.
        TDBModule &again = f->NewModule(newPassword);
        QVERIFY(again.Login());
    }
    // ---- English ----------------------------------------------------------------------------

    // In English the dialogs read English, their month names included, and what the server
    // answers is told in English too.
    void english_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("title");
        // Each entry is "objectName=expected text"; section splits at the first '='.
        QTest::addColumn<QStringList>("captions"); // objectName=text
        // Only the password row expects messages, those of a real change made after the captions
        // are checked.
        QTest::addColumn<QStringList>("messages"); // what a real password change tells
        QTest::newRow("report") << "ReportDlg" << "Reporting"
                                << QStringList{"GroupBox1=Reporting period", "RadioButton1=            previous days",
                                               "RadioButton3=Date range", "Button1=Get", "Button2=Close",
                                               "DateTimePickerEx1=Mar 2025"}
                                << QStringList();
        QTest::newRow("change password") << "ChangePasswordDlg" << "Change password"
                                         << QStringList{"Panel1=The passwords do not match", "Button1=Change",
                                                        "Button2=Cancel"}
                                         << QStringList{"Password changed."};
        QTest::newRow("login") << "LoginView" << "Log in to VILO time tracking"
                               << QStringList{"AutoLoginChb=Remember login", "ResetPwBtn=Reset password",
                                              "LoginBtn=Connect", "Peruuta=Cancel"}
                               << QStringList();
    }

    void english()
    {
        QFETCH(QString, window);
        QFETCH(QString, title);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, messages);
        StandOn(QDate(2025, 3, 18));
        QVERIFY(LogIn());
        // The guard restores the Finnish translation on every exit, including the early return a
        // failed QCOMPARE makes.
        QVERIFY(TTranslations::Install(QStringLiteral("en")));
        auto finnish = qScopeGuard([] { TTranslations::Install(QStringLiteral("fi")); });

        std::unique_ptr<QWidget> dialog;
        if (window == QLatin1String("ReportDlg"))
            dialog = std::make_unique<TReportDlg>();
        else if (window == QLatin1String("ChangePasswordDlg"))
            dialog = std::make_unique<TChangePasswordDlg>();
        else
            dialog = std::make_unique<TLoginView>(nullptr);
        // The object name must match the row, since the second half finds the window by this name.
        QCOMPARE(dialog->objectName(), window);
        QCOMPARE(dialog->windowTitle(), title);
        for (const QString &caption : captions) {
            const QString name = caption.section(QLatin1Char('='), 0, 0);
            auto *child = Child<QWidget>(dialog.get(), qPrintable(name));
            // A QGroupBox shows its caption through the title property, while the other widgets
            // use text.
            const char *property = qobject_cast<QGroupBox *>(child) ? "title" : "text";
            QCOMPARE(child->property(property).toString(), caption.section(QLatin1Char('='), 1));
        }
        // Destroys the dialog checked above before Execute opens its own window of the same name.
        dialog.reset();

        if (messages.isEmpty())
            return;
        QStringList shown;
        TMessageUtils::SetAnswerer([&](const TShownMessage &m) {
            shown << m.Text;
            return TMessageUtils::IDOK;
        });
        // Changes the logged-in user's real password, with the dialog still in English.
        TWhenShown change(window, [](QWidget *w) {
            QTest::keyClicks(Child<QLineEdit>(w, "Edit2"), TSessionFixture::UserPassword);
            QTest::keyClicks(Child<QLineEdit>(w, "Edit3"), QStringLiteral("Uusi-Salasana-2"));
            QTest::keyClicks(Child<QLineEdit>(w, "Edit4"), QStringLiteral("Uusi-Salasana-2"));
            Child<QPushButton>(w, "Button1")->click();
        });
        QString result;
        // The change must succeed and tell it in English, with no exception reported.
        QVERIFY(TChangePasswordDlg::Execute(result));
        QCOMPARE(shown, messages);
        QCOMPARE(m_errors, QStringList());
    }
};

int main(int argc, char **argv)
{
    // The QApplication must exist before any widget is created, and it also serves the event loop
    // that the QTRY_ checks and the dialogs use.
    QApplication app(argc, argv);
    TestDialogs test;
    // Runs the test object's slots with the command-line options, and its failure count becomes
    // the process's exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogs.moc"
