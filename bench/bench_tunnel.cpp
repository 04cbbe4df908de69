// Throughput and added latency of the local port forwarder (no outbound proxy) against a
// direct loopback connection to the same echo target, in one run.
//
//   bench_tunnel [--mib 256] [--trips 20000] [--runs 3]

#include "MappedPortTCP.h"
#include "ProxyFixtures.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Writes go out in pieces of 256 KiB; the last piece is cut to what is left of the total.
constexpr qint64 ChunkBytes = 256 * 1024;
// The most bytes sent but not yet read back, 32 chunks, so the writer stays at most 8 MiB ahead of
// the echo.
constexpr qint64 MaxInFlight = 8 * 1024 * 1024;

// Sends `total` bytes and reads them back at the same time; MiB/s each way.
double EchoThroughput(quint16 port, qint64 total)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return 0;
    const QByteArray chunk(ChunkBytes, 'x');
    qint64 sent = 0;
    qint64 received = 0;
    QEventLoop loop;
    // Writes until the total is sent or the gap over received bytes reaches MaxInFlight. It runs
    // once to start and again after each read, so sending resumes as soon as echoed bytes drain;
    // 256 MiB is 1024 chunks.
    auto fill = [&] {
        while (sent < total && sent - received < MaxInFlight) {
            socket.write(chunk.constData(), qMin(ChunkBytes, total - sent));
            sent += qMin(ChunkBytes, total - sent);
        }
    };
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        // The echoed bytes are dropped unread; only their count matters.
        received += socket.skip(socket.bytesAvailable());
        if (received >= total)
            loop.quit();
        else
            fill();
    });
    // A dropped connection ends the loop early, and the function then returns 0 because fewer than
    // `total` bytes came back.
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    fill();
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Both directions carry the same bytes, so one figure serves each way: 256 MiB in 2 seconds
    // gives 128 MiB/s.
    return received >= total ? (total / (1024.0 * 1024.0)) / seconds : 0;
}

// Small-message round trips, one at a time; the sorted times in microseconds.
std::vector<double> RoundTrips(quint16 port, int trips)
{
    std::vector<double> times;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return times;
    // Turns off the batching of small writes, which would otherwise add to each 64-byte round
    // trip.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray message(64, 'm');
    qint64 pending = 0;
    QEventLoop loop;
    QElapsedTimer timer;
    auto send = [&] {
        // A reply may come in several reads; a trip ends only when all 64 bytes are back.
        pending = message.size();
        timer.start();
        socket.write(message);
    };
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        pending -= socket.skip(socket.bytesAvailable());
        if (pending > 0)
            return;
        times.push_back(timer.nsecsElapsed() / 1e3);
        // The count is checked after a trip is stored, so a trips value of 0 or less still records
        // one trip.
        if (int(times.size()) >= trips)
            loop.quit();
        else
            send();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    send();
    loop.exec();
    std::sort(times.begin(), times.end());
    return times;
}

double Percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    // Index of the nearest rank: for 20000 times, p 0.99 gives 0.99 × 19999 + 0.5 = 19799.51,
    // truncated to 19799; the min keeps p 1 in range. An empty list, as after a failed connection,
    // gives 0.
    return sorted[std::min(sorted.size() - 1, size_t(p * (sorted.size() - 1) + 0.5))];
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper of the two middle values; with 3 runs it is the
    // second smallest.
    return values.empty() ? 0 : values[values.size() / 2];
}

struct TFigures
{
    double throughput = 0;
    double rttMedian = 0;
    double rttP99 = 0;
};

// Each run measures throughput and then round trips on fresh connections; the three figures are
// medians taken apart, so they may come from different runs.
TFigures Measure(quint16 port, qint64 bytes, int trips, int runs)
{
    std::vector<double> throughputs, medians, p99s;
    for (int run = 0; run < runs; ++run) {
        throughputs.push_back(EchoThroughput(port, bytes));
        const std::vector<double> times = RoundTrips(port, trips);
        medians.push_back(Percentile(times, 0.5));
        p99s.push_back(Percentile(times, 0.99));
    }
    return {Median(throughputs), Median(medians), Median(p99s)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption mibOption(QStringLiteral("mib"), QStringLiteral("Bytes per throughput run, MiB."),
                                 QStringLiteral("n"), QStringLiteral("256"));
    QCommandLineOption tripsOption(QStringLiteral("trips"), QStringLiteral("Round trips per run."), QStringLiteral("n"),
                                   QStringLiteral("20000"));
    QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs; the median is shown."),
                                  QStringLiteral("n"), QStringLiteral("3"));
    parser.addOptions({mibOption, tripsOption, runsOption});
    parser.process(app);
    const qint64 bytes = parser.value(mibOption).toLongLong() * 1024 * 1024;
    const int trips = parser.value(tripsOption).toInt();
    // At least one run, so Median never works on an empty list.
    const int runs = qMax(1, parser.value(runsOption).toInt());

    TestSupport::TEchoServer echo;
    TMappedPortTCP tunnel;
    tunnel.SetMappedHost(QStringLiteral("127.0.0.1"));
    tunnel.SetMappedPort(echo.Port());
    // The forwarder is pointed at the echo server's port before it is made active; its own
    // listening port is then read for the tunnelled pass.
    tunnel.SetActive(true);

    const TFigures direct = Measure(echo.Port(), bytes, trips, runs);
    const TFigures tunnelled = Measure(tunnel.Port(), bytes, trips, runs);

    std::printf("Loopback echo, %lld MiB per throughput run, %d round trips of 64 bytes, median of %d runs\n\n",
                bytes / (1024 * 1024), trips, runs);
    std::printf("%-32s %12s %12s %12s\n", "", "direct", "tunnel", "change");
    std::printf("%-32s %12.0f %12.0f %11.0f%%\n", "echo throughput, MiB/s each way", direct.throughput,
                tunnelled.throughput, 100.0 * (tunnelled.throughput / direct.throughput - 1));
    std::printf("%-32s %12.1f %12.1f %+12.1f\n", "round trip median, us", direct.rttMedian, tunnelled.rttMedian,
                tunnelled.rttMedian - direct.rttMedian);
    std::printf("%-32s %12.1f %12.1f %+12.1f\n", "round trip 99th percentile, us", direct.rttP99, tunnelled.rttP99,
                tunnelled.rttP99 - direct.rttP99);
    return 0;
}
