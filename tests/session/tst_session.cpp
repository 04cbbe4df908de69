// The session's lifecycle against the real tikla-server: login, failures and retries, the
// callback channel, and the reaction to network changes.

#include "SessionFixture.h"
#include "platform/Location.h"
#include "platform/NetworkState.h"
#include "session/CallbackChannelManager.h"
#include "session/DataSnapConnection.h"
#include "session/ServerMethodsClient.h"
#include "wire/WireClient.h"
#include "wire/WireErrors.h"

#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {
// A location sensor the test moves.
class TFakeLocation : public TCustomLocation
{
public:
    // The sensor reports itself allowed only while started, so what the module sees as permission
    // follows Start and Stop.
    bool IsAllowed() const override { return running; }
    bool IsAuthorized() const override { return true; }
    bool IsAvailable() const override { return true; }
    bool Supported() const override { return true; }
    // Starting and stopping each report a change with an empty coordinate, so the module sees the
    // new running state without waiting for a fix; the test sends real coordinates through
    // DoLocationChanged itself.
    void Start() override
    {
        running = true;
        DoLocationChanged({});
    }
    void Stop() override
    {
        running = false;
        DoLocationChanged({});
    }
    // Public so the test can check whether the module started or stopped the sensor.
    bool running = false;
};

// The fixture's account; kHnro is the number the server is expected to report for it after login.
const QString kUser = TSessionFixture::User;
const QString kPassword = TSessionFixture::UserPassword;
const int kHnro = TSessionFixture::UserHnro;

// Rethrows the captured exception to read its code; any exception that is not a TDBXError gives
// -1, so a check for a positive code fails instead of passing by accident.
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

// Same technique for the message text; anything not derived from TException yields an empty
// string.
QString Message(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const TException &error) {
        return error.Message();
    } catch (...) {
        return QString();
    }
}
} // namespace

// init builds a new fixture for each test and cleanup drops it, so a server, settings file or
// module from one test does not reach the next.
class TestSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;

    // args go to the server process; oldServerConnectsWithoutLoginInformation uses them to make it
    // claim an older interface version.
    void StartServer(const QStringList &args = {}) { QVERIFY(f->StartServer(args)); }
    // A non-empty serviceUser is written as Deployment/ServiceUser;
    // refusedCallbackLeavesTheSessionUsable passes an unknown one so that the callback
    // registration is refused.
    void WriteSettings(const QString &serviceUser = QString())
    {
        QMap<QString, QVariant> extra;
        if (!serviceUser.isEmpty())
            extra.insert(QStringLiteral("Deployment/ServiceUser"), serviceUser);
        QVERIFY(f->WriteSettings(extra));
    }
    // The module is made with the given password; badPasswordFailsWithTheCredentialsCode passes a
    // wrong one.
    TDBModule &NewModule(const QString &password = kPassword) { return f->NewModule(password); }

private Q_SLOTS:
    void initTestCase()
    {
        // Stops the run at once when the server executable is missing, instead of letting every
        // test fail on start-up.
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
        TSessionFixture::InitOnce();
    }

    void init() { f = std::make_unique<TSessionFixture>(); }
    void cleanup() { f.reset(); }

    void loginReadsSessionInformation()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QCOMPARE(module.ConnectionStatus(), csNoConnection);
        // Creating the module (at program start) leaves the update server alone: the
        // version is asked by the connect.
        QCOMPARE(module.Version(), qint64(0));
        QVERIFY(module.Login());
        QCOMPARE(module.ConnectionStatus(), csConnected);
        QVERIFY(module.Connected());
        QVERIFY(!module.SessionName().isEmpty());
        QCOMPARE(module.Hnro(), kHnro);
        QCOMPARE(module.FullName(), QStringLiteral("Anna Testi"));
        QCOMPARE(module.ServerVersion(), 30);
        // The expected version packs four 16-bit parts, highest first: 1, 0, 2048 and 7, that is
        // 2^48 + 2048 × 65536 + 7.
        QCOMPARE(module.Version(), (qint64(1) << 48) | (qint64(0) << 32) | (qint64(2048) << 16) | 7);
        QVERIFY(!module.KeltaVersion().isEmpty());
        QVERIFY2(!module.CallbackId().isEmpty(), "the callback registration was refused");
        // Eight groups of four lowercase hex digits joined by colons.
        QVERIFY(module.UUID().contains(QRegularExpression(QStringLiteral("^([0-9a-f]{4}:){7}[0-9a-f]{4}$"))));
        // While connected the password reads back although the login is not remembered.
        QCOMPARE(module.Password(), kPassword);
        // A proxy over the session's connection reaches the same session.
        TServerMethods1Client client(module.DBConnection());
        QCOMPARE(client.GetSessionName(), module.SessionName());

        // After Disconnect the password no longer reads back, because Login is not remembered in
        // these settings.
        module.Disconnect();
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
        QVERIFY(!module.Connected());
        QCOMPARE(module.Password(), QString());
    }

    void badPasswordFailsWithTheCredentialsCode()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule(QStringLiteral("wrong"));
        // Kept to show that the failed login replaces the connection object instead of reusing it.
        TDataSnapConnection *before = module.DBConnection();
        // A copy of the settings taken before the attempt, to compare with the replacement's
        // afterwards.
        const TConnectionParams params = before->Params();
        int code = -1;
        try {
            module.Login();
        } catch (const TDBXError &error) {
            code = error.ErrorCode();
        }
        // code stays -1 when Login returns without throwing, so this comparison also catches a
        // login that does not throw.
        QCOMPARE(code, 12);
        QVERIFY(!module.Connected());
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
        // Every failed connect leaves a fresh connection object with the same settings.
        QVERIFY(module.DBConnection() != before);
        QVERIFY(module.DBConnection()->Params() == params);
    }

    void unreachableServerLeavesAFreshConnection()
    {
        StartServer();
        WriteSettings();
        // The server dies before the module exists, so the first connect finds nothing listening
        // and throws a socket error.
        f->Server().Kill();
        TDBModule &module = NewModule();
        TDataSnapConnection *before = module.DBConnection();
        QVERIFY_THROWS_EXCEPTION(EIdSocketError, module.Connect());
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
        QVERIFY(module.DBConnection() != before);
        // The replacement connection still points at the local test server.
        QCOMPARE(module.DBConnection()->Params().Value(QStringLiteral("HostName")), QStringLiteral("127.0.0.1"));
    }

    void oldServerConnectsWithoutLoginInformation()
    {
        // The server claims interface version 3; the module then logs in without the login
        // information, so Hnro stays 0 and the name stays empty.
        StartServer({QStringLiteral("--interface-version"), QStringLiteral("3")});
        WriteSettings();
        TDBModule &module = NewModule();
        QVERIFY(module.Login());
        QCOMPARE(module.ServerVersion(), 3);
        QCOMPARE(module.Hnro(), 0);
        QVERIFY(module.FullName().isEmpty());
    }

    void connectionErrorsAreRetriedFiveTimes()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QVERIFY(module.Login());
        // Killing the server after a good login leaves the module still marked connected, so the
        // first attempt of the retry loop runs the action without reconnecting.
        f->Server().Kill();
        int connects = 0;
        // BeforeConnect counts reconnection attempts and OnException counts reported errors;
        // against a dead server, five attempts give one action and four connects, and the
        // connection errors are not reported.
        module.BeforeConnect = [&connects](QObject *) { ++connects; };
        int reported = 0;
        module.OnException = [&reported](QObject *, std::exception_ptr) { ++reported; };
        int actions = 0;
        bool finished = true;
        // The first attempt runs the action on the dead connection; the next four fail to connect.
        finished = module.OpenWithRetry(
            [&] {
                ++actions;
                TLeimausServerMethodsClient(module.DBConnection()).GetVersion();
            },
            5);
        // OpenWithRetry returns false once every attempt has failed.
        QVERIFY(!finished);
        QCOMPARE(actions, 1);
        QCOMPARE(connects, 4);
        QCOMPARE(reported, 0);
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
    }

    void serverErrorsAreReportedOnce_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("injected");
        QTest::addColumn<QString>("expected");
        // In this row the call to an unknown method fails on the server before the injected throw
        // is reached; in the next row the module is expected to replace the injected message with
        // the given text.
        QTest::newRow("unknown method") << "TLeimausServerMethods.NoSuchMethod" << QString() << QString();
        QTest::newRow("unusable code")
            << QString() << "Kelvoton koodi 123"
            << "Käyttö estetty: Kohdennus valmistunut tai se ei ole enää käytössä.";
    }

    void serverErrorsAreReportedOnce()
    {
        QFETCH(QString, method);
        QFETCH(QString, injected);
        QFETCH(QString, expected);
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QVERIFY(module.Login());
        QList<std::exception_ptr> reported;
        module.OnException = [&reported](QObject *, std::exception_ptr e) { reported << e; };
        int actions = 0;
        const bool finished = module.OpenWithRetry(
            [&] {
                ++actions;
                if (!method.isEmpty())
                    module.DBConnection()->ExecuteMethod(method, {});
                throw TDBXError(5, injected);
            },
            5);
        QVERIFY(!finished);
        // A server error is not retried: the action runs once and OnException gets the error
        // exactly once, although five attempts are allowed.
        QCOMPARE(actions, 1);
        QCOMPARE(reported.size(), 1);
        if (method.isEmpty())
            QCOMPARE(Message(reported.first()), expected);
        else
            QVERIFY(ErrorCode(reported.first()) > 0);
        // A server error does not cost the connection.
        QVERIFY(module.Connected());
    }

    void networkDropAndReturnReconnects()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QVERIFY(module.Login());
        // Kept to prove that the reconnect opened a new server session instead of resuming the old
        // one.
        const QString firstSession = module.SessionName();

        // QTRY_ keeps the event loop running while it waits, which the module's reaction to the
        // network change needs.
        f->Network().SetConnected(false);
        QTRY_COMPARE(module.ConnectionStatus(), csDisconnected);
        QVERIFY(!module.Connected());

        f->Network().SetConnected(true);
        QTRY_VERIFY(module.Connected());
        QCOMPARE(module.ConnectionStatus(), csConnected);
        QVERIFY(module.SessionName() != firstSession);
    }

    void disconnectThenNetworkChangeStaysDisconnected()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QVERIFY(module.Login());
        // An explicit Disconnect must outlast the network coming back: the drop and the return are
        // both sent, and one processEvents pass lets any queued reaction run before the checks.
        module.Disconnect();
        f->Network().SetConnected(false);
        f->Network().SetConnected(true);
        QCoreApplication::processEvents();
        QVERIFY(!module.Connected());
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
    }

    void changeOfWifiNetworkDropsTheSession()
    {
        StartServer();
        WriteSettings();
        // The Wi-Fi name is set and announced before the module is created, so the module starts
        // with it as the known network.
        f->Network().SetConnectionType(ncWifi);
        f->Network().SetSSID(QStringLiteral("koti"));
        NetworkState()->NotifyAll();
        TDBModule &module = NewModule();
        QVERIFY(module.Login());
        // Only the SSID changes and the link stays up; announcing it must still drop the session.
        f->Network().SetSSID(QStringLiteral("kahvila"));
        NetworkState()->NotifyAll();
        QTRY_COMPARE(module.ConnectionStatus(), csDisconnected);
    }

    void notificationReachesOnCallbackOnTheMainThread()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QStringList received;
        // Records which thread the handler ran on, to compare with the test's own thread.
        QThread *thread = nullptr;
        module.OnCallback = [&](QObject *, const QString &data) {
            received << data;
            thread = QThread::currentThread();
        };
        QVERIFY(module.Login());
        QVERIFY(!module.CallbackId().isEmpty());

        // The same person logs in elsewhere: the server tells the first session to close.
        TWireClient other;
        other.Open(f->Server().Endpoint(kUser, TestSupport::PasswordDigest(kPassword)));
        QTRY_VERIFY(!received.isEmpty());
        QCOMPARE(thread, QThread::currentThread());
        // The payload names the session being closed; on failure the message shows the payload.
        QVERIFY2(received.first().contains(QStringLiteral("Session=") + module.SessionName()), qPrintable(received.first()));
    }

    void refusedCallbackLeavesTheSessionUsable()
    {
        StartServer();
        // An unknown service user makes the server refuse the callback registration.
        WriteSettings(QStringLiteral("nobody-here"));
        TDBModule &module = NewModule();
        QVERIFY(module.Login());
        QVERIFY(module.CallbackId().isEmpty());
        QVERIFY(module.Connected());
        // Calls still work without the callback channel; 30 is the interface version this server
        // reports, as in loginReadsSessionInformation.
        QCOMPARE(TLeimausServerMethodsClient(module.DBConnection()).GetVersion(), 30);
    }

    void serverKilledInTheMiddleOfACall()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QVERIFY(module.Login());
        // Used directly from another thread below, without going through the module.
        TDataSnapConnection *connection = module.DBConnection();
        // A communication time-out far beyond the test's patience: the call must fail
        // because the connection broke, not because it timed out.
        f->Server().Pause();
        // Atomic because the caller thread writes it while the main thread polls it.
        std::atomic_bool failed{false};
        // The call runs on its own thread because it blocks against the paused server; the main
        // thread then kills the server underneath it.
        std::unique_ptr<QThread> caller(QThread::create([connection, &failed] {
            try {
                connection->ExecuteMethod(QStringLiteral("TLeimausServerMethods.GetVersion"), {});
            } catch (const EIdSocketError &e) {
                failed = e.LastError() != 10060; // anything but the time-out
            } catch (const TException &) {
                // Closed by the server, or already closed by the session that noticed it.
                failed = true;
            }
        }));
        caller->start();
        // Killed while the call hangs, so the socket breaks in the middle of the call.
        f->Server().Kill();
        QTRY_VERIFY_WITH_TIMEOUT(failed.load(), 20000);
        // Joined before the unique_ptr destroys the QThread, which must not be destroyed while it
        // runs.
        caller->wait();
        // The session notices the lost connection by itself.
        QTRY_COMPARE(module.ConnectionStatus(), csDisconnected);
    }

    void lossOfAnOldSessionLeavesTheNextOneOpen()
    {
        // The server restarts; the retry loop on the main thread reconnects before the event
        // loop runs the closes that the old connection and its callback channel queued.
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QSemaphore channelLost;
        TCallbackChannelManager *manager = module.CallbackManager();
        // The earlier handler is captured by value and called first, so the module's own reaction
        // to channel state is kept; the wrapper only adds a signal for the test.
        manager->OnChannelStateChange = [handler = manager->OnChannelStateChange, &channelLost](const QString &state) {
            handler(state);
            if (state == QLatin1String("TunnelClosedByServer"))
                channelLost.release();
        };
        QVERIFY(module.Login());
        QVERIFY(!module.CallbackId().isEmpty());
        QSemaphore connectionLost;
        // The semaphores are released from whichever thread reports the loss; tryAcquire blocks
        // the main thread without running its event loop, so the closes queued there stay pending.
        QObject::connect(module.DBConnection(), &TDataSnapConnection::connectionLost,
                         [&connectionLost] { connectionLost.release(); });

        f->Server().Kill();
        QVERIFY(connectionLost.tryAcquire(1, 20000));
        QVERIFY(channelLost.tryAcquire(1, 20000));
        // The server is back before the retry loop starts, while the old closes are still queued.
        QVERIFY(f->Server().Restart());

        int actions = 0;
        // With two attempts, the first action fails on the dead old connection and the second
        // reconnects and succeeds, so the action runs twice.
        QVERIFY(module.OpenWithRetry(
            [&] {
                ++actions;
                TLeimausServerMethodsClient(module.DBConnection()).GetVersion();
            },
            2));
        QCOMPARE(actions, 2);
        // Only now do the queued closes from the old connection and channel run; they must leave
        // the new session open.
        QCoreApplication::processEvents();
        QVERIFY(module.Connected());
        QCOMPARE(module.ConnectionStatus(), csConnected);
        QCOMPARE(TLeimausServerMethodsClient(module.DBConnection()).GetVersion(), 30);
    }

    void useLocationFollowsTheLocationService()
    {
        TFakeLocation *sensor = nullptr;
        // The service is destroyed first, so the next LocationService call builds a new one from
        // this factory, which hands out the fake and records it in sensor.
        DestroyLocationService();
        SetLocationBackendFactory([&sensor] {
            auto fake = std::make_unique<TFakeLocation>();
            sensor = fake.get();
            return fake;
        });
        LocationService();
        // Allowed location with an accuracy above 0 is what turns UseLocation on; accuracy 0 would
        // leave it off.
        QVERIFY(f->WriteSettings({{QStringLiteral("Settings/AllowUseLocation"), 1},
                                  {QStringLiteral("Location/Accuracy"), 50}}));
        TDBModule &module = NewModule();
        int changes = 0;
        module.OnLocationChange = [&changes](QObject *) { ++changes; };
        QVERIFY(module.UseLocation());
        QVERIFY(sensor->running);

        // A fix from the sensor updates the module's coordinates at once; the OnLocationChange
        // count is awaited with QTRY_COMPARE.
        sensor->DoLocationChanged({60.17, 24.94});
        QCOMPARE(module.Latitude(), 60.17);
        QCOMPARE(module.Longitude(), 24.94);
        // A fix is already present, so a zero wait succeeds.
        QVERIFY(module.WaitForLocation(0));
        QTRY_COMPARE(changes, 1);
        QCOMPARE(module.StampLocation(), (TLocationCoord{60.17, 24.94}));

        // Turned off: the sensor stops and stamps carry 0 and 0.
        module.SetUseLocation(false);
        QVERIFY(!sensor->running);
        QCOMPARE(module.StampLocation(), TLocationCoord{});

        // The fixture and its module go before the service is destroyed, and the factory is
        // cleared so later tests do not get the fake; cleanup then finds nothing left to reset.
        f.reset();
        DestroyLocationService();
        SetLocationBackendFactory({});
    }

    void testConnectionDirect()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        // Succeeds against the running server's port and fails against a port with no listener;
        // neither check opens the module's own session.
        QVERIFY(module.TestConnection(QStringLiteral("127.0.0.1"), QString::number(f->Server().Port())));
        QVERIFY(!module.TestConnection(QStringLiteral("127.0.0.1"), QString::number(TestSupport::FreeTcpPort())));
        QVERIFY(!module.Connected());
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
