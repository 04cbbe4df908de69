// Stamps against a real tikla-server on loopback, in one run:
//  1. the time from a stamp request to refreshed status figures, as the main window does it
//     (Sign, then GetPersonStatus and QueryWorkTimeEx through the session module: four round
//     trips), against the floor of four bare TCP round trips of the same size;
//  2. the server's throughput: stamps per second from many concurrent clients, each stamping
//     again as soon as its previous stamp was answered (GetUTCTime + SignInEx or SignOutEx, as
//     the client does), with the latency of a stamp (p50, p99).
//
//   bench_stamps [--refreshes 300] [--clients 200] [--seconds 10] [--warmup 2] [--runs 1]

#include "PasswordHasher.h"
#include "ServerDatabase.h"
#include "SessionFixture.h"
#include "TrackingBackend.h"
#include "wire/FrameCodec.h"
#include "wire/MyXORFilter.h"
#include "wire/WireDefaults.h"
#include "wire/WireValue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QRandomGenerator>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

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
    TEchoServer()
    {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_server = new QTcpServer(this);
                m_server->listen(QHostAddress::LocalHost, 0);
                port = m_server->serverPort();
                connect(m_server, &QTcpServer::newConnection, this, [this] {
                    QTcpSocket *socket = m_server->nextPendingConnection();
                    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~TEchoServer() override
    {
        QMetaObject::invokeMethod(
            this, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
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
    if (!socket.waitForConnected(10000))
        return 0;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray message(size, 'x');
    std::vector<double> micros;
    QElapsedTimer timer;
    for (int i = 0; i < trips; ++i) {
        timer.start();
        socket.write(message);
        qint64 received = 0;
        while (received < size) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000))
                return 0;
            received += socket.skip(socket.bytesAvailable());
        }
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    return Percentile(micros, 0.5);
}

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
    for (int i = 0; i < refreshes + 20; ++i) {
        // A day of a few stamps, as a person's day is, not hundreds.
        if (i % 8 == 0)
            db.Exec(QStringLiteral("DELETE FROM events"));
        timer.start();
        if (!module.Sign(in, in ? 1 : 10, 0, QDateTime(), QString())) {
            std::fprintf(stderr, "bench_stamps: a stamp failed\n");
            return {};
        }
        const double stamped = double(timer.nsecsElapsed()) / 1000.0;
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
    std::vector<double> calls;
    for (int i = 0; i < refreshes; ++i) {
        timer.start();
        module.GetServerDateTime();
        calls.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    return {Percentile(stamps, 0.5),    Percentile(stamps, 0.99),   Percentile(refreshes_, 0.5),
            Percentile(refreshes_, 0.99), Percentile(calls, 0.5), Percentile(statuses, 0.5),
            Percentile(figures, 0.5)};
}

// ---- 2. throughput from many clients --------------------------------------------------------

// CPU seconds (user and system) a process has used so far, from /proc; 0 when unknown.
double CpuSeconds(qint64 pid)
{
    QFile stat(pid > 0 ? QStringLiteral("/proc/%1/stat").arg(pid) : QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct TLoadResult
{
    double serverCpu = 0; // CPU seconds of the server while measuring
    double clientCpu = 0; // of this process (the clients)
    qint64 stamps = 0;
    qint64 errors = 0;
    qint64 late = 0; // paced: a stamp was due while the previous one was still waiting
    double seconds = 0;
    std::vector<double> latencies; // milliseconds per stamp (two round trips)
};

// One client on the wire protocol, driven by the event loop: greeting, login, then stamps,
// either back to back (interval 0) or one every `intervalMs`. Written on the frames directly so
// that 200 of them fit on one thread.
class TLoadClient : public QObject
{
public:
    TLoadClient(quint16 port, QString user, QString digest, int hnro, int intervalMs, TLoadResult &result,
                const bool &measuring, const bool &running)
        : m_intervalMs(intervalMs)
        , m_user(std::move(user))
        , m_digest(std::move(digest))
        , m_hnro(hnro)
        , m_result(result)
        , m_measuring(measuring)
        , m_running(running)
    {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(&m_socket, &QTcpSocket::connected, this, [this] {
            Send(QJsonObject{{"type", "hello"}, {"protocol", "tikla-wire"}, {"version", 1}, {"filters", QJsonArray{"MyXOR"}}},
                 false);
        });
        connect(&m_socket, &QTcpSocket::readyRead, this, &TLoadClient::Input);
        connect(&m_pace, &QTimer::timeout, this, [this] {
            if (m_busy) {
                if (m_measuring)
                    ++m_result.late;
                return;
            }
            NextStamp();
        });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool LoggedIn() const { return m_loggedIn; }
    bool Failed() const { return m_failed; }

private:
    void Send(const QJsonObject &message, bool filtered = true)
    {
        QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact);
        if (filtered)
            m_filter.Apply(payload);
        m_socket.write(TFrameCodec::EncodeUnchecked(payload));
    }

    void Call(const QString &method, const QJsonArray &params)
    {
        Send(QJsonObject{{"type", "call"}, {"id", double(++m_id)}, {"method", method}, {"params", params},
                         {"requestId", m_requestId}});
    }

    void NextStamp()
    {
        if (!m_running) {
            m_pace.stop();
            return;
        }
        m_busy = true;
        m_requestId = QStringLiteral("%1-%2").arg(m_hnro).arg(++m_operations);
        m_timer.start();
        Call(QStringLiteral("TLeimausServerMethods.GetUTCTime"), {});
    }

    void Input()
    {
        m_codec.Feed(m_socket.readAll());
        QByteArray payload;
        while (m_codec.Next(payload) == TFrameCodec::TStatus::Frame) {
            if (m_greeted)
                m_filter.Apply(payload);
            const QJsonObject message = QJsonDocument::fromJson(payload).object();
            const QString type = message.value(QLatin1String("type")).toString();
            if (!m_greeted) {
                m_greeted = true;
                Send(QJsonObject{{"type", "open"}, {"id", 1}, {"user", m_user}, {"password", m_digest},
                                 {"client", QJsonObject{{"program", "bench"}}}});
            } else if (type == QLatin1String("opened")) {
                m_loggedIn = true;
                if (m_intervalMs > 0) {
                    // Spread over the interval, so that the clients do not stamp in step.
                    QTimer::singleShot(int(QRandomGenerator::global()->bounded(m_intervalMs)), this, [this] {
                        m_pace.start(m_intervalMs);
                        NextStamp();
                    });
                } else {
                    NextStamp();
                }
            } else if (type == QLatin1String("error")) {
                if (!m_loggedIn)
                    m_failed = true;
                ++m_result.errors;
                Done();
            } else if (type == QLatin1String("result") && m_phase == 0) {
                m_phase = 1;
                const double utc = message.value(QLatin1String("values")).toArray().at(0).toDouble();
                if (m_in)
                    Call(QStringLiteral("TLeimausServerMethods.SignInEx"),
                         {m_hnro, utc, 1, QStringLiteral("+0120"), 0, 0, QString()});
                else
                    Call(QStringLiteral("TLeimausServerMethods.SignOutEx"),
                         {m_hnro, utc, 0, 0, 0, QStringLiteral("+0120"), 0, 0, QString()});
            } else if (type == QLatin1String("result")) {
                m_phase = 0;
                m_in = !m_in;
                if (m_measuring) {
                    ++m_result.stamps;
                    m_result.latencies.push_back(double(m_timer.nsecsElapsed()) / 1e6);
                }
                Done();
            }
        }
    }

    void Done()
    {
        m_busy = false;
        m_phase = 0;
        if (m_intervalMs == 0)
            NextStamp();
    }

    int m_intervalMs;
    QTimer m_pace;
    bool m_busy = false;
    QTcpSocket m_socket;
    TFrameCodec m_codec;
    TMyXORFilter m_filter;
    QString m_user;
    QString m_digest;
    int m_hnro;
    TLoadResult &m_result;
    const bool &m_measuring;
    const bool &m_running;
    bool m_greeted = false;
    bool m_loggedIn = false;
    bool m_failed = false;
    bool m_in = true;
    int m_phase = 0;
    qint64 m_id = 1;
    qint64 m_operations = 0;
    QString m_requestId;
    QElapsedTimer m_timer;
};

// `rate` stamps per second in all, or 0: every client stamps again at once.
TLoadResult Throughput(int clients, int rate, int seconds, int warmup)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
    const QString salt = QString::fromLatin1(WireDefaults::PasswordSalt);
    const QString digest = TPasswordHasher::ClientDigest(salt, QStringLiteral("bench"));
    {
        TServerDatabase db(path);
        const TPasswordHasher hasher(1000);
        TServerDatabase::TTransaction transaction(db);
        for (int i = 0; i < clients; ++i) {
            TPerson person;
            person.email = QStringLiteral("bench%1@tikla.example").arg(i);
            person.fullName = QStringLiteral("Bench %1").arg(i);
            person.hnro = 5000 + i;
            person.password = hasher.Derive(digest);
            db.SavePerson(person);
        }
        db.Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, suunta) VALUES (1, 'Työ', 1)"));
        transaction.Commit();
    }
    TestSupport::TServerProcess server(path);
    TLoadResult result;
    if (!server.Start()) {
        std::fprintf(stderr, "bench_stamps: tikla-server did not start\n");
        return result;
    }
    bool measuring = false;
    bool running = true;
    std::vector<std::unique_ptr<TLoadClient>> load;
    for (int i = 0; i < clients; ++i)
        load.push_back(std::make_unique<TLoadClient>(server.Port(), QStringLiteral("bench%1@tikla.example").arg(i),
                                                     digest, 5000 + i, rate > 0 ? qMax(1, clients * 1000 / rate) : 0,
                                                     result, measuring, running));
    QElapsedTimer clock;
    clock.start();
    const auto spin = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    while (clock.elapsed() < 30000
           && !std::all_of(load.begin(), load.end(), [](const auto &c) { return c->LoggedIn() || c->Failed(); }))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    spin(warmup * 1000);
    measuring = true;
    result.errors = 0;
    result.late = 0;
    const qint64 serverPid = server.Process().processId();
    const double serverBefore = CpuSeconds(serverPid);
    const double clientBefore = CpuSeconds(0);
    QElapsedTimer window;
    window.start();
    spin(seconds * 1000);
    measuring = false;
    result.seconds = double(window.nsecsElapsed()) / 1e9;
    result.serverCpu = CpuSeconds(serverPid) - serverBefore;
    result.clientCpu = CpuSeconds(0) - clientBefore;
    running = false;
    spin(500);
    load.clear();
    server.Stop();
    return result;
}

// ---- 3. the server's own work per stamp ----------------------------------------------------------

// Microseconds of server work per stamp, the backend called directly (no network): the two
// calls of a stamp, the second in its transaction with the request log.
struct TBackendFigures
{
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
    person.password = TPasswordHasher(1000).Derive(digest);
    db.SavePerson(person);
    db.Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, suunta) VALUES (1, 'Työ', 1)"));
    TServerOptions options;
    options.passwordIterations = 1000;
    TTrackingBackend backend(db, options);
    TServerSession session;
    backend.Authenticate(session, person.email, digest);
    const TMethodHandler time = *backend.FindMethod(QStringLiteral("TLeimausServerMethods.GetUTCTime"));
    const TMethodHandler in = *backend.FindMethod(QStringLiteral("TLeimausServerMethods.SignInEx"));
    const TMethodHandler out = *backend.FindMethod(QStringLiteral("TLeimausServerMethods.SignOutEx"));
    const TMethodHandler status = *backend.FindMethod(QStringLiteral("TLeimausServerMethods.ViimeisinTyoaikaleimaus"));
    const TMethodHandler figures = *backend.FindMethod(QStringLiteral("TLeimausServerMethods.QueryWorkTimeEx"));
    std::vector<double> micros, statuses, figureTimes;
    QElapsedTimer timer;
    for (int i = 0; i < stamps; ++i) {
        TCallContext context{session, QStringLiteral("op-%1").arg(i)};
        timer.start();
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
    const QCommandLineOption refreshOption(QStringLiteral("refreshes"), QStringLiteral("Stamps with a refresh."),
                                           QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption clientsOption(QStringLiteral("clients"), QStringLiteral("Concurrent clients."),
                                           QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Measured seconds."),
                                           QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption warmupOption(QStringLiteral("warmup"), QStringLiteral("Seconds before measuring."),
                                          QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Throughput runs."), QStringLiteral("n"),
                                        QStringLiteral("1"));
    const QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Stamps per second of the paced runs."),
                                        QStringLiteral("n"), QStringLiteral("2000"));
    parser.addOptions({refreshOption, clientsOption, secondsOption, warmupOption, runsOption, rateOption});
    parser.process(app);
    TSessionFixture::InitOnce();

    const int refreshes = qMax(10, parser.value(refreshOption).toInt());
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
        std::printf("  floor: four bare round trips                     %9.1f\n", 4 * floor);
        std::printf("  ratio (median / floor)                           %9.1fx\n\n",
                    floor > 0 ? figures.refreshMedian / (4 * floor) : 0.0);
    }

    const TBackendFigures backend = BackendPerStamp(5000);
    std::printf("Server work, backend called in-process (no network, microseconds)\n\n");
    std::printf("  stamp (GetUTCTime + SignInEx/SignOutEx), 5000 stamps, median %7.1f   p99 %7.1f\n",
                backend.stampMedian, backend.stampP99);
    std::printf("  ViimeisinTyoaikaleimaus, median                              %7.1f\n", backend.statusMedian);
    std::printf("  QueryWorkTimeEx, median                                      %7.1f\n\n", backend.figuresMedian);

    const int clients = qMax(1, parser.value(clientsOption).toInt());
    const int seconds = qMax(1, parser.value(secondsOption).toInt());
    const int warmup = qMax(0, parser.value(warmupOption).toInt());
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const int rate = qMax(1, parser.value(rateOption).toInt());
    std::printf("Stamps from %d concurrent clients, %d s measured after %d s, each stamp GetUTCTime + SignInEx or "
                "SignOutEx\n",
                clients, seconds, warmup);
    std::printf("paced: the clients together ask for %d stamps/s; at once: each stamps again as soon as answered\n\n",
                rate);
    std::printf("   run   load       stamps/s   calls/s   p50 ms   p99 ms   late   errors   server CPU   µs/stamp   "
                "client CPU\n");
    for (int run = 1; run <= runs; ++run) {
        for (const int asked : {rate, 0}) {
            const TLoadResult result = Throughput(clients, asked, seconds, warmup);
            const double achieved = result.seconds > 0 ? double(result.stamps) / result.seconds : 0;
            // The server's CPU time per stamp does not depend on what else runs on the machine.
            std::printf("  %4d   %-9s  %8.0f  %8.0f   %6.2f   %6.2f   %4lld   %6lld   %9.0f%%   %8.0f   %9.0f%%\n", run,
                        asked > 0 ? "paced" : "at once", achieved, 2 * achieved, Percentile(result.latencies, 0.5),
                        Percentile(result.latencies, 0.99), (long long)result.late, (long long)result.errors,
                        100.0 * result.serverCpu / result.seconds,
                        result.stamps > 0 ? result.serverCpu * 1e6 / double(result.stamps) : 0.0,
                        100.0 * result.clientCpu / result.seconds);
            std::fflush(stdout);
        }
    }
    return 0;
}
