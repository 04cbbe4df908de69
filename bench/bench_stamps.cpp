// Stamps against a real tikla-server on loopback, in one run:
//  1. the time from a stamp request to refreshed status figures, as the main window does it
//     (Sign, then GetPersonStatus and QueryWorkTimeEx through the session module: four round
//     trips), against the floor of four bare TCP round trips of the same size;
//  2. the server's own work per stamp, the backend called in-process;
//  3. the server's throughput: stamps per second from many concurrent clients (GetUTCTime +
//     SignInEx or SignOutEx, as the client does), paced at a given rate and flat out, with the
//     latency of a stamp (p50, p99) (TStampLoad).
//
//   bench_stamps [--refreshes 300] [--backend-stamps 5000] [--clients 200] [--client-threads 2]
//                [--seconds 10] [--warmup 2] [--rate 2000] [--load paced,once] [--runs 1]
//
// --refreshes 0 and --backend-stamps 0 leave parts 1 and 2 out.

#include "Checkpointer.h"
#include "PasswordHasher.h"
#include "ServerDatabase.h"
#include "SessionFixture.h"
#include "StampLoad.h"
#include "TrackingBackend.h"
#include "wire/WireDefaults.h"
#include "wire/WireValue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Takes the vector by value, so sorting never reorders the caller's samples. The index is floor(p
// × n), clamped to the last element: with 300 values p = 0.99 picks index 297, and with 4 values p
// = 0.5 picks index 2, the upper middle, with no averaging. An empty vector yields 0.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size())));
    return values[index];
}

// ---- 1. stamp to refreshed figures -------------------------------------------------------

// A bare TCP echo server on a thread of its own.
class TEchoServer : public QObject
{
public:
    // The thread starts first and the object moves onto it, so the lambda runs there and the
    // QTcpServer is created with the echo thread's affinity. The blocking invoke makes the
    // constructor wait until listening is set up, so `port` is set by the time it returns.
    TEchoServer()
    {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_server = new QTcpServer(this);
                // Port 0 lets the system pick a free loopback port; `serverPort()` then reports
                // the one chosen.
                m_server->listen(QHostAddress::LocalHost, 0);
                port = m_server->serverPort();
                connect(m_server, &QTcpServer::newConnection, this, [this] {
                    QTcpSocket *socket = m_server->nextPendingConnection();
                    // With Nagle's delay off, small echoes go out at once instead of waiting to be
                    // coalesced.
                    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    // Echoes whatever has arrived, in pieces if it came in pieces; the socket
                    // itself is the context, so the connection dies with the socket.
                    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
                });
            },
            Qt::BlockingQueuedConnection);
    }
    // The server is deleted on the echo thread, where it lives, and the call blocks until that is
    // done; only then is the thread stopped and joined.
    ~TEchoServer() override
    {
        QMetaObject::invokeMethod(
            this, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // Written on the echo thread before the constructor returns; it is 0 if listening failed.
    quint16 port = 0;

private:
    QThread m_thread;
    QTcpServer *m_server = nullptr;
};

// Median microseconds of a blocking write-and-read-back of `size` bytes.
double BareRoundTrip(int size, int trips)
{
    TEchoServer echo;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, echo.port);
    // A failed connect returns 0, which main prints as the floor and treats as "no ratio".
    if (!socket.waitForConnected(10000))
        return 0;
    // Nagle's delay is off on this side too, so each 300-byte write leaves at once.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray message(size, 'x');
    std::vector<double> micros;
    QElapsedTimer timer;
    for (int i = 0; i < trips; ++i) {
        timer.start();
        socket.write(message);
        qint64 received = 0;
        // The echo may come back in several chunks, so this loops until all `size` bytes are
        // counted. `skip` discards them, since only their arrival matters.
        while (received < size) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000))
                return 0;
            received += socket.skip(socket.bytesAvailable());
        }
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    // The median of all trips; with 2000 trips that is the sorted element at index 1000.
    return Percentile(micros, 0.5);
}

// Every field is in microseconds; all stay 0 when StampToFigures gives up early.
struct TRefreshFigures
{
    double stampMedian = 0, stampP99 = 0;
    double refreshMedian = 0, refreshP99 = 0;
    double callMedian = 0; // a bare remote call through the session (GetTime)
    double statusMedian = 0, figuresMedian = 0;
};

TRefreshFigures StampToFigures(int refreshes)
{
    TSessionFixture fixture;
    if (!fixture.StartServer()) {
        std::fprintf(stderr, "bench_stamps: tikla-server did not start\n");
        return {};
    }
    {
        // Seeds reason codes 1 and 10, which the loop below uses for in and out stamps, and a
        // work_time row for today for every person, which QueryWorkTimeEx reads. The braces close
        // this connection before the session logs in.
        TServerDatabase db(fixture.Server().DbPath());
        db.Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, suunta) VALUES (1, 'Työ', 1)"));
        db.Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, suunta) VALUES (10, 'Lounas', 2)"));
        db.Exec(QStringLiteral("INSERT INTO work_time (person_id, day, tarve) SELECT id, date('now', 'localtime'), 450"
                               " FROM persons"));
    }
    fixture.WriteSettings();
    TDBModule &module = fixture.NewModule();
    if (!module.Login()) {
        std::fprintf(stderr, "bench_stamps: no login\n");
        return {};
    }
    std::vector<double> stamps, refreshes_, statuses, figures;
    QElapsedTimer timer;
    bool in = true;
    int status = 0, direction = 0, code = 0, today = 0, required = 0, type = 0, balance = 0;
    QDateTime time, returns;
    QString caption, message;
    TServerDatabase db(fixture.Server().DbPath());
    // Twenty extra iterations are run and dropped, so `refreshes` samples remain after warm-up.
    for (int i = 0; i < refreshes + 20; ++i) {
        // A day of a few stamps, as a person's day is, not hundreds.
        if (i % 8 == 0)
            db.Exec(QStringLiteral("DELETE FROM events"));
        // The events table is cleared every eighth iteration, before the timer starts, so the
        // delete is never timed and a day holds at most eight stamps.
        timer.start();
        // Alternates an in stamp with code 1 and an out stamp with code 10. Any failure abandons
        // the whole part and returns all zeros.
        if (!module.Sign(in, in ? 1 : 10, 0, QDateTime(), QString())) {
            std::fprintf(stderr, "bench_stamps: a stamp failed\n");
            return {};
        }
        // One timer runs across all three calls, so each reading is cumulative. The status and
        // figures times are differences between readings: readings of 150, 230 and 320 µs give a
        // status time of 80 and a figures time of 90.
        const double stamped = double(timer.nsecsElapsed()) / 1000.0;
        // Only the time taken counts; the results written into the locals are not checked.
        module.GetPersonStatus(module.Hnro(), status, direction, time, code, caption, returns, message);
        const double statused = double(timer.nsecsElapsed()) / 1000.0;
        module.QueryWorkTimeEx(direction, time, code, today, required, type, balance);
        const double refreshed = double(timer.nsecsElapsed()) / 1000.0;
        if (i >= 20) { // the first ones warm up caches and the database
            stamps.push_back(stamped);
            refreshes_.push_back(refreshed);
            statuses.push_back(statused - stamped);
            figures.push_back(refreshed - statused);
        }
        in = !in;
    }
    // The bare session calls run after all the stamps, one per refresh, with no warm-up dropped.
    std::vector<double> calls;
    for (int i = 0; i < refreshes; ++i) {
        timer.start();
        module.GetServerDateTime();
        calls.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    // The values are given in the declaration order of TRefreshFigures' fields, which this
    // aggregate initialisation depends on.
    return {Percentile(stamps, 0.5),    Percentile(stamps, 0.99),   Percentile(refreshes_, 0.5),
            Percentile(refreshes_, 0.99), Percentile(calls, 0.5), Percentile(statuses, 0.5),
            Percentile(figures, 0.5)};
}

// ---- 2. throughput from many clients --------------------------------------------------------

// CPU seconds (user and system) a process has used so far, from /proc; 0 when unknown.
double CpuSeconds(qint64 pid)
{
    // A pid of 0 or less reads this process's own file; main's callers pass 0 for the clients.
    QFile stat(pid > 0 ? QStringLiteral("/proc/%1/stat").arg(pid) : QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Field 0 here is the process state. Indices 11 and 12 are the user and system clock ticks, so
    // at least 13 fields are needed.
    if (fields.size() < 13)
        return 0;
    // Ticks over ticks per second give seconds: 250 ticks at 100 per second are 2.5 s.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct TLoadFigures
{
    TStampLoad::TResult load;
    double serverCpu = 0; // CPU seconds of the server while measuring
    double clientCpu = 0; // of this process (the clients)
};

// `rate` stamps per second in all, or 0: every client stamps again at once.
std::optional<TLoadFigures> Throughput(int clients, int threads, int rate, int seconds, int warmup)
{
    // Each call builds its own database in a temporary directory, so every run starts empty. The
    // directory is removed on return, after the server has been stopped.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
    const QString salt = QString::fromLatin1(WireDefaults::PasswordSalt);
    // One client digest serves every person. The stored password is derived from it with 1000
    // iterations, and the load clients send the same digest.
    const QString digest = TPasswordHasher::ClientDigest(salt, QStringLiteral("bench"));
    {
        TServerDatabase db(path);
        const TPasswordHasher hasher(1000);
        // All persons and the reason code go in under one transaction and are committed together.
        TServerDatabase::TTransaction transaction(db);
        for (int i = 0; i < clients; ++i) {
            TPerson person;
            person.email = QStringLiteral("bench%1@tikla.example").arg(i);
            person.fullName = QStringLiteral("Bench %1").arg(i);
            // Person i gets number 5000 + i and the email bench<i>, which the load options below
            // give as `firstHnro` and `userPattern`.
            person.hnro = 5000 + i;
            person.password = hasher.Derive(digest);
            db.SavePerson(person);
        }
        db.Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, suunta) VALUES (1, 'Työ', 1)"));
        transaction.Commit();
    }
    // The server opens the file only after the seeding connection above has closed at the end of
    // its block.
    TestSupport::TServerProcess server(path);
    if (!server.Start()) {
        std::fprintf(stderr, "bench_stamps: tikla-server did not start\n");
        return std::nullopt;
    }
    TStampLoad::TOptions options;
    options.port = server.Port();
    options.clients = clients;
    options.threads = threads;
    options.rate = rate;
    options.warmupSeconds = warmup;
    options.seconds = seconds;
    options.userPattern = QStringLiteral("bench%1@tikla.example");
    options.digest = digest;
    options.firstHnro = 5000;
    TLoadFigures figures;
    const qint64 serverPid = server.Process().processId();
    double serverBefore = 0, clientBefore = 0;
    // The two callbacks are the moments where CPU time is sampled. The server's and this process's
    // CPU seconds are read at the first, and the differences are stored at the second.
    const bool ok = TStampLoad(options).Run(
        figures.load,
        [&] {
            serverBefore = CpuSeconds(serverPid);
            clientBefore = CpuSeconds(0);
        },
        [&] {
            figures.serverCpu = CpuSeconds(serverPid) - serverBefore;
            figures.clientCpu = CpuSeconds(0) - clientBefore;
        });
    // The server is stopped whether or not the run succeeded. A failure yields nullopt, which
    // makes main exit with 1.
    server.Stop();
    if (!ok)
        return std::nullopt;
    return figures;
}

// ---- 3. the server's own work per stamp ----------------------------------------------------------

// Microseconds of server work per stamp, the backend called directly (no network): the two
// calls of a stamp, the second in its transaction with the request log.
struct TBackendFigures
{
    // Every field is in microseconds.
    double stampMedian = 0, stampP99 = 0, statusMedian = 0, figuresMedian = 0;
};

TBackendFigures BackendPerStamp(int stamps)
{
    QTemporaryDir dir;
    TServerDatabase db(dir.filePath(QStringLiteral("backend.sqlite")));
    const QString digest = TPasswordHasher::ClientDigest(QString::fromLatin1(WireDefaults::PasswordSalt),
                                                         QStringLiteral("bench"));
    TPerson person;
    person.email = QStringLiteral("bench@tikla.example");
    person.hnro = 5000;
    // The same 1000 iterations are given to the backend's options below, so Authenticate derives
    // the same value from the digest.
    person.password = TPasswordHasher(1000).Derive(digest);
    db.SavePerson(person);
    db.Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, suunta) VALUES (1, 'Työ', 1)"));
    // As tikla-server does: this thread's connection never checkpoints, a thread of its own does.
    TCheckpointer::PrepareWriter(db);
    // The checkpointer runs on its own thread against this database while the loop writes to it.
    TCheckpointer checkpointer(db, {});
    checkpointer.Start();
    TServerOptions options;
    options.passwordIterations = 1000;
    TTrackingBackend backend(db, options);
    TServerSession session;
    backend.Authenticate(session, person.email, digest);
    // Each lookup is dereferenced without a check, so each of these method names must be
    // registered by the backend.
    const TMethodHandler time = *backend.FindMethod(QStringLiteral("TLeimausServerMethods.GetUTCTime"));
    const TMethodHandler in = *backend.FindMethod(QStringLiteral("TLeimausServerMethods.SignInEx"));
    const TMethodHandler out = *backend.FindMethod(QStringLiteral("TLeimausServerMethods.SignOutEx"));
    const TMethodHandler status = *backend.FindMethod(QStringLiteral("TLeimausServerMethods.ViimeisinTyoaikaleimaus"));
    const TMethodHandler figures = *backend.FindMethod(QStringLiteral("TLeimausServerMethods.QueryWorkTimeEx"));
    std::vector<double> micros, statuses, figureTimes;
    QElapsedTimer timer;
    for (int i = 0; i < stamps; ++i) {
        // Each stamp gets a distinct operation name, op-0, op-1 and so on, within the same
        // authenticated session.
        TCallContext context{session, QStringLiteral("op-%1").arg(i)};
        timer.start();
        // The server time from GetUTCTime is passed into the sign call. Even i signs in and odd i
        // signs out, so the stamps alternate.
        const double utc = time(context, {}).at(0).toDouble();
        if (i % 2 == 0)
            in(context, {5000, utc, 1, QStringLiteral("+0120"), 0, 0, QString()});
        else
            out(context, {5000, utc, 0, 0, 0, QStringLiteral("+0120"), 0, 0, QString()});
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
        // The refresh after the stamp, while the day has as many stamps as a busy day would.
        if (i < 20) {
            timer.start();
            status(context, {5000});
            statuses.push_back(double(timer.nsecsElapsed()) / 1000.0);
            timer.start();
            figures(context, {5000, TWireValue::DateTimeToDays(QDateTime::currentDateTime())});
            figureTimes.push_back(double(timer.nsecsElapsed()) / 1000.0);
        }
    }
    // The stamp p99 of 5000 samples is the sorted element at index 4950.
    return {Percentile(micros, 0.5), Percentile(micros, 0.99), Percentile(statuses, 0.5), Percentile(figureTimes, 0.5)};
}

} // namespace

int main(int argc, char **argv)
{
    // As tikla-server does, so that the in-process figures are the server's.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // Every numeric option takes a value named "n" and carries its default as text.
    const auto number = [](const char *name, const char *description, const char *value) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description), QStringLiteral("n"),
                                  QString::fromLatin1(value));
    };
    const QCommandLineOption refreshOption = number("refreshes", "Stamps with a refresh (0: none).", "300");
    const QCommandLineOption backendOption =
        number("backend-stamps", "Stamps of the backend called in-process (0: none).", "5000");
    const QCommandLineOption clientsOption = number("clients", "Concurrent clients.", "200");
    const QCommandLineOption threadsOption = number("client-threads", "Threads the clients run on.", "2");
    const QCommandLineOption secondsOption = number("seconds", "Measured seconds.", "10");
    const QCommandLineOption warmupOption = number("warmup", "Seconds before measuring.", "2");
    const QCommandLineOption runsOption = number("runs", "Throughput runs.", "1");
    const QCommandLineOption rateOption = number("rate", "Stamps per second of the paced runs.", "2000");
    const QCommandLineOption loadOption(QStringLiteral("load"),
                                        QStringLiteral("Loads of each run: paced, once (flat out), or both."),
                                        QStringLiteral("list"), QStringLiteral("paced,once"));
    parser.addOptions({refreshOption, backendOption, clientsOption, threadsOption, secondsOption, warmupOption,
                       runsOption, rateOption, loadOption});
    parser.process(app);
    // Runs once before any fixture or server is started below.
    TSessionFixture::InitOnce();

    // Negative or unparsable values become 0, which skips part 1.
    const int refreshes = qMax(0, parser.value(refreshOption).toInt());
    if (refreshes > 0) {
        // Requests and answers of these calls are a few hundred bytes each.
        const double floor = BareRoundTrip(300, 2000);
        const TRefreshFigures figures = StampToFigures(refreshes);
        std::printf("Stamp to refreshed figures on loopback, %d stamps (microseconds)\n\n", refreshes);
        std::printf("  bare TCP round trip (300 bytes), median          %9.1f\n", floor);
        std::printf("  remote call through the session (GetTime), median %9.1f\n", figures.callMedian);
        std::printf("  stamp (GetUTCTime + SignInEx/SignOutEx), median  %9.1f   p99 %9.1f\n", figures.stampMedian,
                    figures.stampP99);
        std::printf("  GetPersonStatus, median                          %9.1f\n", figures.statusMedian);
        std::printf("  QueryWorkTimeEx, median                          %9.1f\n", figures.figuresMedian);
        std::printf("  stamp + GetPersonStatus + QueryWorkTimeEx, median %9.1f   p99 %9.1f\n", figures.refreshMedian,
                    figures.refreshP99);
        // The floor is four bare round trips, one for each remote call of a refresh.
        std::printf("  floor: four bare round trips                     %9.1f\n", 4 * floor);
        // A refresh median of 400 µs over a floor of 4 × 50 µs prints 2.0x. A floor of 0, meaning
        // the echo test failed, prints 0.
        std::printf("  ratio (median / floor)                           %9.1fx\n\n",
                    floor > 0 ? figures.refreshMedian / (4 * floor) : 0.0);
    }

    const int backendStamps = qMax(0, parser.value(backendOption).toInt());
    if (backendStamps > 0) {
        const TBackendFigures backend = BackendPerStamp(backendStamps);
        std::printf("Server work, backend called in-process (no network, microseconds)\n\n");
        std::printf("  stamp (GetUTCTime + SignInEx/SignOutEx), %d stamps, median %7.1f   p99 %7.1f\n",
                    backendStamps, backend.stampMedian, backend.stampP99);
        std::printf("  ViimeisinTyoaikaleimaus, median                              %7.1f\n", backend.statusMedian);
        std::printf("  QueryWorkTimeEx, median                                      %7.1f\n\n", backend.figuresMedian);
    }

    // Each value is clamped: at least one client, thread and measured second, and a rate of at
    // least 1, so a paced run never becomes flat out. Unparsable text reads as 0 and is clamped
    // too.
    const int clients = qMax(1, parser.value(clientsOption).toInt());
    const int threads = qMax(1, parser.value(threadsOption).toInt());
    const int seconds = qMax(1, parser.value(secondsOption).toInt());
    const int warmup = qMax(0, parser.value(warmupOption).toInt());
    const int runs = qMax(0, parser.value(runsOption).toInt());
    const int rate = qMax(1, parser.value(rateOption).toInt());
    // Empty entries are dropped, so "paced,,once" gives two loads.
    const QStringList loads = parser.value(loadOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // With no runs or no loads, only parts 1 and 2 run, and the program exits with 0.
    if (runs == 0 || loads.isEmpty())
        return 0;
    std::printf("Stamps from %d concurrent clients on %d threads, %d s measured after %d s, each stamp GetUTCTime + "
                "SignInEx or SignOutEx\n",
                clients, threads, seconds, warmup);
    std::printf("paced: the clients together ask for %d stamps/s; at once: each stamps again as soon as answered\n",
                rate);
    std::printf("server: the stamp's two round trips, each from the request's write to the wake-up that brought "
                "its answer\n");
    std::printf("client: from when the stamp was due to its answer, the benchmark's own delays included\n\n");
    std::printf("   run   load       stamps/s   server p50   p99 ms   client p50   p99 ms    late  errors   server "
                "CPU  µs/stamp  client CPU\n");
    for (int run = 1; run <= runs; ++run) {
        for (const QString &load : loads) {
            // Only the exact word "paced" gets the rate. Any other entry, not just "once", runs
            // flat out with rate 0.
            const int asked = load == QLatin1String("paced") ? rate : 0;
            // Every run and load seeds a new database and starts a new server.
            const std::optional<TLoadFigures> figures = Throughput(clients, threads, asked, seconds, warmup);
            if (!figures)
                return 1;
            // Server CPU is shown as a share of the measured seconds: 15 s over 10 s prints 150%,
            // so more than one core can show above 100%. The µs per stamp divides the same CPU
            // seconds by the stamps, for example 1.5 s over 20,000 stamps gives 75.
            const TStampLoad::TResult &result = figures->load;
            // 19,800 stamps over 10 s give 1980 stamps per second. A zero-length measurement gives
            // 0.
            const double achieved = result.seconds > 0 ? double(result.stamps) / result.seconds : 0;
            // The server's CPU time per stamp does not depend on what else runs on the machine.
            std::printf("  %4d   %-9s  %8.0f     %8.2f %8.2f     %8.2f %8.2f   %5lld   %5lld   %9.0f%%  %8.0f  %9.0f%%\n",
                        run, asked > 0 ? "paced" : "at once", achieved, Percentile(result.serverMs, 0.5),
                        Percentile(result.serverMs, 0.99), Percentile(result.clientMs, 0.5),
                        Percentile(result.clientMs, 0.99), (long long)result.late,
                        (long long)(result.errors + result.unanswered),
                        100.0 * figures->serverCpu / result.seconds,
                        result.stamps > 0 ? figures->serverCpu * 1e6 / double(result.stamps) : 0.0,
                        100.0 * figures->clientCpu / result.seconds);
            // Each row is flushed as soon as its run ends, so it shows up even when output goes to
            // a pipe or a file.
            std::fflush(stdout);
        }
    }
    return 0;
}
