// The session's routes to the real tikla-server: through the user's HTTP and SOCKS proxies
// (tinyproxy, danted) and through the cloud service (HTTPS lookup, then a SOCKS 5 gateway).

#include "ProxyFixtures.h"
#include "SessionFixture.h"
#include "session/DataSnapConnection.h"
#include "session/MappedPortTCP.h"
#include "session/ServerMethodsClient.h"
#include "session/SessionExceptions.h"

#include <QTest>

#include <memory>

namespace {
const QString kNoServer = QStringLiteral("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.");

enum class TPeer { Tinyproxy, DanteOpen, DanteAuth };
} // namespace

Q_DECLARE_METATYPE(TPeer)

class TestRoutes : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;
    std::unique_ptr<TestSupport::TPeerProcess> m_proxy;
    QString m_socksUser;
    QString m_socksPassword;

    // Starts the proxy of a row; false (after QFAIL/QSKIP) when it cannot run here.
    bool StartProxy(TPeer peer)
    {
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
            if (peer == TPeer::DanteAuth) {
                QString error;
                if (!TestSupport::TDanteFixture::EnsureSocksUser(&m_socksUser, &m_socksPassword, &error)) {
                    if (TestSupport::IsCi())
                        qFatal("%s", qPrintable(error));
                    return false;
                }
            }
            m_proxy = std::make_unique<TestSupport::TDanteFixture>(
                peer == TPeer::DanteAuth ? TestSupport::TDanteFixture::TAuth::Username
                                         : TestSupport::TDanteFixture::TAuth::None);
        }
        QString error;
        if (!m_proxy->Start(&error))
            qFatal("%s", qPrintable(error));
        return true;
    }

private Q_SLOTS:
    void initTestCase() { TSessionFixture::InitOnce(); }
    void init() { f = std::make_unique<TSessionFixture>(); }
    void cleanup()
    {
        f.reset();
        m_proxy.reset();
    }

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
        if (!StartProxy(peer))
            QSKIP("proxy peer not available here");
        QVERIFY(f->StartServer());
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
        QCOMPARE(TLeimausServerMethodsClient(module.DBConnection()).GetVersion(), 30);
        QVERIFY2(!module.CallbackId().isEmpty(), "the callback channel did not come through the tunnel");

        // After a disconnect the parameters hold the real server again, so a save stores it.
        module.Disconnect();
        QCOMPARE(module.DBConnection()->Params().Value(QStringLiteral("Port")), QString::number(f->Server().Port()));
        QTRY_VERIFY(!module.MainTunnel()->Active());
    }

    void httpProxyGetsNoCredentials()
    {
        // A proxy that demands a password it would have been given: the connection fails,
        // because an HTTP proxy never gets the stored proxy credentials.
        if (TestSupport::FindProgram(QStringLiteral("tinyproxy"), {QStringLiteral("/usr/bin")}).isEmpty()) {
            if (TestSupport::IsCi())
                QFAIL("tinyproxy is required under CI");
            QSKIP("tinyproxy not installed");
        }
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
        f->Server().Kill();
        TDBModule &module = f->NewModule();
        QCOMPARE(ExceptionMessage([&] { module.Connect(); }), kNoServer);
        QCOMPARE(module.ConnectionStatus(), csDisconnected);
    }
};

QTEST_GUILESS_MAIN(TestRoutes)
#include "tst_routes.moc"
