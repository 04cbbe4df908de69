/*
 * Tests UDP server discovery: a scanner sends a request frame, takes reply frames that carry an
 * IPv4 address and a port, names each address through a resolver, and fills a dictionary from name
 * to port. The responder and the real server process are tested on the answering side. A message
 * handler keeps every line of the "tikla.trace" category in a list guarded by a mutex, so tests
 * can check trace text written by any thread; init empties the list before each test. When this
 * thread must play the neighbour, TSearch runs the search on a worker while a local UDP socket
 * takes the request and writes replies back to its sender. Server and module tests start server
 * processes bound to loopback addresses on one free UDP port, and the module tests first write a
 * settings file that points discovery at the loopback broadcast.
 */
#include "DiscoveryResponder.h"
#include "ServerProcess.h"
#include "TestSupport.h"
#include "platform/ApplicationUtils.h"
#include "session/DBModule.h"
#include "session/PasswordStore.h"
#include "session/PlatFormScanner.h"
#include "session/ServerScanner.h"
#include "wire/DiscoveryFrame.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace DiscoveryFrame;
using TestSupport::TServerProcess;

namespace {

// The trace lines, from whichever thread wrote them.
QMutex traceMutex;
// Written from the search threads and read from the test thread, so every access goes through
// traceMutex.
QStringList traceLines;
QtMessageHandler previousHandler = nullptr;

// Lines of the trace category are kept and not passed on; every other message goes to the handler
// that was active before initTestCase installed this one.
void CollectTrace(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && qstrcmp(context.category, "tikla.trace") == 0) {
        QMutexLocker lock(&traceMutex);
        traceLines.append(text);
        return;
    }
    previousHandler(type, context, text);
}

// Returns a copy taken under the lock, so a caller can go through it while worker threads keep
// appending.
QStringList Traces()
{
    QMutexLocker lock(&traceMutex);
    return traceLines;
}

void ClearTraces()
{
    QMutexLocker lock(&traceMutex);
    traceLines.clear();
}

// Prefix match, so a test can check the fixed start of a line and ignore whatever the scanner
// appends after it.
bool Traced(const QString &start)
{
    const QStringList lines = Traces();
    return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(start); });
}

// A UDP port nobody used a moment ago.
quint16 FreeUdpPort()
{
    // Binding to port 0 lets the system choose a port; the socket closes on return, which frees
    // the port again. A failed bind gives 0.
    QUdpSocket socket;
    return socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0) ? socket.localPort() : 0;
}

// The loopback broadcast reaches every socket bound to the port on the any address, and goes
// nowhere beyond this machine.
const QHostAddress LoopbackBroadcast(QStringLiteral("127.255.255.255"));

QString FixedName(const QHostAddress &address)
{
    static const QHash<QString, QString> names{{QStringLiteral("127.0.0.2"), QStringLiteral("alpha")},
                                               {QStringLiteral("127.0.0.3"), QStringLiteral("beta")}};
    return names.value(address.toString());
}

// Runs a search on a worker thread, as the settings dialog does, so that this thread can play
// the network's part meanwhile.
struct TSearch
{
    // Filled by the worker; read it only after result is ready, and keep the TSearch in place
    // until then, since the lambda holds this and a reference to the scanner.
    std::future<bool> result;
    QHash<QString, int> servers;

    void Start(TCustomServerScanner &scanner, quint32 timeout)
    {
        result = std::async(std::launch::async,
                            [this, &scanner, timeout] { return scanner.FindServers(&servers, timeout, true); });
    }
    // Polls without blocking, so QTRY macros and qWaitFor can keep this thread's event loop
    // running, which the neighbour's timers and sockets need.
    bool Done() const { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

// Builds the encoded reply a server would send for the address and port; the same helper gives the
// frames the tests expect back.
QByteArray ReplyFrame(const char *address, quint16 port)
{
    return Encode(ReplyPayload(QHostAddress(QString::fromLatin1(address)).toIPv4Address(), port));
}

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void twoServersFound();
    void noneFound();
    void noDictionary();
    void firstAnswerPerNameWins();
    void badDatagramsLoseNothing();
    void timeoutSlides();
    void chattyNeighbourEndsSearch();
    void slowResolverDoesNotHoldTheSearch();
    void endlessNeighbourBoundedAndCapped();
    void sendFailure();
    void moduleStringList();
    void moduleSameHostName();
    void responderAnswers_data();
    void responderAnswers();
    void serverSurvivesBadDatagrams();
    void serverHelpListsOption();

private:
    // Gives nullptr when the process does not start, so callers test the pointer before using it.
    std::unique_ptr<TServerProcess> StartServer(const char *address, quint16 udpPort);
    std::unique_ptr<TestSupport::TTempHome> m_home;
};

void TestDiscovery::initTestCase()
{
    // Without this rule the debug lines of the trace category are filtered out and never reach
    // CollectTrace.
    QLoggingCategory::setFilterRules(QStringLiteral("tikla.trace.debug=true"));
    // The old handler is kept so other messages still go where they went, and cleanupTestCase puts
    // it back.
    previousHandler = qInstallMessageHandler(CollectTrace);
}

void TestDiscovery::init()
{
    // Each test sees only its own trace lines, so a Traced check cannot pass on a line left by an
    // earlier test.
    ClearTraces();
}

void TestDiscovery::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

std::unique_ptr<TServerProcess> TestDiscovery::StartServer(const char *address, quint16 udpPort)
{
    auto server = std::make_unique<TServerProcess>();
    if (!server->Start({QStringLiteral("--listen"), QString::fromLatin1(address), QStringLiteral("--discovery-port"),
                        QString::number(udpPort)}))
        return nullptr;
    return server;
}

void TestDiscovery::twoServersFound()
{
    const quint16 udpPort = FreeUdpPort();
    const auto alpha = StartServer("127.0.0.2", udpPort);
    const auto beta = StartServer("127.0.0.3", udpPort);
    QVERIFY(alpha && beta);

    TServerScanner scanner({LoopbackBroadcast, udpPort, FixedName});
    // The stale entry must be gone afterwards: FindServers replaces the dictionary's contents
    // rather than adding to them.
    QHash<QString, int> servers{{QStringLiteral("stale"), 1}};
    QVERIFY(scanner.FindServers(&servers, 300, true));
    const QHash<QString, int> expected{{QStringLiteral("alpha"), alpha->Port()},
                                       {QStringLiteral("beta"), beta->Port()}};
    QCOMPARE(servers, expected);

    // The frame bytes are checked as the traced text the scanner writes, only as far as these
    // prefixes go.
    QVERIFY(Traced(QStringLiteral("Broadcasting: (0xfe) (0x00) (0x75) ")));
    QVERIFY(Traced(QStringLiteral("Server: alpha")));
    QVERIFY(Traced(QStringLiteral("Server: beta")));
    QVERIFY(Traced(QStringLiteral("UNPREFIX: (0xfe) (0x00) (0x76) (0x7f) (0x00) (0x00) (0x02)")));
    // Good replies must not produce a check failure line.
    QVERIFY(!Traced(QStringLiteral("CRC virhe")));
}

void TestDiscovery::noneFound()
{
    // Nothing listens on a fresh port, so no answer comes; the search reports false and still
    // empties the stale dictionary.
    TServerScanner scanner({QHostAddress::LocalHost, FreeUdpPort(), FixedName});
    QHash<QString, int> servers{{QStringLiteral("stale"), 1}};
    QVERIFY(!scanner.FindServers(&servers, 50, false));
    QVERIFY(servers.isEmpty());
}

void TestDiscovery::noDictionary()
{
    TServerScanner scanner({QHostAddress::LocalHost, FreeUdpPort(), FixedName});
    // With no dictionary the search gives up before sending anything, as the absent Broadcasting
    // line shows.
    QVERIFY(!scanner.FindServers(nullptr, 50, true));
    QVERIFY(!Traced(QStringLiteral("Broadcasting")));
}

void TestDiscovery::firstAnswerPerNameWins()
{
    TPlatFormScanner scanner({QHostAddress::LocalHost, 0, [](const QHostAddress &address) {
                                  return address.toString() == QLatin1String("127.0.0.9") ? QString()
                                                                                          : QStringLiteral("same");
                              }});
    // The first reply sets "same" to 3001; the two later ones also resolve to "same", from another
    // address and from the same one, and both are dropped.
    scanner.ReadDatagram(ReplyFrame("127.0.0.2", 3001));
    scanner.ReadDatagram(ReplyFrame("127.0.0.3", 3002));
    scanner.ReadDatagram(ReplyFrame("127.0.0.2", 3003));
    // No host name: the dotted address is the name.
    scanner.ReadDatagram(ReplyFrame("127.0.0.9", 3004));
    const QHash<QString, int> expected{{QStringLiteral("same"), 3001}, {QStringLiteral("127.0.0.9"), 3004}};
    QCOMPARE(scanner.Messages(), expected);
}

void TestDiscovery::badDatagramsLoseNothing()
{
    // A neighbour that answers the request with garbage, a 64 KiB datagram, an over-long
    // frame, a frame with a wrong check, a frame too short for an address, and last a good reply.
    QUdpSocket neighbour;
    // The scanner sends its request to this socket's port on loopback, so the test sees the
    // request and can answer its sender directly.
    QVERIFY(neighbour.bind(QHostAddress::LocalHost, 0));
    TPlatFormScanner scanner({QHostAddress::LocalHost, neighbour.localPort(), FixedName});
    TSearch search;
    // The spy is made before the search starts, so the readyRead of the request cannot be missed.
    QSignalSpy readable(&neighbour, &QUdpSocket::readyRead);
    search.Start(scanner, 500);
    QVERIFY(readable.wait(10000));
    const QNetworkDatagram request = neighbour.receiveDatagram();
    // The request must be exactly one well-formed request frame before replies are sent to it.
    const QList<TFrame> frames = Scan(request.data(), TCheckForm::Escaped);
    QCOMPARE(frames.size(), 1);
    QVERIFY(ReadRequest(frames[0]));

    // 65507 bytes is the largest UDP payload over IPv4 (65535 less 8 bytes of UDP header and 20 of
    // IP header); the request of 300 bytes makes the 306-byte frame named in the trace below.
    const QList<QByteArray> datagrams{
        QByteArray("\x01garbage\xff\xfe\xfe"),
        QByteArray(65507, '\xA5'),
        Encode(RequestPayload(QByteArray(300, 'A'))),
        QByteArray::fromHex("fe0076c0a8010a0e5e002d61ff"),
        Encode(QByteArray::fromHex("0076c0a801")),
        ReplyFrame("127.0.0.2", 3001),
    };
    // Each write must send the whole datagram, or the test could pass without the scanner ever
    // seeing that datagram.
    for (const QByteArray &datagram : datagrams)
        QCOMPARE(neighbour.writeDatagram(datagram, request.senderAddress(), quint16(request.senderPort())),
                 datagram.size());
    // The search ends on its own 500 ms time-out after the last reply; 20 s only bounds a slow
    // machine.
    QTRY_VERIFY_WITH_TIMEOUT(search.Done(), 20000);
    // True because the last, good reply still counts after the five bad ones before it.
    QVERIFY(search.result.get());
    const QHash<QString, int> expected{{QStringLiteral("alpha"), 3001}};
    QCOMPARE(search.servers, expected);
    // One trace line per kind of bad frame shows each was seen and rejected, not silently lost.
    QVERIFY(Traced(QStringLiteral("CRC virhe 0x2d61")));
    QVERIFY(Traced(QStringLiteral("Discovery: frame of 306 bytes ignored")));
    QVERIFY(Traced(QStringLiteral("Discovery: reply too short")));
}

void TestDiscovery::timeoutSlides()
{
    // Answers 600 ms apart with a time-out of 1000 ms: the third comes after the time-out has
    // passed once, and still counts because every answer starts it again.
    QUdpSocket neighbour;
    QVERIFY(neighbour.bind(QHostAddress::LocalHost, 0));
    // Each address is its own name, so every reply adds a server.
    TPlatFormScanner scanner({QHostAddress::LocalHost, neighbour.localPort(),
                              [](const QHostAddress &address) { return address.toString(); }});
    TSearch search;
    QSignalSpy readable(&neighbour, &QUdpSocket::readyRead);
    search.Start(scanner, 1000);
    QVERIFY(readable.wait(10000));
    const QNetworkDatagram request = neighbour.receiveDatagram();
    int sent = 0;
    // Runs on this thread; QTRY below keeps the event loop going so it fires about 600, 1200 and
    // 1800 ms after it starts, while the time-out is 1000 ms.
    QTimer pacer;
    pacer.setInterval(600);
    connect(&pacer, &QTimer::timeout, this, [&] {
        const QByteArray address = "127.0.0." + QByteArray::number(++sent);
        neighbour.writeDatagram(ReplyFrame(address.constData(), quint16(3000 + sent)), request.senderAddress(),
                                quint16(request.senderPort()));
        if (sent == 3)
            pacer.stop();
    });
    pacer.start();
    QTRY_VERIFY_WITH_TIMEOUT(search.Done(), 20000);
    QVERIFY(search.result.get());
    QCOMPARE(search.servers.size(), 3);
    QCOMPARE(search.servers.value(QStringLiteral("127.0.0.3")), 3003);
}

void TestDiscovery::chattyNeighbourEndsSearch()
{
    // Datagrams that never stop keep the search open only up to its limit.
    QUdpSocket neighbour;
    QVERIFY(neighbour.bind(QHostAddress::LocalHost, 0));
    TPlatFormScanner scanner({QHostAddress::LocalHost, neighbour.localPort(), FixedName});
    TSearch search;
    QSignalSpy readable(&neighbour, &QUdpSocket::readyRead);
    // With a 40 ms time-out and a reply every 5 ms, each reply would restart the time-out, so only
    // the search's overall limit can end it.
    search.Start(scanner, 40);
    QVERIFY(readable.wait(10000));
    const QNetworkDatagram request = neighbour.receiveDatagram();
    QTimer chatter;
    chatter.setInterval(5);
    connect(&chatter, &QTimer::timeout, this, [&] {
        neighbour.writeDatagram(ReplyFrame("127.0.0.2", 3001), request.senderAddress(), quint16(request.senderPort()));
    });
    chatter.start();
    QTRY_VERIFY_WITH_TIMEOUT(search.Done(), 20000);
    // Stopped only after the search is done, so replies keep coming for as long as the search
    // runs.
    chatter.stop();
    QVERIFY(search.result.get());
    // The repeated reply is still listed once under its name.
    QCOMPARE(search.servers.value(QStringLiteral("alpha")), 3001);
}

// A search whose neighbour answers each request with `replies`; the result once it is done.
static QHash<QString, int> SearchAnswered(TPlatFormScanner &scanner, QUdpSocket &neighbour, const QList<QByteArray> &replies)
{
    // Failures come back as marker entries such as "no request", so they show in the caller's
    // QCOMPARE; QVERIFY cannot be used in a function that returns a value.
    TSearch search;
    QSignalSpy readable(&neighbour, &QUdpSocket::readyRead);
    search.Start(scanner, 200);
    if (!readable.wait(10000))
        return {{QStringLiteral("no request"), 0}};
    const QNetworkDatagram request = neighbour.receiveDatagram();
    for (const QByteArray &reply : replies)
        neighbour.writeDatagram(reply, request.senderAddress(), quint16(request.senderPort()));
    // qWaitFor runs the event loop while waiting, as the neighbour socket needs.
    if (!QTest::qWaitFor([&search] { return search.Done(); }, 20000))
        return {{QStringLiteral("still searching"), 0}};
    // get() makes the worker's writes to servers visible to this thread before they are returned.
    search.result.get();
    return search.servers;
}

void TestDiscovery::slowResolverDoesNotHoldTheSearch()
{
    // A resolver that does not answer for 127.0.0.2 until the test lets it: the search ends on
    // time and lists that server by its address; the name found later is kept for the next.
    struct TGate
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> calls{0};
    };
    // Shared, so a resolver call still blocked on another thread after the search returns keeps
    // the gate alive.
    const auto gate = std::make_shared<TGate>();
    const auto open = [gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->opened.notify_all();
    };
    // Opens the gate on every exit, a failed check included, so the blocked resolver thread is
    // always released.
    const auto openAtEnd = qScopeGuard(open);
    TScanOptions options{QHostAddress::LocalHost, 0, [gate](const QHostAddress &address) {
                             ++gate->calls;
                             if (address.toString() == QLatin1String("127.0.0.2")) {
                                 std::unique_lock lock(gate->mutex);
                                 gate->opened.wait(lock, [&gate] { return gate->open; });
                             }
                             return FixedName(address);
                         }};
    // Both scanners get copies of options, so they share this one cache through the pointer.
    options.Names = std::make_shared<TNameCache>();
    QUdpSocket neighbour;
    QVERIFY(neighbour.bind(QHostAddress::LocalHost, 0));
    options.Port = neighbour.localPort();
    const QList<QByteArray> replies{ReplyFrame("127.0.0.2", 3001), ReplyFrame("127.0.0.3", 3002)};

    TPlatFormScanner first(options);
    const QHash<QString, int> unnamed{{QStringLiteral("127.0.0.2"), 3001}, {QStringLiteral("beta"), 3002}};
    QCOMPARE(SearchAnswered(first, neighbour, replies), unnamed);

    open(); // the name comes now, after the search
    // Two calls, one per address; waiting for the blocked one to finish and for its name to reach
    // the cache keeps the second search from racing it.
    QTRY_COMPARE(gate->calls.load(), 2);
    QTRY_VERIFY(options.Names->Find(QHostAddress(QStringLiteral("127.0.0.2")).toIPv4Address()).has_value());
    TPlatFormScanner second(options);
    const QHash<QString, int> named{{QStringLiteral("alpha"), 3001}, {QStringLiteral("beta"), 3002}};
    QCOMPARE(SearchAnswered(second, neighbour, replies), named);
    // The count stays at 2: the second search took both names from the cache without calling the
    // resolver.
    QCOMPARE(gate->calls.load(), 2); // from the cache
}

void TestDiscovery::endlessNeighbourBoundedAndCapped()
{
    // A neighbour that never stops sending, from ever new addresses, among them replies that
    // name no server: the search ends at its limit and lists at most MaxServers servers.
    QUdpSocket neighbour;
    QVERIFY(neighbour.bind(QHostAddress::LocalHost, 0));
    TPlatFormScanner scanner({QHostAddress::LocalHost, neighbour.localPort(),
                              [](const QHostAddress &) { return QString(); }});
    TSearch search;
    QSignalSpy readable(&neighbour, &QUdpSocket::readyRead);
    // A 50 ms time-out that each reply restarts; the flood never pauses, so only the overall limit
    // ends the search.
    search.Start(scanner, 50);
    QVERIFY(readable.wait(10000));
    const QNetworkDatagram request = neighbour.receiveDatagram();
    std::atomic<bool> stop{false};
    // A separate thread and socket send as fast as possible, so the flood does not depend on this
    // thread's event loop.
    std::thread sender([&] {
        QUdpSocket socket;
        for (quint32 n = 0; !stop; ++n) {
            const QByteArray reply =
                n % 10 == 0 ? ReplyFrame("0.0.0.0", 3000)
                : n % 10 == 1 ? ReplyFrame("10.0.0.1", 0)
                              : Encode(ReplyPayload(QHostAddress(QStringLiteral("10.1.0.0")).toIPv4Address() + n % 5000, 3000));
            socket.writeDatagram(reply, request.senderAddress(), quint16(request.senderPort()));
        }
    });
    // Stops and joins the sender on every exit, a failed check included; destroying a joinable
    // std::thread would call std::terminate.
    const auto stopSending = qScopeGuard([&] {
        stop = true;
        sender.join();
    });
    QTRY_VERIFY_WITH_TIMEOUT(search.Done(), 20000);
    QVERIFY(search.result.get());
    // The resolver gives no names, so servers are listed by address, and the list stops at
    // MaxServers entries.
    QCOMPARE(search.servers.size(), TPlatFormScanner::MaxServers);
    QVERIFY(!search.servers.contains(QStringLiteral("0.0.0.0")));
    QVERIFY(!search.servers.contains(QStringLiteral("10.0.0.1")));
    QVERIFY(Traced(QStringLiteral("Discovery: reply naming no server")));
}

void TestDiscovery::sendFailure()
{
    // Port 0 cannot be sent to: the search fails at once and says why.
    TServerScanner scanner({QHostAddress::LocalHost, 0, FixedName});
    QHash<QString, int> servers{{QStringLiteral("stale"), 1}};
    // The time-out is 10 s, yet the call fails at once, and the stale entry is still cleared.
    QVERIFY(!scanner.FindServers(&servers, 10000, true));
    QVERIFY(servers.isEmpty());
    QVERIFY(Traced(QStringLiteral("Discovery: cannot send to 127.0.0.1:0")));
}

namespace {

void WriteDeployment(quint16 udpPort)
{
    // The home folder may not exist yet in a fresh temporary home.
    QDir().mkpath(TApplicationUtils::GetHomePath());
    QFile file(TDBModule::SettingsFileName());
    const QByteArray text =
        "[Deployment]\nDiscoveryAddress=127.255.255.255\nDiscoveryPort=" + QByteArray::number(udpPort) + "\n";
    // qFatal ends the run, since every module test would check against settings that were never
    // written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write the settings file");
}

// For its lifetime gives a temporary home and an in-memory password backend as the default; the
// destructor sets the default back to nullptr.
struct TModuleHome
{
    TestSupport::TTempHome home;
    TModuleHome() { TPasswordStore::SetDefaultBackend(std::make_shared<TMemoryPasswordBackend>(false)); }
    ~TModuleHome() { TPasswordStore::SetDefaultBackend(nullptr); }
};

} // namespace

void TestDiscovery::moduleStringList()
{
    TModuleHome home;
    const quint16 udpPort = FreeUdpPort();
    WriteDeployment(udpPort);
    TDBModule module;
    // The module has read the port from the settings file written just above.
    QCOMPARE(module.Deployment().DiscoveryPort(), udpPort);

    QList<QPair<QString, int>> servers{{QStringLiteral("stale"), 1}};
    // Even with no answer, the list holds its fixed first entry with port 0, and the stale entry
    // is gone.
    module.FindServers(servers, 50);
    const QList<QPair<QString, int>> alone{{QStringLiteral("Automaattinen"), 0}};
    QCOMPARE(servers, alone);

    const auto server = StartServer("127.0.0.1", udpPort);
    QVERIFY(server);
    // The system's own reverse lookup names the server.
    const QString name = QHostInfo::fromName(QStringLiteral("127.0.0.1")).hostName();
    module.FindServers(servers, 300);
    const QList<QPair<QString, int>> found{{QStringLiteral("Automaattinen"), 0}, {name, server->Port()}};
    QCOMPARE(servers, found);

    QHash<QString, int> dictionary;
    // The dictionary form lists only found servers, without the fixed entry of the list form.
    QVERIFY(module.FindServers(&dictionary, 300));
    QCOMPARE(dictionary, (QHash<QString, int>{{name, server->Port()}}));
}

void TestDiscovery::moduleSameHostName()
{
    // Two servers on one address resolve to one name: one entry, with one of their ports.
    TModuleHome home;
    const quint16 udpPort = FreeUdpPort();
    WriteDeployment(udpPort);
    // Both servers share address and discovery port, so both answer one broadcast under the same
    // name.
    const auto first = StartServer("127.0.0.1", udpPort);
    const auto second = StartServer("127.0.0.1", udpPort);
    QVERIFY(first && second);
    TDBModule module;
    QList<QPair<QString, int>> servers;
    module.FindServers(servers, 300);
    QCOMPARE(servers.size(), 2);
    QCOMPARE(servers[0], qMakePair(QStringLiteral("Automaattinen"), 0));
    QVERIFY2(servers[1].second == first->Port() || servers[1].second == second->Port(),
             qPrintable(QString::number(servers[1].second)));
    // Both answered; the one address is listed once.
    QCOMPARE(Traces().filter(QStringLiteral("Discovery: answer from 127.0.0.1:")).size(), 2);
    QCOMPARE(Traces().filter(QStringLiteral("Server: ")).size(), 1);
}

void TestDiscovery::responderAnswers_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("sender");

    // The same request frame is used by most rows; an empty reply means the responder must not
    // answer.
    const QByteArray request = Encode(RequestPayload("PC1"));
    QTest::newRow("loopback server, asker on this machine")
        << "127.0.0.2" << request << ReplyFrame("127.0.0.2", 3678) << "127.0.0.1";
    // A server on a loopback address gives no answer to an asker outside this machine.
    QTest::newRow("loopback server, asker elsewhere") << "127.0.0.2" << request << QByteArray() << "192.0.2.7";
    QTest::newRow("asker elsewhere") << "192.168.1.10" << request << QByteArray::fromHex("fe0076c0a8010a0e5e002d60ff")
                                     << "192.0.2.7";
    QTest::newRow("request") << "192.168.1.10" << request << QByteArray::fromHex("fe0076c0a8010a0e5e002d60ff")
                             << "127.0.0.1";
    QTest::newRow("request with escaped check") << "192.168.1.10" << QByteArray::fromHex("fe00754c4100fd7e4eff")
                                                << QByteArray::fromHex("fe0076c0a8010a0e5e002d60ff") << "127.0.0.1";
    QTest::newRow("listening on every address: the address toward the asker")
        << "0.0.0.0" << request << ReplyFrame("127.0.0.1", 3678) << "127.0.0.1";
    QTest::newRow("bytes around the request") << "192.168.1.10" << QByteArray("junk\xff") + request + "more"
                                              << QByteArray::fromHex("fe0076c0a8010a0e5e002d60ff") << "127.0.0.1";
    QTest::newRow("a reply is not answered")
        << "192.168.1.10" << QByteArray::fromHex("fe0076c0a8010a0e5e002d60ff") << QByteArray() << "127.0.0.1";
    QTest::newRow("wrong check") << "192.168.1.10" << QByteArray::fromHex("fe0075504331007c41ff") << QByteArray()
                                 << "127.0.0.1";
    QTest::newRow("garbage") << "192.168.1.10" << QByteArray("\xfe\x01\x02\xff\xfd\xfd\xfe") << QByteArray()
                             << "127.0.0.1";
    QTest::newRow("request beyond 1024 bytes")
        << "192.168.1.10" << QByteArray(65000, 'x') + request << QByteArray() << "127.0.0.1";
    QTest::newRow("over-long request") << "192.168.1.10" << Encode(RequestPayload(QByteArray(300, 'A'))) << QByteArray()
                                       << "127.0.0.1";
}

void TestDiscovery::responderAnswers()
{
    QFETCH(QString, listen);
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, reply);
    QFETCH(QString, sender);
    // Port 3678 is what the responder puts into every reply frame expected above.
    const TDiscoveryResponder responder(QHostAddress(listen), 3678);
    // Answer works on bytes and addresses alone, with no socket, so each row checks the reply
    // bytes directly.
    QCOMPARE(responder.Answer(datagram, QHostAddress(sender)), reply);
}

void TestDiscovery::serverSurvivesBadDatagrams()
{
    const quint16 udpPort = FreeUdpPort();
    const auto server = StartServer("127.0.0.2", udpPort);
    QVERIFY(server);
    QUdpSocket asker;
    QVERIFY(asker.bind(QHostAddress::LocalHost, 0));
    // Bad datagrams go first, the request last; any answer to a bad one would arrive ahead of the
    // reply checked below, as long as loopback keeps the order they were sent in.
    for (const QByteArray &bad : {QByteArray(65507, char(0xFE)), QByteArray(65507, '\0'), QByteArray("\xfe\xff"),
                                  QByteArray::fromHex("fe0076c0a8010a0e5e002d60ff")})
        QCOMPARE(asker.writeDatagram(bad, QHostAddress::LocalHost, udpPort), bad.size());
    // The request frame for "PC1" is 10 bytes.
    QCOMPARE(asker.writeDatagram(Encode(RequestPayload("PC1")), QHostAddress::LocalHost, udpPort), qint64(10));
    QSignalSpy readable(&asker, &QUdpSocket::readyRead);
    QVERIFY(readable.wait(10000));
    // The first answer is the one to the request: nothing else was answered.
    const QNetworkDatagram answer = asker.receiveDatagram();
    QCOMPARE(answer.data(), ReplyFrame("127.0.0.2", server->Port()));
    // The server is still running after the bad datagrams.
    QCOMPARE(server->Process().state(), QProcess::Running);
}

void TestDiscovery::serverHelpListsOption()
{
    QProcess help;
    // Runs the server binary itself, so the help text tested is what users see.
    help.start(TestSupport::ExecutablePath(QStringLiteral("tikla-server")), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(30000));
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    QVERIFY2(text.contains(QLatin1String("--discovery-port <port>")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("default 6682")));
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
