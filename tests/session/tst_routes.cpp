// The session's routes to the real tikla-server: through the user's HTTP and SOCKS proxies
// (tinyproxy, danted) and through the cloud service (HTTPS lookup, then a SOCKS 5 gateway).

#include "ProxyFixtures.h"
#include "SessionFixture.h"
#include "TestCertificates.h"
#include "platform/StartupOptions.h"
#include "session/DataSnapConnection.h"
#include "session/IniFile.h"
#include "session/MappedPortTCP.h"
#include "session/ServerMethodsClient.h"
#include "session/SessionExceptions.h"
#include "wire/WireErrors.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// The three constants are compared exactly with the messages of thrown exceptions. kNoServer is
// expected when no server is reached, kNoLogin for a lookup that names a server with an empty
// port, and kProxyIncomplete for proxy settings without a host or with port 0.
const QString kNoServer = QStringLiteral("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.");
const QString kNoLogin = QStringLiteral("Palveluun kirjautuminen ei ole mahdollista.\r\n"
                                        "Tarvittaessa ota yhteyttä organisaatiosi pääkäyttäjään.");
const QString kProxyIncomplete = QStringLiteral("Välityspalvelimen osoite on puutteellinen: anna "
                                                "välityspalvelimen nimi ja portti (1–65535) asetuksissa.");

// Selects what StartProxy launches: tinyproxy, or danted either without authentication or with
// username authentication.
enum class TPeer { Tinyproxy, DanteOpen, DanteAuth };
using TSettingsMap = QMap<QString, QVariant>;
} // namespace

// Registering these types lets QTest::addColumn and QFETCH carry them as row data. The
// TSettingsMap alias keeps the comma of QMap<QString, QVariant> out of the macro argument, where
// it would split the argument in two.
Q_DECLARE_METATYPE(TPeer)
Q_DECLARE_METATYPE(TSettingsMap)

class TestRoutes : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;
    // The proxy of the current test, or none. cleanup resets it after the session fixture, so the
    // fixture is gone before its proxy is stopped.
    std::unique_ptr<TestSupport::TPeerProcess> m_proxy;
    // Filled only by EnsureSocksUser when a DanteAuth peer starts. userProxy and StartCloud write
    // these values into the settings.
    QString m_socksUser;
    QString m_socksPassword;

    // Starts the proxy of a row; false (after QFAIL/QSKIP) when it cannot run here.
    bool StartProxy(TPeer peer)
    {
        // The program is searched only in the listed directories. If it is missing, the whole run
        // aborts under CI; elsewhere the function returns false so the caller can skip the row.
        if (peer == TPeer::Tinyproxy) {
            if (TestSupport::FindProgram(QStringLiteral("tinyproxy"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")}).isEmpty()) {
                if (TestSupport::IsCi())
                    qFatal("tinyproxy is required under CI");
                return false;
            }
            m_proxy = std::make_unique<TestSupport::TTinyproxyFixture>();
        } else {
            if (TestSupport::FindProgram(QStringLiteral("danted"), {QStringLiteral("/usr/sbin")}).isEmpty()) {
                if (TestSupport::IsCi())
                    qFatal("danted is required under CI");
                return false;
            }
            // Only the username variant needs a system account. EnsureSocksUser returns that
            // account's name and password through the out-parameters.
            if (peer == TPeer::DanteAuth) {
                QString error;
                if (!TestSupport::TDanteFixture::EnsureSocksUser(&m_socksUser, &m_socksPassword, &error)) {
                    if (TestSupport::IsCi())
                        qFatal("%s", qPrintable(error));
                    return false;
                }
            }
            // The row's peer picks the dante authentication mode: Username for DanteAuth and None
            // for DanteOpen.
            m_proxy = std::make_unique<TestSupport::TDanteFixture>(
                peer == TPeer::DanteAuth ? TestSupport::TDanteFixture::TAuth::Username
                                         : TestSupport::TDanteFixture::TAuth::None);
        }
        QString error;
        // A proxy that is installed but fails to start aborts the whole run with qFatal, not just
        // the row.
        if (!m_proxy->Start(&error))
            qFatal("%s", qPrintable(error));
        return true;
    }

    // Created once and kept for the life of the test object, so the file paths held in m_certs
    // stay valid in every test.
    QTemporaryDir m_certDir;
    TestSupport::TTestCertificates m_certs;

    // The cloud service: the server with its HTTPS lookup and port lookup service, danted with
    // a password as the SOCKS 5 gateway, and the deployment settings that point at them.
    // `route` are the options of "cloud set" for the test user; empty: no route.
    bool StartCloud(const QStringList &route, QMap<QString, QVariant> settings = {})
    {
        // Without a valid CA (openssl missing or failed) or without the gateway, this returns
        // false, and the caller's QVERIFY fails.
        if (!m_certs.IsValid())
            return false;
        if (!StartProxy(TPeer::DanteAuth))
            return false;
        // The cloud HTTPS port and the port lookup port are both chosen free. The server presents
        // the key pair signed by the test CA.
        if (!f->StartServer({QStringLiteral("--cloud-port"), TestSupport::TServerProcess::FreePort,
                             QStringLiteral("--tls-cert"), m_certs.serverCertificate, QStringLiteral("--tls-key"),
                             m_certs.serverKey, QStringLiteral("--port-lookup-port"),
                             TestSupport::TServerProcess::FreePort},
                            4))
            return false;
        // Each route option has $PORT replaced by the running server's port; for example, "--port
        // $PORT" with the server on 40123 becomes "--port 40123". The admin "cloud set" command
        // must exit with 0.
        if (!route.isEmpty()) {
            QStringList args{QStringLiteral("cloud"), QStringLiteral("set"), TSessionFixture::User};
            for (QString arg : route)
                args << arg.replace(QStringLiteral("$PORT"), QString::number(f->Server().Port()));
            if (f->Server().Admin(args).exitCode != 0)
                return false;
        }
        // An empty Host with AutoServer 1 leaves no fixed server, so the module must ask the cloud
        // lookup. The lookup goes to localhost over TLS, checked against the test CA, and the
        // gateway logs in as the danted user.
        QMap<QString, QVariant> all{
            {QStringLiteral("Settings/Host"), QString()},
            {QStringLiteral("Settings/AutoServer"), 1},
            {QStringLiteral("Deployment/CloudHost"), QStringLiteral("localhost")},
            {QStringLiteral("Deployment/CloudPort"), f->Server().CloudPort()},
            {QStringLiteral("Deployment/CloudCaFile"), m_certs.caCertificate},
            {QStringLiteral("Deployment/CloudSocksPort"), m_proxy->Port()},
            {QStringLiteral("Deployment/CloudSocksUser"), m_socksUser},
            {QStringLiteral("Deployment/CloudSocksPassword"), m_socksPassword},
            {QStringLiteral("Deployment/PortLookupHost"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("Deployment/PortLookupPort"), f->Server().LookupPort()},
        };
        // Caller entries are inserted after the defaults, so they replace any default with the
        // same key, such as AutoServer 0 or a closed CloudSocksPort.
        for (auto it = settings.begin(); it != settings.end(); ++it)
            all.insert(it.key(), it.value());
        return f->WriteSettings(all);
    }

    // A save of `module` writes the server of the settings the failing tests start from.
    void VerifySavedServer(TDBModule &module)
    {
        // SaveSettings writes the file that TIniFile reads back. The port was written as the
        // integer 4567 and must read back as the string "4567".
        module.SaveSettings();
        TIniFile ini(TDBModule::SettingsFileName());
        QVERIFY(ini.Load());
        QCOMPARE(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Host"), QString()),
                 QStringLiteral("palvelin.tikla.example"));
        QCOMPARE(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Port"), QString()), QStringLiteral("4567"));
    }

    // The cloud tests need openssl, danted and root, because the gateway's password account is a
    // system user. Without root the test fails under CI and is skipped elsewhere.
    void RequireCloudPeers()
    {
        TIKLA_REQUIRE_PROGRAM(openssl, "openssl");
        TIKLA_REQUIRE_PROGRAM(danted, "danted");
        if (!TestSupport::IsRoot()) {
            if (TestSupport::IsCi())
                QFAIL("the SOCKS gateway needs a system user: run as root");
            QSKIP("the SOCKS gateway needs a system user: not root");
        }
        QVERIFY2(m_certs.IsValid(), qPrintable(m_certs.error));
    }

private Q_SLOTS:
    // Runs once for all tests. It builds the test CA when openssl is found; otherwise it records
    // an error, which RequireCloudPeers reports through QVERIFY2.
    void initTestCase()
    {
        TSessionFixture::InitOnce();
        if (!TestSupport::FindProgram(QStringLiteral("openssl")).isEmpty())
            m_certs = TestSupport::MakeTestCa(m_certDir.path());
        else
            m_certs.error = QStringLiteral("openssl not installed");
    }
    // Each row gets a new session fixture. cleanup clears the startup cloud flag that
    // cloudEndToEnd may set, so the flag does not reach the next row.
    void init() { f = std::make_unique<TSessionFixture>(); }
    void cleanup()
    {
        f.reset();
        m_proxy.reset();
        TStartupOptions::SetCloudFlag(false);
    }

    // Each row gives the peer plus the values written to Settings/Proxy and Settings/SocksVersion.
    // The tinyproxy row uses type 1. The SOCKS rows use type 2, with version 3 for the SOCKS 5
    // rows and version 1 for the SOCKS 4 row.
    void userProxy_data()
    {
        QTest::addColumn<TPeer>("peer");
        QTest::addColumn<int>("proxyType");
        QTest::addColumn<int>("socksVersion");
        QTest::newRow("HTTP CONNECT") << TPeer::Tinyproxy << 1 << 3;
        QTest::newRow("SOCKS 5") << TPeer::DanteOpen << 2 << 3;
        QTest::newRow("SOCKS 5 with password") << TPeer::DanteAuth << 2 << 3;
        QTest::newRow("SOCKS 4") << TPeer::DanteOpen << 2 << 1;
    }

    void userProxy()
    {
        QFETCH(TPeer, peer);
        QFETCH(int, proxyType);
        QFETCH(int, socksVersion);
        // A row whose proxy cannot run here is skipped.
        if (!StartProxy(peer))
            QSKIP("proxy peer not available here");
        QVERIFY(f->StartServer());
        // The password is stored in the encoded form produced by EncodeSetting. SocksAuth is 1
        // only when a SOCKS user has been set up.
        QVERIFY(f->WriteSettings({
            {QStringLiteral("Settings/Proxy"), proxyType},
            {QStringLiteral("Settings/ProxyHost"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("Settings/ProxyPort"), m_proxy->Port()},
            {QStringLiteral("Settings/SocksVersion"), socksVersion},
            {QStringLiteral("Settings/SocksAuth"), m_socksUser.isEmpty() ? 0 : 1},
            {QStringLiteral("Settings/ProxyUsername"), m_socksUser},
            {QStringLiteral("Settings/ProxyPassword"), TDBModule::EncodeSetting(m_socksPassword)},
        }));
        TDBModule &module = f->NewModule();
        QVERIFY(module.Login());
        QCOMPARE(module.Hnro(), TSessionFixture::UserHnro);

        // The connection goes to the local end of the tunnel; the user still sees his server.
        const TConnectionParams &params = module.DBConnection()->Params();
        QCOMPARE(params.Value(QStringLiteral("HostName")), QStringLiteral("127.0.0.1"));
        QCOMPARE(params.Value(QStringLiteral("Port")), QString::number(module.MainTunnelLocalPort()));
        QVERIFY(module.MainTunnelLocalPort() != f->Server().Port());
        QCOMPARE(module.Host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(module.Port(), QString::number(f->Server().Port()));
        // Version 30 from a server method and a non-empty callback id show that both the call
        // channel and the callback channel work through the proxy.
        QCOMPARE(TLeimausServerMethodsClient(module.DBConnection()).GetVersion(), 30);
        QVERIFY2(!module.CallbackId().isEmpty(), "the callback channel did not come through the tunnel");

        // After a disconnect the parameters hold the real server again, so a save stores it.
        module.Disconnect();
        // The tunnel may close only after events have run, so QTRY_VERIFY polls with the event
        // loop running.
        QCOMPARE(module.DBConnection()->Params().Value(QStringLiteral("Port")), QString::number(f->Server().Port()));
        QTRY_VERIFY(!module.MainTunnel()->Active());
    }

    void httpProxyGetsNoCredentials()
    {
        // A proxy that demands a password it would have been given: the connection fails,
        // because an HTTP proxy never gets the stored proxy credentials.
        if (TestSupport::FindProgram(QStringLiteral("tinyproxy"), {QStringLiteral("/usr/bin")}).isEmpty()) {
            // Unlike StartProxy, this test looks for tinyproxy only in /usr/bin.
            if (TestSupport::IsCi())
                QFAIL("tinyproxy is required under CI");
            QSKIP("tinyproxy not installed");
        }
        // The proxy demands these credentials, and the settings store the same pair. The connect
        // is still expected to fail with kNoServer.
        m_proxy = std::make_unique<TestSupport::TTinyproxyFixture>(QStringLiteral("proxyuser"), QStringLiteral("proxypass"));
        TIKLA_START_PEER(*m_proxy);
        QVERIFY(f->StartServer());
        QVERIFY(f->WriteSettings({
            {QStringLiteral("Settings/Proxy"), 1},
            {QStringLiteral("Settings/ProxyHost"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("Settings/ProxyPort"), m_proxy->Port()},
            {QStringLiteral("Settings/ProxyUsername"), QStringLiteral("proxyuser")},
            {QStringLiteral("Settings/ProxyPassword"), TDBModule::EncodeSetting(QStringLiteral("proxypass"))},
        }));
        TDBModule &module = f->NewModule();
        // The caught message must be kNoServer, and the module must end up disconnected.
        QCOMPARE(ExceptionMessage([&] { module.Connect(); }), kNoServer);
        QVERIFY(!module.Connected());
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
    }

    void unreachableThroughProxy()
    {
        if (!StartProxy(TPeer::DanteOpen))
            QSKIP("danted not installed");
        QVERIFY(f->StartServer());
        QVERIFY(f->WriteSettings({
            {QStringLiteral("Settings/Proxy"), 2},
            {QStringLiteral("Settings/ProxyHost"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("Settings/ProxyPort"), m_proxy->Port()},
        }));
        // The server is killed after the settings are written, so the proxy is up but has nothing
        // to reach. This must surface as the same kNoServer message.
        f->Server().Kill();
        TDBModule &module = f->NewModule();
        QCOMPARE(ExceptionMessage([&] { module.Connect(); }), kNoServer);
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
    }

    // Three settings that should all put the module in tunnel mode: the StartCloud defaults with
    // AutoServer on, proxy type 3 with AutoServer off, or AutoServer off with the startup cloud
    // flag set.
    void cloudEndToEnd_data()
    {
        QTest::addColumn<TSettingsMap>("settings");
        QTest::addColumn<bool>("cloudSwitch");
        QTest::newRow("AutoServer without proxy type") << QMap<QString, QVariant>{} << false;
        QTest::newRow("proxy type 3") << QMap<QString, QVariant>{{QStringLiteral("Settings/AutoServer"), 0},
                                                                 {QStringLiteral("Settings/Proxy"), 3}}
                                      << false;
        QTest::newRow("cloud switch") << QMap<QString, QVariant>{{QStringLiteral("Settings/AutoServer"), 0}} << true;
    }

    void cloudEndToEnd()
    {
        QFETCH(TSettingsMap, settings);
        QFETCH(bool, cloudSwitch);
        RequireCloudPeers();
        // The flag is set before NewModule, so the new module sees it; cleanup clears it again.
        TStartupOptions::SetCloudFlag(cloudSwitch);
        QVERIFY(StartCloud({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                            QStringLiteral("$PORT")},
                           settings));
        TDBModule &module = f->NewModule();
        // Every row must be in tunnel mode before login, and the tunnel must target the server
        // named by the lookup.
        QVERIFY(module.IsTunnelMode());
        QVERIFY(module.Login());
        QCOMPARE(module.Hnro(), TSessionFixture::UserHnro);
        QCOMPARE(module.MainTunnelTargetHost(), QStringLiteral("127.0.0.1"));
        QCOMPARE(module.MainTunnelTargetPort(), f->Server().Port());
        QCOMPARE(module.DBConnection()->Params().Value(QStringLiteral("Port")),
                 QString::number(module.MainTunnelLocalPort()));
        if (!cloudSwitch && module.AutoServer() && !module.IsCloudMode())
            QCOMPARE(module.Host(), QStringLiteral("127.0.0.1"));
        else
            QCOMPARE(module.Host(), QStringLiteral("localhost")); // the cloud host in cloud mode
        QCOMPARE(TLeimausServerMethodsClient(module.DBConnection()).GetVersion(), 30);
        QVERIFY2(!module.CallbackId().isEmpty(), "the callback channel did not come through the gateway");

        // The port lookup service, through its own tunnel and the gateway.
        QCOMPARE(module.GetClientPort(), int(f->Server().Port()));
    }

    // Columns: the options given to "cloud set", the expected message, and whether the lookup
    // answered with a server. An empty route means StartCloud does not run "cloud set" at all.
    void cloudLookupFailures_data()
    {
        QTest::addColumn<QStringList>("route");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("answered"); // the lookup named a server
        const QStringList good{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                               QStringLiteral("$PORT")};
        QTest::newRow("unknown user") << QStringList{} << kNoServer << false;
        QTest::newRow("three elements") << (good + QStringList{QStringLiteral("--elements"), QStringLiteral("3")})
                                        << kNoServer << false;
        QTest::newRow("refused") << (good + QStringList{QStringLiteral("--disabled")}) << kNoServer << false;
        QTest::newRow("empty port") << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                                   QStringLiteral("--port"), QString()}
                                    << kNoLogin << true;
        // The port is taken free when the rows are built, and no server is started on it. The
        // lookup therefore names a server that the gateway cannot reach.
        QTest::newRow("server down behind the gateway")
            << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                           QString::number(TestSupport::FreeTcpPort())}
            << QStringLiteral("Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen.") << true;
    }

    void cloudLookupFailures()
    {
        QFETCH(QStringList, route);
        QFETCH(QString, message);
        QFETCH(bool, answered);
        RequireCloudPeers();
        // The server of an earlier lookup, kept in the settings.
        QVERIFY(StartCloud(route, {{QStringLiteral("Settings/Host"), QStringLiteral("palvelin.tikla.example")},
                                   {QStringLiteral("Settings/Port"), 4567}}));
        // Settings/Host and Settings/Port hold the server from an earlier lookup, and the
        // unanswered rows check that they survive.
        TDBModule &module = f->NewModule();
        // The whole message is compared, so each row is tied to one exact text.
        QCOMPARE(ExceptionMessage([&] { module.Connect(); }), message);
        QVERIFY(!module.Connected());
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
        // Rows whose lookup named a server stop here; only lookups with no answer are checked for
        // keeping the stored server.
        if (answered)
            return;
        // A lookup without an answer forgets nothing: a save keeps the last known server.
        QCOMPARE(module.Host(), QStringLiteral("palvelin.tikla.example"));
        QCOMPARE(module.Port(), QStringLiteral("4567"));
        VerifySavedServer(module);
    }

    void cloudGatewayUnreachable()
    {
        RequireCloudPeers();
        // Nothing listens on this port, so the gateway connection at CloudSocksPort fails.
        const quint16 closed = TestSupport::FreeTcpPort();
        QVERIFY(StartCloud({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                            QStringLiteral("$PORT")},
                           {{QStringLiteral("Deployment/CloudSocksPort"), closed}}));
        TDBModule &module = f->NewModule();
        int code = -1;
        QString text;
        // Only EViloProxyError gives a result: its code and message are recorded. Any other
        // TException fails the test. If nothing is thrown, code stays -1 and the compare below
        // fails.
        try {
            module.Connect();
        } catch (const EViloProxyError &e) {
            code = e.LastError();
            text = e.Message();
        } catch (const TException &e) {
            QFAIL(qPrintable(QStringLiteral("unexpected: ") + e.Message()));
        }
        // The code must also appear inside the message text.
        QCOMPARE(code, 10061);
        QCOMPARE(text, QStringLiteral("Ei yhteyttä välityspalvelimeen (virhe: 10061)."));
    }

    // Columns: the name in the server certificate, whether CloudCaFile names the CA, whether
    // CloudPort points at the plain-text peer, and the expected socket error code.
    void lookupTlsFailureSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("certificateName");
        QTest::addColumn<bool>("trustCa");
        QTest::addColumn<bool>("plainPort");
        QTest::addColumn<int>("code");
        QTest::newRow("untrusted certificate") << "localhost" << false << false << SocketErrorCodes::TlsCertificateUntrusted;
        QTest::newRow("certificate of another name")
            << "muu.tikla.example" << true << false << SocketErrorCodes::TlsCertificateNameMismatch;
        QTest::newRow("no TLS at all") << "localhost" << true << true << SocketErrorCodes::TlsHandshakeFailed;
    }

    void lookupTlsFailureSaysWhatHappened()
    {
        QFETCH(QString, certificateName);
        QFETCH(bool, trustCa);
        QFETCH(bool, plainPort);
        QFETCH(int, code);
        TIKLA_REQUIRE_PROGRAM(openssl, "openssl");
        // A peer that answers in plain text at once, as a web server on the wrong port would.
        TestSupport::TEchoServer plain("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
        // The temporary directory holds this row's CA and lives until the test ends.
        QTemporaryDir dir;
        // The "muu.tikla.example" row gives the server a certificate whose name differs from
        // CloudHost "localhost".
        const TestSupport::TTestCertificates certs = TestSupport::MakeTestCa(dir.path(), certificateName);
        QVERIFY2(certs.IsValid(), qPrintable(certs.error));
        QVERIFY(f->StartServer({QStringLiteral("--cloud-port"), TestSupport::TServerProcess::FreePort,
                                QStringLiteral("--tls-cert"), certs.serverCertificate, QStringLiteral("--tls-key"),
                                certs.serverKey},
                               3));
        // Only the lookup settings are written. An empty CA file makes the certificate untrusted,
        // and plainPort sends the lookup to the echo peer, which never speaks TLS.
        QVERIFY(f->WriteSettings({
            {QStringLiteral("Settings/AutoServer"), 1},
            {QStringLiteral("Deployment/CloudHost"), QStringLiteral("localhost")},
            {QStringLiteral("Deployment/CloudPort"), plainPort ? plain.Port() : f->Server().CloudPort()},
            {QStringLiteral("Deployment/CloudCaFile"), trustCa ? certs.caCertificate : QString()},
        }));
        TDBModule &module = f->NewModule();
        int lastError = 0;
        QString message;
        // Only EIdSocketError is caught. If nothing is thrown, lastError stays 0 and the compare
        // fails. The message must begin with "Socket Error # <code>", a newline, and
        // SocketErrorText of that code.
        try {
            module.Connect();
        } catch (const EIdSocketError &e) {
            lastError = e.LastError();
            message = e.Message();
        }
        QCOMPARE(lastError, code);
        QVERIFY2(message.startsWith(QStringLiteral("Socket Error # %1\n").arg(code) + SocketErrorText(code)),
                 qPrintable(message));
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
    }

    // Rows: an HTTP proxy with an empty host, and a SOCKS proxy with port 0. Both must be refused
    // as incomplete.
    void incompleteProxyKeepsTheUsersServer_data()
    {
        QTest::addColumn<int>("proxyType");
        QTest::addColumn<QString>("proxyHost");
        QTest::addColumn<int>("proxyPort");
        QTest::newRow("HTTP proxy without host") << 1 << QString() << 8080;
        QTest::newRow("SOCKS proxy with port 0") << 2 << QStringLiteral("127.0.0.1") << 0;
    }

    void incompleteProxyKeepsTheUsersServer()
    {
        QFETCH(int, proxyType);
        QFETCH(QString, proxyHost);
        QFETCH(int, proxyPort);
        // No server or proxy is started, so the failure can only come from checking the settings.
        QVERIFY(f->WriteSettings({
            {QStringLiteral("Settings/Host"), QStringLiteral("palvelin.tikla.example")},
            {QStringLiteral("Settings/Port"), 4567},
            {QStringLiteral("Settings/Proxy"), proxyType},
            {QStringLiteral("Settings/ProxyHost"), proxyHost},
            {QStringLiteral("Settings/ProxyPort"), proxyPort},
            {QStringLiteral("Settings/SocksVersion"), 3},
        }));
        TDBModule &module = f->NewModule();
        // A second attempt starts from what the first one left behind.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            // Each of the two attempts must give kProxyIncomplete and leave host and port as
            // stored. The save afterwards must still write them.
            QCOMPARE(ExceptionMessage([&] { module.Connect(); }), kProxyIncomplete);
            QCOMPARE(module.ConnectionStatus(), csDisconnected);
            QCOMPARE(module.Host(), QStringLiteral("palvelin.tikla.example"));
            QCOMPARE(module.Port(), QStringLiteral("4567"));
        }
        VerifySavedServer(module);
    }

    void secondLoginThroughProxyKeepsItsTunnel()
    {
        // The first login's tunnel is closed from the event loop after the disconnect that the
        // second login makes; by then the tunnel serves the second session.
        if (!StartProxy(TPeer::Tinyproxy))
            QSKIP("tinyproxy not installed");
        QVERIFY(f->StartServer());
        QVERIFY(f->WriteSettings({
            {QStringLiteral("Settings/Proxy"), 1},
            {QStringLiteral("Settings/ProxyHost"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("Settings/ProxyPort"), m_proxy->Port()},
        }));
        // The second Login disconnects the first session. processEvents then lets the first
        // tunnel's deferred close run, and the tunnel must still be active for the second session.
        TDBModule &module = f->NewModule();
        QVERIFY(module.Login());
        QVERIFY(module.Login());
        QCoreApplication::processEvents();
        QVERIFY(module.MainTunnel()->Active());
        // The second processEvents lets any further queued close run after a call has used the
        // tunnel; the session must still be connected.
        QCOMPARE(TLeimausServerMethodsClient(module.DBConnection()).GetVersion(), 30);
        QCoreApplication::processEvents();
        QVERIFY(module.Connected());
        QCOMPARE(module.ConnectionStatus(), csConnected);
    }

    void clientPortLetsAFailedOpenThrough()
    {
        // The port lookup goes through the cloud gateway, which does not answer here.
        QVERIFY(f->WriteSettings({
            {QStringLiteral("Deployment/CloudHost"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("Deployment/CloudSocksPort"), TestSupport::FreeTcpPort()},
        }));
        // No server or gateway is started. CloudSocksPort is a port taken free, so GetClientPort
        // must throw.
        TDBModule &module = f->NewModule();
        QVERIFY_THROWS_EXCEPTION(TException, module.GetClientPort());
        // The lookup tunnel must become inactive after the failure, and a second call must throw
        // the same way.
        QTRY_VERIFY(!module.LookupTunnel()->Active());
        // Nothing was left half open: the next lookup fails the same way.
        QVERIFY_THROWS_EXCEPTION(TException, module.GetClientPort());
    }

    void testConnectionLeavesTheTunnelAtTheTestedServer()
    {
        // TestConnection is given the host and port explicitly.
        RequireCloudPeers();
        QVERIFY(StartCloud({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                            QStringLiteral("$PORT")}));
        TDBModule &module = f->NewModule();
        // After the test the main tunnel targets exactly that pair, and the module is not left
        // connected.
        QVERIFY(module.TestConnection(QStringLiteral("127.0.0.1"), QString::number(f->Server().Port())));
        QCOMPARE(module.MainTunnelTargetHost(), QStringLiteral("127.0.0.1"));
        QCOMPARE(module.MainTunnelTargetPort(), f->Server().Port());
        QVERIFY(!module.Connected());
    }
};

// The main function runs the tests under QCoreApplication with no GUI. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRoutes)
#include "tst_routes.moc"
