// The cost of the wire protocol, in one run:
//  1. a remote call round trip on loopback (TWireClient -> TServerCore, echoing a text of N
//     bytes) against a bare TCP ping-pong of the same N bytes on the same machine;
//  2. the "MyXOR" filter's throughput against memcpy.
//
//   bench_wire [--calls 2000] [--runs 3] [--xor-mib 512] [--sizes 16,1024,16384,262144]

#include "ServerCore.h"
#include "wire/MyXORFilter.h"
#include "wire/WireClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// Echoes the parameters of "Bench.Echo".
class TEchoBackend : public TServerBackend
{
public:
    // Accepts any user and password; each session is named "bench".
    void Authenticate(TServerSession &session, const QString &, const QString &) override
    {
        session.sessionName = QStringLiteral("bench");
    }
    // Only "Bench.Echo" is known; its handler answers with the parameters unchanged, so the reply
    // is as large as the request.
    std::optional<TMethodHandler> FindMethod(const QString &name) const override
    {
        if (name != QLatin1String("Bench.Echo"))
            return std::nullopt;
        return [](TCallContext &, const QJsonArray &params) { return params; };
    }
    TProviderFetch Fetch(TCallContext &, const QString &, const QJsonValue &) override { return {}; }
    TProviderApplyResult Apply(TCallContext &, const QString &, const QJsonObject &, const QJsonValue &) override
    {
        return {};
    }
};

// A bare TCP echo server on a thread of its own.
class TEchoServer : public QObject
{
public:
    // The object moves to its own thread first, and the blocking queued call builds the QTcpServer
    // on that thread and returns only once `port` is set, so the caller can read it right away.
    TEchoServer()
    {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Parented to this object, so it lives on the server thread with it.
                m_server = new QTcpServer(this);
                m_server->listen(QHostAddress::LocalHost, 0);
                port = m_server->serverPort();
                connect(m_server, &QTcpServer::newConnection, this, [this] {
                    QTcpSocket *socket = m_server->nextPendingConnection();
                    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    // Whatever arrives is written straight back, so each read is echoed in full.
                    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~TEchoServer() override
    {
        // The server is deleted on its own thread, together with the accepted sockets that are its
        // children, before the thread is stopped.
        QMetaObject::invokeMethod(
            this, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // The listening port, 0 until the constructor's setup has run.
    quint16 port = 0;

private:
    QThread m_thread;
    QTcpServer *m_server = nullptr;
};

// The median and the mean are microseconds per round trip.
struct TTimes
{
    double median = 0;
    double mean = 0;
    double faults = 0; // page faults of the whole process per round trip
    double cpu = 0;    // processor time of the whole process per round trip, microseconds
};

// Takes the times by value and sorts the copy; the median is the upper middle value for an even
// count. faults and cpu stay zero for AddUsage to fill, and an empty list gives all zeros.
TTimes Summarise(std::vector<double> micros)
{
    if (micros.empty())
        return {};
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double value : micros)
        sum += value;
    return {micros[micros.size() / 2], sum / double(micros.size())};
}

// Page faults and processor time (user and system) so far, all threads. Fresh memory from the
// system costs a fault per 4 KiB page, which is what makes memory that is given back and taken
// again expensive. Processor time, unlike the round trip, does not grow with the time a thread
// waits for a processor that other work holds.
struct TUsage
{
    qint64 faults = 0;
    double cpuMicros = 0;
};

TUsage Usage()
{
    TUsage result;
#ifdef Q_OS_UNIX
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        // Minor and major faults are counted together.
        result.faults = qint64(usage.ru_minflt) + qint64(usage.ru_majflt);
        // Seconds and microseconds of user and system time are summed apart and then joined: 1 s
        // and 250000 us give 1250000 us.
        result.cpuMicros = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6
                         + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    }
#endif
    return result;
}

void AddUsage(TTimes &times, const TUsage &before, int calls)
{
    const TUsage after = Usage();
    // The counts cover every thread of the process, the server and echo threads included, spread
    // evenly over the calls.
    times.faults = double(after.faults - before.faults) / double(calls);
    times.cpu = (after.cpuMicros - before.cpuMicros) / double(calls);
}

// Blocking ping-pong on the calling thread: write N bytes, read N bytes back.
TTimes PingPong(quint16 port, int size, int calls)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray message(size, 'x');
    std::vector<double> micros;
    micros.reserve(size_t(calls));
    QElapsedTimer timer;
    // Sampled after connecting, so the connection set-up is not counted.
    const TUsage before = Usage();
    for (int i = 0; i < calls; ++i) {
        timer.start();
        socket.write(message);
        qint64 received = 0;
        // The echo may come back in pieces; it waits for more only when nothing is buffered, and
        // any timeout gives all-zero figures.
        while (received < size) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000))
                return {};
            received += socket.skip(socket.bytesAvailable());
        }
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    TTimes times = Summarise(std::move(micros));
    AddUsage(times, before, calls);
    return times;
}

TTimes RemoteCalls(quint16 port, bool filter, int size, int calls)
{
    TWireEndpoint endpoint;
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.port = port;
    endpoint.user = QStringLiteral("bench");
    endpoint.password = QStringLiteral("bench");
    endpoint.filter = filter;
    TWireClient client;
    client.Open(endpoint);
    // One text of `size` characters is the only parameter, and the echo sends it back.
    const QJsonArray params{QString(size, QLatin1Char('x'))};
    std::vector<double> micros;
    micros.reserve(size_t(calls));
    QElapsedTimer timer;
    const TUsage before = Usage();
    for (int i = 0; i < calls; ++i) {
        timer.start();
        // The answer is not examined; only the elapsed time is kept.
        client.Call(QStringLiteral("Bench.Echo"), params, QStringLiteral("bench"));
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    TTimes times = Summarise(std::move(micros));
    AddUsage(times, before, calls);
    return times;
}

// Needs runs of at least 1, which main ensures; returns the upper middle value, the second of
// three.
template <typename F>
double MedianOfRuns(int runs, F measure)
{
    std::vector<double> values;
    for (int r = 0; r < runs; ++r)
        values.push_back(measure());
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// MiB/s of `process` over buffers of `bufferSize`, for about `totalMiB` in all.
template <typename F>
double Throughput(qsizetype bufferSize, int totalMiB, F process)
{
    QByteArray source(bufferSize, 'a');
    QByteArray target(bufferSize, 'b');
    // Multiplying the index by 13 fills the source with a repeating but non-constant byte pattern.
    for (qsizetype i = 0; i < source.size(); ++i)
        source[i] = char(i * 13);
    // Whole buffers only, at least one: 512 MiB over 256-byte buffers is 2097152 rounds, over 1
    // MiB buffers 512.
    const qint64 rounds = qMax<qint64>(1, qint64(totalMiB) * 1024 * 1024 / bufferSize);
    QElapsedTimer timer;
    timer.start();
    for (qint64 r = 0; r < rounds; ++r)
        process(source, target);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // Keep the result alive so the work is not optimised away.
    volatile char sink = target[qsizetype(rounds % bufferSize)];
    (void)sink;
    // Computed from the bytes actually processed, which fall short of totalMiB when the buffer
    // size does not divide it.
    return double(rounds) * double(bufferSize) / (1024.0 * 1024.0) / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption callsOption(QStringLiteral("calls"), QStringLiteral("Round trips per size."),
                                         QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs; the median is shown."),
                                        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption xorOption(QStringLiteral("xor-mib"), QStringLiteral("MiB per throughput run."),
                                       QStringLiteral("n"), QStringLiteral("512"));
    const QCommandLineOption sizesOption(QStringLiteral("sizes"), QStringLiteral("Message sizes, comma-separated."),
                                         QStringLiteral("list"), QStringLiteral("16,1024,16384,262144"));
    parser.addOptions({callsOption, runsOption, xorOption, sizesOption});
    parser.process(app);
    // Floors of 10 calls, 1 run and 1 MiB keep the divisions and medians below defined.
    const int calls = qMax(10, parser.value(callsOption).toInt());
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const int xorMiB = qMax(1, parser.value(xorOption).toInt());
    // Entries that are not positive numbers are dropped; an empty list prints only the headers.
    QList<int> sizes;
    for (const QString &size : parser.value(sizesOption).split(QLatin1Char(',')))
        if (size.toInt() > 0)
            sizes.append(size.toInt());

    TEchoBackend backend;
    QThread serverThread;
    serverThread.start();
    // Created here and moved to the server thread, so its work runs there while this thread makes
    // the calls.
    auto *core = new TServerCore(backend);
    core->moveToThread(&serverThread);
    if (!core->Listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    // Port 0 was asked for, so the chosen port is read back.
    const quint16 wirePort = core->Port();
    TEchoServer echo;

    std::printf("Loopback round trips, %d per size, median of %d runs (microseconds per round trip)\n\n", calls,
                runs);
    std::printf("%10s  %10s  %10s  %10s  %7s  %8s  %7s  %8s  %8s\n", "bytes", "bare TCP", "call plain", "call MyXOR",
                "ratio", "mean", "faults", "cpu bare", "cpu call");
    for (int size : std::as_const(sizes)) {
        // Sizes of 256 KiB and more take a tenth of the calls, at least 10: 2000 calls give 200
        // round trips of 262144 bytes.
        const int n = size >= 256 * 1024 ? qMax(10, calls / 10) : calls;
        TTimes bareTimes;
        const double bare = MedianOfRuns(runs, [&] {
            const TTimes times = PingPong(echo.port, size, n);
            // The cpu figure for bare TCP is the mean over runs, while its time is the median.
            bareTimes.cpu += times.cpu / runs;
            return times.median;
        });
        const double plain = MedianOfRuns(runs, [&] { return RemoteCalls(wirePort, false, size, n).median; });
        // The mean and the page faults are those of the filtered run with the median time.
        std::vector<TTimes> filteredRuns;
        for (int r = 0; r < runs; ++r)
            filteredRuns.push_back(RemoteCalls(wirePort, true, size, n));
        std::sort(filteredRuns.begin(), filteredRuns.end(),
                  [](const TTimes &a, const TTimes &b) { return a.median < b.median; });
        // The whole TTimes of the middle run is kept, so its cpu figure comes from that run as
        // well.
        const TTimes &filtered = filteredRuns[filteredRuns.size() / 2];
        // Ratio of filtered call to bare TCP, 0 when the bare runs failed: 120 against 50
        // microseconds prints 2.4x.
        std::printf("%10d  %10.1f  %10.1f  %10.1f  %6.1fx  %8.1f  %7.1f  %8.1f  %8.1f\n", size, bare, plain,
                    filtered.median, bare > 0 ? filtered.median / bare : 0.0, filtered.mean, filtered.faults,
                    bareTimes.cpu, filtered.cpu);
    }

    std::printf("\nMyXOR filter against memcpy, %d MiB per run, median of %d runs (MiB/s)\n\n", xorMiB, runs);
    std::printf("%10s  %12s  %12s  %8s\n", "buffer", "memcpy", "MyXOR", "ratio");
    const TMyXORFilter filter;
    // Three buffer sizes: 256 bytes, 64 KiB and 1 MiB.
    for (qsizetype size : {qsizetype(256), qsizetype(64 * 1024), qsizetype(1024 * 1024)}) {
        const double copy = MedianOfRuns(runs, [&] {
            return Throughput(size, xorMiB, [](const QByteArray &from, QByteArray &to) {
                std::memcpy(to.data(), from.constData(), size_t(from.size()));
            });
        });
        const double scramble = MedianOfRuns(runs, [&] {
            // The filter works on the target buffer in place and ignores the source, so it is
            // timed against a copy of the same size.
            return Throughput(size, xorMiB, [&](const QByteArray &, QByteArray &to) { filter.Apply(to); });
        });
        std::printf("%10lld  %12.0f  %12.0f  %7.2fx\n", qlonglong(size), copy, scramble,
                    copy > 0 ? scramble / copy : 0.0);
    }

    // The core is deleted on its own thread, and this waits for that before the thread is stopped.
    QMetaObject::invokeMethod(
        core, [core] { delete core; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
