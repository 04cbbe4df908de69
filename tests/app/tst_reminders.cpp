// The reminder rules as a table of moments, and the preferences as the settings file keeps
// them (off by default, bad values read as off).

#include "TestSupport.h"
#include "toolkit/Preferences.h"
#include "app/Reminders.h"
#include "session/IniFile.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
// Builds a moment on the given day and clock time within one year and month, so the rows differ
// only in day and time.
QDateTime At(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2090, 6, day), QTime(hour, minute));
}
} // namespace

// Registers TPreferences with Qt's meta-type system so it can be a test data column and be fetched
// with QFETCH.
Q_DECLARE_METATYPE(TPreferences)

class TestReminders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row is a sequence of checks on one TReminders: "now" and the sign-in for each,
    // and which reminders came ("L" long day, "T" time of day, "-" none).
    void rules_data()
    {
        // afterHours 0 turns the long-day reminder off; a null QTime turns the time-of-day
        // reminder off.
        QTest::addColumn<int>("afterHours");
        QTest::addColumn<QTime>("at");
        QTest::addColumn<QList<QDateTime>>("nows");
        QTest::addColumn<QList<QDateTime>>("sinces");
        QTest::addColumn<QStringList>("expected");

        // The usual sign-in: 08:00 on day 14.
        const QDateTime in = At(14, 8);
        QTest::newRow("off") << 0 << QTime() << QList<QDateTime>{At(14, 23)} << QList<QDateTime>{in}
                             << QStringList{"-"};
        // Eight hours after 08:00 is 16:00: at 15:59 nothing is due, at 16:00 the long day is
        // reminded, and at 17:00 nothing again, because it comes once per sign-in.
        QTest::newRow("long day: before, on the hour, once")
            << 8 << QTime() << QList<QDateTime>{At(14, 15, 59), At(14, 16), At(14, 17)}
            << QList<QDateTime>{in, in, in} << QStringList{"-", "L", "-"};
        // One hour after the 08:00 sign-in gives a reminder at 09:00; a new sign-in at 13:00
        // starts the count again, so 14:00 is reminded too.
        QTest::newRow("long day: again after a new sign-in")
            << 1 << QTime() << QList<QDateTime>{At(14, 9), At(14, 14)} << QList<QDateTime>{in, At(14, 13)}
            << QStringList{"L", "L"};
        // A null sign-in moment means signed out: no reminder, even with both kinds set.
        QTest::newRow("signed out: nothing") << 1 << QTime(16, 0) << QList<QDateTime>{At(14, 17)}
                                             << QList<QDateTime>{QDateTime()} << QStringList{"-"};
        // With 16:30 set: 16:29 gives nothing, 16:30 gives the reminder, 18:00 the same day gives
        // nothing, and 16:31 the next day gives it again.
        QTest::newRow("time of day: before, at, once a day, next day again")
            << 0 << QTime(16, 30) << QList<QDateTime>{At(14, 16, 29), At(14, 16, 30), At(14, 18), At(15, 16, 31)}
            << QList<QDateTime>{in, in, in, in} << QStringList{"-", "T", "-", "T"};
        QTest::newRow("time of day: a sign-in after the time is not reminded")
            << 0 << QTime(16, 30) << QList<QDateTime>{At(14, 19)} << QList<QDateTime>{At(14, 17)}
            << QStringList{"-"};
        // At 16:00 both are due, eight hours after 08:00 and at the set time; "LT" also pins their
        // order.
        QTest::newRow("both at once") << 8 << QTime(16, 0) << QList<QDateTime>{At(14, 16)}
                                      << QList<QDateTime>{in} << QStringList{"LT"};
        // The sign-in (10:00) lies after "now" (09:00); no reminder is expected.
        QTest::newRow("a sign-in in the future (clocks apart)")
            << 1 << QTime(8, 0) << QList<QDateTime>{At(14, 9)} << QList<QDateTime>{At(14, 10)}
            << QStringList{"-"};
    }

    void rules()
    {
        QFETCH(int, afterHours);
        QFETCH(QTime, at);
        QFETCH(QList<QDateTime>, nows);
        QFETCH(QList<QDateTime>, sinces);
        QFETCH(QStringList, expected);
        TPreferences preferences;
        preferences.RemindAfterHours = afterHours;
        preferences.RemindAt = at;
        // One TReminders serves every check of a row, so what it remembers of earlier reminders
        // carries over to the next check.
        TReminders reminders;
        QStringList got;
        for (int i = 0; i < nows.size(); ++i) {
            QString kinds;
            for (const TReminders::TDue &due : reminders.Check(nows[i], sinces[i], preferences))
                kinds += due.Kind == TReminders::TKind::LongDay ? QLatin1Char('L') : QLatin1Char('T');
            got << (kinds.isEmpty() ? QStringLiteral("-") : kinds);
        }
        QCOMPARE(got, expected);
    }

    void texts()
    {
        TPreferences preferences;
        preferences.RemindAfterHours = 9;
        preferences.RemindAt = QTime(17, 5);
        TReminders reminders;
        // At 17:05 after an 08:00 sign-in, nine hours have passed and the set time is reached, so
        // both texts come, long day first.
        const QList<TReminders::TDue> due = reminders.Check(At(14, 17, 5), At(14, 8), preferences);
        QCOMPARE(due.size(), 2);
        QCOMPARE(due[0].Text, QStringLiteral("Olet ollut sisään leimattuna jo 9 h. Muista leimata ulos."));
        QCOMPARE(due[1].Text, QStringLiteral("Kello on 17:05 ja olet yhä sisään leimattuna. Muista leimata ulos."));
    }

    void preferencesFile_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<TPreferences>("expected");
        TPreferences off;
        // An empty [Preferences] section gives the default-constructed value, which is expected to
        // be all off.
        QTest::newRow("missing: all off") << QString() << off;
        TPreferences on;
        on.CloseToTray = true;
        on.RemindAfterHours = 9;
        on.RemindAt = QTime(16, 30);
        on.Language = QStringLiteral("en");
        on.LastInCode = 2;
        on.LastOutCode = 10;
        // Language is read in lower case: "EN" in the file gives "en".
        QTest::newRow("all set") << QStringLiteral("CloseToTray=1\nRemindAfterHours=9\nRemindAt=16:30\nLanguage=EN\n"
                                                   "LastInCode=2\nLastOutCode=10\n")
                                 << on;
        // Each value here is out of range or unreadable, and each is read as its default.
        QTest::newRow("bad values read as off")
            << QStringLiteral("CloseToTray=kyllä\nRemindAfterHours=99\nRemindAt=25:99\nLanguage=xx\nLastInCode=-4\n")
            << off;
    }

    void preferencesFile()
    {
        QFETCH(QString, section);
        QFETCH(TPreferences, expected);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("tikla.ini"));
        {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file also has a [Settings] section written first; the row's text is appended
            // under [Preferences].
            file.write(("[Settings]\nHost=palvelin\n[Preferences]\n" + section).toUtf8());
        }
        const TPreferences read = TPreferences::Load(fileName);
        QVERIFY(read == expected);
        // Saved and read back alike; the rest of the file stays.
        QVERIFY(read.Save(fileName));
        QVERIFY(TPreferences::Load(fileName) == expected);
        TIniFile ini(fileName);
        QVERIFY(ini.Load());
        QCOMPARE(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Host"), QString()), QStringLiteral("palvelin"));
    }
};

QTEST_GUILESS_MAIN(TestReminders)
#include "tst_reminders.moc"
