// The main window's rules that need no server: the exception handler's tables, the reading
// of notifications, the amount field's key filter, the time texts and the return time slots.

#include "toolkit/AmountEdit.h"
#include "app/MainForm.h"
#include "platform/StartupOptions.h"
#include "session/SessionExceptions.h"
#include "wire/WireErrors.h"

#include <QApplication>
#include <QtTest>

#include <functional>

namespace {

using TThrow = std::function<void()>;

// Runs the given thrower and returns what it threw as an exception pointer, so each table row
// hands MapException a real caught exception of its own type. A thrower that returns normally
// yields a null pointer.
std::exception_ptr Caught(const TThrow &raise)
{
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Expected text shared by the closed-connection rows of steps 1, 7 and 8, which all end in the
// same message about the VILO server.
const QString kNoVilo = QStringLiteral("Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen.");

} // namespace

// Registers the thrower type with the meta-type system; without this, QTest::addColumn and QFETCH
// cannot carry a std::function per row.
Q_DECLARE_METATYPE(TThrow)

class TestMainFormRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sets the Finnish locale and ':' as the time separator before any test runs, because the
    // expected time, date and message texts are written for those settings.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
        TFormatSettings::SetTimeSeparator(QStringLiteral(":"));
    }

    // The leading number in each row name gives the step of the handler's table that the row
    // checks. The disconnect column is read in exceptionTable: "always" expects Disconnect,
    // "connected" expects DisconnectIfConnected, and the empty string expects neither.
    void exceptionTable_data()
    {
        QTest::addColumn<TThrow>("raise");
        QTest::addColumn<bool>("hasModule");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("disconnect"); // "", "always", "connected"
        QTest::addColumn<bool>("refusedLogin");
        QTest::addColumn<bool>("errorIcon");

        // The trailing refused and errorIcon arguments default to false, so only the login and
        // validation rows spell them out.
        auto row = [](const char *name, TThrow raise, bool module, const QString &text, const char *disconnect,
                      bool refused = false, bool errorIcon = false) {
            QTest::newRow(name) << raise << module << text << QString::fromLatin1(disconnect) << refused << errorIcon;
        };
        row("1 peer closed", [] { throw EIdConnClosedGracefully(); }, true, kNoVilo, "connected");
        row("1 peer closed, no module", [] { throw EIdConnClosedGracefully(); }, false, kNoVilo, "connected");
        // With a module, a socket error becomes a message that names the host in single quotes and
        // the error code, and it asks for a disconnect whatever the connection state.
        row("2 socket 10061", [] { throw EIdSocketError(10061, QStringLiteral("refused")); }, true,
            "Ei yhteyttä palvelimeen 'palvelin.example' (verkkovirhe: 10061).", "always");
        // Some codes add a second line after the generic one, as 11004 and 19020 show; 10061 adds
        // none.
        row("2 socket 11004 adds a line", [] { throw EIdSocketError(11004, QString()); }, true,
            "Ei yhteyttä palvelimeen 'palvelin.example' (verkkovirhe: 11004).\nPalvelinta ei löytynyt.", "always");
        row("2 a code of our own says what it means", [] { throw EIdSocketError(19020, QString()); }, true,
            "Ei yhteyttä palvelimeen 'palvelin.example' (verkkovirhe: 19020).\n"
            "Suojatun yhteyden muodostaminen epäonnistui.",
            "always");
        // A read time-out passes no code to its constructor here, and the expected text reports it
        // with code 10060.
        row("2 read time-out", [] { throw EIdReadTimeout(); }, true,
            "Ei yhteyttä palvelimeen 'palvelin.example' (verkkovirhe: 10060).", "always");
        // Without a module the socket's own text stays and step 3 does not apply either.
        row("2 socket without a module", [] { throw EIdSocketError(10061, QString()); }, false,
            "Socket Error # 10061", "");
        // Step 3 finds the socket error wording inside a plain exception's text and reports the
        // host without a code. The next row shows that this match is case-sensitive: lowercase
        // text passes through untouched, with no disconnect.
        row("3 text only", [] { throw TException(QStringLiteral("Socket Error # 10054 reset")); }, true,
            "Ei yhteyttä palvelimeen 'palvelin.example'.", "always");
        row("3 letter case counts", [] { throw TException(QStringLiteral("socket error # 10054")); }, true,
            "socket error # 10054", "");
        // A remote error whose text ends in "is not authorized" becomes the no-access message,
        // without a disconnect.
        row("4 remote not authorized",
            [] { throw TException(QStringLiteral("Remote error: TFoo.Bar is not authorized")); }, true,
            "Ei käyttöoikeutta.", "");
        // Codes 0 and 12 both mark the login as refused and disconnect only if connected. The
        // message is fixed, whatever text the server sent.
        row("5 code 0", [] { throw TDBXError(0, QStringLiteral("x")); }, true,
            "Käyttäjätunnus tai salasana ei kelpaa.", "connected", true);
        row("5 code 12", [] { throw TDBXError(12, QStringLiteral("x")); }, true,
            "Käyttäjätunnus tai salasana ei kelpaa.", "connected", true);
        // Code 5 passes the server's text through unchanged and leaves the connection alone.
        row("5 code 5 keeps its text", [] { throw TDBXError(5, QStringLiteral("Syykoodi 3 ei sovi.")); }, true,
            "Syykoodi 3 ei sovi.", "");
        row("5 code 21", [] { throw TDBXError(21, QStringLiteral("x")); }, true, "Yhteysvirhe.", "connected");
        row("5 code 113", [] { throw TDBXError(113, QStringLiteral("x")); }, true, "Ei käyttöoikeutta.", "connected");
        // Code 7 here, and code 9 in exceptionQuotesTheHost, report the host and the code as a
        // remote error, without a disconnect.
        row("5 code 7", [] { throw TDBXError(7, QStringLiteral("x")); }, true,
            "Ei yhteyttä palvelimeen 'palvelin.example' (etävirhe: 7).", "");
        // Without a module the database error's text passes through unchanged, even for code 12,
        // which refuses the login when a module exists.
        row("5 without a module", [] { throw TDBXError(12, QStringLiteral("Väärin")); }, false, "Väärin", "");
        // Proxy and connection errors (steps 6 and 7) disconnect when a module exists. Without
        // one, step 7 still shows the same text but asks for no disconnect.
        row("6 proxy", [] { throw EViloProxyError(10061); }, true, "Ei yhteyttä välityspalvelimeen.", "always");
        row("7 connection", [] { throw EViloConnection(10060); }, true, kNoVilo, "always");
        row("7 without a module", [] { throw EViloConnection(); }, false, kNoVilo, "");
        // Unlike step 3, step 8 matches its wording in any letter case, and it leaves the
        // connection alone.
        row("8 text in any case", [] { throw TException(QStringLiteral("connection closed GRACEFULLY")); }, true,
            kNoVilo, "");
        // Validation errors keep their text, and they are the only rows that expect the error
        // icon.
        row("validation: error icon", [] { throw EValidateError(QStringLiteral("Anna päivämäärä.")); }, true,
            "Anna päivämäärä.", "", false, true);
        // A standard exception with no rule of its own keeps its what() text.
        row("anything else as it is", [] { throw std::runtime_error("levy täynnä"); }, true, "levy täynnä", "");
        row("host quoted with its quotes doubled", [] { throw EIdSocketError(10061, QString()); }, true,
            "Ei yhteyttä palvelimeen 'palvelin.example' (verkkovirhe: 10061).", "always");
    }

    // Every exception in the table must produce a visible report; the silent cases are checked in
    // nothingToShow.
    void exceptionTable()
    {
        QFETCH(TThrow, raise);
        QFETCH(bool, hasModule);
        QFETCH(QString, text);
        QFETCH(QString, disconnect);
        QFETCH(bool, refusedLogin);
        QFETCH(bool, errorIcon);
        // Besides the exception, the host name and the module flag are the only inputs
        // MapException gets, so one call shape serves all rows.
        const TMainForm::TErrorReport report =
            TMainForm::MapException(Caught(raise), QStringLiteral("palvelin.example"), hasModule);
        QVERIFY(!report.Silent);
        QCOMPARE(report.Text, text);
        QCOMPARE(report.Disconnect, disconnect == QLatin1String("always"));
        QCOMPARE(report.DisconnectIfConnected, disconnect == QLatin1String("connected"));
        QCOMPARE(report.RefusedLogin, refusedLogin);
        QCOMPARE(report.ErrorIcon, errorIcon);
    }

    // An apostrophe in the host is doubled inside the quotes, so o'neil.example is shown as
    // 'o''neil.example'.
    void exceptionQuotesTheHost()
    {
        const TMainForm::TErrorReport report = TMainForm::MapException(
            Caught([] { throw TDBXError(9, QString()); }), QStringLiteral("o'neil.example"), true);
        QCOMPARE(report.Text, QStringLiteral("Ei yhteyttä palvelimeen 'o''neil.example' (etävirhe: 9)."));
    }

    // Both a null exception pointer and an EAbort yield a silent report, that is, nothing is
    // shown.
    void nothingToShow()
    {
        QVERIFY(TMainForm::MapException(nullptr, QString(), true).Silent);
        QVERIFY(TMainForm::MapException(Caught([] { throw EAbort(); }), QString(), true).Silent);
    }

    // Each row gives the raw notification text, the current session, the person number and the
    // expected kind. The source escapes quotes and backslashes, so "\\r\\n" stands for the
    // two-character sequences backslash-r and backslash-n inside the notification, not for real
    // line breaks.
    void notifications_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("session");
        QTest::addColumn<int>("hnro");
        QTest::addColumn<int>("kind");
        using N = TMainForm::TNotification;
        // Names match in any letter case, but the session value must match exactly. An empty
        // session against an empty current session still gives None.
        QTest::newRow("own session") << "\"Session=abc\"" << "abc" << 1002 << int(N::SessionTaken);
        QTest::newRow("another session") << "\"Session=xyz\"" << "abc" << 1002 << int(N::None);
        QTest::newRow("session compared exactly") << "\"Session=ABC\"" << "abc" << 1002 << int(N::None);
        QTest::newRow("names in any case") << "\"SESSION=abc\"" << "abc" << 1002 << int(N::SessionTaken);
        QTest::newRow("no session yet") << "\"Hnro=5\"" << "" << 1002 << int(N::None);
        QTest::newRow("empty session name named by nobody") << "\"Session=\"" << "" << 0 << int(N::None);
        // A shutdown flag of 1 gives ServiceShutdown, while 0 gives None.
        QTest::newRow("service stops") << "\"ViloServiceShutdown=1\"" << "abc" << 1002 << int(N::ServiceShutdown);
        QTest::newRow("service flag other than 1") << "\"ViloServiceShutdown=0\"" << "abc" << 1002 << int(N::None);
        QTest::newRow("own person") << "\"Hnro=1002\"" << "abc" << 1002 << int(N::PersonChanged);
        QTest::newRow("another person") << "\"Hnro=1003\"" << "abc" << 1002 << int(N::None);
        // When both the session and the person match, the session result wins. When the session
        // does not match, the person line still decides, and lines may be separated by \n alone.
        QTest::newRow("session wins over person") << "\"Session=abc\\r\\nHnro=1002\"" << "abc" << 1002
                                                  << int(N::SessionTaken);
        QTest::newRow("lines with LF alone") << "\"Session=xyz\\nHnro=1002\\nMSG=hei\"" << "abc" << 1002
                                             << int(N::PersonChanged);
        // Quotes around and inside values are dropped, and text with no outer quotes is read the
        // same way. Malformed or empty text gives None.
        QTest::newRow("quotes inside values go") << "\"Hnro=\\\"1002\\\"\"" << "abc" << 1002 << int(N::PersonChanged);
        QTest::newRow("not quoted at all") << "Hnro=1002" << "abc" << 1002 << int(N::PersonChanged);
        QTest::newRow("garbage") << "{\"x\":[1,2" << "abc" << 1002 << int(N::None);
        QTest::newRow("empty") << "" << "abc" << 1002 << int(N::None);
    }

    void notifications()
    {
        QFETCH(QString, data);
        QFETCH(QString, session);
        QFETCH(int, hnro);
        QFETCH(int, kind);
        // The kind is compared as an int because the table stores the expected kinds as int.
        QCOMPARE(int(TMainForm::ClassifyNotification(data, session, hnro)), kind);
    }

    // ParseNotification lowercases names and splits each line at its first '=', so MSG keeps "a=b"
    // whole.
    void notificationValues()
    {
        const QMap<QString, QString> values =
            TMainForm::ParseNotification(QStringLiteral("\"Session=s1\\r\\nMSG=a=b\\r\\nHnro=7\\r\\nhnro=8\""));
        QCOMPARE(values.value(QStringLiteral("session")), QStringLiteral("s1"));
        QCOMPARE(values.value(QStringLiteral("msg")), QStringLiteral("a=b"));
        // The first of two equal names counts.
        QCOMPARE(values.value(QStringLiteral("hnro")), QStringLiteral("7"));
    }

    // Each row gives the field text, the caret, the selection (selStart -1 means none), the typed
    // key and whether the filter accepts it, with ',' as the decimal separator.
    void amountKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<bool>("accepted");
        const QChar bs = QLatin1Char('\b');
        // A sign is accepted only at position 0 and only when no sign is there yet. The separator
        // needs a digit before it and may appear only once.
        QTest::newRow("minus into empty") << "" << 0 << -1 << 0 << QChar('-') << true;
        QTest::newRow("plus into empty") << "" << 0 << -1 << 0 << QChar('+') << true;
        QTest::newRow("separator into empty") << "" << 0 << -1 << 0 << QChar(',') << false;
        QTest::newRow("separator after minus") << "-" << 1 << -1 << 0 << QChar(',') << false;
        QTest::newRow("separator after plus") << "+" << 1 << -1 << 0 << QChar(',') << false;
        QTest::newRow("separator after a digit") << "-5" << 2 << -1 << 0 << QChar(',') << true;
        QTest::newRow("second separator") << "5,2" << 3 << -1 << 0 << QChar(',') << false;
        QTest::newRow("sign at the front") << "5" << 0 << -1 << 0 << QChar('-') << true;
        QTest::newRow("sign not at the front") << "5" << 1 << -1 << 0 << QChar('-') << false;
        QTest::newRow("second sign") << "-5" << 0 << -1 << 0 << QChar('+') << false;
        QTest::newRow("digit") << "12" << 2 << -1 << 0 << QChar('3') << true;
        // A digit cannot go in front of a sign, but when the sign is selected the digit replaces
        // it and is accepted.
        QTest::newRow("digit before the sign") << "-5" << 0 << -1 << 0 << QChar('3') << false;
        QTest::newRow("digit over a selected sign") << "-5" << 1 << 0 << 1 << QChar('3') << true;
        QTest::newRow("letter") << "12" << 2 << -1 << 0 << QChar('a') << false;
        // Only the given separator counts, so '.' and blanks are refused like letters, while
        // control characters such as 0x16 pass.
        QTest::newRow("point is not the separator") << "12" << 2 << -1 << 0 << QChar('.') << false;
        QTest::newRow("blank") << "12" << 2 << -1 << 0 << QChar(' ') << false;
        QTest::newRow("control character passes") << "12" << 2 << -1 << 0 << QChar(0x16) << true;
        // Backspace and delete are judged by the text they leave. They are accepted when the
        // remainder is empty, a number, a lone sign, or a sign followed by the separator.
        QTest::newRow("backspace leaving a number") << "12" << 2 << -1 << 0 << bs << true;
        QTest::newRow("backspace over everything") << "12" << 2 << 0 << 2 << bs << true;
        // A lone sign is what typing a sign into the empty field leaves: deleting back to it
        // is as good as typing it.
        QTest::newRow("backspace leaving a lone sign") << "-5" << 2 << 1 << 1 << bs << true;
        QTest::newRow("backspace at the end leaving a lone sign") << "-5" << 2 << -1 << 0 << bs << true;
        QTest::newRow("delete of a selection") << "1,5" << 1 << 1 << 2 << QChar(0x7F) << true;
        QTest::newRow("backspace of a lone minus") << "-" << 1 << -1 << 0 << bs << true;
        QTest::newRow("delete of a lone plus") << "+" << 0 << -1 << 0 << QChar(0x7F) << true;
        QTest::newRow("backspace at the start does nothing") << "-" << 0 << -1 << 0 << bs << true;
        // Backspace at caret 1 removes the 5 and would leave "," alone; this is the one deletion
        // in the table that is refused.
        QTest::newRow("backspace leaving a lone separator") << "5," << 1 << -1 << 0 << bs << false;
        QTest::newRow("delete of the only digit") << "5" << 0 << -1 << 0 << QChar(0x7F) << true;
        QTest::newRow("delete leaving a separator after the sign") << "-5,3" << 1 << -1 << 0 << QChar(0x7F) << true;
    }

    void amountKeys()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QChar, key);
        QFETCH(bool, accepted);
        QCOMPARE(TAmountEdit::AcceptChar(text, caret, selStart, selLength, key, QLatin1Char(',')), accepted);
    }

    // ToNumber trims surrounding blanks and allows the separator at either end, so "5," reads 5
    // and ",5" reads 0.5. A lone sign, a second separator, letters or a point fail.
    void decimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "12" << true << 12.0;
        QTest::newRow("fraction") << "2,5" << true << 2.5;
        QTest::newRow("signed") << "-0,25" << true << -0.25;
        QTest::newRow("plus") << "+3" << true << 3.0;
        QTest::newRow("trailing separator") << "5," << true << 5.0;
        QTest::newRow("leading separator") << ",5" << true << 0.5;
        QTest::newRow("blanks around") << " 7 " << true << 7.0;
        QTest::newRow("lone sign") << "-" << false << 0.0;
        QTest::newRow("two separators") << "1,2,3" << false << 0.0;
        QTest::newRow("letters") << "12abc" << false << 0.0;
        QTest::newRow("point") << "1.5" << false << 0.0;
    }

    void decimals()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        // Starts at 0 because the failing rows expect read still to be 0 afterwards.
        double read = 0;
        QCOMPARE(TAmountEdit::ToNumber(text, QLatin1Char(','), read), valid);
        QCOMPARE(read, value);
    }

    // When the separator comes straight after a sign, a 0 is put between them, so "-,5" becomes
    // "-0,5". Text with a digit first is returned unchanged.
    void leadingSeparator()
    {
        QCOMPARE(TAmountEdit::FixLeadingSeparator(QStringLiteral("-,5"), QLatin1Char(',')), QStringLiteral("-0,5"));
        QCOMPARE(TAmountEdit::FixLeadingSeparator(QStringLiteral("+,5"), QLatin1Char(',')), QStringLiteral("+0,5"));
        QCOMPARE(TAmountEdit::FixLeadingSeparator(QStringLiteral("1,5"), QLatin1Char(',')), QStringLiteral("1,5"));
    }

    // Negative values get a leading minus, and the hours are not capped at 24 or at two digits.
    // For the smallest int, 2147483648 minutes is 35791394 hours (35791394 × 60 = 2147483640) plus
    // 8 minutes.
    void minutes_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << -75 << "-01:15";
        QTest::newRow("zero") << 0 << "00:00";
        QTest::newRow("positive") << 75 << "01:15";
        QTest::newRow("hundred hours") << 6000 << "100:00";
        QTest::newRow("under an hour, negative") << -5 << "-00:05";
        QTest::newRow("smallest int") << std::numeric_limits<int>::min() << "-35791394:08";
    }

    void minutes()
    {
        QFETCH(int, minutes);
        QFETCH(QString, text);
        QCOMPARE(TMainForm::FormatMinutes(minutes), text);
    }

    // Slots run every 30 minutes up to 23:30. On the current day they start at the first half hour
    // strictly after now: at 10:00 the first is 10:30, giving (23:30 − 10:30) / 30 min + 1 = 27
    // slots, and at 10:30 the first moves to 11:00, giving 26.
    void returnSlots_data()
    {
        QTest::addColumn<QDate>("picked");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        const QDate today(2031, 3, 12);
        QTest::newRow("10:00") << today << QTime(10, 0) << "10:30" << 27 << 0;
        QTest::newRow("10:29") << today << QTime(10, 29, 59) << "10:30" << 27 << 0;
        QTest::newRow("10:30") << today << QTime(10, 30) << "11:00" << 26 << 0;
        QTest::newRow("23:20") << today << QTime(23, 20) << "23:30" << 1 << 0;
        // With no slot left today, the list is empty and the selection is -1. A later day lists
        // all 48 slots from 00:00 yet also selects none, while today selects the first slot.
        QTest::newRow("23:45: nothing left today") << today << QTime(23, 45) << "" << 0 << -1;
        QTest::newRow("a later day") << today.addDays(1) << QTime(23, 45) << "00:00" << 48 << -1;
    }

    void returnSlots()
    {
        QFETCH(QDate, picked);
        QFETCH(QTime, now);
        QFETCH(QString, first);
        QFETCH(int, count);
        QFETCH(int, selected);
        // 99 is none of the expected values, so the comparison proves that ReturnTimeSlots wrote
        // the index.
        int chosen = 99;
        // The current moment always falls on the test's fixed day, so a picked date equal to that
        // day means today.
        const QStringList slots = TMainForm::ReturnTimeSlots(picked, QDateTime(QDate(2031, 3, 12), now), &chosen);
        QCOMPARE(slots.size(), count);
        QCOMPARE(slots.value(0), first);
        QCOMPARE(chosen, selected);
        // The last-slot and step checks need at least two slots.
        if (count > 1) {
            QCOMPARE(slots.last(), QStringLiteral("23:30"));
            QCOMPARE(QTime::fromString(slots[0], QStringLiteral("HH:mm")).secsTo(
                         QTime::fromString(slots[1], QStringLiteral("HH:mm"))),
                     30 * 60);
        }
    }

    // When status and direction are equal, the text is the direction word with the time and the
    // date. When they differ, the text names an automatic stamp: ULOS at 24:00 or SISÄÄN at 00:00
    // of that day. In every row, the effective direction written back equals the given direction.
    void stampText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("effective");
        const QDateTime time(QDate(2031, 3, 12), QTime(7, 45));
        QTest::newRow("in") << 1 << 1 << time << "SISÄÄN, 07:45 12.3.2031" << 1;
        QTest::newRow("out") << 0 << 0 << time << "ULOS, 07:45 12.3.2031" << 0;
        // StampText treats this timestamp as meaning no stamps at all and returns its own text
        // instead of a time.
        QTest::newRow("no stamps") << 0 << 0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                                   << "Ei työaikaleimauksia" << 0;
        QTest::newRow("out at midnight by the server") << 0 << 1 << time << "AUTOMAATTILEIMAUS  ULOS 24:00 12.3.2031"
                                                       << 1;
        QTest::newRow("in at midnight by the server") << 1 << 0 << time
                                                      << "AUTOMAATTILEIMAUS  SISÄÄN 00:00 12.3.2031" << 0;
    }

    void stampText()
    {
        QFETCH(int, status);
        QFETCH(int, direction);
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QFETCH(int, effective);
        // -1 is none of the expected directions, so the comparison shows that StampText wrote it.
        int direction2 = -1;
        QCOMPARE(TMainForm::StampText(status, direction, time, &direction2), text);
        QCOMPARE(direction2, effective);
    }
};

// Generates main(), which creates the application object and runs each private slot over its _data
// rows.
QTEST_MAIN(TestMainFormRules)
#include "tst_mainformrules.moc"
