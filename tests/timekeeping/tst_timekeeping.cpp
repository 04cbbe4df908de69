// The time-keeping operations of the session module against the real tikla-server: the
// retry loop, the version thresholds, the time-zone text, the report download, allocations,
// passwords, and stamps whose answer is lost. What the server stored is read from its
// database.

#include "SessionFixture.h"
#include "ServerDatabase.h"
#include "platform/Clock.h"
#include "platform/Location.h"
#include "session/DataSnapConnection.h"
#include "session/RequestScope.h"
#include "session/ServerMethodsClient.h"
#include "wire/WireClient.h"
#include "wire/WireErrors.h"
#include "wire/WireValue.h"

#include <QDir>
#include <QEventLoop>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <memory>

namespace {

// The user name of the test person that the fixture logs in with; it is also used as the mail
// recipient and as the user of a second wire client.
const QString kUser = TSessionFixture::User;
const int kHnro = TSessionFixture::UserHnro;
// The text shown in place of a server error whose message contains the case-sensitive marker
// "Kelvoton koodi" anywhere in it. Unknown barcodes, finished allocations and marked errors thrown
// from an operation all end up reported with this text.
const QString kUnusable = QStringLiteral("Käyttö estetty: Kohdennus valmistunut tai se ei ole enää käytössä.");

QString Message(std::exception_ptr e)
{
    return ExceptionMessage(e);
}

// Rethrows the stored exception only to read the server's error code. Any exception that is not a
// TDBXError gives -1, so a comparison with a real code fails in QCOMPARE instead of throwing out
// of the test.
int ErrorCode(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const TDBXError &error) {
        return error.ErrorCode();
    } catch (...) {
        return -1;
    }
}

// A location sensor the test moves.
class TFakeLocation : public TCustomLocation
{
public:
    // Allowed exactly while Start has been called and Stop has not, so the module's own Start call
    // is what makes the sensor usable. The other three checks always answer true.
    bool IsAllowed() const override { return running; }
    bool IsAuthorized() const override { return true; }
    bool IsAvailable() const override { return true; }
    bool Supported() const override { return true; }
    void Start() override { running = true; }
    void Stop() override { running = false; }
    bool running = false;
};

} // namespace

// Each slot gets a fresh fixture from init. Most slots call Connected first, which starts the
// server and logs a module in. cleanup restores the clock, the time zone and any fake location
// backend, so no slot inherits another's overrides.
class TestTimekeeping : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;
    // Opened on the database file of the server that Connected last started. It is replaced on
    // each Connected call and reset in cleanup after the fixture.
    std::unique_ptr<TServerDatabase> m_db;
    // Holds every exception the module reports through OnException, in order. Tests compare how
    // many there are and the text of the first or last one.
    QList<std::exception_ptr> m_reported;
    // Holds the thread each report arrived on, matched by index with m_reported. retryLoop checks
    // that reports reach the test's own thread.
    QList<QThread *> m_reportThreads;
    // Counts BeforeConnect calls made after login, that is, only the reconnections made by an
    // operation's retry loop.
    int m_connects = 0;
    // TMPDIR points into this directory, so report files written without an explicit path land
    // here and can be listed.
    QTemporaryDir m_tmp;
    // Reaches into the fake sensor that the location factory hands out as a unique_ptr; the fake
    // is not owned through this pointer. It is non-null only in slots that installed the fake, and
    // cleanup uses that to decide whether to tear the location service down.
    TFakeLocation *m_sensor = nullptr;

    // Starts the server with `args`, gives the test person codes, projects and salary kinds,
    // and logs a session module in.
    TDBModule &Connected(const QStringList &args = {}, const QMap<QString, QVariant> &settings = {})
    {
        // A server that fails to start aborts the whole run with qFatal rather than failing one
        // slot, because no later step of the slot could work.
        if (!f->StartServer(args))
            qFatal("tikla-server did not start");
        // The database path is known only once the server runs, so the reader is created after
        // StartServer and replaced on every call.
        m_db = std::make_unique<TServerDatabase>(f->Server().DbPath());
        // Seeding happens before the settings are written and before Login, so the module sees the
        // seeded configuration when it logs in.
        Seed();
        if (!f->WriteSettings(settings))
            qFatal("the settings were not written");
        TDBModule &module = f->NewModule();
        // Replaces the module's error display: reports are collected for the assertions, together
        // with the thread they arrived on.
        module.OnException = [this](QObject *, std::exception_ptr e) {
            m_reported << e;
            m_reportThreads << QThread::currentThread();
        };
        module.BeforeConnect = [this](QObject *) { ++m_connects; };
        if (!module.Login())
            qFatal("no login");
        // Connections made by Login itself are not counted. From here on, m_connects counts only
        // reconnections.
        m_connects = 0;
        return module;
    }

    void Seed()
    {
        // Each entry is a one-element list, and only its first string is executed. The balance row
        // gives bank 125, the figure workTimeBankByVersion expects. Project "200101" ended in
        // 2001. "Id length" 6 gives the six-zero barcode used to close an allocation. Salary kind
        // 202 has muokkaus 0.
        const QList<QStringList> statements = {
            {"INSERT INTO reason_codes (koodi, nimi, ltapa, paluu, suunta) VALUES (1, 'Työ', 0, 0, 1)"},
            {"INSERT INTO reason_codes (koodi, nimi, ltapa, paluu, suunta) VALUES (10, 'Lounas', 1, 1, 2)"},
            {"INSERT INTO double_codes (koodi, nimi, ltapa, paluu) VALUES (21, 'Työmatka', 0, 1)"},
            {"INSERT INTO projects (viivakoodi, projektikoodi, selite, alkaa, paattyy)"
             " VALUES ('100101', '10000101', 'Asiakas Oy', '2000-01-01T00:00:00', '2099-12-31T00:00:00')"},
            {"INSERT INTO projects (viivakoodi, projektikoodi, selite, alkaa, paattyy)"
             " VALUES ('200101', '20000101', 'Kunta', '2000-01-01T00:00:00', '2001-01-01T00:00:00')"},
            {"INSERT INTO salary_kinds (nro, nimi, muokkaus, maara_plaji) VALUES (101, 'Kilometrikorvaus', 1, 1)"},
            {"INSERT INTO salary_kinds (nro, nimi, muokkaus, maara_plaji) VALUES (202, 'Hälytysraha', 0, 1)"},
            {"INSERT INTO config (section, name, value) VALUES ('CodesCfg', 'Id length', '6')"},
            {"INSERT INTO config (section, name, value) VALUES ('LoginFinfo', 'TyoaikaPankki', '1')"},
            {"INSERT INTO config (section, name, value) VALUES ('ProsuperCfg', 'SijainninTarkkuus', '50')"},
            {"INSERT INTO balances (person_id, balance_type, balance, bank)"
             " SELECT id, 1, 30, 125 FROM persons WHERE hnro = 2001"},
        };
        for (const QStringList &statement : statements)
            m_db->Exec(statement.first());
    }

    int Count(const QString &sql, const QVariantList &values = {})
    {
        // Returns the first column of the first row as an int, or -1 when no row comes back.
        // Besides counting, it is used to look up a single id, such as a salary kind's.
        QSqlQuery q = m_db->Exec(sql, values);
        return q.next() ? q.value(0).toInt() : -1;
    }
    int Events() { return Count(QStringLiteral("SELECT COUNT(*) FROM events")); }
    QStringList LoggedMethods()
    {
        // Methods are listed in call order by rowid.
        QSqlQuery q = m_db->Exec(QStringLiteral("SELECT method FROM request_log ORDER BY rowid"));
        QStringList methods;
        // Keeps the part after the first dot, dropping the class prefix, so "X.SignInEx" becomes
        // "SignInEx".
        while (q.next())
            methods << q.value(0).toString().section(QLatin1Char('.'), 1);
        // SetDeviceInfo calls are removed, so the lists that tests compare hold only the
        // operations under test.
        methods.removeAll(QStringLiteral("SetDeviceInfo"));
        return methods;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fails the whole case at once when the server binary has not been built, instead of
        // failing every slot in turn.
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
        TSessionFixture::InitOnce();
        QVERIFY(m_tmp.isValid());
        // Report files land here, where the test can see that a failed download left none.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        // Finnish number formatting makes report progress read "73,2" with a decimal comma, as
        // reportBlockReads expects.
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
    }

    void init()
    {
        // A new fixture for each slot; the reports and connection count collected in the previous
        // slot are cleared with it.
        f = std::make_unique<TSessionFixture>();
        m_reported.clear();
        m_reportThreads.clear();
        m_connects = 0;
    }

    void cleanup()
    {
        // The fixture goes first, then the database reader. After that, the clock source and zone
        // are reset to their defaults so that TimeZoneText and dates in later slots use the real
        // clock.
        f.reset();
        m_db.reset();
        TClock::setSource({});
        TClock::setTimeZone(std::nullopt);
        // Only a slot that installed the fake sensor destroys the location service and clears the
        // factory, so no later slot gets the fake.
        if (m_sensor) {
            DestroyLocationService();
            SetLocationBackendFactory({});
            m_sensor = nullptr;
        }
    }

    // ---- the retry loop ------------------------------------------------------------------

    void retryLoop_data()
    {
        QTest::addColumn<int>("brokenPasses"); // passes whose call breaks the connection first
        QTest::addColumn<QString>("failure");  // then: "" the call, or the kind of error thrown
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("shown");
        // With up to four broken passes, the next pass still runs and succeeds. Five broken passes
        // use up the loop: the answer is false, five calls were made, and nothing is reported.
        QTest::newRow("first pass") << 0 << "" << true << 1 << "";
        QTest::newRow("after one broken connection") << 1 << "" << true << 2 << "";
        QTest::newRow("after four") << 4 << "" << true << 5 << "";
        QTest::newRow("five broken passes") << 5 << "" << false << 5 << "";
        QTest::newRow("a false answer is final") << 0 << "false" << false << 1 << "";
        // A server error containing the marker is replaced by kUnusable. After two broken passes,
        // the third pass's error is still shown only once.
        QTest::newRow("server error, shown once")
            << 0 << "Virhe: Kelvoton koodi 123" << false << 1 << kUnusable;
        QTest::newRow("server error after a broken connection")
            << 2 << "Kelvoton koodi" << false << 3 << kUnusable;
        // The marker match is case-sensitive, so this text is shown exactly as the server sent it.
        QTest::newRow("lower case is not the marker")
            << 0 << "kelvoton koodi 123" << false << 1 << "kelvoton koodi 123";
        // An answer of the wrong kind is reported with its protocol text and ends the loop after
        // one call.
        QTest::newRow("an answer of the wrong kind, shown once")
            << 0 << "protocol" << false << 1 << "Protocol error: nonsense";
    }

    void retryLoop()
    {
        QFETCH(int, brokenPasses);
        QFETCH(QString, failure);
        QFETCH(bool, result);
        QFETCH(int, calls);
        QFETCH(QString, shown);
        TDBModule &module = Connected();
        QStringList ids;
        int made = 0;
        // For the first brokenPasses passes, the lambda throws EIdConnClosedGracefully. After that
        // it ends as the row says: it answers false, throws, or returns whether the real server's
        // GetVersion is 30.
        const bool answer = module.RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
            ids << TRequestScope::Current();
            if (++made <= brokenPasses)
                throw EIdConnClosedGracefully();
            if (failure == QLatin1String("false"))
                return false;
            if (failure == QLatin1String("protocol"))
                throw EWireProtocolError(QStringLiteral("nonsense"));
            if (!failure.isEmpty())
                throw TDBXError(5, failure);
            return proxy.GetVersion() == 30;
        });
        QCOMPARE(answer, result);
        QCOMPARE(made, calls);
        // A broken pass disconnects; the next one connects again.
        QCOMPARE(m_connects, qMin(brokenPasses, 4));
        QCOMPARE(m_reported.size(), shown.isEmpty() ? 0 : 1);
        if (!shown.isEmpty()) {
            QCOMPARE(Message(m_reported.first()), shown);
            // Reports reach the thread that ran the operation, here the test's own thread.
            QCOMPARE(m_reportThreads.first(), QThread::currentThread());
        }
        // One request id for every pass of the operation, another for the next operation.
        QVERIFY(!ids.first().isEmpty());
        // Every pass of one operation, including retries, ran under one and the same request id.
        QCOMPARE(ids.count(ids.first()), ids.size());
        QString next;
        // A second operation, run only to see which request id it gets.
        module.RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &) {
            next = TRequestScope::Current();
            return true;
        });
        // A new operation gets a fresh id. Outside any operation, the current scope is empty.
        QVERIFY(!next.isEmpty() && next != ids.first());
        QVERIFY(TRequestScope::Current().isEmpty());
    }

    void serverErrorOfAnOperationShownOnce()
    {
        TDBModule &module = Connected();
        // An unknown barcode is refused by the server. It is shown once as kUnusable, the
        // connection stays up, and no reconnect is counted.
        QVERIFY(!module.OpenProject(QStringLiteral("999999"), QString(), 0));
        QCOMPARE(m_reported.size(), 1);
        QCOMPARE(Message(m_reported.first()), kUnusable);
        QCOMPARE(m_connects, 0);
        QVERIFY(module.Connected());
        // Another person's number: refused by the server, shown once, nothing stored.
        QVERIFY(!module.SignIn(1003, 1, QDateTime(QDate(2030, 1, 2), QTime(8, 0)), QString()));
        QCOMPARE(m_reported.size(), 2);
        // The server's error code for a stamp with another person's number is 113, and no event
        // row is written.
        QCOMPARE(ErrorCode(m_reported.last()), 113);
        QCOMPARE(Events(), 0);
    }

    void unreachableServerAnswersFalse()
    {
        TDBModule &module = Connected();
        // Once the server is killed, every operation tries five connections and then gives up
        // without showing anything.
        f->Server().Kill();
        // Waits until the module itself has noticed the lost connection, so the counting below
        // starts from a disconnected module.
        QTRY_COMPARE(module.ConnectionStatus(), csDisconnected);
        m_connects = 0;
        // Sign answers false after five connection attempts and ProjectReady answers -1 after five
        // more, so m_connects goes from 5 to 10 with no report.
        QVERIFY(!module.Sign(true, 1, 0, QDateTime(), QString()));
        QCOMPARE(m_connects, 5);
        QCOMPARE(m_reported.size(), 0);
        QCOMPARE(module.ProjectReady(1), -1);
        QCOMPARE(m_connects, 10);
        QCOMPARE(m_reported.size(), 0);
    }

    // ---- version thresholds -----------------------------------------------------------------

    void stampMethodsByVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<double>("latitude");
        QTest::newRow("19") << 19 << QStringList{"SignIn", "SignOut", "OpenProject"} << "" << "" << 0.0;
        QTest::newRow("20") << 20 << QStringList{"SignInEx", "SignOutEx", "OpenProjectEx"} << "+0345" << "lähtö"
                            << 60.17;
    }

    void stampMethodsByVersion()
    {
        QFETCH(int, version);
        QFETCH(QStringList, methods);
        QFETCH(QString, zone);
        QFETCH(QString, comment);
        QFETCH(double, latitude);
        // The location service is rebuilt so that it takes the fake backend. Calling
        // LocationService() creates it now, which also sets m_sensor.
        DestroyLocationService();
        SetLocationBackendFactory([this] {
            auto fake = std::make_unique<TFakeLocation>();
            m_sensor = fake.get();
            return fake;
        });
        LocationService();
        // A zone of +5:45 is 345 minutes east, so from version 20 the stamps carry "+0345".
        TClock::setTimeZone(QTimeZone(5 * 3600 + 45 * 60));
        TDBModule &module = Connected({QStringLiteral("--interface-version"), QString::number(version)},
                                      {{QStringLiteral("Settings/AllowUseLocation"), 1},
                                       {QStringLiteral("Location/Accuracy"), 50}});
        QVERIFY(module.UseLocation());
        // The position is set before the stamps, so version 20 sends 60.17 as the latitude;
        // version 19 stores 0.
        m_sensor->DoLocationChanged({60.17, 24.94});

        // An invalid QDateTime stamps at the present moment. The padded comment is stored trimmed
        // only from version 20.
        QVERIFY(module.Sign(true, 1, 21, QDateTime(), QStringLiteral("  tulo ")));
        // The fourth argument, 13:00, is the return time and ends up in the paluu column.
        QVERIFY(module.Sign(false, 10, 21, QDateTime(QDate(2030, 1, 2), QTime(13, 0)), QStringLiteral("  lähtö  ")));
        QVERIFY(module.OpenProject(QStringLiteral("100101"), QStringLiteral("  alku  "), 1.5));
        QCOMPARE(m_reported.size(), 0);
        // Version 19 calls the plain methods and version 20 calls the Ex methods, one for each
        // stamp, in order.
        QCOMPARE(LoggedMethods(), methods);

        QSqlQuery q = m_db->Exec(QStringLiteral("SELECT tyyppi, koodi, koodi2, time_zone, kommentti, latitude, longitude,"
                                                " paluu, utc IS NOT NULL FROM events ORDER BY rivi"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(q.value(2).toInt(), 0); // a sign-in carries no double code
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QCOMPARE(q.value(1).toInt(), 10);
        QCOMPARE(q.value(2).toInt(), 21);
        QCOMPARE(q.value(3).toString(), zone);
        QCOMPARE(q.value(4).toString(), comment); // trimmed, and only from version 20
        QCOMPARE(q.value(5).toDouble(), latitude);
        // The return time comes back as ISO text with milliseconds.
        QCOMPARE(q.value(7).toString(), QStringLiteral("2030-01-02T13:00:00.000"));
        QVERIFY(q.value(8).toBool()); // the server keeps the UTC time either way
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 3);
        QCOMPARE(q.value(4).toString(), QStringLiteral("  alku  ")); // an allocation's comment as given
        QCOMPARE(q.value(3).toString(), zone);
    }

    void explicitStampsSendTheGivenTime_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("19") << 19;
        QTest::newRow("20") << 20;
    }

    void explicitStampsSendTheGivenTime()
    {
        QFETCH(int, version);
        TDBModule &module = Connected({QStringLiteral("--interface-version"), QString::number(version)});
        const QDateTime in(QDate(2030, 1, 2), QTime(8, 0));
        const QDateTime out(QDate(2030, 1, 2), QTime(16, 30));
        QVERIFY(module.SignIn(kHnro, 1, in, QStringLiteral("x")));
        QVERIFY(module.SignOut(kHnro, 0, 0, out, QDateTime(), QString()));
        QVERIFY(module.OpenProject(kHnro, in, QStringLiteral("100101"), QString(), 0));
        // Count returns the salary kind's id here, not a number of rows.
        QVERIFY(module.SalaryEvent(kHnro, Count(QStringLiteral("SELECT id FROM salary_kinds WHERE nro = 101")), 120, out,
                                   QStringLiteral("Asiakas")));
        QVERIFY(module.AddSalaryEvent(kHnro, Count(QStringLiteral("SELECT id FROM salary_kinds WHERE nro = 101")), 2.5,
                                      out));
        QVERIFY(module.Absence(kHnro, 10, out, QDateTime(), QStringLiteral("Pois"), QString()));
        // Stamps given an explicit time carry no time-zone text in either version.
        QSqlQuery q = m_db->Exec(QStringLiteral("SELECT paiva, time_zone, maara FROM events ORDER BY rivi"));
        QStringList times;
        QList<double> amounts;
        while (q.next()) {
            // Characters 11 to 15 of the ISO date-time text are HH:mm.
            times << q.value(0).toString().mid(11, 5);
            QCOMPARE(q.value(1).toString(), QString());
            amounts << q.value(2).toDouble();
        }
        // There are five events: sign in, sign out, the allocation and the two salary events. The
        // absence goes to its own table.
        QCOMPARE(times, (QStringList{"08:00", "16:30", "08:00", "16:30", "16:30"}));
        // SalaryEvent's 120 is stored as given, while AddSalaryEvent's 2.5 arrives as 150, that is
        // 2.5 × 60.
        QCOMPARE(amounts.mid(3), (QList<double>{120, 150}));
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM absences")), 1);
    }

    void figuresByVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("today");
        // The workstation stands on a day of its own: only QueryWorkTimeEx tells the server.
        QTest::newRow("29: QueryWorkTime, the server's day") << 29 << 0;
        QTest::newRow("30: QueryWorkTimeEx, the workstation's day") << 30 << 120;
    }

    void figuresByVersion()
    {
        QFETCH(int, version);
        QFETCH(int, today);
        TDBModule &module = Connected({QStringLiteral("--interface-version"), QString::number(version)});
        const QDate day(2001, 2, 3);
        // The workstation's clock reads noon of 2001-02-03 in the system zone, a day of its own
        // that differs from the server's real date.
        TClock::setTimeZone(QTimeZone::systemTimeZone());
        TClock::setSource([day] { return QDateTime(day, QTime(12, 0)); });
        QVERIFY(module.SignIn(kHnro, 1, QDateTime(day, QTime(8, 0)), QString()));
        QVERIFY(module.SignOut(kHnro, 0, 0, QDateTime(day, QTime(10, 0)), QDateTime(), QString()));
        int direction = -1, code = -1, minutes = -1, required = -1, type = -1, balance = 0;
        QDateTime last;
        // Version 30 sends the workstation's time, so the 8:00–10:00 stamps make 120 minutes for
        // that day. Version 29 asks about the server's day, which has none.
        QVERIFY(module.QueryWorkTimeEx(direction, last, code, minutes, required, type, balance));
        QCOMPARE(minutes, today);
        QCOMPARE(direction, 0);
        // Direction 0 and the 10:00 time come from the sign-out, the last stamp of the day.
        QCOMPARE(last, QDateTime(day, QTime(10, 0)));
        QCOMPARE(type, 1);
        // QueryWorkTime always asks without the workstation's time.
        QVERIFY(module.QueryWorkTime(direction, last, code, minutes, required, type, balance));
        QCOMPARE(minutes, 0);
    }

    void workTimeBankByVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("bank");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("balance");
        QTest::newRow("17: not asked") << 17 << true << false << 0;
        QTest::newRow("18") << 18 << true << true << 125;
        QTest::newRow("18, no bank in use") << 18 << false << false << 0;
    }

    void workTimeBankByVersion()
    {
        QFETCH(int, version);
        QFETCH(bool, bank);
        QFETCH(bool, result);
        QFETCH(int, balance);
        TDBModule &module = Connected({QStringLiteral("--interface-version"), QString::number(version)});
        // The bank is turned off in the server's configuration, and Reload makes the module read
        // it again.
        if (!bank) {
            m_db->Exec(QStringLiteral("UPDATE config SET value = '0' WHERE name = 'TyoaikaPankki'"));
            module.Reload();
        }
        QCOMPARE(module.WorkTimeBank(), bank ? 1 : 0);
        // Starting at -7 shows that the out value is overwritten: with the balance 125, or with 0
        // when the call is not made or no bank is in use.
        int value = -7;
        QCOMPARE(module.GetWorktimeBankBalance(kHnro, value), result);
        QCOMPARE(value, balance);
        // Below version 18 the balance is never asked for, so even a dead server changes nothing
        // in the answer.
        if (!result && version < 18) {
            // Not even a broken connection is noticed: no call was made.
            f->Server().Kill();
            QVERIFY(!module.GetWorktimeBankBalance(kHnro, value));
        }
    }

    // ---- the time-zone text ----------------------------------------------------------------

    void timeZoneText_data()
    {
        QTest::addColumn<int>("offset"); // seconds east of UTC
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC") << 0 << "+0000";
        // The text is a sign and four digits of total minutes, not hours and minutes: UTC-5 is
        // -300 minutes, giving "-0300", and UTC+14 is 840 minutes, giving "+0840".
        QTest::newRow("UTC-5") << -5 * 3600 << "-0300";
        QTest::newRow("UTC+5:45") << 5 * 3600 + 45 * 60 << "+0345";
        QTest::newRow("UTC+2") << 2 * 3600 << "+0120";
        QTest::newRow("UTC+3") << 3 * 3600 << "+0180";
        QTest::newRow("UTC-9:30") << -(9 * 3600 + 30 * 60) << "-0570";
        QTest::newRow("UTC+14") << 14 * 3600 << "+0840";
        // -30 s truncates toward zero to 0 minutes, and zero takes a plus sign. -119 s is -1 whole
        // minute, giving "-0001".
        QTest::newRow("half a minute west truncates to zero") << -30 << "+0000";
        QTest::newRow("seconds of a minute are dropped") << -(60 + 59) << "-0001";
    }

    void timeZoneText()
    {
        QFETCH(int, offset);
        QFETCH(QString, text);
        // The overload with an argument formats a given offset in seconds. The one without an
        // argument uses the clock's zone at the clock's present moment.
        QCOMPARE(TDBModule::TimeZoneText(offset), text);
        // The zone of the workstation, as the clock has it.
        TClock::setTimeZone(QTimeZone(offset));
        QCOMPARE(TDBModule::TimeZoneText(), text);
    }

    void timeZoneTextFollowsDaylightSaving()
    {
        const QTimeZone helsinki("Europe/Helsinki");
        // Skipped rather than failed on systems without zone data.
        if (!helsinki.isValid())
            QSKIP("no time-zone database");
        TClock::setTimeZone(helsinki);
        // With the clock fixed in January, Helsinki is UTC+2, or 120 minutes. In July daylight
        // saving makes it 180, so the text follows the clock's date, not a fixed offset.
        TClock::setSource([] { return QDateTime(QDate(2030, 1, 15), QTime(12, 0), Qt::UTC); });
        QCOMPARE(TDBModule::TimeZoneText(), QStringLiteral("+0120"));
        TClock::setSource([] { return QDateTime(QDate(2030, 7, 15), QTime(12, 0), Qt::UTC); });
        QCOMPARE(TDBModule::TimeZoneText(), QStringLiteral("+0180"));
    }

    // ---- the report download -----------------------------------------------------------------

    void reportBlockReads_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        // Every download starts with the server building the report and, on success, ends with
        // saving it. Only the middle part depends on the size and on how the stream ends.
        const QStringList head{"startup 0 0 -100 Raporttia luodaan...", "progress 100 Raportti luotu."};
        const QStringList tail{"startup 0 0 100 Tallennetaan raporttia...", "progress 100 Raportti tallennettu.",
                               "complete"};
        // 1000 bytes fit in one 1024-byte read, so progress jumps straight to 100,0.
        QTest::newRow("1000 bytes: one read")
            << QStringList{"--report-test-size", "1000"}
            << head + QStringList{"startup 0 0 1000 Raporttia ladataan...", "progress 1000 Ladattu 100,0",
                                  "progress 1000 Raportti ladattu."}
                   + tail;
        // After two 1024-byte reads reach the size, one more read returns nothing and repeats the
        // 100,0 progress before the done message.
        QTest::newRow("2048 bytes: two full blocks and an empty read")
            << QStringList{"--report-test-size", "2048"}
            << head + QStringList{"startup 0 0 2048 Raporttia ladataan...", "progress 1024 Ladattu 50,0",
                                  "progress 2048 Ladattu 100,0", "progress 2048 Ladattu 100,0",
                                  "progress 2048 Raportti ladattu."}
                   + tail;
        // The server announces 2048 bytes but the stream stops at 1500. 1500/2048 is 73.2 %, after
        // which the error callback fires and no file may remain.
        QTest::newRow("short stream")
            << QStringList{"--report-test-size", "1500", "--report-test-short", "548"}
            << head + QStringList{"startup 0 0 2048 Raporttia ladataan...", "progress 1024 Ladattu 50,0",
                                  "progress 1500 Ladattu 73,2", "error Raportin lataus epäonnistui."};
        // A zero size ends the callbacks right after the size is announced: neither complete nor
        // error follows, and no file is written.
        QTest::newRow("empty report: nothing after the size")
            << QStringList{"--report-test-size", "0"} << head + QStringList{"startup 0 0 0 Raporttia ladataan..."};
    }

    void reportBlockReads()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        TDBModule &module = Connected(args);
        QStringList seen;
        QString fileName;
        const QDateTime from(QDate(2030, 1, 1), QTime());
        // The download window's worker thread runs it; the callbacks come on that thread.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            module.DownloadReport(
                kHnro, from, from.addDays(30),
                [&](int position, int minimum, int maximum, const QString &message) {
                    seen << QStringLiteral("startup %1 %2 %3 %4").arg(position).arg(minimum).arg(maximum).arg(message);
                },
                [&](int position, const QString &message) {
                    seen << QStringLiteral("progress %1 %2").arg(position).arg(message);
                    return true; // the user asks to stop: the download goes on regardless
                },
                [&](const QString &name) {
                    seen << QStringLiteral("complete");
                    fileName = name;
                },
                [&](std::exception_ptr e) { seen << QStringLiteral("error ") + Message(e); });
        }));
        worker->start();
        // The worker is polled until it returns. The callbacks write seen and fileName only on the
        // worker, and they are read here only after it has finished.
        QTRY_VERIFY(worker->isFinished());
        QCOMPARE(seen, expected);
        const QStringList files = QDir(m_tmp.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        // On success the file is a tmp*.pdf in TMPDIR holding exactly the requested number of
        // bytes, and it is removed afterwards. Otherwise the directory may hold no pdf at all.
        if (expected.last() == QLatin1String("complete")) {
            QVERIFY(QFileInfo(fileName).fileName().startsWith(QStringLiteral("tmp")));
            QVERIFY(fileName.endsWith(QStringLiteral(".pdf")));
            QCOMPARE(QFileInfo(fileName).absolutePath(), QDir(m_tmp.path()).absolutePath());
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // args.at(1) is the value given with --report-test-size.
            QCOMPARE(bytes.size(), args.at(1).toInt());
            QVERIFY(bytes.startsWith("%PDF-"));
            file.remove();
        } else {
            QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
        }
    }

    void renderedReportIntoAFile()
    {
        TDBModule &module = Connected();
        const QDate day(2030, 3, 4);
        QVERIFY(module.SignIn(kHnro, 1, QDateTime(day, QTime(8, 0)), QString()));
        QVERIFY(module.SignOut(kHnro, 0, 0, QDateTime(day, QTime(16, 0)), QDateTime(), QString()));
        const QString fileName = m_tmp.filePath(QStringLiteral("raportti.pdf"));
        // This overload writes the rendered report straight to the given path.
        QVERIFY(module.DownloadReport(kHnro, day.startOfDay(), day.startOfDay(), fileName));
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        // A real rendering of the day's stamps: it has a PDF header and the end-of-file marker
        // followed by a newline.
        QVERIFY(pdf.startsWith("%PDF-1.4"));
        QVERIFY(pdf.endsWith("%%EOF\n"));
        file.remove();
        // Another person's report is refused and shown; no file.
        QVERIFY_THROWS_EXCEPTION(TDBXError, module.DownloadReport(1003, day.startOfDay(), day.startOfDay(), fileName));
        QVERIFY(!QFile::exists(fileName));
    }

    // ---- allocations ---------------------------------------------------------------------------

    void latestProjectReady_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("starts"); // relative to the workstation's now, 2031-03-05 12:00
        QTest::addColumn<QString>("ends");
        QTest::addColumn<bool>("ready");
        // Ready only when the project has started and its end lies before the fixed now. A start
        // tomorrow, an end still ahead or a missing end all answer false.
        QTest::newRow("ended a minute ago, started today") << 20 << "2031-03-05T00:00:00" << "2031-03-05T11:59:00" << true;
        QTest::newRow("ends in an hour") << 20 << "2031-03-05T00:00:00" << "2031-03-05T13:00:00" << false;
        QTest::newRow("starts tomorrow") << 20 << "2031-03-06T00:00:00" << "2031-03-05T11:59:00" << false;
        QTest::newRow("started long ago, ended yesterday") << 30 << "2020-01-01T00:00:00" << "2031-03-04T00:00:00" << true;
        QTest::newRow("no end") << 20 << "2031-03-05T00:00:00" << "" << false;
        // Version 19 answers no dates, so it never reports ready, even for dates that would be
        // ready from version 20.
        QTest::newRow("19: no dates, never ready") << 19 << "2031-03-05T00:00:00" << "2031-03-05T11:59:00" << false;
    }

    void latestProjectReady()
    {
        QFETCH(int, version);
        QFETCH(QString, starts);
        QFETCH(QString, ends);
        QFETCH(bool, ready);
        TDBModule &module = Connected({QStringLiteral("--interface-version"), QString::number(version)});
        const QDateTime now(QDate(2031, 3, 5), QTime(12, 0));
        TClock::setSource([now] { return now; });
        // The allocation is opened two hours before the fixed now, with comment "c" and amount 3.
        QVERIFY(module.OpenProject(kHnro, now.addSecs(-2 * 3600), QStringLiteral("100101"), QStringLiteral("c"), 3));
        // The project's dates are changed after opening, so only GetLatestProject's answer depends
        // on them. A blank end is written as NULL.
        m_db->Exec(QStringLiteral("UPDATE projects SET alkaa = ?, paattyy = ? WHERE viivakoodi = '100101'"),
                   {starts, ends.isEmpty() ? QVariant() : QVariant(ends)});
        int id = 0;
        QDateTime time, start, end;
        // Each out value starts opposite to, or apart from, its expected value, so every assertion
        // proves that the value was written.
        bool closed = true, isReady = !ready;
        double amount = 0;
        QString barcode = QStringLiteral("x"), code, caption, comment, msg;
        QVERIFY(module.GetLatestProject(kHnro, id, time, closed, isReady, amount, barcode, code, caption, comment, msg,
                                        start, end));
        QCOMPARE(isReady, ready);
        QCOMPARE(closed, false);
        QCOMPARE(barcode, QStringLiteral("100101"));
        QCOMPARE(caption, QStringLiteral("Asiakas Oy"));
        QCOMPARE(amount, 3.0);
        QCOMPARE(time, now.addSecs(-2 * 3600));
        // Version 19 sends no dates, so both come back as day 0 of the wire's day count.
        if (version < 20) {
            QCOMPARE(TWireValue::DateTimeToDays(start), 0.0);
            QCOMPARE(TWireValue::DateTimeToDays(end), 0.0);
        } else {
            QCOMPARE(start, QDateTime::fromString(starts, Qt::ISODate));
        }
    }

    // A server whose code configuration names no identifier length still states the one it
    // uses, so the allocation can be closed with the all-zero barcode.
    void closeWithoutConfiguredIdLength()
    {
        TDBModule &module = Connected();
        // Removing the code configuration and logging in again makes the module take the
        // identifier length from the server's answer, which still states 6.
        m_db->Exec(QStringLiteral("DELETE FROM config WHERE section = 'CodesCfg'"));
        module.Disconnect();
        QVERIFY(module.Login());
        QCOMPARE(module.CodesIdLength(), 6);
        QVERIFY(module.OpenProject(QStringLiteral("100101"), QString(), 0));
        QVERIFY(module.CloseProject(QStringLiteral("suljettu"), 0));
        // The closing event carries prtunnus 0 and the comment given to CloseProject.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE tyyppi = 3 AND prtunnus = 0"
                                      " AND kommentti = 'suljettu'")),
                 1);
        QCOMPARE(m_reported.size(), 0);
    }

    void closeAndFinishProjects()
    {
        TDBModule &module = Connected();
        QVERIFY(module.OpenProject(QStringLiteral("100101"), QString(), 0));
        // Closes the open allocation with the all-zero barcode and the amount 2.
        QVERIFY(module.CloseProject(QStringLiteral("valmis"), 2));
        // The barcode of six zeros, as the code configuration says.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE tyyppi = 3 AND prtunnus = 0 AND kommentti = 'valmis'")),
                 1);
        int id = 0;
        QDateTime time, start, end;
        bool closed = false, ready = true;
        double amount = 0;
        QString barcode, code, caption, comment, msg;
        QVERIFY(module.GetLatestProject(kHnro, id, time, closed, ready, amount, barcode, code, caption, comment, msg,
                                        start, end));
        QVERIFY(closed);
        QCOMPARE(barcode, QStringLiteral("100101"));
        // The first ProjectReady finishes the closed allocation and answers 0. A second call
        // answers 3 because it is already finished, and an unknown id answers 1, all without any
        // report.
        QCOMPARE(module.ProjectReady(id), 0);
        QCOMPARE(module.ProjectReady(id), 3); // finished already
        QCOMPARE(module.ProjectReady(99999), 1);
        QCOMPARE(m_reported.size(), 0);
        // A finished allocation's project cannot be opened again; the refusal is shown as
        // kUnusable.
        QVERIFY(!module.OpenProject(QStringLiteral("100101"), QString(), 0));
        QCOMPARE(Message(m_reported.last()), kUnusable);
    }

    // ---- passwords ----------------------------------------------------------------------------

    void changePassword()
    {
        TDBModule &module = Connected();
        // A wrong current password is refused before any request reaches the server, so the log
        // stays empty.
        QVERIFY(!module.ChangePassword(QStringLiteral("väärä"), QStringLiteral("Uusi-1")));
        QCOMPARE(LoggedMethods(), QStringList{}); // nothing was sent
        QVERIFY(module.ChangePassword(TSessionFixture::UserPassword, QStringLiteral("Uusi-1")));
        QCOMPARE(LoggedMethods(), QStringList{QStringLiteral("ChangeDsPassWord")});
        QCOMPARE(m_reported.size(), 0);
        module.Disconnect();
        // Logging in as a new module with the new password proves that the server stored it.
        TDBModule &again = f->NewModule(QStringLiteral("Uusi-1"));
        QVERIFY(again.Login());
    }

    void passwordRenewal()
    {
        Connected();
        TDBModule &module = f->Module();
        // The renewal is sent to an explicit host, port and user. The request is answered with a
        // mail in the server's outbox.
        QVERIFY(module.RenewPassword(QStringLiteral("127.0.0.1"), QString::number(f->Server().Port()), kUser));
        QSqlQuery mail = m_db->Exec(QStringLiteral("SELECT recipient, body FROM outbox"));
        QVERIFY(mail.next());
        QCOMPARE(mail.value(0).toString(), kUser);
        QString renewed =
            QRegularExpression(QStringLiteral("uusi salasanasi on: (\\S+)")).match(mail.value(1).toString()).captured(1);
        QVERIFY(!renewed.isEmpty());
        mail.finish(); // an open statement would keep reading the database as it was
        // The session's own connection was not touched.
        QVERIFY(module.Connected());
        // The renewal did not change the session's authentication user.
        QCOMPARE(module.DBConnection()->Params().Value(QStringLiteral("DSAuthenticationUser")), kUser);
        // Never throws.
        QVERIFY(!module.RenewPassword(QStringLiteral("127.0.0.1"), QString::number(TestSupport::FreeTcpPort()), kUser));

        // Answered alike, but one renewal waits at a time: no second mail, the first still holds.
        QVERIFY(module.ResetPassword(kUser));
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM outbox")), 1);
        module.Disconnect();
        TDBModule &renewedModule = f->NewModule(renewed);
        QVERIFY(renewedModule.Login());

        f->Server().Kill();
        // With the server gone, ResetPassword throws, and the thrown text is the fixed
        // no-connection message.
        QCOMPARE(ExceptionMessage([&] { renewedModule.ResetPassword(kUser); }),
                 QStringLiteral("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen."));
    }

    void resetPasswordInCloudModeOpensTheRenewalPage()
    {
        // Cloud mode with a host configured; this slot starts no server.
        QVERIFY(f->WriteSettings({{QStringLiteral("Settings/AutoServer"), 1},
                                  {QStringLiteral("Deployment/CloudHost"), QStringLiteral("pilvi.example")}}));
        TDBModule &module = f->NewModule();
        QList<QUrl> opened;
        module.OnOpenUrl = [&opened](const QUrl &url) { opened << url; };
        // Instead of asking a server, ResetPassword answers false and opens the renewal page on
        // the configured host through OnOpenUrl.
        QVERIFY(!module.ResetPassword(kUser));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://pilvi.example/vilo/pwnew.php"))});
    }

    // ---- lost answers -----------------------------------------------------------------------------

    void lostAnswerStoredOnce_data()
    {
        QTest::addColumn<int>("dropEvery");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("stamps");
        QTest::addColumn<bool>("lastResult");
        // Every third answer of a method is lost: the third stamp's retry gets the record.
        QTest::newRow("every third answer lost") << 3 << 30 << 3 << true;
        // Every answer lost: the client gives up after five passes; stored once all the same.
        QTest::newRow("every answer lost") << 1 << 16 << 1 << false;
    }

    void lostAnswerStoredOnce()
    {
        QFETCH(int, dropEvery);
        QFETCH(int, version);
        QFETCH(int, stamps);
        QFETCH(bool, lastResult);
        // The server drops the answer of every dropEvery-th call of a method after committing it,
        // and speaks the given interface version.
        TDBModule &module = Connected({QStringLiteral("--fault-drop-after-commit"), QString::number(dropEvery),
                                       QStringLiteral("--interface-version"), QString::number(version)});
        for (int i = 1; i <= stamps; ++i) {
            const bool stored = module.Sign(true, 1, 0, QDateTime(), QStringLiteral("leimaus %1").arg(i));
            // Every stamp but the last must succeed; whether the last one does depends on the row.
            QCOMPARE(stored, i < stamps || lastResult);
        }
        QCOMPARE(Events(), stamps);
        // Comments are stored only from version 20, so the per-comment counts are checked only
        // there. Each comment appears once even though its stamp was retried.
        if (version >= 20) {
            for (int i = 1; i <= stamps; ++i)
                QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE kommentti = ?"),
                               {QStringLiteral("leimaus %1").arg(i)}),
                         1);
        }
        // The lost answer cost a connection; the retry came on a new one, which stays open
        // once the news of the old one's end has been handled.
        QVERIFY(m_connects >= 1);
        QCOMPARE(m_reported.size(), 0);
        if (lastResult) {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY(module.Connected());
            // This extra stamp goes over the connection made by the retry, so no new connect is
            // counted and the total stays at 1.
            QVERIFY(module.Sign(false, 0, 0, QDateTime(), QString()));
            QCOMPARE(m_connects, 1);
        }
    }

    // A stamp made while the error message of another operation is on screen (its own event
    // loop) is an operation of its own: it carries its own request id and is stored, also
    // when a second one follows from the same loop.
    void operationFromANestedEventLoopIsStored()
    {
        TDBModule &module = Connected();
        QString outerId;
        QStringList nestedIds;
        bool shown = false;
        // Replaces the handler that Connected installed. std::exchange lets only the first report
        // open the nested loop; any report from the nested stamps returns at once.
        module.OnException = [&](QObject *, std::exception_ptr) {
            if (std::exchange(shown, true))
                return;
            outerId = TRequestScope::Current();
            QEventLoop messageBox;
            // The zero timer runs inside messageBox.exec, like a click made while the message box
            // is shown, and quits the loop after both stamps.
            QTimer::singleShot(0, &messageBox, [&] {
                for (int minute : {0, 1}) {
                    QVERIFY(module.RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
                        nestedIds << TRequestScope::Current();
                        // Both nested stamps are made for the test person's own number, at 8:00
                        // and 8:01.
                        return proxy.SignIn(kHnro, 1, QDateTime(QDate(2030, 1, 2), QTime(8, minute)));
                    }));
                }
                messageBox.quit();
            });
            messageBox.exec();
        };
        // Another person's number: refused, and the refusal is shown.
        QVERIFY(!module.SignIn(1003, 1, QDateTime(QDate(2030, 1, 2), QTime(7, 0)), QString()));
        QVERIFY(shown);
        // Only the two nested sign-ins are stored; the refused outer one adds nothing.
        QCOMPARE(Events(), 2);
        // The two nested SignIn calls reached the server under two different request ids.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(DISTINCT request_id) FROM request_log WHERE method LIKE '%.SignIn'")), 2);
        QVERIFY(!outerId.isEmpty());
        QCOMPARE(nestedIds.size(), 2);
        QVERIFY(!nestedIds.contains(outerId));
        QVERIFY(nestedIds.first() != nestedIds.last());
        // Each scope ended with its operation.
        QVERIFY(TRequestScope::Current().isEmpty());
    }

    // ---- the other operations ----------------------------------------------------------------------

    void stampsStatusAndMessages()
    {
        TDBModule &module = Connected();
        int status = -1, direction = -1, code = -1;
        QDateTime time, returns;
        QString caption = QStringLiteral("x"), msg = QStringLiteral("x");
        // Before any stamp, the direction is 0 and the time is day 0 of the wire's day count.
        QVERIFY(module.GetPersonStatus(kHnro, status, direction, time, code, caption, returns, msg));
        QCOMPARE(direction, 0);
        QCOMPARE(TWireValue::DateTimeToDays(time), 0.0);

        QVERIFY(module.Sign(true, 1, 0, QDateTime(), QString()));
        QVERIFY(module.GetPersonStatus(kHnro, status, direction, time, code, caption, returns, msg));
        QCOMPARE(status, 1);
        QCOMPARE(direction, 1);
        QCOMPARE(code, 1);
        QCOMPARE(caption, QStringLiteral("Työ"));

        // The return time is an hour after the server's own clock, not the workstation's.
        const QDateTime back = module.GetServerDateTime().addSecs(3600);
        QVERIFY(module.Sign(false, 10, 0, back, QString()));
        QVERIFY(module.SendMessage(QStringLiteral("Syömässä")));
        QVERIFY(module.GetPersonStatus(kHnro, status, direction, time, code, caption, returns, msg));
        QCOMPARE(status, 0);
        QCOMPARE(caption, QStringLiteral("Lounas"));
        // Compared by date and wall-clock time only, without back's time spec.
        QCOMPARE(returns, QDateTime(back.date(), QTime::fromMSecsSinceStartOfDay(back.time().msecsSinceStartOfDay())));
        QCOMPARE(msg, QStringLiteral("Syömässä"));
        QVERIFY(module.SendMessage(QString()));
        QVERIFY(module.GetPersonStatus(kHnro, status, direction, time, code, caption, returns, msg));
        // Sending an empty message clears the one shown before.
        QCOMPARE(msg, QString());

        // Each call adds one absence entry, even the second one with code 0 and no times.
        QVERIFY(module.NotifyAbsence(10, back, QStringLiteral("Viesti"), QStringLiteral("Taululle")));
        QVERIFY(module.AnnounceAbsence(0, QDateTime(), QString(), QString()));
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM absences")), 2);

        const int kind = Count(QStringLiteral("SELECT id FROM salary_kinds WHERE nro = 101"));
        QVERIFY(module.SalaryEvent(kind, 90, QStringLiteral("km")));
        QVERIFY(module.AddSalaryEvent(kind, 1.5));
        // 90 from SalaryEvent plus 1.5 × 60 = 90 from AddSalaryEvent makes 180.
        QCOMPARE(Count(QStringLiteral("SELECT SUM(maara) FROM events WHERE tyyppi = 2")), 180);
        const int locked = Count(QStringLiteral("SELECT id FROM salary_kinds WHERE nro = 202"));
        // Kind 202, seeded with muokkaus 0, is refused, and this is the only report in the slot.
        QVERIFY(!module.SalaryEvent(locked, 60, QString()));
        QCOMPARE(Message(m_reported.last()), QStringLiteral("Tuntematon palkkalaji."));
        QCOMPARE(m_reported.size(), 1);

        int required = -1;
        // The call fails and leaves the out values untouched, so required stays -1.
        QVERIFY(!module.CalculateWorkTimes(kHnro, QDateTime(), required, required, required, required));
        QCOMPARE(required, -1);
    }

    void asyncSignOut_data()
    {
        QTest::addColumn<int>("hnro");
        QTest::addColumn<bool>("result");
        QTest::newRow("own") << kHnro << true;
        QTest::newRow("refused: another person") << 1003 << false;
    }

    void asyncSignOut()
    {
        QFETCH(int, hnro);
        QFETCH(bool, result);
        TDBModule &module = Connected();
        QList<bool> delivered;
        QThread *thread = nullptr;
        // The callback runs once on the test's own thread. For another person's number it gets
        // false, the refusal is reported once, and no event is stored.
        module.AsyncSignOut(hnro, 0, 0, QDateTime(QDate(2030, 1, 2), QTime(16, 0)), QDateTime(),
                            [&](bool answer) {
                                delivered << answer;
                                thread = QThread::currentThread();
                            });
        // Polls the event loop until the answer arrives, because AsyncSignOut returns before its
        // callback runs.
        QTRY_COMPARE(delivered.size(), 1);
        QCOMPARE(delivered.first(), result);
        QCOMPARE(thread, QThread::currentThread());
        QCOMPARE(Events(), result ? 1 : 0);
        QCOMPARE(m_reported.size(), result ? 0 : 1);

        // The session form reads the server's time first.
        delivered.clear();
        module.AsyncSignOut(0, 0, QDateTime(), [&](bool answer) { delivered << answer; });
        QTRY_COMPARE(delivered.size(), 1);
        QVERIFY(delivered.first());
    }

    void stampNotifiesTheOtherSession()
    {
        TDBModule &module = Connected();
        QStringList received;
        // Records every notice the server pushes to this session.
        module.OnCallback = [&received](QObject *, const QString &data) { received << data; };
        // A non-empty callback id shows that the session is registered for notices.
        QVERIFY(!module.CallbackId().isEmpty());
        // The same person elsewhere (another workstation) stamps in.
        TWireClient other;
        // A second client logs in as the same user directly over the wire, like another
        // workstation.
        other.Open(f->Server().Endpoint(kUser, TestSupport::PasswordDigest(TSessionFixture::UserPassword)));
        const QJsonArray answer = other.Call(QStringLiteral("TLeimausServerMethods.SignIn"),
                                             {kHnro, 1, TWireValue::DateTimeToDays(QDateTime(QDate(2030, 1, 2), QTime(8, 0)))},
                                             QStringLiteral("other-1"));
        QCOMPARE(answer, QJsonArray{true});
        // The notice names the person's number, with or without surrounding quotes.
        QTRY_VERIFY(received.contains(QStringLiteral("\"Hnro=%1\"").arg(kHnro))
                    || received.contains(QStringLiteral("Hnro=%1").arg(kHnro)));
    }
};

// Runs with a QCoreApplication and no GUI, which is enough for the event loops, timers and QTRY
// waits used above.
QTEST_GUILESS_MAIN(TestTimekeeping)
#include "tst_timekeeping.moc"
