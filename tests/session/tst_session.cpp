// The session's lifecycle against the real tikla-server: login, failures and retries, the
// callback channel, and the reaction to network changes.

#include "ServerProcess.h"
#include "TestSupport.h"
#include "app/ApplicationUtils.h"
#include "platform/NetworkState.h"
#include "platform/TestNetworkState.h"
#include "session/DBModule.h"
#include "session/DataSnapConnection.h"
#include "session/IniFile.h"
#include "session/PasswordStore.h"
#include "session/ServerMethodsClient.h"
#include "wire/WireClient.h"
#include "wire/WireErrors.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using TestSupport::TServerProcess;

namespace {
const QString kUser = QStringLiteral("anna@tikla.example");
const QString kPassword = QStringLiteral("Salasana-1");
const int kHnro = 2001;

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

class TestSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSupport::TTempHome> m_home;
    std::unique_ptr<TServerProcess> m_server;
    TTestNetworkState *m_network = nullptr;
    std::unique_ptr<TDBModule> m_module;

    // A server with one person and the update server; `args` are further options.
    void StartServer(const QStringList &args = {})
    {
        m_server = std::make_unique<TServerProcess>();
        QVERIFY(m_server->AddUser(kUser, kPassword, kHnro, QStringLiteral("Anna Testi")));
        QVERIFY(m_server->Start(QStringList{QStringLiteral("--http-port"), QString::number(TestSupport::FreeTcpPort()),
                                            QStringLiteral("--update-version"), QStringLiteral("1.0.2048.7")} +
                                    args,
                                2));
    }

    // The settings file of a user who connects straight to the test server.
    void WriteSettings(const QString &serviceUser = QString())
    {
        TIniFile ini(TDBModule::SettingsFileName());
        ini.Load();
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("Port"), m_server->Port());
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Username"), kUser);
        ini.WriteBool(QStringLiteral("Settings"), QStringLiteral("AutoServer"), false);
        ini.WriteString(QStringLiteral("Deployment"), QStringLiteral("UpdateHost"), QStringLiteral("127.0.0.1"));
        ini.WriteInteger(QStringLiteral("Deployment"), QStringLiteral("UpdatePort"), m_server->HttpPort());
        if (!serviceUser.isEmpty())
            ini.WriteString(QStringLiteral("Deployment"), QStringLiteral("ServiceUser"), serviceUser);
        QVERIFY(QDir().mkpath(TApplicationUtils::GetHomePath()));
        QVERIFY(ini.Save());
    }

    TDBModule &NewModule(const QString &password = kPassword)
    {
        m_module = std::make_unique<TDBModule>();
        m_module->SetPassword(password);
        return *m_module;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
        TPasswordStore::SetDefaultBackend(std::make_shared<TMemoryPasswordBackend>());
    }

    void init()
    {
        m_home = std::make_unique<TestSupport::TTempHome>();
        DestroyNetworkState();
        SetNetworkBackendFactory([this] {
            auto state = std::make_unique<TTestNetworkState>();
            state->SetConnectionType(ncEthernet);
            state->SetConnected(true);
            m_network = state.get();
            return state;
        });
        NetworkState();
    }

    void cleanup()
    {
        m_module.reset();
        m_server.reset();
        DestroyNetworkState();
        m_network = nullptr;
        m_home.reset();
    }

    void loginReadsSessionInformation()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QCOMPARE(module.ConnectionStatus(), csNoConnection);
        QVERIFY(module.Login());
        QCOMPARE(module.ConnectionStatus(), csConnected);
        QVERIFY(module.Connected());
        QVERIFY(!module.SessionName().isEmpty());
        QCOMPARE(module.Hnro(), kHnro);
        QCOMPARE(module.FullName(), QStringLiteral("Anna Testi"));
        QCOMPARE(module.ServerVersion(), 30);
        QCOMPARE(module.Version(), (qint64(1) << 48) | (qint64(0) << 32) | (qint64(2048) << 16) | 7);
        QVERIFY(!module.KeltaVersion().isEmpty());
        QVERIFY2(!module.CallbackId().isEmpty(), "the callback registration was refused");
        QVERIFY(module.UUID().contains(QRegularExpression(QStringLiteral("^([0-9a-f]{4}:){7}[0-9a-f]{4}$"))));
        // While connected the password reads back although the login is not remembered.
        QCOMPARE(module.Password(), kPassword);
        // A proxy over the session's connection reaches the same session.
        TServerMethods1Client client(module.DBConnection());
        QCOMPARE(client.GetSessionName(), module.SessionName());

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
        TDataSnapConnection *before = module.DBConnection();
        const TConnectionParams params = before->Params();
        int code = -1;
        try {
            module.Login();
        } catch (const TDBXError &error) {
            code = error.ErrorCode();
        }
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
        m_server->Kill();
        TDBModule &module = NewModule();
        TDataSnapConnection *before = module.DBConnection();
        QVERIFY_THROWS_EXCEPTION(EIdSocketError, module.Connect());
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
        QVERIFY(module.DBConnection() != before);
        QCOMPARE(module.DBConnection()->Params().Value(QStringLiteral("HostName")), QStringLiteral("127.0.0.1"));
    }

    void oldServerConnectsWithoutLoginInformation()
    {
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
        m_server->Kill();
        int connects = 0;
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
        const QString firstSession = module.SessionName();

        m_network->SetConnected(false);
        QTRY_COMPARE(module.ConnectionStatus(), csDisconnected);
        QVERIFY(!module.Connected());

        m_network->SetConnected(true);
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
        module.Disconnect();
        m_network->SetConnected(false);
        m_network->SetConnected(true);
        QCoreApplication::processEvents();
        QVERIFY(!module.Connected());
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
    }

    void changeOfWifiNetworkDropsTheSession()
    {
        StartServer();
        WriteSettings();
        m_network->SetConnectionType(ncWifi);
        m_network->SetSSID(QStringLiteral("koti"));
        NetworkState()->NotifyAll();
        TDBModule &module = NewModule();
        QVERIFY(module.Login());
        m_network->SetSSID(QStringLiteral("kahvila"));
        NetworkState()->NotifyAll();
        QTRY_COMPARE(module.ConnectionStatus(), csDisconnected);
    }

    void notificationReachesOnCallbackOnTheMainThread()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QStringList received;
        QThread *thread = nullptr;
        module.OnCallback = [&](QObject *, const QString &data) {
            received << data;
            thread = QThread::currentThread();
        };
        QVERIFY(module.Login());
        QVERIFY(!module.CallbackId().isEmpty());

        // The same person logs in elsewhere: the server tells the first session to close.
        TWireClient other;
        other.Open(m_server->Endpoint(kUser, TestSupport::PasswordDigest(kPassword)));
        QTRY_VERIFY(!received.isEmpty());
        QCOMPARE(thread, QThread::currentThread());
        QVERIFY2(received.first().contains(QStringLiteral("Session=") + module.SessionName()), qPrintable(received.first()));
    }

    void refusedCallbackLeavesTheSessionUsable()
    {
        StartServer();
        WriteSettings(QStringLiteral("nobody-here"));
        TDBModule &module = NewModule();
        QVERIFY(module.Login());
        QVERIFY(module.CallbackId().isEmpty());
        QVERIFY(module.Connected());
        QCOMPARE(TLeimausServerMethodsClient(module.DBConnection()).GetVersion(), 30);
    }

    void serverKilledInTheMiddleOfACall()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QVERIFY(module.Login());
        TDataSnapConnection *connection = module.DBConnection();
        // A communication time-out far beyond the test's patience: the call must fail
        // because the connection broke, not because it timed out.
        m_server->Pause();
        std::atomic_bool failed{false};
        std::unique_ptr<QThread> caller(QThread::create([connection, &failed] {
            try {
                connection->ExecuteMethod(QStringLiteral("TLeimausServerMethods.GetVersion"), {});
            } catch (const EIdConnClosedGracefully &) {
                failed = true;
            } catch (const EIdSocketError &e) {
                failed = e.LastError() != 10060;
            }
        }));
        caller->start();
        m_server->Kill();
        QTRY_VERIFY_WITH_TIMEOUT(failed.load(), 20000);
        caller->wait();
        // The session notices the lost connection by itself.
        QTRY_COMPARE(module.ConnectionStatus(), csDisconnected);
    }

    void testConnectionDirect()
    {
        StartServer();
        WriteSettings();
        TDBModule &module = NewModule();
        QVERIFY(module.TestConnection(QStringLiteral("127.0.0.1"), QString::number(m_server->Port())));
        QVERIFY(!module.TestConnection(QStringLiteral("127.0.0.1"), QString::number(TestSupport::FreeTcpPort())));
        QVERIFY(!module.Connected());
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
