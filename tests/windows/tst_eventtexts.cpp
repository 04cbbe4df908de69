// The texts of the stamp editing window's events and figures, and reading a typed time: plain
// functions of their values, in the Finnish locale.

#include "windows/editform/EventTexts.h"

#include <QLocale>
#include <QTest>

class TestEventTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before every test function, so each expected text here is in the Finnish form, for
    // example "1,5" with a decimal comma.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland)); }

    // Only the first character of the source picks the text: "Ixyz" reads as "I". A lower-case "e"
    // is read like "E", but "n" is not read like "N". Any other character is appended to
    // "Tuntematon leimaus: ", and an empty source gives an empty text.
    void sources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("automatic") << "A" << "Automaattinen leimaus";
        QTest::newRow("corrected") << "C" << "Korjattu leimaus";
        QTest::newRow("K200") << "E" << "VILO K200 leimauspääte";
        QTest::newRow("K200, lower case") << "e" << "VILO K200 leimauspääte";
        QTest::newRow("K300") << "F" << "VILO K300 leimauspääte";
        QTest::newRow("internet") << "I" << "Internet/intranet-leimaus";
        QTest::newRow("collected") << "M" << "Muistiinkerätty leimaus";
        QTest::newRow("added") << "N" << "Lisätty leimaus";
        QTest::newRow("PC") << "P" << "KAMO32 PC-leimaus";
        QTest::newRow("remote") << "R" << "Tikla Etäleimaus";
        QTest::newRow("SMS") << "S" << "SMS-leimaus";
        QTest::newRow("browser") << "W" << "Selainleimaus";
        QTest::newRow("unknown") << "Q" << "Tuntematon leimaus: Q";
        QTest::newRow("only e has a lower-case twin") << "n" << "Tuntematon leimaus: n";
        QTest::newRow("first character counts") << "Ixyz" << "Internet/intranet-leimaus";
        QTest::newRow("empty") << "" << "";
    }

    void sources()
    {
        QFETCH(QString, source);
        QFETCH(QString, text);
        // The whole string is passed, so the "first character counts" row shows that the
        // characters after the first are ignored.
        QCOMPARE(TEventTexts::SourceText(source), text);
    }

    // Types 0 to 5 map to fixed texts, except type 2. For type 2 the expected text equals the
    // second argument given at the call below. Type 9 and a null QVariant both give an empty text.
    void types_data()
    {
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("out") << QVariant(0) << "Ulos";
        QTest::newRow("in") << QVariant(1) << "Sisään";
        QTest::newRow("salary") << QVariant(2) << "Päiväraha";
        QTest::newRow("allocation") << QVariant(3) << "Kohdennus";
        QTest::newRow("hour allocation") << QVariant(4) << "Tuntikohdennus";
        QTest::newRow("balance correction") << QVariant(5) << "Saldokorjaus";
        QTest::newRow("other") << QVariant(9) << "";
        QTest::newRow("none") << QVariant() << "";
    }

    void types()
    {
        QFETCH(QVariant, type);
        QFETCH(QString, text);
        // "Päiväraha" is passed as the text for type 2, so the "salary" row expects exactly the
        // given string back.
        QCOMPARE(TEventTexts::TypeText(type, QStringLiteral("Päiväraha")), text);
    }

    // Amounts are in sixtieths. For type 2 as an amount, 90 shows as 90/60 = "1,5"; as a duration,
    // 135 shows as "02:15". Type 5 pads hours to three digits: -605 gives "-010:05". The fraction
    // is dropped, not rounded: 125.9 gives "002:05", not "002:06". Type 3 shows the value itself,
    // so 2.25 stays "2,25". A null amount gives empty texts.
    void amounts_data()
    {
        QTest::addColumn<QVariant>("amount");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("amountKind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("editText");
        QTest::newRow("salary amount 90") << QVariant(90.0) << 2 << true << "1,5" << "1,5";
        QTest::newRow("salary duration 135") << QVariant(135.0) << 2 << false << "02:15" << "02:15";
        QTest::newRow("balance correction") << QVariant(-605.0) << 5 << true << "-010:05" << "-010:05";
        QTest::newRow("balance correction, a fraction") << QVariant(125.9) << 5 << true << "002:05" << "002:05";
        QTest::newRow("hour allocation") << QVariant(90.0) << 4 << true << "01:30" << "01:30";
        QTest::newRow("half an hour back") << QVariant(-30.0) << 4 << true << "-00:30" << "-00:30";
        QTest::newRow("balance correction under an hour back") << QVariant(-45.0) << 5 << true << "-000:45" << "-000:45";
        QTest::newRow("salary duration under an hour back") << QVariant(-30.0) << 2 << false << "-00:30" << "-00:30";
        QTest::newRow("allocation count") << QVariant(2.25) << 3 << true << "2,25" << "2,25";
        QTest::newRow("none") << QVariant() << 2 << true << "" << "";
    }

    void amounts()
    {
        QFETCH(QVariant, amount);
        QFETCH(int, type);
        QFETCH(bool, amountKind);
        QFETCH(QString, text);
        QFETCH(QString, editText);
        QCOMPARE(TEventTexts::AmountText(amount, type, amountKind), text);
        // The display text and the edit text are checked separately, though every row expects the
        // same string for both.
        QCOMPARE(TEventTexts::AmountEditText(amount, type, amountKind), editText);
    }

    // With the sign flag a positive value gets "+"; without it a blank keeps the same width. Zero
    // gets a blank even with the flag, and negatives always get "-". Hours widen past two digits,
    // so 6000 minutes gives "+100:00".
    void minutes_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("sign");
        QTest::addColumn<QString>("text");
        QTest::newRow("requirement") << 450 << false << " 07:30";
        QTest::newRow("positive difference") << 75 << true << "+01:15";
        QTest::newRow("positive without a sign") << 75 << false << " 01:15";
        QTest::newRow("negative") << -75 << true << "-01:15";
        QTest::newRow("negative without a sign") << -75 << false << "-01:15";
        QTest::newRow("zero") << 0 << true << " 00:00";
        QTest::newRow("a long balance") << 6000 << true << "+100:00";
    }

    void minutes()
    {
        QFETCH(int, minutes);
        QFETCH(bool, sign);
        QFETCH(QString, text);
        QCOMPARE(TEventTexts::MinutesText(minutes, sign), text);
    }

    // The balance is in hours and the minutes are optional. A duration uses the minutes when given
    // (135 gives "02:15") and otherwise the hours (2.5 gives "02:30"). An amount divides the
    // minutes by 60 (90 gives "1,5"), or else shows the balance with one decimal. A null kind is
    // shown like an amount.
    void salaryBalances_data()
    {
        QTest::addColumn<QVariant>("balance");
        QTest::addColumn<QVariant>("minutes");
        QTest::addColumn<QVariant>("amountKind");
        QTest::addColumn<QString>("text");
        QTest::newRow("duration in minutes") << QVariant(2.25) << QVariant(135) << QVariant(false) << "02:15";
        QTest::newRow("duration without minutes") << QVariant(2.5) << QVariant() << QVariant(false) << "02:30";
        QTest::newRow("negative duration") << QVariant(-0.5) << QVariant(-30) << QVariant(false) << "-00:30";
        QTest::newRow("negative duration without minutes") << QVariant(-0.5) << QVariant() << QVariant(false) << "-00:30";
        QTest::newRow("negative duration over an hour") << QVariant(-1.25) << QVariant(-75) << QVariant(false) << "-01:15";
        QTest::newRow("amount in sixtieths") << QVariant(1.5) << QVariant(90) << QVariant(true) << "1,5";
        // 3.25 is shown with one decimal as "3,3".
        QTest::newRow("amount without minutes") << QVariant(3.25) << QVariant() << QVariant(true) << "3,3";
        QTest::newRow("kind not told") << QVariant(4.0) << QVariant() << QVariant() << "4,0";
    }

    void salaryBalances()
    {
        QFETCH(QVariant, balance);
        QFETCH(QVariant, minutes);
        QFETCH(QVariant, amountKind);
        QFETCH(QString, text);
        QCOMPARE(TEventTexts::SalaryBalanceText(balance, minutes, amountKind), text);
    }

    // A one-digit hour and the leading blank left by an input mask are accepted. "24:00" becomes
    // 23:59:59 with Automatic set. Minutes need two digits, and signs, trailing text and any
    // separator other than the given one are refused.
    void typedTimes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("time"); // empty: refused
        QTest::addColumn<bool>("automatic");
        QTest::newRow("two digits") << "08:30" << ":" << "08:30:00" << false;
        QTest::newRow("one digit") << "7:05" << ":" << "07:05:00" << false;
        QTest::newRow("blanks of a mask") << " 7:05" << ":" << "07:05:00" << false;
        QTest::newRow("end of the day") << "24:00" << ":" << "23:59:59" << true;
        QTest::newRow("past the end") << "24:01" << ":" << "" << false;
        QTest::newRow("25:99") << "25:99" << ":" << "" << false;
        QTest::newRow("23:60") << "23:60" << ":" << "" << false;
        QTest::newRow("one minute digit") << "8:5" << ":" << "" << false;
        QTest::newRow("letters") << "ab:cd" << ":" << "" << false;
        QTest::newRow("sign") << "-1:00" << ":" << "" << false;
        QTest::newRow("trailing text") << "08:30x" << ":" << "" << false;
        QTest::newRow("other separator") << "08.30" << "." << "08:30:00" << false;
        QTest::newRow("wrong separator") << "08.30" << ":" << "" << false;
        QTest::newRow("empty") << "" << ":" << "" << false;
    }

    void typedTimes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, separator);
        QFETCH(QString, time);
        QFETCH(bool, automatic);
        // A fixed day, so the expected QDateTime can be built from the same date.
        const QDate day(2024, 3, 12);
        const TEventTexts::TTypedTime result = TEventTexts::ParseTime(typed, day, separator);
        // Every refusal carries the same message, with the typed text quoted as it was given.
        QCOMPARE(result.Valid, !time.isEmpty());
        if (time.isEmpty()) {
            QCOMPARE(result.Error, QStringLiteral("Kellonaika '%1' ei kelpaa.").arg(typed));
            return;
        }
        // The expected time is read with the "HH:mm:ss" format of the table, so "23:59:59" checks
        // the seconds too.
        QCOMPARE(result.Time, QDateTime(day, QTime::fromString(time, QStringLiteral("HH:mm:ss"))));
        QCOMPARE(result.Automatic, automatic);
    }
};

// The functions under check need no widgets, so a QCoreApplication-based main is enough.
QTEST_GUILESS_MAIN(TestEventTexts)
#include "tst_eventtexts.moc"
