// The reference server's time-keeping methods in-process, on a clock the test sets: stamps
// and the status rule at the day boundary, figures, allocations, salary events, the person
// check, notifications, retries, passwords and the work-time report.

#include "DemoData.h"
#include "PasswordHasher.h"
#include "PdfWriter.h"
#include "ReportRenderer.h"
#include "ServerDatabase.h"
#include "TimeStore.h"
#include "TrackingBackend.h"
#include "wire/WireDelta.h"
#include "wire/WireTable.h"
#include "wire/WireValue.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Iteration count handed both to the seeding hasher in init() and to the backend through
// Options(), so the stored hashes and the backend use the same count; a small count keeps each
// login in a test quick.
constexpr int TestIterations = 1000;
// Every test time is built from this day through At(), and init() seeds the demo data relative to
// it, so the seeded history and the test clock line up.
const QDate SeedDay(2026, 12, 9); // a Wednesday
// Prefix that Call() puts before any method name without a dot; methods of other groups are passed
// with their full name, as the balance and S1 methods are.
const QString L = QStringLiteral("TLeimausServerMethods.");
// Prefix of the second method group used here: password change and renewal, report download,
// work-time calculation and the salary event list.
const QString S1 = QStringLiteral("TServerMethods1.");

QString Digest(const QString &password)
{
    // Clients send this digest of the password, never the password itself, for both login and
    // password change; passwordChange shows that a new password not in this form is refused as
    // BadParameters.
    return TPasswordHasher::ClientDigest(QString::fromLatin1(WireDefaults::PasswordSalt), password);
}

double Days(const QDateTime &value)
{
    // Converts a moment to the wire's day count. A whole day is 1.0, which demoHistory relies on
    // when it asks for the range from a day's start to that value plus one.
    return TWireValue::DateTimeToDays(value);
}

QDateTime At(int dayOffset, int hour, int minute = 0)
{
    // The result carries local time with the given wall-clock digits, whatever zone the test
    // machine uses. Conversion to UTC happens only in the backend clock or where a test calls
    // toUTC itself. For example, At(-1, 16, 30) is 16:30 on the day before the seed day.
    return QDateTime(SeedDay.addDays(dayOffset), QTime(hour, minute));
}

// On success only answer is filled. A TServerError fills errorCode and message and leaves answer
// empty. An unknown method gives UnknownMethod with no message.
struct TOutcome
{
    QJsonArray answer;
    int errorCode = 0;
    QString message;
};

// Dispatches the way the server would: the handler is looked up by its full name and called with
// the session and request id. Only TServerError is turned into an outcome; any other exception
// reaches the test framework and fails the test.
TOutcome Invoke(TServerBackend &backend, TServerSession &session, const QString &method, const QJsonArray &params,
                const QString &requestId = {})
{
    TOutcome outcome;
    const std::optional<TMethodHandler> handler = backend.FindMethod(method);
    if (!handler) {
        outcome.errorCode = ServerErrorCode::UnknownMethod;
        return outcome;
    }
    // The request id travels in the context. retriedStampStoredOnce shows that a repeated id is
    // answered from the request log instead of being stored again.
    TCallContext context{session, requestId};
    try {
        outcome.answer = (*handler)(context, params);
    } catch (const TServerError &error) {
        outcome.errorCode = error.code;
        outcome.message = error.message;
    }
    return outcome;
}

} // namespace

// Each test slot gets a new temporary directory, database and backend from init(), so the slots
// share no state. The clock the backend sees is m_now, which tests move between calls.
class TestTimekeepingServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The backend is built over a reference to this database, so the database must outlive it;
    // cleanup() resets them in that order.
    std::unique_ptr<TServerDatabase> m_db;
    // Replaced by NewBackend() whenever a test needs other options, as downloadReport does with
    // its report test sizes.
    std::unique_ptr<TTrackingBackend> m_backend;
    // The clock lambda reads this on every call, so a test can move it after logins or stamps and
    // the next method call sees the new time.
    QDateTime m_now; // the server's local time

    // Default options for every backend; only the hashing iteration count differs from the
    // defaults, to match the seeded hashes.
    TServerOptions Options() const
    {
        TServerOptions options;
        options.passwordIterations = TestIterations;
        return options;
    }

    void NewBackend(const TServerOptions &options)
    {
        // Replaces any earlier backend. Sessions authenticated against an earlier backend are not
        // reused after this: downloadReport logs in only after building its backend.
        m_backend = std::make_unique<TTrackingBackend>(*m_db, options);
        // The moment is given as local time, so the test does not depend on the zone it runs in.
        m_backend->SetClock([this] { return m_now.toUTC(); });
    }

    // Authenticate fills the session fields the tests read (hnro, personId) and throws
    // TServerError on a wrong password, which the password tests catch with
    // QVERIFY_THROWS_EXCEPTION. The e-mail address serves as the session id here, so two logins of
    // the same person get the same id.
    TServerSession Login(const QString &email, const QString &password)
    {
        TServerSession session;
        session.sessionId = email;
        m_backend->Authenticate(session, email, Digest(password));
        return session;
    }
    // Logins of two seeded accounts with their seeded passwords; each call makes a new session.
    TServerSession Maija() { return Login(QStringLiteral("maija@tikla.example"), QStringLiteral("maija")); }
    TServerSession Demo() { return Login(QStringLiteral("demo@tikla.example"), QStringLiteral("demo")); }

    TOutcome Call(TServerSession &session, const QString &method, const QJsonArray &params, const QString &requestId = {})
    {
        // A name with a dot is taken as already qualified, so callers can reach the balance and S1
        // groups through the same helper.
        return Invoke(*m_backend, session, method.contains(QLatin1Char('.')) ? method : L + method, params, requestId);
    }

    // SignIn takes the person number, a reason code and the time. SignOut takes the person number,
    // a reason code, a second code (always 0 here), the time and a return time (0, none). The
    // stamp must be accepted with exactly {true}, or the test fails at once.
    void Stamp(TServerSession &session, bool in, const QDateTime &time, int code = 0)
    {
        const TOutcome outcome = in ? Call(session, QStringLiteral("SignIn"), {session.hnro, code, Days(time)})
                                    : Call(session, QStringLiteral("SignOut"), {session.hnro, code, 0, Days(time), 0});
        QCOMPARE(outcome.errorCode, 0);
        QCOMPARE(outcome.answer, QJsonArray{true});
    }

    // Returns the first column of the first row, or -1 when the query gives no row. The same
    // helper therefore serves both for counts and for looking up a single id.
    int Count(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q = m_db->Exec(sql, values);
        return q.next() ? q.value(0).toInt() : -1;
    }

    // Looks up a seeded project's database id by its barcode; -1 if no project has that barcode.
    int ProjectId(const char *barcode)
    {
        return Count(QStringLiteral("SELECT id FROM projects WHERE viivakoodi = ?"), {QString::fromLatin1(barcode)});
    }
    // The salary methods take this database id, while the stored event's plaji column holds the
    // kind number itself, as salaryEvents checks by comparing plaji with nro.
    int SalaryKindId(int nro) { return Count(QStringLiteral("SELECT id FROM salary_kinds WHERE nro = ?"), {nro}); }

private Q_SLOTS:
    // Runs before every test slot, so each one starts from the same seeded database with the clock
    // at 10:00 on the seed day.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<TServerDatabase>(m_dir->filePath(QStringLiteral("server.sqlite")));
        // Seeding must report success on the empty database; the same salt and iteration count are
        // used as Digest() and Options() use.
        QVERIFY(TDemoData::SeedIfEmpty(*m_db, TPasswordHasher(TestIterations),
                                       QString::fromLatin1(WireDefaults::PasswordSalt), SeedDay));
        m_now = At(0, 10);
        NewBackend(Options());
    }

    // Order matters: the backend goes first because it refers to the database, then the database
    // is closed before its directory is removed.
    void cleanup()
    {
        m_backend.reset();
        m_db.reset();
        m_dir.reset();
    }

    void serverTimes()
    {
        TServerSession maija = Maija();
        m_now = At(0, 9, 30);
        // GetTime answers the server's local time as a day count, read from the test clock.
        QCOMPARE(Call(maija, QStringLiteral("GetTime"), {}).answer, QJsonArray{Days(m_now)});
        const QDateTime utc = m_now.toUTC();
        // GetUTCTime answers the UTC wall-clock digits. Rebuilding the value from the UTC date and
        // time without a zone makes Days encode those digits unshifted, the same form the test
        // uses wherever a method takes a UTC time.
        QCOMPARE(Call(maija, QStringLiteral("GetUTCTime"), {}).answer, QJsonArray{Days(QDateTime(utc.date(), utc.time()))});
    }

    void storedTimeTexts_data()
    {
        // Each row gives a stored time text and the local time ParseLocal must produce; an invalid
        // QDateTime means the text is refused.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("local");
        QTest::newRow("with milliseconds") << "2026-12-09T08:05:07.123" << QDateTime(SeedDay, QTime(8, 5, 7, 123));
        QTest::newRow("seconds only") << "2026-12-09T08:05:07" << QDateTime(SeedDay, QTime(8, 5, 7));
        QTest::newRow("not a day") << "2026-02-30T08:00:00" << QDateTime();
        // 24:00 is taken as the midnight that starts the next day, while 25:00, an impossible
        // date, a letter in the date and the empty text all give an invalid value.
        QTest::newRow("end of the day") << "2026-12-09T24:00:00.000" << QDateTime(SeedDay.addDays(1), QTime(0, 0));
        QTest::newRow("not a time") << "2026-12-09T25:00:00.000" << QDateTime();
        QTest::newRow("letters") << "2026-12-0xT08:00:00" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }

    void storedTimeTexts()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, local);
        QCOMPARE(TTimeStore::ParseLocal(text), local);
        // Only rows with milliseconds are checked back, because LocalText always writes three
        // fraction digits (stored texts elsewhere end in .000). The seconds-only row and the 24:00
        // row would therefore not come back as given.
        if (local.isValid() && local.time().msec() != 0)
            QCOMPARE(TTimeStore::LocalText(local), text);
    }

    void statusRule_data()
    {
        QTest::addColumn<QString>("stamps"); // "day hh:mm in|out", day relative to today
        // 1 only when the latest stamp is a sign-in made today; a sign-in left open from an
        // earlier day counts as out.
        QTest::addColumn<int>("state");
        // The direction of the latest stamp itself, whatever its day: 1 for a sign-in, 0 for a
        // sign-out or no stamp.
        QTest::addColumn<int>("direction");
        QTest::newRow("no stamps") << "" << 0 << 0;
        QTest::newRow("in today") << "0 08:00 in" << 1 << 1;
        QTest::newRow("out today") << "0 08:00 in;0 09:00 out" << 0 << 0;
        QTest::newRow("in yesterday: out at the day boundary") << "-1 08:00 in" << 0 << 1;
        QTest::newRow("in late yesterday") << "-1 23:59 in" << 0 << 1;
        QTest::newRow("in a week ago") << "-7 08:00 in" << 0 << 1;
        QTest::newRow("out yesterday") << "-1 08:00 in;-1 16:00 out" << 0 << 0;
        QTest::newRow("in yesterday and today") << "-1 08:00 in;0 07:00 in" << 1 << 1;
    }

    // Stamps are replayed in the order given. "Today" is the seed day, since init() set the clock
    // to 10:00 on it.
    void statusRule()
    {
        QFETCH(QString, stamps);
        QFETCH(int, state);
        QFETCH(int, direction);
        TServerSession maija = Maija();
        QDateTime latest;
        for (const QString &stamp : stamps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList parts = stamp.split(QLatin1Char(' '));
            const QTime time = QTime::fromString(parts[1], QStringLiteral("HH:mm"));
            latest = QDateTime(SeedDay.addDays(parts[0].toInt()), time);
            // Sign-ins use reason code 1 and sign-outs code 0, because stampCodesChecked shows
            // code 1 is refused for a sign-out. For example, "-1 08:00 in" becomes a sign-in at
            // 08:00 on the day before the seed day, with code 1.
            Stamp(maija, parts[2] == QLatin1String("in"), latest, parts[2] == QLatin1String("in") ? 1 : 0);
        }
        // The status answer always has eight entries, whatever stamps were given.
        const TOutcome outcome = Call(maija, QStringLiteral("ViimeisinTyoaikaleimaus"), {maija.hnro});
        QCOMPARE(outcome.errorCode, 0);
        QCOMPARE(outcome.answer.size(), 8);
        QCOMPARE(outcome.answer[0].toInt(), state);
        QCOMPARE(outcome.answer[1].toInt(), direction);
        // Index 2 is the time of the latest stamp. With no stamps, latest stays an invalid
        // QDateTime, and the test expects whatever Days gives for that.
        QCOMPARE(outcome.answer[2].toDouble(), Days(latest));
        QCOMPARE(outcome.answer[7].toBool(), true);
    }

    void statusCarriesCodeReturnTimeAndMessage()
    {
        TServerSession maija = Maija();
        Stamp(maija, true, At(0, 8), 1);
        // The board message stored here comes back as index 6 of the status.
        QCOMPARE(Call(maija, QStringLiteral("SaveMessage"), {maija.hnro, QStringLiteral("Lounaalla")}).answer,
                 QJsonArray{true});
        // Signs out at 9:00 with code 10, second code 21 and an announced return at 9:45.
        QCOMPARE(Call(maija, QStringLiteral("SignOut"), {maija.hnro, 10, 21, Days(At(0, 9)), Days(At(0, 9, 45))})
                     .errorCode,
                 0);
        const QJsonArray status = Call(maija, QStringLiteral("ViimeisinTyoaikaleimaus"), {maija.hnro}).answer;
        // The status after the sign-out: out, direction out, the stamp time, the code, the code's
        // name, the return time, the board message and a final true.
        QCOMPARE(status, (QJsonArray{0, 0, Days(At(0, 9)), 10, QStringLiteral("Lounas"), Days(At(0, 9, 45)),
                                     QStringLiteral("Lounaalla"), true}));
        // Back in: no return time any more.
        Stamp(maija, true, At(0, 9, 40));
        const QJsonArray back = Call(maija, QStringLiteral("ViimeisinTyoaikaleimaus"), {maija.hnro}).answer;
        // The sign-in at 9:40 comes before the announced return, yet it still clears the return
        // time and the code's name.
        QCOMPARE(back[5].toDouble(), 0.0);
        QCOMPARE(back[4].toString(), QString());
    }

    void stampCodesChecked_data()
    {
        // Each row gives the direction, the reason code, the second code used only by sign-outs,
        // and the exact refusal text; an empty text means the stamp is accepted.
        QTest::addColumn<bool>("in");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("code2");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("in, work") << true << 1 << 0 << "";
        // Code 13 is accepted in either direction, code 10 only for going out and code 1 only for
        // coming in; unknown codes and unknown second codes have refusals of their own.
        QTest::newRow("in, either direction") << true << 13 << 0 << "";
        QTest::newRow("in, a code of going out") << true << 10 << 0 << "Syykoodi 10 ei sovi sisäänleimaukseen.";
        QTest::newRow("out, lunch and a double code") << false << 10 << 21 << "";
        QTest::newRow("out, a code of coming in") << false << 1 << 0 << "Syykoodi 1 ei sovi ulosleimaukseen.";
        QTest::newRow("unknown code") << false << 77 << 0 << "Tuntematon syykoodi 77.";
        QTest::newRow("unknown double code") << false << 10 << 99 << "Tuntematon kaksoiskoodi 99.";
    }

    void stampCodesChecked()
    {
        QFETCH(bool, in);
        QFETCH(int, code);
        QFETCH(int, code2);
        QFETCH(QString, refusal);
        TServerSession maija = Maija();
        const TOutcome outcome = in ? Call(maija, QStringLiteral("SignIn"), {maija.hnro, code, Days(At(0, 8))})
                                    : Call(maija, QStringLiteral("SignOut"), {maija.hnro, code, code2, Days(At(0, 8)), 0});
        // A refusal is a ServerMessage error whose text is shown as given, so the message must
        // match character for character.
        QCOMPARE(outcome.errorCode, refusal.isEmpty() ? 0 : int(ServerErrorCode::ServerMessage));
        QCOMPARE(outcome.message, refusal);
        // A refused stamp stores no event at all, and an accepted one stores exactly one.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE person_id = ?"), {maija.personId}),
                 refusal.isEmpty() ? 1 : 0);
    }

    void exStampStoresUtcZoneCoordinatesAndComment()
    {
        TServerSession maija = Maija();
        // The workstation's moment, given in UTC; the server derives the local time from it.
        const QDateTime utc(SeedDay, QTime(6, 15), Qt::UTC);
        // SignOutEx takes the person number, the UTC time, the code, the second code, the local
        // return time, the zone text, latitude, longitude and a comment.
        const TOutcome outcome =
            Call(maija, QStringLiteral("SignOutEx"),
                 {maija.hnro, Days(QDateTime(utc.date(), utc.time())), 10, 0, Days(At(0, 9)), QStringLiteral("+0345"),
                  60.17, 24.94, QStringLiteral("Hammaslääkäri")});
        QCOMPARE(outcome.errorCode, 0);
        QSqlQuery q = m_db->Exec(QStringLiteral("SELECT paiva, utc, time_zone, latitude, longitude, kommentti, tyyppi,"
                                                " koodi, paluu, lahde FROM events WHERE person_id = ?"),
                                 {maija.personId});
        QVERIFY(q.next());
        // The local time is the server's view of that UTC moment.
        const QDateTime local = utc.toLocalTime();
        QCOMPARE(q.value(0).toString(), QDateTime(local.date(), local.time()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        // The UTC moment is stored as text with a Z suffix and milliseconds, apart from the local
        // day-and-time column.
        QCOMPARE(q.value(1).toString(), QStringLiteral("2026-12-09T06:15:00.000Z"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("+0345"));
        QCOMPARE(q.value(3).toDouble(), 60.17);
        QCOMPARE(q.value(4).toDouble(), 24.94);
        QCOMPARE(q.value(5).toString(), QStringLiteral("Hammaslääkäri"));
        // tyyppi 0 is the sign-out; the same table also holds type 1 sign-ins, type 2 salary
        // events and type 3 allocations, as the other tests show.
        QCOMPARE(q.value(6).toInt(), 0);
        QCOMPARE(q.value(7).toInt(), 10);
        // The return time is stored as the local time given, not converted through the zone.
        QCOMPARE(q.value(8).toString(), QStringLiteral("2026-12-09T09:00:00.000"));
        QCOMPARE(q.value(9).toString(), QStringLiteral("I"));

        // Without a zone text the time is the caller's local time.
        QCOMPARE(Call(maija, QStringLiteral("SignInEx"), {maija.hnro, Days(At(0, 12)), 0, QString(), 0, 0, QString()})
                     .errorCode,
                 0);
        // With an empty zone text the stored local time is the digits sent, 12:00, and the zone
        // column stays empty.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE paiva = ? AND time_zone = ''"),
                       {QStringLiteral("2026-12-09T12:00:00.000")}),
                 1);
        // Nonsense is refused before anything is stored.
        QCOMPARE(Call(maija, QStringLiteral("SignInEx"), {maija.hnro, Days(At(0, 12)), 0, QStringLiteral("UTC+2"), 0, 0, QString()})
                     .errorCode,
                 41);
        // A latitude beyond 90 degrees is refused with the same error code as a zone text the
        // server cannot read.
        QCOMPARE(Call(maija, QStringLiteral("SignInEx"), {maija.hnro, Days(At(0, 12)), 0, QString(), 91.0, 0, QString()})
                     .errorCode,
                 41);
        // A 256-character comment is refused with that same code.
        QCOMPARE(Call(maija, QStringLiteral("SignInEx"),
                      {maija.hnro, Days(At(0, 12)), 0, QString(), 0, 0, QString(256, QLatin1Char('x'))})
                     .errorCode,
                 41);
        // Only the first sign-out and the plain SignInEx are stored; the three refused calls added
        // nothing.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE person_id = ?"), {maija.personId}), 2);
    }

    void figuresOfTheDay()
    {
        TServerSession maija = Maija();
        // Gives yesterday and today a requirement of 450 minutes each, so both days' differences
        // can be computed.
        for (int offset : {-1, 0})
            m_db->Exec(QStringLiteral("INSERT INTO work_time (person_id, day, tarve) VALUES (?, ?, 450)"),
                       {maija.personId, SeedDay.addDays(offset).toString(Qt::ISODate)});
        // Starting balance of 15 with type 2 and a bank of 240; GetBalance later reads the bank
        // back.
        m_db->Exec(QStringLiteral("UPDATE balances SET balance_type = 2, balance = 15, bank = 240 WHERE person_id = ?"),
                   {maija.personId});
        Stamp(maija, true, At(-1, 8));
        Stamp(maija, false, At(-1, 16, 30)); // 510 minutes against 450
        Stamp(maija, true, At(0, 8));
        Stamp(maija, false, At(0, 11, 30), 10);
        Stamp(maija, true, At(0, 12));
        // The open interval that began at 12:00 is counted up to this clock time.
        m_now = At(0, 14);

        const QJsonArray plain = Call(maija, QStringLiteral("QueryWorkTime"), {maija.hnro}).answer;
        // Worked today is 210 minutes (8:00 to 11:30) plus 120 open minutes (12:00 to the 14:00
        // clock), which is 330. The balance is 15 plus yesterday's surplus of 60 (510 - 450);
        // today's shortfall is not counted in it yet.
        QCOMPARE(plain, (QJsonArray{1, Days(At(0, 12)), 0, 210 + 120, 450, 2, 15 + 60, true}));
        // The workstation's local time names the day and the moment.
        const QJsonArray ex = Call(maija, QStringLiteral("QueryWorkTimeEx"), {maija.hnro, Days(At(0, 15))}).answer;
        // The same figures at the workstation's 15:00: the open interval now counts 180 minutes,
        // giving 390. The stored balance is unchanged.
        QCOMPARE(ex, (QJsonArray{1, Days(At(0, 12)), 0, 210 + 180, 450, 2, 15 + 60, true}));
        // Asked with yesterday's time, the figures are yesterday's: 510 minutes worked. The
        // balance is the starting 15, since yesterday's own surplus is not yet part of it.
        const QJsonArray yesterday = Call(maija, QStringLiteral("QueryWorkTimeEx"), {maija.hnro, Days(At(-1, 17))}).answer;
        QCOMPARE(yesterday[3].toInt(), 510);
        QCOMPARE(yesterday[6].toInt(), 15);

        // GetBalance answers the bank and 0 while the person has a balance row.
        QCOMPARE(Call(maija, QStringLiteral("TTyoaikapankkiServerMethods.GetBalance"), {maija.hnro}).answer,
                 (QJsonArray{240, 0}));
        m_db->Exec(QStringLiteral("DELETE FROM balances WHERE person_id = ?"), {maija.personId});
        // Without a balance row the answer is a zero bank and -1.
        QCOMPARE(Call(maija, QStringLiteral("TTyoaikapankkiServerMethods.GetBalance"), {maija.hnro}).answer,
                 (QJsonArray{0, -1}));
    }

    void openIntervalOfAnEarlierDayEndsAtMidnight()
    {
        TServerSession maija = Maija();
        // A sign-in at 20:00 on the previous day that is never closed.
        Stamp(maija, true, At(-1, 20));
        m_now = At(0, 9);
        // Asked directly, the earlier day's open interval ends at midnight: 20:00 to 24:00 is 240
        // minutes, and its pair is marked as closed automatically.
        const TDayFigures yesterday = TTimeStore(*m_db).DayFigures(maija.personId, SeedDay.addDays(-1), m_now);
        QCOMPARE(yesterday.worked, 240);
        QVERIFY(yesterday.pairs.first().closedAutomatically);
        // The interval closed at midnight does not carry over, so today shows nothing worked at
        // 9:00.
        const QJsonArray today = Call(maija, QStringLiteral("QueryWorkTime"), {maija.hnro}).answer;
        QCOMPARE(today[3].toInt(), 0);
    }

    void allocations()
    {
        TServerSession maija = Maija();
        const int current = ProjectId("100101");
        // The allocation's moment is given in UTC, as the Ex methods take it.
        const QDateTime utc = At(0, 9).toUTC();
        // OpenProjectEx takes the person number, the UTC time, the barcode, a comment, an amount,
        // the zone text, latitude and longitude.
        TOutcome opened = Call(maija, QStringLiteral("OpenProjectEx"),
                               {maija.hnro, Days(QDateTime(utc.date(), utc.time())), QStringLiteral("100101"),
                                QStringLiteral("  alku  "), 2.5, QStringLiteral("+0120"), 0, 0});
        QCOMPARE(opened.errorCode, 0);
        QSqlQuery row = m_db->Exec(QStringLiteral("SELECT tyyppi, prtunnus, kommentti, maara FROM events WHERE person_id = ?"),
                                   {maija.personId});
        QVERIFY(row.next());
        // Allocations are type 3 events, and prtunnus holds the project's database id, not its
        // barcode.
        QCOMPARE(row.value(0).toInt(), 3);
        QCOMPARE(row.value(1).toInt(), current);
        QCOMPARE(row.value(2).toString(), QStringLiteral("  alku  ")); // as given
        QCOMPARE(row.value(3).toDouble(), 2.5);

        // The Ex form answers twelve entries: the project id, a closed flag, the barcode, a second
        // code, the project's path and its validity start and end.
        QJsonArray latest = Call(maija, QStringLiteral("GetLatestProjectEx"), {maija.hnro}).answer;
        QCOMPARE(latest.size(), 12);
        QCOMPARE(latest[0].toInt(), current);
        QCOMPARE(latest[2].toBool(), false);
        QCOMPARE(latest[4].toString(), QStringLiteral("100101"));
        QCOMPARE(latest[5].toString(), QStringLiteral("10000101"));
        QCOMPARE(latest[6].toString(), QStringLiteral("Asiakas Oy / Toimitilat / Suunnittelu"));
        // The seeded project is valid from 30 days before the seed day to 60 days after it, both
        // at midnight.
        QCOMPARE(latest[9].toDouble(), Days(At(-30, 0)));
        QCOMPARE(latest[10].toDouble(), Days(At(60, 0)));

        // The all-zero barcode closes; the close names the project it closed.
        QCOMPARE(Call(maija, QStringLiteral("OpenProject"), {maija.hnro, Days(At(0, 11)), QStringLiteral("000000"),
                                                            QStringLiteral("loppu"), 0})
                     .errorCode,
                 0);
        // The plain form answers ten entries; after the close, index 1 is the close time, index 2
        // is true and index 7 is the closing comment.
        latest = Call(maija, QStringLiteral("GetLatestProject"), {maija.hnro}).answer;
        QCOMPARE(latest.size(), 10);
        QCOMPARE(latest[0].toInt(), current);
        QCOMPARE(latest[1].toDouble(), Days(At(0, 11)));
        QCOMPARE(latest[2].toBool(), true);
        QCOMPARE(latest[7].toString(), QStringLiteral("loppu"));
    }

    void unusableBarcodes_data()
    {
        QTest::addColumn<QString>("barcode");
        // The allocation is made today at this hour, after any seeded validity of the expired
        // project has ended.
        QTest::addColumn<int>("hour"); // of the allocation, today
        QTest::newRow("unknown") << "999999" << 9;
        QTest::newRow("validity over") << "200101" << 9;
        QTest::newRow("empty") << "" << 9;
    }

    void unusableBarcodes()
    {
        QFETCH(QString, barcode);
        QFETCH(int, hour);
        TServerSession maija = Maija();
        // OpenProject takes the person number, the time, the barcode, a comment and an amount.
        const TOutcome outcome =
            Call(maija, QStringLiteral("OpenProject"), {maija.hnro, Days(At(0, hour)), barcode, QString(), 0});
        QCOMPARE(outcome.errorCode, int(ServerErrorCode::ServerMessage));
        // All three cases share the same message prefix, and the full text is printed on failure.
        QVERIFY2(outcome.message.contains(QStringLiteral("Kelvoton koodi")), qPrintable(outcome.message));
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE person_id = ?"), {maija.personId}), 0);
    }

    void projectReady()
    {
        TServerSession maija = Maija();
        const int current = ProjectId("100101");
        // ProjectReady takes the person number, the time and a project's database id, and answers
        // a single number.
        const auto ready = [&](int project, const QDateTime &time) {
            return Call(maija, QStringLiteral("ProjectReady"), {maija.hnro, Days(time), project}).answer;
        };
        // 1 for a project id that does not exist.
        QCOMPARE(ready(99999, At(0, 9)), QJsonArray{1});
        // 2 for an existing project this person has never allocated to.
        QCOMPARE(ready(current, At(0, 9)), QJsonArray{2}); // never allocated by her
        QCOMPARE(Call(maija, QStringLiteral("OpenProject"), {maija.hnro, Days(At(0, 8)), QStringLiteral("100101"), QString(), 0})
                     .errorCode,
                 0);
        // 0 once she has allocated to it: the project is finished at 9:00.
        QCOMPARE(ready(current, At(0, 9)), QJsonArray{0});
        // Finished: no longer open for allocations, and not finished twice.
        QCOMPARE(ready(current, At(0, 10)), QJsonArray{3});
        const TOutcome again =
            Call(maija, QStringLiteral("OpenProject"), {maija.hnro, Days(At(0, 10)), QStringLiteral("100101"), QString(), 0});
        QVERIFY(again.message.contains(QStringLiteral("Kelvoton koodi")));
        const QJsonArray latest = Call(maija, QStringLiteral("GetLatestProjectEx"), {maija.hnro}).answer;
        // Finishing moved the project's validity end to the finishing time, 9:00, so the 10:00
        // allocation fell outside it.
        QCOMPARE(latest[10].toDouble(), Days(At(0, 9)));
    }

    void salaryEvents_data()
    {
        // Each row gives the kind number, the method to call, the amount sent, the refusal text
        // (empty on success) and the amount the stored event must hold.
        QTest::addColumn<int>("nro");
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<double>("stored");
        QTest::newRow("amount kind, sixtieths") << 101 << "SalaryEvent" << 90.0 << "" << 90.0;
        // For a duration kind, 1439 minutes is the largest accepted; a whole day of 1440 is
        // refused.
        QTest::newRow("duration kind, minutes") << 201 << "SalaryEvent" << 1439.0 << "" << 1439.0;
        QTest::newRow("duration of a whole day") << 201 << "SalaryEvent" << 1440.0 << "Aikamäärä on liian suuri." << 0.0;
        QTest::newRow("negative") << 101 << "SalaryEvent" << -1.0 << "Määrä ei voi olla negatiivinen." << 0.0;
        QTest::newRow("kind not bookable") << 202 << "SalaryEvent" << 60.0 << "Tuntematon palkkalaji." << 0.0;
        QTest::newRow("unknown kind") << 0 << "SalaryEvent" << 60.0 << "Tuntematon palkkalaji." << 0.0;
        // AddSalaryEvent sends a decimal amount that is stored in sixtieths: 1.5 becomes 90, and
        // 7.5 hours of a duration kind becomes 450 minutes.
        QTest::newRow("floating amount") << 101 << "AddSalaryEvent" << 1.5 << "" << 90.0;
        QTest::newRow("floating hours") << 201 << "AddSalaryEvent" << 7.5 << "" << 450.0;
        // 4e7 units would be 2.4e9 sixtieths, and the method refuses it as too large.
        QTest::newRow("too large") << 101 << "AddSalaryEvent" << 4e7 << "Määrä on liian suuri." << 0.0;
    }

    void salaryEvents()
    {
        QFETCH(int, nro);
        QFETCH(QString, method);
        QFETCH(double, amount);
        QFETCH(QString, refusal);
        QFETCH(double, stored);
        TServerSession maija = Maija();
        // Kind number 0 stands for an unknown kind and is sent as the id 9999; otherwise the
        // seeded kind's id is looked up.
        const int kind = nro == 0 ? 9999 : SalaryKindId(nro);
        // SalaryEvent takes an integer amount and a comment; AddSalaryEvent takes a decimal amount
        // and no comment.
        const QJsonArray params = method == QLatin1String("SalaryEvent")
                                      ? QJsonArray{maija.hnro, kind, int(amount), Days(At(0, 9)), QStringLiteral("km")}
                                      : QJsonArray{maija.hnro, kind, amount, Days(At(0, 9))};
        const TOutcome outcome = Call(maija, method, params);
        QCOMPARE(outcome.message, refusal);
        QSqlQuery q = m_db->Exec(QStringLiteral("SELECT tyyppi, plaji, maara FROM events WHERE person_id = ?"), {maija.personId});
        // A row exists exactly when the event was accepted; refused events store nothing.
        QCOMPARE(q.next(), refusal.isEmpty());
        if (refusal.isEmpty()) {
            // Salary events are type 2; plaji holds the kind number, not the id that was sent.
            QCOMPARE(q.value(0).toInt(), 2);
            QCOMPARE(q.value(1).toInt(), nro);
            QCOMPARE(q.value(2).toDouble(), stored);
        }
    }

    void onlyTheOwnPersonNumber_data()
    {
        QTest::addColumn<QString>("method");
        // Each row lists the method's parameters without the person number; the test puts
        // different numbers in front of them.
        QTest::addColumn<QJsonArray>("params"); // the person number goes first
        const double t = Days(At(0, 9));
        QTest::newRow("SignIn") << "SignIn" << QJsonArray{0, t};
        QTest::newRow("SignInEx") << "SignInEx" << QJsonArray{t, 0, "", 0, 0, ""};
        QTest::newRow("SignOut") << "SignOut" << QJsonArray{0, 0, t, 0};
        QTest::newRow("SignOutEx") << "SignOutEx" << QJsonArray{t, 0, 0, 0, "", 0, 0, ""};
        QTest::newRow("IlmoitaPoissaOlo") << "IlmoitaPoissaOlo" << QJsonArray{0, t, 0, "", ""};
        QTest::newRow("SaveMessage") << "SaveMessage" << QJsonArray{"x"};
        QTest::newRow("ViimeisinTyoaikaleimaus") << "ViimeisinTyoaikaleimaus" << QJsonArray{};
        QTest::newRow("QueryWorkTime") << "QueryWorkTime" << QJsonArray{};
        QTest::newRow("QueryWorkTimeEx") << "QueryWorkTimeEx" << QJsonArray{t};
        QTest::newRow("OpenProject") << "OpenProject" << QJsonArray{t, "100101", "", 0};
        QTest::newRow("OpenProjectEx") << "OpenProjectEx" << QJsonArray{t, "100101", "", 0, "", 0, 0};
        QTest::newRow("ProjectReady") << "ProjectReady" << QJsonArray{t, 1};
        QTest::newRow("GetLatestProject") << "GetLatestProject" << QJsonArray{};
        QTest::newRow("GetLatestProjectEx") << "GetLatestProjectEx" << QJsonArray{};
        QTest::newRow("SalaryEvent") << "SalaryEvent" << QJsonArray{1, 60, t, ""};
        QTest::newRow("AddSalaryEvent") << "AddSalaryEvent" << QJsonArray{1, 1.0, t};
        QTest::newRow("GetBalance") << "TTyoaikapankkiServerMethods.GetBalance" << QJsonArray{};
        QTest::newRow("DownloadReport") << "TServerMethods1.DownloadReport" << QJsonArray{t, t};
        QTest::newRow("CalculateWorkTimes") << "TServerMethods1.CalculateWorkTimes" << QJsonArray{t, t};
    }

    void onlyTheOwnPersonNumber()
    {
        QFETCH(QString, method);
        QFETCH(QJsonArray, params);
        TServerSession maija = Maija();
        // Two other people's numbers, zero and a negative number, each of which must be refused
        // for the logged-in user.
        for (int hnro : {1003, 1001, 0, -1002}) {
            QJsonArray withHnro = params;
            withHnro.prepend(hnro);
            const TOutcome outcome = Call(maija, method, withHnro);
            // The failing number is printed, so a method that lets one through is easy to find.
            QVERIFY2(outcome.errorCode == ServerErrorCode::NoAccess, qPrintable(QString::number(hnro)));
        }
        // None of the refused calls may have stored an event, whichever method it was.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE person_id = ?"), {maija.personId}), 0);
        // The service account has no person number of its own.
        TServerSession service;
        // The service account logs in with its own name and a plain text, not a client digest.
        m_backend->Authenticate(service, QStringLiteral("vilo"), QStringLiteral("pm4t"));
        QJsonArray withHnro = params;
        withHnro.prepend(0);
        // Even number 0, which a session without a person might seem to match, is refused for the
        // service account.
        QCOMPARE(Call(service, method, withHnro).errorCode, int(ServerErrorCode::NoAccess));
    }

    void retriedStampStoredOnce()
    {
        TServerSession maija = Maija();
        // The first call with request id op-1 is stored normally.
        const TOutcome first = Call(maija, QStringLiteral("SignIn"), {maija.hnro, 1, Days(At(0, 8))}, QStringLiteral("op-1"));
        // The retry reads the server time afresh: different parameters, the same operation.
        const TOutcome retry = Call(maija, QStringLiteral("SignIn"), {maija.hnro, 1, Days(At(0, 8, 1))}, QStringLiteral("op-1"));
        QCOMPARE(retry.answer, first.answer);
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE person_id = ?"), {maija.personId}), 1);
        // A new request id is a new operation and is stored.
        QCOMPARE(Call(maija, QStringLiteral("SignIn"), {maija.hnro, 1, Days(At(0, 8, 2))}, QStringLiteral("op-2")).errorCode, 0);
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE person_id = ?"), {maija.personId}), 2);
        // Every storing method goes through the request log.
        for (const char *method : {"SignIn", "SignInEx", "SignOut", "SignOutEx", "IlmoitaPoissaOlo", "SaveMessage",
                                   "OpenProject", "OpenProjectEx", "ProjectReady", "SalaryEvent", "AddSalaryEvent"})
            QVERIFY2(m_backend->IsMutating(L + QLatin1String(method)), method);
        for (const char *method : {"ChangeDsPassWord", "GenerateNewDsPassword"})
            QVERIFY2(m_backend->IsMutating(S1 + QLatin1String(method)), method);
        // Reading methods are not mutating, so repeating them computes the answer again instead of
        // replaying a stored one.
        for (const char *method : {"ViimeisinTyoaikaleimaus", "QueryWorkTime", "GetLatestProject", "GetTime"})
            QVERIFY2(!m_backend->IsMutating(L + QLatin1String(method)), method);
    }

    void stampNotifiesThePersonsOtherSessions()
    {
        QStringList pushed;
        // Collects every notice text the backend pushes, in order.
        m_backend->SetNotifier([&pushed](const QString &text) { pushed.append(text); });
        TServerSession matti = Login(QStringLiteral("matti@tikla.example"), QStringLiteral("matti"));
        Stamp(matti, true, At(0, 8));
        // The only session of this person gets no notice about her own stamp.
        QCOMPARE(pushed, QStringList{}); // no other session to tell

        TServerSession first = Maija();
        TServerSession second = Maija();
        // Cleared because the second login may already have pushed a notice to the first.
        pushed.clear();
        Stamp(second, true, At(0, 8));
        // A stamp from one session tells the person's other sessions, and the notice names the
        // person by number.
        QCOMPARE(pushed, QStringList{QStringLiteral("Hnro=1002")});
        pushed.clear();
        QCOMPARE(Call(first, QStringLiteral("OpenProject"), {first.hnro, Days(At(0, 9)), QStringLiteral("100101"), QString(), 0})
                     .errorCode,
                 0);
        // An allocation notifies the same way a stamp does.
        QCOMPARE(pushed, QStringList{QStringLiteral("Hnro=1002")});
        // A retry answered from the record tells nobody again.
        pushed.clear();
        // The first call with id r is stored and notifies once; the second call with the same id
        // is answered from the log and pushes nothing.
        Call(second, QStringLiteral("SignIn"), {second.hnro, 1, Days(At(0, 10))}, QStringLiteral("r"));
        Call(second, QStringLiteral("SignIn"), {second.hnro, 1, Days(At(0, 10))}, QStringLiteral("r"));
        QCOMPARE(pushed.size(), 1);
        // Once the other session has ended, there is nobody to tell; a new one is told again.
        m_backend->SessionClosed(first);
        pushed.clear();
        // With only the stamping session left open, nobody is told.
        Stamp(second, false, At(0, 11));
        QCOMPARE(pushed, QStringList{});
        TServerSession third = Maija();
        pushed.clear();
        Stamp(second, true, At(0, 12));
        // A session opened after the close is told again.
        QCOMPARE(pushed, QStringList{QStringLiteral("Hnro=1002")});
        // The session only has to exist for the notice; the test never uses it.
        Q_UNUSED(third);
    }

    // A stored apply of the day's events tells the person's other sessions; a refused batch
    // and a retry answered from the record tell nobody.
    void dayEventsApplyNotifies()
    {
        // Notices are captured here, in the same way as in the previous test.
        QStringList pushed;
        m_backend->SetNotifier([&pushed](const QString &text) { pushed.append(text); });
        TServerSession first = Maija();
        TServerSession second = Maija();
        // Describes one column of the delta in the JSON form that Apply reads: a name, a type and
        // a size of 0.
        const auto field = [](const char *name, const char *type) {
            return QJsonObject{{QStringLiteral("name"), QLatin1String(name)}, {QStringLiteral("type"), QLatin1String(type)},
                               {QStringLiteral("size"), 0}};
        };
        const auto Rows = [](const QJsonArray &row) {
            QJsonArray rows;
            rows.append(row);
            return rows;
        };
        // A delta that inserts one day event of the given type at 8:00 today, with RIVI left null.
        // maxErrors 0 allows no refused rows in the batch.
        const auto delta = [&](int type, int maxErrors) {
            return QJsonObject{
                {QStringLiteral("fields"),
                 QJsonArray{field("RIVI", "int32"), field("TYYPPI", "int32"), field("PAIVA", "datetime")}},
                // One row; built by append, since a braced single array is taken for a copy by clang.
                {QStringLiteral("inserted"), Rows(QJsonArray{QJsonValue(), type, Days(At(0, 8))})},
                {QStringLiteral("maxErrors"), maxErrors}};
        };
        // Applies through the second session with the given request id; the person number is the
        // provider's parameter.
        const auto apply = [&](const QJsonObject &d, const QString &requestId) {
            TCallContext context{second, requestId};
            return m_backend->Apply(context, QStringLiteral("DSPLeimaukset"), d, QJsonArray{second.hnro});
        };
        const QString events = QStringLiteral("SELECT COUNT(*) FROM events WHERE person_id = ?");

        pushed.clear(); // the second login's notice to the first
        // Type 5 is refused, so the batch reports one error, stores nothing and tells nobody.
        QCOMPARE(apply(delta(5, 0), QStringLiteral("a")).errors.size(), 1);
        QCOMPARE(pushed, QStringList{});
        QCOMPARE(Count(events, {second.personId}), 0);

        // A type 1 event is stored and tells the first session.
        QVERIFY(apply(delta(1, 0), QStringLiteral("b")).errors.isEmpty());
        QCOMPARE(pushed, QStringList{QStringLiteral("Hnro=1002")});
        // Repeating request b replays the stored answer: no new notice and still only one event.
        QVERIFY(apply(delta(1, 0), QStringLiteral("b")).errors.isEmpty());
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(Count(events, {second.personId}), 1);
        Q_UNUSED(first);
    }

    // The absence provider keeps the window's rule by the server's own date: a stored absence
    // starts tomorrow or later, one that has started is neither changed nor deleted (one
    // starting today may still be deleted). Rows as a second client would send them.
    void absenceApplyOnlyAhead_data()
    {
        // insert adds a new absence; modify changes one in place; move to today brings an absence
        // that starts later to today; delete removes one.
        QTest::addColumn<QString>("change");
        // Days from the seed day to the first day of the absence, which always lasts three days.
        QTest::addColumn<int>("fromOffset"); // days from the server's today
        // The refusal expected for the row; an empty text means the change is applied.
        QTest::addColumn<QString>("message");
        const QString badStart = QStringLiteral("Alkupäivämäärä ei kelpaa!");
        const QString started = QStringLiteral("Alkanutta poissaoloa ei voi poistaa.");
        QTest::newRow("add starting yesterday") << "insert" << -1 << badStart;
        QTest::newRow("add starting today") << "insert" << 0 << badStart;
        QTest::newRow("add starting tomorrow") << "insert" << 1 << QString();
        QTest::newRow("change one that started yesterday") << "modify" << -1 << badStart;
        QTest::newRow("change one starting today") << "modify" << 0 << badStart;
        QTest::newRow("change one starting tomorrow") << "modify" << 1 << QString();
        QTest::newRow("move one ahead to today") << "move to today" << 3 << badStart;
        QTest::newRow("delete one that started yesterday") << "delete" << -1 << started;
        QTest::newRow("delete one starting today") << "delete" << 0 << QString();
        QTest::newRow("delete one starting tomorrow") << "delete" << 1 << QString();
    }

    void absenceApplyOnlyAhead()
    {
        QFETCH(QString, change);
        QFETCH(int, fromOffset);
        QFETCH(QString, message);
        // The clock is set to 23:59 on the seed day, so "today" in the rule is the seed day.
        m_now = At(0, 23, 59); // late, so that no rule leans on the hour
        TServerSession maija = Maija();
        const QDate from = SeedDay.addDays(fromOffset);
        const QDate to = from.addDays(2);
        // Lists each stored absence as its code, start date and end date, so the test can compare
        // the whole table with one text.
        const QString stored = QStringLiteral("SELECT group_concat(syykoodi || ' ' || substr(alkaa, 1, 10) || ' '"
                                              " || substr(loppuu, 1, 10), '; ') FROM absences WHERE person_id = ?");
        const auto text = [](int code, const QDate &a, const QDate &b) {
            return QStringLiteral("%1 %2 %3").arg(code).arg(a.toString(Qt::ISODate), b.toString(Qt::ISODate));
        };
        QVariant id;
        // Every change except insert needs an existing absence with code 22, stored as from the
        // start of the first day to 23:59:59 on the last.
        if (change != QLatin1String("insert")) {
            id = m_db->Exec(QStringLiteral("INSERT INTO absences (person_id, syykoodi, alkaa, loppuu, created_utc)"
                                           " VALUES (?, 22, ?, ?, '')"),
                            {maija.personId, TTimeStore::LocalText(from.startOfDay()),
                             TTimeStore::LocalText(QDateTime(to, QTime(23, 59, 59)))})
                     .lastInsertId();
        }
        TWireDelta delta;
        // Only ID and Syykoodi are marked inWhere. The original row below gives the end as the
        // start of the last day rather than the stored 23:59:59, and accepted modifications and
        // deletions still apply.
        for (const auto &[name, type] : {std::pair{"ID", TWireFieldType::Int32}, {"Syykoodi", TWireFieldType::Int32},
                                         {"Alkaa", TWireFieldType::DateTime}, {"Loppuu", TWireFieldType::DateTime}}) {
            TWireDeltaField field;
            field.name = QString::fromLatin1(name);
            field.type = type;
            field.inWhere = field.name == QLatin1String("ID") || field.name == QLatin1String("Syykoodi");
            delta.fields.append(field);
        }
        // The row as the second client last saw it, with the stored id and code 22.
        const QVariantList original{id, 22, from.startOfDay(), to.startOfDay()};
        QString expected;
        if (change == QLatin1String("insert")) {
            // The new absence has a null id and code 23, so an accepted insert shows up as a
            // second entry beside any other.
            delta.inserted.append(QVariantList{QVariant(), 23, from.startOfDay(), to.startOfDay()});
            expected = message.isEmpty() ? text(23, from, to) : QString();
        } else if (change == QLatin1String("delete")) {
            // After a refused delete, the original code-22 absence must still be there.
            delta.deleted.append(original);
            expected = message.isEmpty() ? QString() : text(22, from, to);
        } else {
            // modify keeps the start and changes only the code. move to today also changes the
            // start to the seed day, which the rule refuses, since stored absences must start
            // after today.
            const QDate newFrom = change == QLatin1String("modify") ? from : SeedDay;
            delta.modified.append({original, QVariantList{id, 23, newFrom.startOfDay(), to.startOfDay()}});
            expected = message.isEmpty() ? text(23, newFrom, to) : text(22, from, to);
        }
        TCallContext context{maija, QString()};
        // Applied as the person's own session, with no request id.
        const TProviderApplyResult result =
            m_backend->Apply(context, QStringLiteral("DSPPoissaolot"), delta.ToJson(), maija.hnro);
        // Converts the JSON errors back into row errors against the delta's fields, so each
        // error's message can be read.
        const QList<TWireApplyError> errors =
            TWireApplyError::ListFromJson(result.errors, TWireDelta::TableFields(delta.fields), 1);
        QCOMPARE(errors.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(errors.first().message, message);
        QSqlQuery q = m_db->Exec(stored, {maija.personId});
        QVERIFY(q.next());
        // The table afterwards: the change made if accepted, the original row unchanged if
        // refused.
        QCOMPARE(q.value(0).toString(), expected);
    }

    void absenceNotice()
    {
        TServerSession maija = Maija();
        Stamp(maija, true, At(0, 8));
        // IlmoitaPoissaOlo takes the person number, the reason code, the start, the end, a message
        // stored with the absence and a board message.
        QCOMPARE(Call(maija, QStringLiteral("IlmoitaPoissaOlo"),
                      {maija.hnro, 12, Days(At(0, 10)), Days(At(0, 13)), QStringLiteral("Hammaslääkäriin"),
                       QStringLiteral("Palaan klo 13")})
                     .answer,
                 QJsonArray{true});
        QSqlQuery absence = m_db->Exec(QStringLiteral("SELECT syykoodi, alkaa, loppuu, viesti, einfo FROM absences"
                                                      " WHERE person_id = ?"),
                                       {maija.personId});
        QVERIFY(absence.next());
        QCOMPARE(absence.value(0).toInt(), 12);
        // Start and end are stored as local time texts with milliseconds.
        QCOMPARE(absence.value(1).toString(), QStringLiteral("2026-12-09T10:00:00.000"));
        QCOMPARE(absence.value(2).toString(), QStringLiteral("2026-12-09T13:00:00.000"));
        QCOMPARE(absence.value(3).toString(), QStringLiteral("Hammaslääkäriin"));
        // Signed out at its start, with the board message set.
        const QJsonArray status = Call(maija, QStringLiteral("ViimeisinTyoaikaleimaus"), {maija.hnro}).answer;
        // The notice signed her out at its start, 10:00, with its code, the end as the return time
        // and its second text as the board message.
        QCOMPARE(status, (QJsonArray{0, 0, Days(At(0, 10)), 12, QStringLiteral("Lääkäri"), Days(At(0, 13)),
                                     QStringLiteral("Palaan klo 13"), true}));
        // Already out: no second stamp.
        QCOMPARE(Call(maija, QStringLiteral("IlmoitaPoissaOlo"), {maija.hnro, 0, Days(At(0, 11)), 0, QString(), QString()})
                     .errorCode,
                 0);
        // Two events, the 8:00 sign-in and the notice's sign-out: the second notice did not stamp
        // again because she was already out.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE person_id = ?"), {maija.personId}), 2);
        // Each notice still stores an absence, even the one with no end, no code and no texts.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM absences WHERE person_id = ?"), {maija.personId}), 2);
    }

    // The notice's sign-out takes the codes SignOut takes: a code only for signing in is
    // refused as SignOut refuses it, and nothing is stored.
    void absenceNoticeSignOutCodes_data()
    {
        // The reason code sent both to SignOut and to the notice.
        QTest::addColumn<int>("code");
        // The error expected from the notice, 0 meaning accepted; SignOut gives the same except
        // for the double code.
        QTest::addColumn<int>("errorCode");
        QTest::newRow("in only (Työ)") << 1 << 5;
        QTest::newRow("in only (Koulutus)") << 2 << 5;
        QTest::newRow("out only (Lounas)") << 10 << 0;
        QTest::newRow("both directions (Sairaus)") << 13 << 0;
        QTest::newRow("a double code (Lomapäivä)") << 22 << 0;
        QTest::newRow("none") << 0 << 0;
    }

    void absenceNoticeSignOutCodes()
    {
        QFETCH(int, code);
        QFETCH(int, errorCode);
        TServerSession maija = Maija();
        Stamp(maija, true, At(0, 8));
        // A plain sign-out with the same code at 9:00, so that its refusal can be compared with
        // the notice's.
        const TOutcome signOut =
            Call(maija, QStringLiteral("SignOut"), {maija.hnro, code, 0, Days(At(0, 9)), 0}, QStringLiteral("s"));
        QCOMPARE(signOut.errorCode, code == 22 ? 5 : errorCode); // a double code is no reason code
        // Removes any sign-out just stored, so she is signed in again when the notice comes and
        // the counts below see only the notice's stamp.
        m_db->Exec(QStringLiteral("DELETE FROM events WHERE tyyppi = 0"));
        const TOutcome notice = Call(maija, QStringLiteral("IlmoitaPoissaOlo"),
                                     {maija.hnro, code, Days(At(0, 10)), 0, QString(), QString()});
        // The notice refuses with the same error code as SignOut; for code 22 the notice accepts
        // what SignOut refuses.
        QCOMPARE(notice.errorCode, errorCode);
        if (errorCode != 0)
            QCOMPARE(notice.message, signOut.message);
        // An accepted notice stores one sign-out and one absence; a refused one stores neither.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE person_id = ? AND tyyppi = 0"), {maija.personId}),
                 errorCode == 0 ? 1 : 0);
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM absences WHERE person_id = ?"), {maija.personId}),
                 errorCode == 0 ? 1 : 0);
    }

    // The code configuration always states the identifier length the server uses: the one
    // configured when it is usable, else the default both sides know.
    void codesCfgStatesIdLength_data()
    {
        QTest::addColumn<QVariant>("configured");
        QTest::addColumn<QString>("stated");
        // A usable configured value is passed through as it is.
        QTest::newRow("configured") << QVariant(QStringLiteral("8")) << QStringLiteral("8");
        // A missing value, text that is not a number and zero all give 6.
        QTest::newRow("none") << QVariant() << QStringLiteral("6");
        QTest::newRow("not a number") << QVariant(QStringLiteral("kuusi")) << QStringLiteral("6");
        QTest::newRow("zero") << QVariant(QStringLiteral("0")) << QStringLiteral("6");
    }

    void codesCfgStatesIdLength()
    {
        QFETCH(QVariant, configured);
        QFETCH(QString, stated);
        // The whole section is cleared first, so only the value under test, or none, remains.
        m_db->Exec(QStringLiteral("DELETE FROM config WHERE section = 'CodesCfg'"));
        if (!configured.isNull())
            m_db->Exec(QStringLiteral("INSERT INTO config (section, name, value) VALUES ('CodesCfg', 'Id length', ?)"),
                       {configured});
        TServerSession maija = Maija();
        // The configuration comes back as one text of CRLF-separated name=value lines.
        const QStringList lines =
            Call(maija, QStringLiteral("GetCodesCfg"), {}).answer.at(0).toString().split(QStringLiteral("\r\n"));
        // Exactly one line may state the length; a duplicate or missing line fails the check.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Id length="))),
                 QStringList{QStringLiteral("Id length=") + stated});
    }

    void passwordChange()
    {
        TServerSession maija = Maija();
        const QString method = S1 + QStringLiteral("ChangeDsPassWord");
        // The person's own address in different letter case is still accepted as hers.
        const QString email = QStringLiteral("Maija@Tikla.Example");
        // A wrong old password is answered with false, not with an error.
        QCOMPARE(Call(maija, method, {email, Digest(QStringLiteral("väärä")), Digest(QStringLiteral("uusi"))}).answer,
                 QJsonArray{false});
        // Changing another person's password is refused as NoAccess, even when the old password
        // given is right for the caller.
        QCOMPARE(Call(maija, method, {QStringLiteral("matti@tikla.example"), Digest(QStringLiteral("maija")),
                                      Digest(QStringLiteral("uusi"))})
                     .errorCode,
                 int(ServerErrorCode::NoAccess));
        // The new password must come as a digest; the plain text is refused as BadParameters.
        QCOMPARE(Call(maija, method, {email, Digest(QStringLiteral("maija")), QStringLiteral("uusi")}).errorCode,
                 int(ServerErrorCode::BadParameters));
        QCOMPARE(Call(maija, method, {email, Digest(QStringLiteral("maija")), Digest(QStringLiteral("uusi"))}).answer,
                 QJsonArray{true});
        // The new password works at once, and the old one then makes Authenticate throw.
        Login(QStringLiteral("maija@tikla.example"), QStringLiteral("uusi"));
        QVERIFY_THROWS_EXCEPTION(TServerError, Login(QStringLiteral("maija@tikla.example"), QStringLiteral("maija")));
    }

    void passwordRenewal()
    {
        const QString method = S1 + QStringLiteral("GenerateNewDsPassword");
        TServerSession maija = Maija();
        // A regular user may not request renewals; only the service account may.
        QCOMPARE(Call(maija, method, {QStringLiteral("maija@tikla.example")}).errorCode, int(ServerErrorCode::NoAccess));

        TServerSession service;
        m_backend->Authenticate(service, QStringLiteral("vilo"), QStringLiteral("pm4t"));
        // An unknown address gets the same answer and no mail.
        QCOMPARE(Call(service, method, {QStringLiteral("nobody@tikla.example")}).answer, QJsonArray{true});
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM outbox")), 0);
        // The address is trimmed and compared without regard to letter case; the mail goes to the
        // stored lower-case address.
        QCOMPARE(Call(service, method, {QStringLiteral(" MAIJA@tikla.example ")}).answer, QJsonArray{true});
        QSqlQuery mail = m_db->Exec(QStringLiteral("SELECT recipient, body FROM outbox"));
        QVERIFY(mail.next());
        QCOMPARE(mail.value(0).toString(), QStringLiteral("maija@tikla.example"));
        // The new password is read from the mail body, up to the first white space.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("uusi salasanasi on: (\\S+)")).match(mail.value(1).toString());
        QVERIFY(match.hasMatch());
        const QString renewed = match.captured(1);

        // The old password keeps working until the new one is used; then the new one is the password.
        Login(QStringLiteral("maija@tikla.example"), QStringLiteral("maija"));
        // The first use of the renewed password makes it the password, after which the old one is
        // refused.
        Login(QStringLiteral("maija@tikla.example"), renewed);
        QVERIFY_THROWS_EXCEPTION(TServerError, Login(QStringLiteral("maija@tikla.example"), QStringLiteral("maija")));
        Login(QStringLiteral("maija@tikla.example"), renewed);
        // The used renewal is removed from the waiting ones.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM password_renewals")), 0);

        // A renewal older than a day is void.
        QCOMPARE(Call(service, method, {QStringLiteral("matti@tikla.example")}).answer, QJsonArray{true});
        mail = m_db->Exec(QStringLiteral("SELECT body FROM outbox WHERE recipient = 'matti@tikla.example'"));
        QVERIFY(mail.next());
        const QString late =
            QRegularExpression(QStringLiteral("uusi salasanasi on: (\\S+)")).match(mail.value(0).toString()).captured(1);
        // Two days later the unused renewal is past its day and is refused, while the old password
        // still works.
        m_now = m_now.addDays(2);
        QVERIFY_THROWS_EXCEPTION(TServerError, Login(QStringLiteral("matti@tikla.example"), late));
        Login(QStringLiteral("matti@tikla.example"), QStringLiteral("matti"));
    }

    // Renewals are limited per person (one waiting for its first use, then an interval) and
    // per client address; every request gets the same answer.
    void passwordRenewalsLimited()
    {
        const QString method = S1 + QStringLiteral("GenerateNewDsPassword");
        // A service session seen as coming from the given client address, which the per-address
        // limit counts by.
        const auto service = [this](const char *peer) {
            TServerSession session;
            m_backend->Authenticate(session, QStringLiteral("vilo"), QStringLiteral("pm4t"));
            session.peerAddress = QString::fromLatin1(peer);
            return session;
        };
        // Counts the mails sent to one address in the outbox.
        const auto mails = [this](const char *to) {
            return Count(QStringLiteral("SELECT COUNT(*) FROM outbox WHERE recipient = ?"), {QString::fromLatin1(to)});
        };
        // Every request must get the same {true}, whether or not a mail goes out.
        const auto ask = [&](TServerSession &session, const QString &email) {
            const TOutcome outcome = Call(session, method, {email});
            QCOMPARE(outcome.errorCode, 0);
            QCOMPARE(outcome.answer, QJsonArray{true});
        };
        const QString maija = QStringLiteral("maija@tikla.example");
        TServerSession first = service("10.0.0.5");
        // The first request sends a mail.
        ask(first, maija);
        QCOMPARE(mails("maija@tikla.example"), 1);
        // One waiting for its first use: no second one.
        ask(first, maija);
        QCOMPARE(mails("maija@tikla.example"), 1);
        QSqlQuery mail = m_db->Exec(QStringLiteral("SELECT body FROM outbox WHERE recipient = ?"), {maija});
        QVERIFY(mail.next());
        const QString renewed =
            QRegularExpression(QStringLiteral("uusi salasanasi on: (\\S+)")).match(mail.value(0).toString()).captured(1);
        // Using the renewed password ends the waiting renewal; from then on only the interval
        // limits further ones.
        Login(maija, renewed); // used: none waits any more
        // One minute after use is still within the interval: no mail.
        m_now = m_now.addSecs(60);
        ask(first, maija); // within the interval
        QCOMPARE(mails("maija@tikla.example"), 1);
        // Sixteen minutes after use the interval has passed and a second mail goes out.
        m_now = m_now.addSecs(15 * 60);
        ask(first, maija);
        QCOMPARE(mails("maija@tikla.example"), 2);

        // Per client address: five an hour, whoever they are for.
        TServerSession flooding = service("10.0.0.9");
        // Five requests from one address within the hour use up that address's allowance, even
        // though none matches a person.
        for (int i = 0; i < 5; ++i)
            ask(flooding, QStringLiteral("nobody%1@tikla.example").arg(i));
        // The sixth request from the same address sends nothing, even for a real person.
        ask(flooding, QStringLiteral("matti@tikla.example"));
        QCOMPARE(mails("matti@tikla.example"), 0);
        // Another address is counted on its own and may still request for the same person.
        TServerSession other = service("10.0.0.10");
        ask(other, QStringLiteral("matti@tikla.example"));
        QCOMPARE(mails("matti@tikla.example"), 1);
        // After 61 more minutes the first address's hour has passed and it may request again.
        m_now = m_now.addSecs(61 * 60);
        ask(flooding, QStringLiteral("demo@tikla.example"));
        QCOMPARE(mails("demo@tikla.example"), 1);
    }

    void workTimeReportIsAMultiPagePdf()
    {
        // The demo user's two months of history.
        const QByteArray pdf = TReportRenderer::WorkTimeReport(*m_db, Demo().personId, SeedDay.addDays(-60),
                                                               SeedDay.addDays(-1), At(0, 10));
        // The writer produces PDF 1.4, and the file ends right after the end-of-file marker and a
        // newline.
        QVERIFY(pdf.startsWith("%PDF-1.4\n"));
        QVERIFY(pdf.endsWith("%%EOF\n"));
        // The page tree's /Count gives the number of pages, and two months of history must need at
        // least two.
        const QRegularExpressionMatch pages =
            QRegularExpression(QStringLiteral("/Type /Pages /Kids \\[[^\\]]*\\] /Count (\\d+)")).match(QString::fromLatin1(pdf));
        QVERIFY(pages.hasMatch());
        QVERIFY2(pages.captured(1).toInt() >= 2, qPrintable(pages.captured(1)));
        // Text is set in the standard Helvetica font with WinAnsiEncoding, so no font has to be
        // embedded.
        QVERIFY(pdf.contains("/BaseFont /Helvetica /Encoding /WinAnsiEncoding"));

        // The cross-reference table points at every object.
        const qsizetype xref = pdf.lastIndexOf("\nxref\n") + 1;
        // The number after startxref must be the byte offset of the xref line; the +1 above skips
        // the newline before it.
        QCOMPARE(pdf.mid(pdf.lastIndexOf("startxref\n") + 10).split('\n').first().toLongLong(), qint64(xref));
        const QList<QByteArray> entries = pdf.mid(xref).split('\n');
        const int objects = entries[1].split(' ')[1].toInt();
        for (int i = 1; i < objects; ++i) {
            // Each entry starts with a ten-digit byte offset, and the object i header must begin
            // exactly there.
            const qsizetype offset = entries[2 + i].left(10).toLongLong();
            QVERIFY(pdf.mid(offset).startsWith(QByteArray(QByteArray::number(i) + " 0 obj")));
        }

        // The first page's text: Finnish letters in WinAnsiEncoding, a day's rows and totals.
        const qsizetype start = pdf.indexOf("stream\n") + 7;
        // Takes the first stream in the file, the first page's content, between its stream and
        // endstream keywords.
        const qsizetype end = pdf.indexOf("\nendstream", start);
        QByteArray packed = pdf.mid(start, end - start);
        // qUncompress expects the data to start with the expected size as four big-endian bytes. 1
        // << 22 is 4194304, hex 400000, padded to 00400000 and turned into those four bytes before
        // the zlib data.
        const quint32 big = 1 << 22;
        packed.prepend(QByteArray::fromHex(QByteArray::number(big, 16).rightJustified(8, '0')));
        // An empty result means the stream could not be decompressed, or was larger than the size
        // given.
        const QByteArray text = qUncompress(packed);
        QVERIFY(!text.isEmpty());
        // The page's texts must appear as literal strings in WinAnsi bytes, each followed by a Tj
        // operator.
        QVERIFY(text.contains("(Ty\xF6" "aikaraportti) Tj"));
        // Parentheses inside a PDF string are escaped with backslashes, as around the person
        // number here.
        QVERIFY(text.contains("(Demo K\xE4ytt\xE4j\xE4 \\(1001\\)) Tj"));
        QVERIFY(text.contains("(P\xE4iv\xE4 yhteens\xE4) Tj"));
        QVERIFY(text.contains("(Ty\xF6 / Lounas) Tj"));
    }

    void pdfTextEncoding()
    {
        // Characters with a WinAnsi byte map to it, including the euro sign and the en dash
        // outside Latin-1; a character with none becomes a question mark.
        QCOMPARE(TPdfWriter::WinAnsi(QStringLiteral("Äö å € – x\u4e2d")), QByteArray("\xC4\xF6 \xE5 \x80 \x96 x?"));
        // Widths follow Helvetica's standard metrics in thousandths of the font size: four digits
        // of 556 and a colon of 278 make 2502, which at size 10 is 25.02.
        QCOMPARE(TPdfWriter::TextWidth(QStringLiteral("00:00"), 10), 10 * (4 * 556 + 278) / 1000.0);
        // A letter with diaeresis is as wide as its base letter.
        QCOMPARE(TPdfWriter::TextWidth(QStringLiteral("Ä"), 10), TPdfWriter::TextWidth(QStringLiteral("A"), 10));
        // Minutes are shown as hours and two-digit minutes: 455 is 7 hours and 35 minutes.
        QCOMPARE(TReportRenderer::Duration(455), QStringLiteral("7:35"));
        // A negative duration keeps its sign in front of the hours: -5 minutes is -0:05.
        QCOMPARE(TReportRenderer::Duration(-5), QStringLiteral("-0:05"));
        TPdfWriter writer;
        // Text with parentheses and a backslash must still give a valid one-page document.
        writer.Text(10, 10, QStringLiteral("(a\\b)"), 9);
        const QByteArray pdf = writer.Finish();
        QVERIFY(pdf.contains("/Count 1"));
    }

    void downloadReport_data()
    {
        // The report size the server announces and sends, or -1 to send the rendered report as it
        // is.
        QTest::addColumn<qint64>("testSize");
        // How many bytes fewer the server sends than it announces.
        QTest::addColumn<qint64>("shortBy");
        QTest::newRow("rendered") << qint64(-1) << qint64(0);
        QTest::newRow("given size") << qint64(2048) << qint64(0);
        // 1000 bytes are sent while 1000 + 24 = 1024 are announced, so the caller can see the
        // stream end early.
        QTest::newRow("short stream") << qint64(1000) << qint64(24);
    }

    void downloadReport()
    {
        QFETCH(qint64, testSize);
        QFETCH(qint64, shortBy);
        TServerOptions options = Options();
        // These options must be set before the backend is built, so the test builds its own
        // backend before logging in.
        options.reportTestSize = testSize;
        options.reportTestShortBy = shortBy;
        NewBackend(options);
        TServerSession demo = Demo();
        // DownloadReport takes the person number and the first and last day of the range, and
        // answers the announced size and the bytes.
        const TOutcome outcome = Call(demo, S1 + QStringLiteral("DownloadReport"),
                                      {demo.hnro, Days(At(-60, 0)), Days(At(-1, 0))});
        QCOMPARE(outcome.errorCode, 0);
        QCOMPARE(outcome.answer.size(), 2);
        bool ok = false;
        // The bytes come in the wire's binary form and must decode.
        const QByteArray bytes = TWireValue::ToBytes(outcome.answer[1], &ok);
        QVERIFY(ok);
        QVERIFY(bytes.startsWith("%PDF-"));
        if (testSize >= 0)
            QCOMPARE(bytes.size(), testSize);
        // The announced size is what was sent plus the shortfall: 1024 for the short stream, the
        // same as what was sent otherwise.
        QCOMPARE(TWireValue::ToInt64(outcome.answer[0]), bytes.size() + shortBy);
        // A range the wrong way round, or longer than a year, is refused.
        QCOMPARE(Call(demo, S1 + QStringLiteral("DownloadReport"), {demo.hnro, Days(At(0, 0)), Days(At(-1, 0))}).errorCode,
                 41);
        // A range of 400 days is over a year and is refused.
        QCOMPARE(Call(demo, S1 + QStringLiteral("DownloadReport"), {demo.hnro, Days(At(-400, 0)), Days(At(0, 0))}).errorCode,
                 41);
    }

    void calculateWorkTimesAndSalaryEvents()
    {
        TServerSession maija = Maija();
        // Today requires 450 minutes and has a lunch of 30 minutes.
        m_db->Exec(QStringLiteral("INSERT INTO work_time (person_id, day, tarve, lounas) VALUES (?, ?, 450, 30)"),
                   {maija.personId, SeedDay.toString(Qt::ISODate)});
        // 7:45 to 16:00 is 495 minutes.
        Stamp(maija, true, At(0, 7, 45));
        Stamp(maija, false, At(0, 16));
        // Two amounts of the kind counted in sixtieths, 1200 and 600, add up to 1800.
        QCOMPARE(Call(maija, QStringLiteral("SalaryEvent"), {maija.hnro, SalaryKindId(101), 1200, Days(At(0, 16)), QString()})
                     .errorCode,
                 0);
        QCOMPARE(Call(maija, QStringLiteral("SalaryEvent"), {maija.hnro, SalaryKindId(101), 600, Days(At(0, 16)), QString()})
                     .errorCode,
                 0);
        // A duration of 45 minutes of kind 201.
        QCOMPARE(Call(maija, QStringLiteral("SalaryEvent"), {maija.hnro, SalaryKindId(201), 45, Days(At(0, 16)), QString()})
                     .errorCode,
                 0);
        // The range is today alone, from its midnight to its midnight.
        const TOutcome figures =
            Call(maija, S1 + QStringLiteral("CalculateWorkTimes"), {maija.hnro, Days(At(0, 0)), Days(At(0, 0))});
        QCOMPARE(figures.errorCode, 0);
        QCOMPARE(figures.answer[0].toInt(), 0);
        // The difference is 495 - 450 = 45: the lunch row is listed but not subtracted.
        QCOMPARE(figures.answer[1].toInt(), 495 - 450);
        const TWireTable days = TWireTable::FromJson(figures.answer[2].toObject());
        QCOMPARE(days.rows.size(), 1);
        // The day's row shows its first sign-in and last sign-out as one span.
        QCOMPARE(days.rows[0][days.FieldIndex(QStringLiteral("Tyoaika"))].toString(), QStringLiteral("07:45-16:00"));
        QCOMPARE(days.rows[0][days.FieldIndex(QStringLiteral("Tunnit"))].toInt(), 495);
        QCOMPARE(days.rows[0][days.FieldIndex(QStringLiteral("Tarve"))].toInt(), 450);
        QCOMPARE(days.rows[0][days.FieldIndex(QStringLiteral("Lounas"))].toInt(), 30);
        QCOMPARE(days.rows[0][days.FieldIndex(QStringLiteral("Erotus"))].toInt(), 45);

        const TWireTable salary =
            TWireTable::FromJson(Call(maija, S1 + QStringLiteral("GetSalaryEvents"), {}).answer[0].toObject());
        // One row per kind, the two amounts of kind 101 added together.
        QCOMPARE(salary.rows.size(), 2);
        // The name, the total in whole units (1800 / 60 = 30.0), a flag and the raw stored total.
        QCOMPARE(salary.rows[0], (QVariantList{QStringLiteral("Kilometrikorvaus"), 30.0, true, 1800}));
        // 45 minutes are shown as 0.75 hours, with the flag false.
        QCOMPARE(salary.rows[1], (QVariantList{QStringLiteral("Ylityö 50 %"), 0.75, false, 45}));
    }

    void demoHistory()
    {
        TServerSession demo = Demo();
        // Counts the demo person's events that match an extra condition.
        const auto count = [&](const char *where) {
            return Count(QStringLiteral("SELECT COUNT(*) FROM events WHERE person_id = ? AND ") + QLatin1String(where),
                         {demo.personId});
        };
        // About forty working days of four stamps each, over two months.
        QVERIFY(count("tyyppi = 1") > 70);
        // Each sign-in has a sign-out, and the sick notice signed out once more.
        QCOMPARE(count("tyyppi = 0"), count("tyyppi = 1") + 1); // and the sick notice
        QVERIFY(count("tyyppi = 2") > 3);
        QVERIFY(Count(QStringLiteral("SELECT COUNT(DISTINCT prtunnus) FROM events WHERE person_id = ? AND tyyppi = 3"
                                     " AND prtunnus <> 0"),
                      {demo.personId})
                >= 3);
        // Code 10 marks the sign-outs in the middle of the day, so most working days have one.
        QVERIFY(count("koodi = 10") > 30);
        // The sick leave, the holiday, a work trip and a course day.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM absences WHERE person_id = ?"), {demo.personId}), 4);
        // Stored times begin with the ISO date, so compared as text, any event on the seed day
        // would sort after the bare date and give 0.
        QCOMPARE(Count(QStringLiteral("SELECT MAX(paiva) < ? FROM events WHERE person_id = ?"),
                       {SeedDay.toString(Qt::ISODate), demo.personId}),
                 1);
        // Every allocation lies within its project's validity.
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events e JOIN projects p ON p.id = e.prtunnus"
                                      " WHERE e.person_id = ? AND (e.paiva < p.alkaa OR e.paiva >= p.paattyy)"),
                       {demo.personId}),
                 0);
        // The figures come out of it: a balance and today's requirement.
        const QJsonArray figures = Call(demo, QStringLiteral("QueryWorkTime"), {demo.hnro}).answer;
        // Index 4 is today's requirement of 450, and index 5 the balance type 1.
        QCOMPARE(figures[4].toInt(), 450);
        QCOMPARE(figures[5].toInt(), 1);
        QVERIFY(figures[6].toInt() != 95); // the opening balance moved with the days worked
        // The last two weeks can be corrected: their events come with limits before them.
        TCallContext context{demo, QString()};
        const QDate twoWeeksBack = SeedDay.addDays(-14);
        // Fetches the day events of the day two weeks back, from its midnight to the next one.
        const TProviderFetch day =
            m_backend->Fetch(context, QStringLiteral("DSPLeimaukset"),
                             QJsonArray{demo.hnro, Days(twoWeeksBack.startOfDay()), Days(twoWeeksBack.startOfDay()) + 1});
        // The owner data carries two limits, each a day count above zero.
        const QJsonArray limits = day.ownerData.toArray();
        QCOMPARE(limits.size(), 2);
        QVERIFY(limits[0].toDouble() > 0 && limits[1].toDouble() > 0);
        // The first limit lies before the fetched day, and the second is no later than the first.
        QVERIFY(TWireValue::ToDateTime(limits[0]).date() < twoWeeksBack);
        QVERIFY(TWireValue::ToDateTime(limits[1]).date() <= TWireValue::ToDateTime(limits[0]).date());
        // Seeding again adds nothing.
        QVERIFY(!TDemoData::SeedHistory(*m_db, SeedDay));
    }
};

// Runs the tests without a GUI application object; the moc file is included below because the test
// class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestTimekeepingServer)
#include "tst_timekeepingserver.moc"
