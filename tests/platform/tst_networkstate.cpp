/*
 * Tests TNetworkState, the network monitor, together with its backends and the NetworkAddress
 * helpers. The first group drives a monitor over TTestNetworkState. It checks listener
 * registration keyed by handler, the order in which closures run, the guard against re-entrant
 * NotifyAll, and which thread each kind of listener runs on. It also checks how Lock behaves
 * during destruction and how the process-wide monitor is built. The second group feeds one
 * connectivity story through the test, polling and routing-socket backends and expects identical
 * answers. Socket pairs take the kernel socket's place there, while backend selection and the pure
 * helpers Evaluate, ParseDefaultRoutes, FromReachability and the address functions are checked
 * from tables.
 */
#include "platform/NetworkState.h"
#include "platform/PlatformNetworkState.h"
#include "platform/TestNetworkState.h"

#include <QHostInfo>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <future>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// onCall lets a test act from inside a notification. Other is a second handler, so one object can
// hold two registrations under different keys.
class TListener : public QObject
{
    Q_OBJECT
public:
    void Changed(TCustomNetworkState *state)
    {
        ++calls;
        thread = QThread::currentThread();
        if (onCall)
            onCall(state);
    }
    void Other(TCustomNetworkState *) { ++otherCalls; }

    int calls = 0;
    int otherCalls = 0;
    QThread *thread = nullptr;
    std::function<void(TCustomNetworkState *)> onCall;
};

// A monitor over a test backend, the way the process-wide one is built.
struct TFixture
{
    // The raw backend pointer is taken before ownership moves into the monitor, so tests can still
    // drive the backend afterwards.
    TFixture()
    {
        auto platform = std::make_unique<TTestNetworkState>();
        backend = platform.get();
        monitor = std::make_unique<TNetworkState>(std::move(platform));
    }
    TTestNetworkState *backend;
    std::unique_ptr<TNetworkState> monitor;
};

// One step of a connectivity story: I = internet, L = local network only, N = nothing.
TConnectivity StepState(QChar step, TNetworkConnectionType type)
{
    // 'I' gives internet of the given type. 'L' gives connecting with ncNone. Any other letter,
    // such as 'N', gives a default TConnectivity, which the connectivity rows read as neither
    // connected nor connecting.
    if (step == u'I')
        return {true, false, type};
    if (step == u'L')
        return {false, true, ncNone};
    return {};
}

} // namespace

class TstNetworkState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eventRegistration();
    void closuresInOrder();
    void notifyAllInsideListenerDoesNothing();
    void requestFromAnotherThreadIsNotLost();
    void eventsOnMainThreadClosuresOnNotifier();
    void lockDuringDestructionDoesNotBlock();
    void destroyWhileWorkerNotifies();
    void processWideMonitor();

    void connectivity_data();
    void connectivity();
    void pollingTimerNotifies();
    void netlinkBurstProbesOnce();
    void netlinkMadeOnWorker();
    void netlinkSystemSocket();
    void backendChoice_data();
    void backendChoice();
    void evaluateInterfaces_data();
    void evaluateInterfaces();
    void defaultRoutes_data();
    void defaultRoutes();
    void reachability_data();
    void reachability();

    void addressSelection_data();
    void addressSelection();
    void hardwareAddressFormat_data();
    void hardwareAddressFormat();
    void unresolvableHostName();
    void hardwareAddressOfInterface();
};

// Add calls the handler once at registration. Adding the same object and handler again does
// nothing, so a.calls stays at 1.
void TstNetworkState::eventRegistration()
{
    TFixture f;
    TListener a, b;

    f.monitor->Add(&a, &TListener::Changed);
    f.monitor->Add(&a, &TListener::Changed);
    QCOMPARE(a.calls, 1);
    QCOMPARE(f.monitor->EventListenerCount(), 1);

    // The handler is the key: the same handler of another object is ignored.
    f.monitor->Add(&b, &TListener::Changed);
    QCOMPARE(b.calls, 0);
    f.monitor->Add(&b, &TListener::Other);
    QCOMPARE(b.otherCalls, 1);
    QCOMPARE(f.monitor->EventListenerCount(), 2);

    // Each live registration gets one call: a.calls goes to 2, b.otherCalls goes to 2, and b's
    // rejected Changed handler stays at 0.
    f.monitor->NotifyAll();
    QCOMPARE(a.calls, 2);
    QCOMPARE(b.calls, 0);
    QCOMPARE(b.otherCalls, 2);

    // Another object's Remove leaves the registration alone; the owner's removes it.
    f.monitor->Remove(&b, &TListener::Changed);
    QCOMPARE(f.monitor->EventListenerCount(), 2);
    f.monitor->Remove(&a, &TListener::Changed);
    f.monitor->Remove(&b, &TListener::Other);
    QCOMPARE(f.monitor->EventListenerCount(), 0);
    f.monitor->NotifyAll();
    QCOMPARE(a.calls, 2);
    QCOMPARE(b.otherCalls, 2);

    // A listener destroyed without removing itself is skipped and frees its handler.
    auto gone = std::make_unique<TListener>();
    f.monitor->Add(gone.get(), &TListener::Changed);
    gone.reset();
    f.monitor->NotifyAll();
    f.monitor->Add(&b, &TListener::Changed);
    QCOMPARE(b.calls, 1);
    QCOMPARE(f.monitor->EventListenerCount(), 1);
}

void TstNetworkState::closuresInOrder()
{
    TFixture f;
    QList<int> order;
    // An empty closure gets handle 0 and is not counted. After h2 is removed, two of the three
    // real closures remain.
    QCOMPARE(f.monitor->Add(TNetworkStateProc()), TNetworkState::THandle(0));
    const auto h1 = f.monitor->Add([&](TCustomNetworkState *) { order.append(1); });
    const auto h2 = f.monitor->Add([&](TCustomNetworkState *) { order.append(2); });
    f.monitor->Add([&](TCustomNetworkState *s) {
        QCOMPARE(s, f.monitor.get());
        order.append(3);
    });
    // Closures run in registration order, both at registration and on every NotifyAll.
    QCOMPARE(order, (QList<int>{1, 2, 3})); // each once, at registration
    QVERIFY(h1 != h2);

    order.clear();
    f.monitor->NotifyAll();
    QCOMPARE(order, (QList<int>{1, 2, 3}));

    order.clear();
    f.monitor->Remove(h2);
    f.monitor->NotifyAll();
    QCOMPARE(order, (QList<int>{1, 3}));
    QCOMPARE(f.monitor->ProcListenerCount(), 2);
}

// Calls to NotifyAll from inside a listener are ignored. Each count is 2: one from registration
// and one from the outer NotifyAll.
void TstNetworkState::notifyAllInsideListenerDoesNothing()
{
    TFixture f;
    TListener listener;
    int closureCalls = 0;
    bool registered = false;
    f.monitor->Add([&](TCustomNetworkState *) {
        ++closureCalls;
        if (registered)
            f.monitor->NotifyAll();
    });
    listener.onCall = [&](TCustomNetworkState *) {
        if (registered)
            f.monitor->NotifyAll();
    };
    f.monitor->Add(&listener, &TListener::Changed);
    registered = true;

    f.monitor->NotifyAll();
    QCOMPARE(closureCalls, 2);
    QCOMPARE(listener.calls, 2);

    // The guard is released afterwards, also when a listener throws.
    bool fail = false;
    f.monitor->Add([&](TCustomNetworkState *) {
        if (fail)
            throw std::runtime_error("listener failed");
    });
    fail = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.monitor->NotifyAll());
    fail = false;
    f.monitor->NotifyAll();
    // 4 = the earlier 2, plus the call made during the throwing NotifyAll (this closure was
    // registered before the thrower), plus the call after it. The last one shows the guard was
    // released.
    QCOMPARE(closureCalls, 4);
}

// A notification asked for by another thread while one runs is delivered after it.
void TstNetworkState::requestFromAnotherThreadIsNotLost()
{
    // The worker asks for a notification while the main thread's NotifyAll is still running.
    // wait() returns, so the worker left its request without blocking. calls reaches 2: the outer
    // pass and the deferred one.
    TFixture f;
    TNetworkState *monitor = f.monitor.get();
    int calls = 0;
    bool askFromWorker = false;
    f.monitor->Add([&](TCustomNetworkState *) {
        ++calls;
        if (!askFromWorker)
            return;
        askFromWorker = false;
        std::unique_ptr<QThread> worker(QThread::create([monitor] { monitor->NotifyAll(); }));
        worker->start();
        QVERIFY(worker->wait()); // the worker does not wait for this thread: it leaves the request
    });
    // Clears the call made at registration.
    calls = 0;
    askFromWorker = true;
    f.monitor->NotifyAll();
    QCOMPARE(calls, 2);
}

// Listener events are delivered on the main thread, while closures run on the thread that caused
// the notification. closureCalls ends at 3: one at registration and one for each case.
void TstNetworkState::eventsOnMainThreadClosuresOnNotifier()
{
    TFixture f;
    TListener listener;
    QThread *closureThread = nullptr;
    int closureCalls = 0;
    f.monitor->Add(&listener, &TListener::Changed);
    f.monitor->Add([&](TCustomNetworkState *) {
        closureThread = QThread::currentThread();
        ++closureCalls;
    });

    struct TCase
    {
        const char *name;
        std::function<void()> notify;
    };
    const TCase cases[] = {
        {"NotifyAll", [&] { f.monitor->NotifyAll(); }},
        {"platform change", [&] { f.backend->SetConnected(!f.backend->IsConnected()); }},
    };
    for (const TCase &c : cases) {
        const int before = listener.calls;
        std::unique_ptr<QThread> worker(QThread::create(c.notify));
        worker->start();
        // The worker waits for the main thread, which serves it while QTRY spins.
        QTRY_VERIFY2(worker->isFinished(), c.name);
        QCOMPARE(listener.calls, before + 1);
        QCOMPARE(listener.thread, QThread::currentThread());
        QCOMPARE(closureThread, worker.get());
    }
    QCOMPARE(closureCalls, 3);
}

// The owner thread may nest Lock calls. Once destruction has begun, Lock returns false at once,
// both on the owner thread and on any other thread.
void TstNetworkState::lockDuringDestructionDoesNotBlock()
{
    TFixture f;
    QVERIFY(f.monitor->Lock());
    QVERIFY(f.monitor->Lock()); // the owner may nest
    f.monitor->Unlock();
    f.monitor->Unlock();

    TNetworkState *monitor = f.monitor.get();
    std::optional<bool> lockedOnOwnThread;
    std::future<bool> lockedElsewhere;
    f.backend->SetOnDestroy([&] {
        // The destructor holds the monitor's lock here; another thread must not wait for it.
        lockedOnOwnThread = monitor->Lock();
        lockedElsewhere = std::async(std::launch::async, [monitor] { return monitor->Lock(); });
        // Bounds the wait, so a Lock that blocked would fail the test rather than hang it.
        QCOMPARE(lockedElsewhere.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    });
    f.monitor.reset();
    QCOMPARE(lockedOnOwnThread, std::optional<bool>(false));
    QCOMPARE(lockedElsewhere.get(), false);
}

// The main thread destroys the monitor while a worker's notification is on its way to it:
// neither waits for the other, and the late event is dropped.
void TstNetworkState::destroyWhileWorkerNotifies()
{
    // Same ordering as the location test. The semaphore makes sure the worker's NotifyAll is
    // running before the main thread destroys the monitor.
    TFixture f;
    TListener listener;
    QSemaphore closureRunning;
    bool notifying = false;
    f.monitor->Add(&listener, &TListener::Changed);
    f.monitor->Add([&](TCustomNetworkState *) {
        if (notifying)
            closureRunning.release();
    });
    notifying = true;
    TNetworkState *monitor = f.monitor.get();
    std::unique_ptr<QThread> worker(QThread::create([monitor] { monitor->NotifyAll(); }));
    worker->start();
    closureRunning.acquire();
    f.monitor.reset();
    QTRY_VERIFY(worker->isFinished());
    QCOMPARE(listener.calls, 1); // registration only
}

// The factory's backend supplies fixed addresses, and the monitor must report them through IP,
// FirstLocalAddress and MAC.
void TstNetworkState::processWideMonitor()
{
    int created = 0;
    SetNetworkBackendFactory([&] {
        ++created;
        auto backend = std::make_unique<TTestNetworkState>();
        backend->SetAddresses(QStringLiteral("10.1.2.4"), QStringLiteral("10.1.2.3"),
                              QStringLiteral("02:fc:00:00:00:01"));
        return backend;
    });
    // Removes any monitor left by earlier tests, so NetworkState has to call the factory.
    DestroyNetworkState();

    TNetworkState *monitor = NetworkState();
    QCOMPARE(NetworkState(), monitor);
    QCOMPARE(created, 1);
    QVERIFY(qobject_cast<TTestNetworkState *>(monitor->Platform()));
    QCOMPARE(monitor->IP(), QStringLiteral("10.1.2.4"));
    QCOMPARE(monitor->FirstLocalAddress(), QStringLiteral("10.1.2.3"));
    QCOMPARE(monitor->MAC(), QStringLiteral("02:fc:00:00:00:01"));

    // Made on a worker, it still lives on the main thread.
    DestroyNetworkState();
    TNetworkState *fromWorker = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] { fromWorker = NetworkState(); }));
    worker->start();
    QVERIFY(worker->wait());
    QCOMPARE(created, 2);
    // A monitor made on a worker, and its platform, are moved to the main thread.
    QCOMPARE(fromWorker->thread(), QThread::currentThread());
    QCOMPARE(fromWorker->Platform()->thread(), QThread::currentThread());

    DestroyNetworkState();
    SetNetworkBackendFactory({});
}

// Only the internet connection appearing or disappearing notifies. "INININ" notifies 6 times,
// "III" only once, "ILIL" 4 times, and "LNLN" never, because local-only changes are silent.
void TstNetworkState::connectivity_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("notifications");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("connecting");
    QTest::addColumn<int>("connectionType");

    QTest::newRow("local network without internet") << "L" << int(ncEthernet) << 0 << false << true << int(ncNone);
    QTest::newRow("nothing to local and back") << "LNLN" << int(ncEthernet) << 0 << false << false << int(ncNone);
    QTest::newRow("losing and regaining internet") << "INININ" << int(ncEthernet) << 6 << false << false
                                                   << int(ncNone);
    QTest::newRow("local network gains internet") << "LI" << int(ncEthernet) << 1 << true << false
                                                  << int(ncEthernet);
    QTest::newRow("internet through local network") << "ILIL" << int(ncEthernet) << 4 << false << true
                                                    << int(ncNone);
    QTest::newRow("wifi") << "I" << int(ncWifi) << 1 << true << false << int(ncWifi);
    QTest::newRow("steady internet") << "III" << int(ncEthernet) << 1 << true << false << int(ncEthernet);
}

// The same story told to the test backend and to the polling backend gives the same answers
// and the same notifications: only the internet connection coming or going notifies.
void TstNetworkState::connectivity()
{
    QFETCH(QString, steps);
    QFETCH(int, type);
    QFETCH(int, notifications);
    QFETCH(bool, connected);
    QFETCH(bool, connecting);
    QFETCH(int, connectionType);
    const auto netType = TNetworkConnectionType(type);

    // Test backend.
    {
        TFixture f;
        f.backend->SetConnectionType(netType);
        // Starts at -1 to cancel the call made at registration.
        int count = -1; // the call at registration
        f.monitor->Add([&](TCustomNetworkState *) { ++count; });
        for (const QChar step : steps) {
            const TConnectivity s = StepState(step, netType);
            // Connecting is set before connected on every step, just as in the other two backends.
            f.backend->SetConnecting(s.Connecting);
            f.backend->SetConnected(s.Connected);
        }
        QCOMPARE(count, notifications);
        QCOMPARE(f.monitor->IsConnected(), connected);
        QCOMPARE(f.monitor->IsConnecting(), connecting);
        QCOMPARE(f.monitor->IsAvailable(), connected || connecting);
        QCOMPARE(int(f.monitor->ConnectionType()), connectionType);
        QCOMPARE(f.monitor->IsEthernetConnected(), connectionType == ncEthernet);
        QCOMPARE(f.monitor->IsWifiConnected(), connectionType == ncWifi);
    }
    // Polling backend, polled by hand.
    {
        TConnectivity answer;
        // The interval is one hour so the timer never fires during the test. Poll is called by
        // hand once per step.
        auto platform = std::make_unique<TPollingNetworkState>([&] { return answer; }, std::chrono::hours(1));
        TPollingNetworkState *backend = platform.get();
        TNetworkState monitor(std::move(platform));
        int count = -1;
        monitor.Add([&](TCustomNetworkState *) { ++count; });
        for (const QChar step : steps) {
            answer = StepState(step, netType);
            backend->Poll();
        }
        QCOMPARE(count, notifications);
        QCOMPARE(monitor.IsConnected(), connected);
        QCOMPARE(monitor.IsConnecting(), connecting);
        QCOMPARE(monitor.IsAvailable(), connected || connecting);
        QCOMPARE(int(monitor.ConnectionType()), connectionType);
    }
    // Routing socket backend, woken through a socket pair in place of the kernel's socket.
    {
        // The backend reads fds[0], and each datagram written to fds[1] wakes it for exactly one
        // probe. It reads on the main event loop, which is why QTRY waits for the probe count.
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0);
        TConnectivity answer;
        int probes = 0;
        auto platform = std::make_unique<TNetlinkNetworkState>(fds[0], [&] {
            ++probes;
            return answer;
        });
        TNetworkState monitor(std::move(platform));
        int count = -1;
        monitor.Add([&](TCustomNetworkState *) { ++count; });
        for (const QChar step : steps) {
            answer = StepState(step, netType);
            const int before = probes;
            QCOMPARE(::send(fds[1], "x", 1, 0), ssize_t(1));
            QTRY_COMPARE(probes, before + 1);
        }
        ::close(fds[1]);
        QCOMPARE(count, notifications);
        QCOMPARE(monitor.IsConnected(), connected);
        QCOMPARE(monitor.IsConnecting(), connecting);
        QCOMPARE(int(monitor.ConnectionType()), connectionType);
    }
}

void TstNetworkState::pollingTimerNotifies()
{
    // Atomic because the probe closure runs from the backend's timer.
    std::atomic<bool> internet = false;
    auto platform = std::make_unique<TPollingNetworkState>(
        [&] { return internet ? TConnectivity{true, false, ncEthernet} : TConnectivity{}; },
        std::chrono::milliseconds(10));
    TNetworkState monitor(std::move(platform));
    TListener listener;
    monitor.Add(&listener, &TListener::Changed);
    internet = true;
    // 2 = the call at registration plus the change the timer finds.
    QTRY_COMPARE(listener.calls, 2);
    QVERIFY(monitor.IsConnected());
}

void TstNetworkState::netlinkBurstProbesOnce()
{
    int fds[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0);
    int probes = 0;
    TNetlinkNetworkState backend(fds[0], [&] {
        ++probes;
        return TConnectivity{};
    });
    // Building the backend probes once.
    QCOMPARE(probes, 1);
    // An interface coming up: its link, addresses and routes arrive together.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(::send(fds[1], "x", 1, 0), ssize_t(1));
    QTRY_VERIFY(probes > 1);
    // One look, and nothing left that would wake it again.
    QCOMPARE(probes, 2);
    char byte;
    QCOMPARE(::recv(fds[0], &byte, 1, MSG_DONTWAIT), ssize_t(-1));
    ::close(fds[1]);
}

void TstNetworkState::netlinkMadeOnWorker()
{
    // The process-wide monitor may be made first on a worker and is then moved to the main
    // thread: the socket is watched there from then on.
    int fds[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0);
    // Atomic because the first probe runs on the worker and later ones run on the main thread.
    std::atomic<int> probes = 0;
    QThread *prober = nullptr;
    std::unique_ptr<TNetlinkNetworkState> backend;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        backend = std::make_unique<TNetlinkNetworkState>(fds[0], [&] {
            ++probes;
            prober = QThread::currentThread();
            return TConnectivity{};
        });
        backend->moveToThread(QCoreApplication::instance()->thread());
    }));
    worker->start();
    QVERIFY(worker->wait());
    QCOMPARE(probes.load(), 1);
    QCOMPARE(::send(fds[1], "x", 1, 0), ssize_t(1));
    QTRY_COMPARE(probes.load(), 2);
    // After moveToThread, the socket is watched and probed on the main thread.
    QCOMPARE(prober, QThread::currentThread());
    ::close(fds[1]);
}

// Compares the real routing-socket backend with a direct system probe. Both read the same system
// state.
void TstNetworkState::netlinkSystemSocket()
{
#ifndef Q_OS_LINUX
    QSKIP("the routing socket is Linux's");
#endif
    std::unique_ptr<TNetlinkNetworkState> backend = TNetlinkNetworkState::TryCreate();
    QVERIFY(backend);
    const TConnectivity now = TPollingNetworkState::ProbeSystem();
    QCOMPARE(backend->IsConnected(), now.Connected);
    QCOMPARE(backend->IsConnecting(), now.Connecting);
    QCOMPARE(int(backend->ConnectionType()), int(now.Connected ? now.Type : ncNone));
}

// The expected backend is a class name, and '|' separates the names that are all accepted.
void TstNetworkState::backendChoice_data()
{
    QTest::addColumn<QByteArray>("choice");
    QTest::addColumn<QString>("backend");
    // The routing socket unless another backend is named; QNetworkInformation may load no
    // plugin, and then polling answers.
#ifdef Q_OS_LINUX
    QTest::newRow("default") << QByteArray() << QStringLiteral("TNetlinkNetworkState");
    QTest::newRow("netlink") << QByteArray("netlink") << QStringLiteral("TNetlinkNetworkState");
#endif
    QTest::newRow("polling") << QByteArray("Polling") << QStringLiteral("TPollingNetworkState");
    QTest::newRow("information") << QByteArray("information")
                                 << QStringLiteral("TNetworkInformationState|TPollingNetworkState");
}

void TstNetworkState::backendChoice()
{
    QFETCH(QByteArray, choice);
    QFETCH(QString, backend);
    // A null QByteArray means the variable was unset, so the test unsets it again instead of
    // setting it empty.
    const QByteArray saved = qgetenv("TIKLA_NETWORK_BACKEND");
    qputenv("TIKLA_NETWORK_BACKEND", choice);
    const std::unique_ptr<TCustomNetworkState> platform = CreatePlatformNetworkState();
    if (saved.isNull())
        qunsetenv("TIKLA_NETWORK_BACKEND");
    else
        qputenv("TIKLA_NETWORK_BACKEND", saved);
    QVERIFY(platform);
    // Identifies the backend through its moc class name.
    const QString name = QString::fromLatin1(platform->metaObject()->className());
    QVERIFY2(backend.split(u'|').contains(name), qPrintable(name));
}

// A default route on this interface plus a global address means connected. A missing route, a
// route elsewhere, only link-local addresses, or an interface that is up but not running means
// connecting. A down interface, or one without addresses, gives neither. Without a routing table,
// a global address is enough to count as connected.
void TstNetworkState::evaluateInterfaces_data()
{
    QTest::addColumn<int>("ifaceType");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("routes");
    QTest::addColumn<bool>("routesKnown");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("connecting");
    QTest::addColumn<int>("connectionType");

    const int eth = QNetworkInterface::Ethernet;
    const QStringList lan{"192.168.1.20", "fe80::1"};
    const QStringList eth0{"eth0"};
    QTest::newRow("global address and default route") << eth << true << true << lan << eth0 << true << true << false
                                                      << int(ncEthernet);
    QTest::newRow("wifi") << int(QNetworkInterface::Wifi) << true << true << lan << eth0 << true << true << false
                          << int(ncWifi);
    QTest::newRow("ipv6 only") << eth << true << true << QStringList{"2001:db8::5"} << eth0 << true << true << false
                               << int(ncEthernet);
    QTest::newRow("no default route") << eth << true << true << lan << QStringList() << true << false << true
                                      << int(ncNone);
    QTest::newRow("default route elsewhere") << eth << true << true << lan << QStringList{"wlan0"} << true << false
                                             << true << int(ncNone);
    QTest::newRow("link-local only") << eth << true << true << QStringList{"169.254.3.4", "fe80::1"} << eth0 << true
                                     << false << true << int(ncNone);
    QTest::newRow("up, not running") << eth << true << false << lan << eth0 << true << false << true << int(ncNone);
    QTest::newRow("down") << eth << false << false << lan << eth0 << true << false << false << int(ncNone);
    QTest::newRow("up without address") << eth << true << true << QStringList() << eth0 << true << false << false
                                        << int(ncNone);
    QTest::newRow("no routing table: global address") << eth << true << true << lan << QStringList() << false
                                                      << true << false << int(ncEthernet);
    QTest::newRow("no routing table: link-local") << eth << true << true << QStringList{"fe80::1"} << QStringList()
                                                  << false << false << true << int(ncNone);
}

void TstNetworkState::evaluateInterfaces()
{
    QFETCH(int, ifaceType);
    QFETCH(bool, up);
    QFETCH(bool, running);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, routes);
    QFETCH(bool, routesKnown);
    QFETCH(bool, connected);
    QFETCH(bool, connecting);
    QFETCH(int, connectionType);

    // Loopback is present in every case, and the expected results show it never counts as a
    // connection.
    TPollingNetworkState::TInterfaceFacts lo{QStringLiteral("lo"), QNetworkInterface::Loopback, true, true, true,
                                             {QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress::LocalHostIPv6}};
    TPollingNetworkState::TInterfaceFacts iface{QStringLiteral("eth0"),
                                                QNetworkInterface::InterfaceType(ifaceType), up, running, false, {}};
    for (const QString &a : addresses)
        iface.Addresses.append(QHostAddress(a));

    // The route list holds interface names, and routesKnown says whether a routing table was
    // available.
    const TConnectivity c = TPollingNetworkState::Evaluate({lo, iface}, routes, routesKnown);
    QCOMPARE(c.Connected, connected);
    QCOMPARE(c.Connecting, connecting);
    QCOMPARE(int(c.Type), connectionType);
}

// The IPv4 and IPv6 tables are text. The expected lists name each interface that has a default
// route once, with IPv4 interfaces before IPv6 ones.
void TstNetworkState::defaultRoutes_data()
{
    QTest::addColumn<QByteArray>("ipv4");
    QTest::addColumn<QByteArray>("ipv6");
    QTest::addColumn<QStringList>("interfaces");

    const QByteArray header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray v4Default = header
        + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
          "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const QByteArray v4Local = header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    // Differs from v4Default's default row only in its flags column, and yields no interface.
    const QByteArray v4Down = header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    const QByteArray v6Reject = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
    const QByteArray v6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                 "fd000000000000000000000000000001 00000400 00000002 00000000 00000003    wlan0\n"
                                 "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
                                 "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n";

    QTest::newRow("ipv4 default") << v4Default << v6Reject << QStringList{"eth0"};
    QTest::newRow("ipv6 default") << v4Local << (v6Default + v6Reject) << QStringList{"wlan0"};
    QTest::newRow("both") << v4Default << v6Default << QStringList{"eth0", "wlan0"};
    QTest::newRow("local routes only") << v4Local << v6Reject << QStringList();
    // Empty, unreadable or malformed tables give an empty list instead of failing.
    QTest::newRow("default route down") << v4Down << QByteArray() << QStringList();
    QTest::newRow("unreadable") << QByteArray() << QByteArray() << QStringList();
    QTest::newRow("garbage") << QByteArray("x\ny z\n\n") << QByteArray("1 2 3\n") << QStringList();
}

void TstNetworkState::defaultRoutes()
{
    QFETCH(QByteArray, ipv4);
    QFETCH(QByteArray, ipv6);
    QFETCH(QStringList, interfaces);
    QCOMPARE(ParseDefaultRoutes(ipv4, ipv6), interfaces);
}

// Online maps the medium to a connection type, and an unknown medium counts as Ethernet. Site and
// Local mean connecting. Disconnected and Unknown mean neither.
void TstNetworkState::reachability_data()
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    QTest::addColumn<R>("reachability");
    QTest::addColumn<M>("medium");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("connecting");
    QTest::addColumn<int>("connectionType");

    QTest::newRow("online, ethernet") << R::Online << M::Ethernet << true << false << int(ncEthernet);
    QTest::newRow("online, wifi") << R::Online << M::WiFi << true << false << int(ncWifi);
    QTest::newRow("online, cellular") << R::Online << M::Cellular << true << false << int(ncMobile);
    QTest::newRow("online, bluetooth") << R::Online << M::Bluetooth << true << false << int(ncBluetooth);
    QTest::newRow("online, medium unknown") << R::Online << M::Unknown << true << false << int(ncEthernet);
    QTest::newRow("site") << R::Site << M::WiFi << false << true << int(ncNone);
    QTest::newRow("local") << R::Local << M::Ethernet << false << true << int(ncNone);
    QTest::newRow("disconnected") << R::Disconnected << M::Unknown << false << false << int(ncNone);
    QTest::newRow("unknown") << R::Unknown << M::Ethernet << false << false << int(ncNone);
}

void TstNetworkState::reachability()
{
    QFETCH(QNetworkInformation::Reachability, reachability);
    QFETCH(QNetworkInformation::TransportMedium, medium);
    QFETCH(bool, connected);
    QFETCH(bool, connecting);
    QFETCH(int, connectionType);
    const TConnectivity c = TNetworkInformationState::FromReachability(reachability, medium);
    QCOMPARE(c.Connected, connected);
    QCOMPARE(c.Connecting, connecting);
    QCOMPARE(int(c.Type), connectionType);
}

void TstNetworkState::addressSelection_data()
{
    QTest::addColumn<QStringList>("resolvedTo");
    QTest::addColumn<bool>("resolved");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("firstLocal");

    QTest::newRow("does not resolve") << QStringList() << false << "192.0.2.2" << "" << "7.0.0.1";
    QTest::newRow("several addresses") << QStringList{"10.0.0.1", "10.0.0.2"} << true << "192.0.2.2" << "10.0.0.2"
                                       << "10.0.0.1";
    QTest::newRow("loopback only, interface known") << QStringList{"127.0.1.1"} << true << "192.0.2.2"
                                                    << "192.0.2.2" << "192.0.2.2";
    QTest::newRow("loopback only, no interface") << QStringList{"127.0.0.1"} << true << "" << "127.0.0.1"
                                                 << "127.0.0.1";
    QTest::newRow("loopback among others") << QStringList{"127.0.1.1", "10.0.0.5"} << true << "192.0.2.2"
                                           << "10.0.0.5" << "10.0.0.5";
}

void TstNetworkState::addressSelection()
{
    QFETCH(QStringList, resolvedTo);
    QFETCH(bool, resolved);
    QFETCH(QString, primary);
    QFETCH(QString, ip);
    QFETCH(QString, firstLocal);

    QList<QHostAddress> addresses;
    for (const QString &a : resolvedTo)
        addresses.append(QHostAddress(a));
    const QList<QHostAddress> chosen =
        NetworkAddress::PreferNonLoopback(addresses, primary.isEmpty() ? QHostAddress() : QHostAddress(primary));
    QCOMPARE(NetworkAddress::LastIPv4(chosen), ip);
    QCOMPARE(NetworkAddress::FirstIPv4(chosen, resolved), firstLocal);
}

// Parts are lower-cased and padded to two digits. Anything other than exactly six hex parts of at
// most two digits gives an empty string.
void TstNetworkState::hardwareAddressFormat_data()
{
    QTest::addColumn<QString>("hardware");
    QTest::addColumn<QString>("mac");

    QTest::newRow("upper case") << "02:FC:00:0A:B0:01" << "02:fc:00:0a:b0:01";
    QTest::newRow("single digits") << "2:fc:0:a:b0:1" << "02:fc:00:0a:b0:01";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("eight bytes") << "00:11:22:33:44:55:66:77" << "";
    QTest::newRow("five bytes") << "00:11:22:33:44" << "";
    QTest::newRow("not hex") << "zz:11:22:33:44:55" << "";
    QTest::newRow("too long part") << "100:11:22:33:44:55" << "";
}

void TstNetworkState::hardwareAddressFormat()
{
    QFETCH(QString, hardware);
    QFETCH(QString, mac);
    QCOMPARE(NetworkAddress::FormatHardwareAddress(hardware), mac);
}

void TstNetworkState::unresolvableHostName()
{
    // An empty name never reaches a name server.
    QCOMPARE(NetworkAddress::IP(QString()), QString());
    // The same fallback as a name that does not resolve in addressSelection.
    QCOMPARE(NetworkAddress::FirstLocalAddress(QString()), QStringLiteral("7.0.0.1"));
    QCOMPARE(NetworkAddress::MAC(QString()), QString());
}

void TstNetworkState::hardwareAddressOfInterface()
{
    // Loopback, the fallback address and text that does not parse as an address all have no
    // hardware address.
    QCOMPARE(NetworkAddress::HardwareAddressOf(QStringLiteral("127.0.0.1")), QString());
    QCOMPARE(NetworkAddress::HardwareAddressOf(QStringLiteral("7.0.0.1")), QString());
    QCOMPARE(NetworkAddress::HardwareAddressOf(QStringLiteral("not an address")), QString());

    // Checks the first non-loopback interface that has an address and a six-part hardware address,
    // and skips the test when there is none.
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack) || iface.addressEntries().isEmpty()
            || iface.hardwareAddress().split(u':').size() != 6)
            continue;
        const QString address = iface.addressEntries().constFirst().ip().toString();
        QCOMPARE(NetworkAddress::HardwareAddressOf(address), iface.hardwareAddress().toLower());
        return;
    }
    QSKIP("no interface with an address and a hardware address");
}

QTEST_GUILESS_MAIN(TstNetworkState)
#include "tst_networkstate.moc"
