// The reference server under logins: 200 clients on loopback against a real tikla-server
// process. Callers hold open sessions and make a cheap call (TLeimausServerMethods.GetVersion)
// about every 100 ms each, whether or not the previous one was answered; the time of those
// calls is measured first with nothing else going on, then while the other clients log in
// again and again (PBKDF2 with the server's rounds).
//
//   bench_server [--server PATH] [--callers 150] [--logins 50] [--seconds 10]
//                [--iterations 100000] [--think-ms 100]

#include "wire/FrameCodec.h"
#include "wire/MyXORFilter.h"
#include "wire/WireDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Latin-1 conversion, used for the ASCII literals of this file.
QString S(const char *text)
{
    return QString::fromLatin1(text);
}

struct TSamples
{
    std::vector<double> ms;

    // Nearest rank by truncated index, clamped to the last element. With 200 samples, p99 picks
    // index 198 and p50 picks index 100. Returns 0 when there are no samples.
    double Percentile(double p) const
    {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const size_t index = std::min(sorted.size() - 1, size_t(p / 100.0 * double(sorted.size())));
        return sorted[index];
    }
    double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Returns the first three space-separated fields of /proc/loadavg, or "?" if the file cannot be
// opened.
QString LoadAverage()
{
    QFile file(S("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return S("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Declared ahead because TClient keeps a TBench reference, and its out-of-class methods call
// TBench members.
class TBench;

// One client: a caller (an open session that calls now and then) or a login client (connects,
// logs in, disconnects, again and again). Speaks the wire protocol with the "MyXOR" filter.
class TClient : public QObject
{
public:
    enum class TRole { Caller, Login };

    // LowDelayOption disables Nagle's algorithm so each small frame is sent at once. The
    // single-shot think timer is what drives Call.
    TClient(TBench &bench, TRole role, quint16 port)
        : m_bench(bench)
        , m_role(role)
        , m_port(port)
    {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(&m_socket, &QTcpSocket::connected, this, &TClient::OnConnected);
        connect(&m_socket, &QTcpSocket::readyRead, this, &TClient::OnReadyRead);
        connect(&m_socket, &QTcpSocket::errorOccurred, this, &TClient::OnError);
        m_think.setSingleShot(true);
        connect(&m_think, &QTimer::timeout, this, &TClient::Call);
    }

    // Clears the filter and codec before each connection, which matters because login clients
    // reconnect. Because the filter is created only after the server's hello, the hello itself
    // goes unfiltered.
    void Start()
    {
        m_filter.reset();
        m_codec.Clear();
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
    }
    // Only checked after a login is answered, so a login already under way completes first.
    void StopLogins() { m_stopped = true; }

private:
    void OnConnected();
    void OnReadyRead();
    void OnError(QAbstractSocket::SocketError error);
    void Handle(const QJsonObject &message);
    // Serialises compact JSON, filters it in place once a filter exists, and frames it.
    void Send(const QJsonObject &message)
    {
        QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact);
        if (m_filter)
            m_filter->Apply(payload);
        m_socket.write(TFrameCodec::EncodeUnchecked(payload));
    }
    void Call();

    TBench &m_bench;
    TRole m_role;
    quint16 m_port;
    QTcpSocket m_socket;
    TFrameCodec m_codec;
    std::unique_ptr<TMyXORFilter> m_filter;
    // Started when "open" is sent and read when "opened" arrives, giving the login time.
    QElapsedTimer m_sent; // the login
    struct TInFlight
    {
        qint64 sentNs;
        // Null when sent outside a measurement, so its answer is not counted.
        TSamples *counted; // where its time goes, if it was sent while measuring
    };
    // Entries are removed only when a matching result arrives.
    std::map<int, TInFlight> m_inFlight; // calls by id
    QTimer m_think;
    // Shared by "open" and "call" messages. Start does not reset it, so ids keep increasing across
    // reconnects.
    int m_nextId = 1;
    bool m_stopped = false;
};

class TBench : public QObject
{
public:
    struct TOptions
    {
        QString server;
        int callers = 150;
        int logins = 50;
        int seconds = 10;
        int iterations = 100000;
        int thinkMs = 100;
    };

    // m_clock starts at construction and serves as the common timeline behind NowNs for all
    // clients.
    explicit TBench(TOptions options)
        : m_options(std::move(options))
    {
        m_clock.start();
    }

    bool StartServer();
    void Run();

    // By the clients.
    void CallerOpened()
    {
        // Once the last caller's session is open, the quiet phase starts one second later.
        if (++m_openCallers == m_options.callers)
            QTimer::singleShot(1000, this, [this] { StartPhase(TPhase::Quiet); });
    }
    // A call is counted in the phase it was sent in, however late its answer comes.
    TSamples *CallSent()
    {
        // The sample bucket is chosen at send time. m_outstanding counts only calls being
        // recorded, which are the ones the drain waits for.
        if (!m_recording)
            return nullptr;
        ++m_outstanding;
        return m_phase == TPhase::Quiet ? &m_quiet : &m_loaded;
    }
    void CallAnswered(TSamples *samples, double ms)
    {
        if (!samples)
            return;
        samples->ms.push_back(ms);
        --m_outstanding;
    }
    // Logins are counted when answered while the calls are measured under load.
    void LoginAnswered(double ms)
    {
        // Logins are counted only while the loaded phase is recording. Those answered during the
        // quiet phase or the one-second ramp are dropped.
        if (m_recording && m_phase == TPhase::Loaded)
            m_loginTimes.ms.push_back(ms);
    }
    void Failed(const QString &what)
    {
        ++m_failures;
        // Every failure is counted, but only the first five are printed.
        if (m_failures <= 5)
            std::fprintf(stderr, "bench_server: %s\n", qPrintable(what));
    }
    int ThinkMs() const { return m_options.thinkMs; }
    qint64 NowNs() const { return m_clock.nsecsElapsed(); }
    QString Digest() const { return m_digest; }

private:
    // Opening lasts until every caller has a session. Quiet measures calls without logins, and
    // Loaded measures them while logins run.
    enum class TPhase { Opening, Quiet, Loaded };

    void StartPhase(TPhase phase);
    void Report();

    TOptions m_options;
    QElapsedTimer m_clock;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_digest;
    std::vector<std::unique_ptr<TClient>> m_callers;
    std::vector<std::unique_ptr<TClient>> m_loginClients;
    int m_openCallers = 0;
    TPhase m_phase = TPhase::Opening;
    bool m_recording = false;
    TSamples m_quiet;
    TSamples m_loaded;
    TSamples m_loginTimes;
    int m_outstanding = 0; // counted calls not answered yet
    int m_failures = 0;
    QString m_loadBefore;
};

void TClient::OnConnected()
{
    // Offers only the MyXOR filter. The client switches to it when the server's hello arrives.
    Send(QJsonObject{{S("type"), S("hello")},
                     {S("protocol"), S("tikla-wire")},
                     {S("version"), 1},
                     {S("filters"), QJsonArray{TMyXORFilter::Id()}}});
}

void TClient::OnReadyRead()
{
    // Frames are decoded as long as whole ones are available, and a partial frame stays in the
    // codec for the next read. Invalid JSON becomes an empty object, which Handle reports as a
    // failure.
    m_codec.Feed(m_socket.readAll());
    QByteArray payload;
    while (m_codec.Next(payload) == TFrameCodec::TStatus::Frame) {
        if (m_filter)
            m_filter->Apply(payload);
        Handle(QJsonDocument::fromJson(payload).object());
    }
}

void TClient::OnError(QAbstractSocket::SocketError)
{
    // Closure by the server is not counted as a failure for login clients.
    if (m_role == TRole::Login && m_socket.error() == QAbstractSocket::RemoteHostClosedError)
        return;
    m_bench.Failed(m_socket.errorString());
}

void TClient::Handle(const QJsonObject &message)
{
    const QString type = message.value(S("type")).toString();
    if (type == QLatin1String("hello")) {
        // The filter is created before "open" is sent, so "open" and every later frame in both
        // directions pass through it.
        m_filter = std::make_unique<TMyXORFilter>();
        const bool caller = m_role == TRole::Caller;
        m_sent.start();
        // Callers log in with the service account (no hashing), so that they open quickly.
        Send(QJsonObject{{S("type"), S("open")},
                         {S("id"), m_nextId++},
                         {S("user"), caller ? S(WireDefaults::ServiceUser) : S("demo@tikla.example")},
                         {S("password"), caller ? S(WireDefaults::ServicePassword) : m_bench.Digest()},
                         {S("client"), QJsonObject{{S("program"), S("bench_server")}}}});
        return;
    }
    if (type == QLatin1String("opened")) {
        if (m_role == TRole::Caller) {
            m_bench.CallerOpened();
            m_think.start(int(QRandomGenerator::global()->bounded(m_bench.ThinkMs())));
            return;
        }
        // After timing the login, the socket is dropped and the client connects again unless it
        // has been stopped.
        m_bench.LoginAnswered(double(m_sent.nsecsElapsed()) / 1e6);
        m_socket.abort();
        if (!m_stopped)
            Start();
        return;
    }
    if (type == QLatin1String("result")) {
        // A result whose id has no in-flight entry is ignored.
        const auto it = m_inFlight.find(message.value(S("id")).toInt());
        if (it != m_inFlight.end()) {
            m_bench.CallAnswered(it->second.counted, double(m_bench.NowNs() - it->second.sentNs) / 1e6);
            m_inFlight.erase(it);
        }
        return;
    }
    // Any other message type counts as a failure, and its JSON is printed.
    m_bench.Failed(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void TClient::Call()
{
    // The next one is due whatever becomes of this one; spread out, so that the callers do
    // not fall into step.
    const int think = m_bench.ThinkMs();
    // The next call is scheduled at think/2 plus a random value in [0, think), which averages
    // about think. With 100 this gives 50 to 149 ms. thinkMs >= 2 keeps the bound positive.
    m_think.start(think / 2 + int(QRandomGenerator::global()->bounded(think)));
    const int id = m_nextId++;
    // The send time and the bucket are recorded before sending.
    m_inFlight[id] = TInFlight{m_bench.NowNs(), m_bench.CallSent()};
    Send(QJsonObject{{S("type"), S("call")},
                     {S("id"), id},
                     {S("method"), S("TLeimausServerMethods.GetVersion")},
                     {S("params"), QJsonArray{}},
                     {S("requestId"), QStringLiteral("b-%1").arg(id)}});
}

bool TBench::StartServer()
{
    const QString db = m_dir.filePath(S("bench.sqlite"));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 with --print-port lets the server choose a free port and announce it. stdout is read
    // here, while stderr goes straight through to this program's stderr.
    m_process.start(m_options.server, {S("--db"), db, S("--demo"), S("--listen"), S("127.0.0.1"), S("--port"), S("0"),
                                       S("--print-port"), S("--password-iterations"),
                                       QString::number(m_options.iterations)});
    if (!m_process.waitForStarted(30000))
        return false;
    static const QRegularExpression line(S("^tikla-server listening on 127\\.0\\.0\\.1:(\\d+)"));
    // Reads stdout lines until the listening line appears, waiting up to 60 s for each new line.
    // Fails if no output comes.
    while (m_port == 0) {
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(60000))
            return false;
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(m_process.readLine()).trimmed());
        if (match.hasMatch())
            m_port = quint16(match.captured(1).toUInt());
    }
    // The login password is the hex MD5 of the shared salt followed by the text "demo".
    const QByteArray salted = QByteArray(WireDefaults::PasswordSalt) + "demo";
    m_digest = QString::fromLatin1(QCryptographicHash::hash(salted, QCryptographicHash::Md5).toHex());
    return true;
}

// Callers connect now. Login clients are only created here and are started when the quiet phase
// ends, after which the event loop drives everything.
void TBench::Run()
{
    m_loadBefore = LoadAverage();
    for (int i = 0; i < m_options.callers; ++i) {
        m_callers.push_back(std::make_unique<TClient>(*this, TClient::TRole::Caller, m_port));
        m_callers.back()->Start();
    }
    for (int i = 0; i < m_options.logins; ++i)
        m_loginClients.push_back(std::make_unique<TClient>(*this, TClient::TRole::Login, m_port));
}

void TBench::StartPhase(TPhase phase)
{
    m_phase = phase;
    // Quiet records for the set seconds, then stops recording, starts the login clients, and
    // enters Loaded one second later so measuring begins with every login under way.
    if (phase == TPhase::Quiet) {
        m_recording = true;
        QTimer::singleShot(m_options.seconds * 1000, this, [this] {
            m_recording = false;
            // The logins start; measuring begins once they are all under way.
            for (auto &client : m_loginClients)
                client->Start();
            QTimer::singleShot(1000, this, [this] { StartPhase(TPhase::Loaded); });
        });
        return;
    }
    m_recording = true;
    // When Loaded ends, logins are told to stop and the drain polls every 100 ms for up to 120 s.
    // It then reports, terminates the server, and exits with 1 if any failure was counted.
    QTimer::singleShot(m_options.seconds * 1000, this, [this] {
        m_recording = false;
        for (auto &client : m_loginClients)
            client->StopLogins();
        // The calls sent while measuring are all waited for.
        auto *drain = new QTimer(this);
        auto *waited = new QElapsedTimer;
        waited->start();
        connect(drain, &QTimer::timeout, this, [this, drain, waited] {
            // Returning here keeps the drain timer running until the wait ends.
            if (m_outstanding > 0 && !waited->hasExpired(120000))
                return;
            if (m_outstanding > 0)
                Failed(QStringLiteral("%1 calls never answered").arg(m_outstanding));
            delete waited;
            drain->stop();
            Report();
            m_process.terminate();
            m_process.waitForFinished(30000);
            QCoreApplication::exit(m_failures == 0 ? 0 : 1);
        });
        drain->start(100);
    });
}

void TBench::Report()
{
    std::printf("Server %s, PBKDF2 rounds %d; %d callers (one GetVersion each every %d ms on average, not waiting "
                "for the answer), "
                "%d clients logging in again and again\n",
                qPrintable(QFileInfo(m_options.server).absoluteFilePath()), m_options.iterations, m_options.callers,
                m_options.thinkMs, m_options.logins);
    std::printf("Load average (1, 5, 15 min) before: %s, after: %s\n\n", qPrintable(m_loadBefore),
                qPrintable(LoadAverage()));
    std::printf("%-30s %8s %9s %9s %9s\n", "cheap call", "calls", "p50 ms", "p99 ms", "max ms");
    const auto row = [](const char *name, const TSamples &samples) {
        std::printf("%-30s %8zu %9.2f %9.2f %9.1f\n", name, samples.ms.size(), samples.Percentile(50),
                    samples.Percentile(99), samples.Max());
    };
    row("no logins running", m_quiet);
    row("logins running", m_loaded);
    // The login rate is the number of logins answered divided by the measurement seconds.
    std::printf("\nlogins answered while measuring: %zu in %d s (%.1f/s); login time p50 %.0f ms, p99 %.0f ms\n",
                m_loginTimes.ms.size(), m_options.seconds, double(m_loginTimes.ms.size()) / m_options.seconds,
                m_loginTimes.Percentile(50), m_loginTimes.Percentile(99));
    if (m_failures > 0)
        std::printf("failures: %d\n", m_failures);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // By default the server is looked for next to this executable.
    const QString defaultServer = QFileInfo(QCoreApplication::applicationDirPath() + S("/tikla-server")).filePath();
    const QCommandLineOption serverOpt(S("server"), S("tikla-server to run."), S("path"), defaultServer);
    const QCommandLineOption callersOpt(S("callers"), S("Clients with open sessions that call."), S("n"), S("150"));
    const QCommandLineOption loginsOpt(S("logins"), S("Clients that log in again and again."), S("n"), S("50"));
    const QCommandLineOption secondsOpt(S("seconds"), S("Length of each measurement."), S("s"), S("10"));
    const QCommandLineOption iterationsOpt(S("iterations"), S("PBKDF2 rounds of the passwords."), S("n"), S("100000"));
    const QCommandLineOption thinkOpt(S("think-ms"), S("Mean time between a caller's calls."), S("ms"), S("100"));
    parser.addOptions({serverOpt, callersOpt, loginsOpt, secondsOpt, iterationsOpt, thinkOpt});
    parser.process(app);

    TBench::TOptions options;
    options.server = parser.value(serverOpt);
    // Clamps keep at least one caller, which lets CallerOpened reach its count. They also keep
    // one-second measurements and thinkMs >= 2, which the jitter in Call needs.
    options.callers = qMax(1, parser.value(callersOpt).toInt());
    options.logins = qMax(0, parser.value(loginsOpt).toInt());
    options.seconds = qMax(1, parser.value(secondsOpt).toInt());
    options.iterations = qMax(1, parser.value(iterationsOpt).toInt());
    options.thinkMs = qMax(2, parser.value(thinkOpt).toInt());

    TBench bench(options);
    if (!bench.StartServer()) {
        std::fprintf(stderr, "bench_server: cannot start %s\n", qPrintable(options.server));
        return 1;
    }
    bench.Run();
    // Runs until the drain in StartPhase calls exit.
    return app.exec();
}
