// The cloud lookup of the real tikla-server process over HTTPS: credentials, the answers the
// routing table gives, certificate validation with a test CA, and clients that must not
// disturb the others.

#include "HttpAnswer.h"
#include "ServerProcess.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using TestSupport::TServerProcess;

namespace {

// Every lookup URL is this prefix followed by the address, optionally percent-encoded. Lookup()
// appends raw bytes to it, and Url() appends an address through QUrl. The server picks the route
// by the address segment that follows the prefix.
const QByteArray LookupPath = "/ds/vilo/rest/TServerMethods1/ConnectionParamsByEmail/";
const QString RestUser = QStringLiteral("#ViloRestTiklaClient#");
const QString RestPassword = QStringLiteral("Kd8wQn3LxT6bHs2VfJ9cYr5G");

// Builds an Authorization value from "user:password" bytes. For example, "a:b" gives "Basic YTpi".
// Rows that need a bad header pass malformed input on purpose.
QByteArray Basic(const QByteArray &userColonPassword)
{
    return "Basic " + userColonPassword.toBase64();
}

// These are the only credentials the server accepts. GoodAuth.mid(6) drops the six bytes of "Basic
// " so that rows can put a different scheme word in front of the same token.
const QByteArray GoodAuth = Basic((RestUser + QLatin1Char(':') + RestPassword).toUtf8());

// Turns UTF-8 literals into a QStringList, so non-ASCII addresses such as the "jää" route reach
// the admin command already decoded.
QStringList Args(std::initializer_list<const char *> args)
{
    QStringList list;
    for (const char *arg : args)
        list << QString::fromUtf8(arg);
    return list;
}

} // namespace

// The slots share one server started in initTestCase. They run in declaration order, so
// routeChangeSeenAtOnce sees the routing table after the lookup rows have already checked it.
class TestServerCloud : public QObject
{
    Q_OBJECT

private:
    // Holds the generated CA, server certificate and key. It also gives refused_data a path that
    // is never created.
    QTemporaryDir m_dir;
    TestSupport::TTestCertificates m_certificates;
    // Built and started once in initTestCase and destroyed in cleanupTestCase. Every other slot
    // except refused talks to this instance.
    std::unique_ptr<TServerProcess> m_server;

    // Adds the test CA to the default trust store. Without it the server's certificate cannot be
    // verified, which certificateValidation relies on for its failing rows.
    QSslConfiguration Trusting() const
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(m_certificates.caCertificate);
        return configuration;
    }

    // One request as raw bytes over TLS; reads until the server closes.
    THttpAnswer RawTls(const QByteArray &request)
    {
        // Both waits return a default THttpAnswer on timeout, so a stuck server fails the status
        // comparison instead of hanging the test.
        QSslSocket socket;
        socket.setSslConfiguration(Trusting());
        QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
        socket.connectToHostEncrypted(QStringLiteral("localhost"), m_server->CloudPort());
        if (!encrypted.wait(30000))
            return {};
        QByteArray data;
        // Data is collected as it arrives because a reply can come in several pieces before the
        // close. The lambda captures socket and data by reference, so it must not outlive this
        // call.
        QObject::connect(&socket, &QSslSocket::readyRead, [&] { data += socket.readAll(); });
        QSignalSpy closed(&socket, &QSslSocket::disconnected);
        // The request asks for no Connection: close, so this relies on the server closing after
        // one answer. Otherwise closed.wait times out and an empty answer is returned.
        socket.write(request);
        if (!closed.wait(30000))
            return {};
        // Bytes still buffered when disconnected fires are appended before parsing.
        return THttpAnswer::Parse(data + socket.readAll());
    }

    // pathAfterLookup is sent exactly as given, so rows control their own percent-encoding. An
    // empty authorization leaves out the header entirely. For example, Lookup("x") sends "GET
    // <prefix>x HTTP/1.1", Host, the GoodAuth header and a blank line.
    THttpAnswer Lookup(const QByteArray &pathAfterLookup, const QByteArray &authorization = GoodAuth)
    {
        QByteArray request = "GET " + LookupPath + pathAfterLookup + " HTTP/1.1\r\nHost: localhost\r\n";
        if (!authorization.isEmpty())
            request += "Authorization: " + authorization + "\r\n";
        return RawTls(request + "\r\n");
    }

    // Unlike Lookup, QUrl encodes the address itself. The host is either a name or an address,
    // which lets certificateValidation check both forms against the server certificate.
    QUrl Url(const QString &host, const QString &email) const
    {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(host);
        url.setPort(m_server->CloudPort());
        url.setPath(QString::fromLatin1(LookupPath) + email);
        return url;
    }

private Q_SLOTS:
    // Requires openssl and a built tikla-server. The routes are written with the admin command
    // before the server starts, so every lookup row can rely on them.
    void initTestCase()
    {
        TIKLA_REQUIRE_PROGRAM(openssl, "openssl");
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
        QVERIFY(QSslSocket::supportsSsl());
        QVERIFY(m_dir.isValid());
        m_certificates = TestSupport::MakeTestCa(m_dir.path());
        QVERIFY2(m_certificates.IsValid(), qPrintable(m_certificates.error));

        m_server = std::make_unique<TServerProcess>();
        // The routes cover, in order: a full route, a three-element answer, an empty port, a
        // disabled route, an address containing '/' and '+', and a non-ASCII address.
        const QList<QStringList> routes = {
            Args({"liisa@tikla.example", "--host", "127.0.0.1", "--port", "3678", "--third", "Asiakas Oy"}),
            Args({"kolme@tikla.example", "--host", "kolme.example", "--port", "3001", "--third", "K", "--elements",
                  "3"}),
            Args({"tyhja@tikla.example", "--host", "tyhja.example", "--port", "", "--third", "T"}),
            Args({"suljettu@tikla.example", "--host", "suljettu.example", "--port", "3002", "--disabled"}),
            Args({"a/b+c@tikla.example", "--host", "vinoviiva.example", "--port", "3003"}),
            Args({"jää@tikla.example", "--host", "jaa.example", "--port", "3004", "--third", "Jää Oy"}),
        };
        for (const QStringList &route : routes) {
            const TestSupport::TRun run =
                m_server->Admin(QStringList{QStringLiteral("cloud"), QStringLiteral("set")} + route);
            // A failed "cloud set" aborts the whole test case and shows the program's stderr.
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
        QVERIFY(m_server->Start({QStringLiteral("--cloud-port"), TestSupport::TServerProcess::FreePort, QStringLiteral("--tls-cert"),
                                 m_certificates.serverCertificate, QStringLiteral("--tls-key"),
                                 m_certificates.serverKey},
                                2));
        // CloudPort() must have been resolved from FreePort; every later connection uses it.
        QVERIFY(m_server->CloudPort() != 0);
    }

    void cleanupTestCase() { m_server.reset(); }

    // Rows are grouped by expected status: 401 credential failures first, then 200 answers, then
    // 400 address errors. The body column is only compared for 200, so 401 and 400 rows pass an
    // empty one.
    void lookup_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        const QByteArray liisa = R"({"result":["127.0.0.1","3678","Asiakas Oy",true]})";
        QTest::newRow("no credentials") << QByteArray("liisa@tikla.example") << QByteArray() << 401 << QByteArray();
        // The password is the accepted one with its last character removed.
        QTest::newRow("wrong password") << QByteArray("liisa@tikla.example")
                                        << Basic(RestUser.toUtf8() + ":Kd8wQn3LxT6bHs2VfJ9cYr5") << 401 << QByteArray();
        QTest::newRow("wrong user") << QByteArray("liisa@tikla.example")
                                    << Basic("vilo:" + RestPassword.toUtf8()) << 401 << QByteArray();
        QTest::newRow("no colon") << QByteArray("liisa@tikla.example") << Basic(RestUser.toUtf8()) << 401
                                  << QByteArray();
        QTest::newRow("not base64") << QByteArray("liisa@tikla.example") << QByteArray("Basic !!!") << 401
                                    << QByteArray();
        QTest::newRow("other scheme") << QByteArray("liisa@tikla.example") << QByteArray("Bearer ") + GoodAuth.mid(6)
                                      << 401 << QByteArray();
        // The address is undecodable but no credentials are sent, and the answer is 401. Compared
        // with the "not UTF-8" row below, this shows credentials are checked before the address is
        // decoded.
        QTest::newRow("credentials before the address") << QByteArray("%FF") << QByteArray() << 401 << QByteArray();

        QTest::newRow("known") << QByteArray("liisa@tikla.example") << GoodAuth << 200 << liisa;
        // The scheme word is matched without regard to letter case.
        QTest::newRow("scheme in other case") << QByteArray("liisa@tikla.example") << "bAsIc " + GoodAuth.mid(6) << 200
                                              << liisa;
        // Addresses are matched without regard to letter case.
        QTest::newRow("letter case of the address") << QByteArray("LIISA@Tikla.Example") << GoodAuth << 200 << liisa;
        // Percent-decoding happens before matching: %40 becomes '@' and %2E becomes '.'.
        QTest::newRow("percent-encoded") << QByteArray("liisa%40tikla%2Eexample") << GoodAuth << 200 << liisa;
        // Anything after the next '/' or '?' is ignored, so only the first segment names the
        // address.
        QTest::newRow("segment after the address") << QByteArray("liisa@tikla.example/filter/x") << GoodAuth << 200
                                                   << liisa;
        QTest::newRow("query") << QByteArray("liisa@tikla.example?x=1") << GoodAuth << 200 << liisa;
        // The path is split on '/' before decoding, so %2F stays inside the address, and '+' is
        // not turned into a space. The route has no --third, so the third element is empty.
        QTest::newRow("encoded slash and plus") << QByteArray("a%2Fb%2Bc%40tikla.example") << GoodAuth << 200
                                                << QByteArray(R"({"result":["vinoviiva.example","3003","",true]})");
        // Percent-encoded UTF-8 bytes decode to the non-ASCII address stored through Args.
        QTest::newRow("UTF-8") << QByteArray("j%C3%A4%C3%A4@tikla.example") << GoodAuth << 200
                               << QByteArray(R"({"result":["jaa.example","3004","Jää Oy",true]})");
        // An unknown address is still 200, not 404. It returns empty strings and false.
        QTest::newRow("unknown") << QByteArray("nobody@tikla.example") << GoodAuth << 200
                                 << QByteArray(R"({"result":["","","",false]})");
        // With --elements 3 the trailing boolean is dropped from the array.
        QTest::newRow("three elements") << QByteArray("kolme@tikla.example") << GoodAuth << 200
                                        << QByteArray(R"({"result":["kolme.example","3001","K"]})");
        // An empty --port is stored and returned as an empty string, not rejected.
        QTest::newRow("empty port") << QByteArray("tyhja@tikla.example") << GoodAuth << 200
                                    << QByteArray(R"({"result":["tyhja.example","","T",true]})");
        // A disabled route still reports its host and port; only the last element becomes false.
        QTest::newRow("disabled") << QByteArray("suljettu@tikla.example") << GoodAuth << 200
                                  << QByteArray(R"({"result":["suljettu.example","3002","",false]})");

        // With valid credentials, undecodable bytes, a decoded control character or an empty
        // address give 400.
        QTest::newRow("not UTF-8") << QByteArray("%FF@tikla.example") << GoodAuth << 400 << QByteArray();
        QTest::newRow("control character") << QByteArray("a%0Ab@tikla.example") << GoodAuth << 400 << QByteArray();
        QTest::newRow("no address") << QByteArray() << GoodAuth << 400 << QByteArray();
    }

    // 401 answers must carry the Basic challenge with realm vilo, and 200 answers must declare
    // UTF-8 JSON. Searching with a leading "\r\n" makes each header match only at the start of a
    // line.
    void lookup()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const THttpAnswer answer = Lookup(path, authorization);
        QCOMPARE(answer.status, status);
        if (status == 401)
            QVERIFY2(answer.head.contains("\r\nWWW-Authenticate: Basic realm=\"vilo\""), answer.head.constData());
        if (status == 200) {
            QVERIFY2(answer.head.contains("\r\nContent-Type: application/json; charset=utf-8"),
                     answer.head.constData());
            QCOMPARE(answer.body, body);
        }
    }

    // As the client asks: no credentials until the server challenges for them.
    void challengeAnswered_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << RestUser << RestPassword << true;
        QTest::newRow("wrong") << RestUser << QStringLiteral("arvaus") << false;
    }

    // The request carries no Authorization, so the server first answers 401. QNetworkAccessManager
    // then emits authenticationRequired and retries with whatever user and password the slot set.
    void challengeAnswered()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        QNetworkAccessManager manager;
        QStringList realms;
        connect(&manager, &QNetworkAccessManager::authenticationRequired, this,
                [&](QNetworkReply *, QAuthenticator *authenticator) {
                    realms << authenticator->realm();
                    // Credentials are set only on the first call. If the server refuses them, the
                    // second call leaves the authenticator empty, so the manager gives up with
                    // AuthenticationRequiredError instead of retrying forever.
                    if (realms.size() == 1) { // a refused answer is not given again
                        authenticator->setUser(user);
                        authenticator->setPassword(password);
                    }
                });
        QNetworkRequest request(Url(QStringLiteral("localhost"), QStringLiteral("liisa@tikla.example")));
        request.setSslConfiguration(Trusting());
        // The extra client headers must not change the answer.
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("fi.tekorna.Tikla/windows/1.0.1025.1"));
        request.setRawHeader("Accept-Charset", "utf-8");
        // Declared after the manager, so the reply is deleted before the manager that created it.
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
        // The realm of the first challenge must be vilo, the same realm the lookup rows require in
        // the header.
        QCOMPARE(realms.value(0), QStringLiteral("vilo"));
        QCOMPARE(reply->error(), accepted ? QNetworkReply::NoError : QNetworkReply::AuthenticationRequiredError);
        if (accepted)
            QCOMPARE(reply->readAll(), QByteArray(R"({"result":["127.0.0.1","3678","Asiakas Oy",true]})"));
    }

    // Both hosts pass with the test CA, so the server certificate must verify for the name and for
    // the loopback address. With system CAs alone, both hosts must fail.
    void certificateValidation_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trustTestCa");
        QTest::newRow("by name, test CA") << QStringLiteral("localhost") << true;
        QTest::newRow("by address, test CA") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("by name, system CAs only") << QStringLiteral("localhost") << false;
        QTest::newRow("by address, system CAs only") << QStringLiteral("127.0.0.1") << false;
    }

    void certificateValidation()
    {
        QFETCH(QString, host);
        QFETCH(bool, trustTestCa);
        QNetworkAccessManager manager;
        QNetworkRequest request(Url(host, QStringLiteral("liisa@tikla.example")));
        request.setSslConfiguration(trustTestCa ? Trusting() : QSslConfiguration::defaultConfiguration());
        // Sending credentials up front skips the challenge round trip, so only TLS decides the
        // outcome.
        request.setRawHeader("Authorization", GoodAuth);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        // The spy is attached right after get(). Nothing is delivered until QTRY spins the event
        // loop, so no sslErrors signal is missed.
        QSignalSpy sslErrors(reply.get(), &QNetworkReply::sslErrors);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
        if (trustTestCa) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            QVERIFY(sslErrors.isEmpty());
        } else {
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
            QVERIFY(!sslErrors.isEmpty());
        }
    }

    // A plain-HTTP client, TLS garbage and a client that never finishes its handshake are
    // dropped on their own; malformed requests over TLS are answered; everyone else is served.
    void badClientsDoNotDisturbOthers()
    {
        // More clients that never start their handshake than a listener keeps pending by default.
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        // Each of these sockets stays connected without sending a byte, and all are kept open
        // until the end of the slot.
        for (int i = 0; i < 40; ++i) {
            silent.push_back(std::make_unique<QTcpSocket>());
            silent.back()->connectToHost(QHostAddress::LocalHost, m_server->CloudPort());
            QVERIFY(silent.back()->waitForConnected(10000));
        }

        // The entries are a plain-HTTP lookup sent to the TLS port, a short fixed byte sequence
        // padded with repeated bytes, and 4096 zero bytes.
        const QList<QByteArray> garbage = {
            "GET " + LookupPath + "liisa@tikla.example HTTP/1.1\r\nHost: localhost\r\n\r\n",
            QByteArray("\x16\x03\x01\x00\x20", 5) + QByteArray(32, '\xAB'),
            QByteArray(4096, '\0'),
        };
        for (const QByteArray &bytes : garbage) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_server->CloudPort());
            QVERIFY(socket.waitForConnected(10000));
            QSignalSpy closed(&socket, &QTcpSocket::disconnected);
            socket.write(bytes);
            QVERIFY(closed.wait(30000));
            // The server must close these connections without any plaintext HTTP reply, including
            // the well-formed plain-HTTP request.
            QVERIFY(!socket.readAll().startsWith("HTTP/"));
        }

        // Over TLS, errors get statuses: 400 for an unparsable request line, 414 for a 10000-byte
        // target, 404 for another path, 405 for a non-GET on the lookup path. Rows 404 and 405
        // send no credentials yet are not 401, so path and method are checked before
        // authentication.
        QCOMPARE(RawTls("\x01\x02 garbage\r\n\r\n").status, 400);
        QCOMPARE(RawTls("GET /" + QByteArray(10000, 'a') + " HTTP/1.1\r\n\r\n").status, 414);
        QCOMPARE(RawTls("GET /elsewhere HTTP/1.1\r\n\r\n").status, 404);
        QCOMPARE(RawTls("POST " + LookupPath + "x HTTP/1.1\r\nContent-Length: 0\r\n\r\n").status, 405);

        // After every bad client, a normal lookup still succeeds and the process has not exited.
        const THttpAnswer answer = Lookup("liisa@tikla.example");
        QCOMPARE(answer.status, 200);
        QCOMPARE(m_server->Process().state(), QProcess::Running);
        // Still waiting for their handshake (the server allows 10 s, far more than this test takes):
        // the others were served beside them, not after them.
        QCOMPARE(silent.front()->state(), QAbstractSocket::ConnectedState);
    }

    // The running server answers from the table as it is now.
    void routeChangeSeenAtOnce()
    {
        // Assumes uusi is absent at the start. Each Admin call runs while the server is serving,
        // and the next lookup must already reflect it with no restart.
        const QStringList set{QStringLiteral("cloud"), QStringLiteral("set"), QStringLiteral("uusi@tikla.example"),
                              QStringLiteral("--host"), QStringLiteral("uusi.example"), QStringLiteral("--port"),
                              QStringLiteral("4000")};
        QCOMPARE(Lookup("uusi@tikla.example").body, QByteArray(R"({"result":["","","",false]})"));
        QCOMPARE(m_server->Admin(set).exitCode, 0);
        QCOMPARE(Lookup("uusi@tikla.example").body, QByteArray(R"({"result":["uusi.example","4000","",true]})"));
        // Setting the same address again replaces its route instead of adding a second one; only
        // the flag changes here.
        QCOMPARE(m_server->Admin(set + QStringList{QStringLiteral("--disabled")}).exitCode, 0);
        QCOMPARE(Lookup("uusi@tikla.example").body, QByteArray(R"({"result":["uusi.example","4000","",false]})"));

        // The list is tab-separated: address, host, port, third element, element count, and
        // enabled or disabled. Routes set without --elements list 4, and an empty third element
        // leaves two adjacent tabs.
        const TestSupport::TRun list = m_server->Admin({QStringLiteral("cloud"), QStringLiteral("list")});
        QCOMPARE(list.exitCode, 0);
        QVERIFY2(list.out.contains(QStringLiteral("liisa@tikla.example\t127.0.0.1\t3678\tAsiakas Oy\t4\tenabled\n")),
                 qPrintable(list.out));
        QVERIFY2(list.out.contains(QStringLiteral("kolme@tikla.example\tkolme.example\t3001\tK\t3\tenabled\n")),
                 qPrintable(list.out));
        QVERIFY2(list.out.contains(QStringLiteral("uusi@tikla.example\tuusi.example\t4000\t\t4\tdisabled\n")),
                 qPrintable(list.out));
    }

    // The expected exit codes are 2 for bad or incomplete arguments and 1 for TLS files that
    // cannot be loaded. Server options and cloud subcommands both go through Admin.
    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        const QString missing = m_dir.filePath(QStringLiteral("missing.pem"));
        QTest::newRow("set without host") << Args({"cloud", "set", "x@tikla.example", "--port", "1"}) << 2;
        QTest::newRow("set without port") << Args({"cloud", "set", "x@tikla.example", "--host", "h"}) << 2;
        QTest::newRow("set without address") << Args({"cloud", "set", "", "--host", "h", "--port", "1"}) << 2;
        QTest::newRow("five elements")
            << Args({"cloud", "set", "x@tikla.example", "--host", "h", "--port", "1", "--elements", "5"}) << 2;
        QTest::newRow("elements not a number")
            << Args({"cloud", "set", "x@tikla.example", "--host", "h", "--port", "1", "--elements", "x"}) << 2;
        QTest::newRow("unknown cloud command") << Args({"cloud", "remove", "x@tikla.example"}) << 2;
        // A cloud port needs both --tls-cert and --tls-key.
        QTest::newRow("cloud port without TLS files") << Args({"--port", "0", "--cloud-port", "1"}) << 2;
        QTest::newRow("cloud port not a number") << Args({"--cloud-port", "x"}) << 2;
        QTest::newRow("certificate file missing")
            << (Args({"--port", "0", "--cloud-port", "1", "--tls-cert"}) << missing << QStringLiteral("--tls-key")
                                                                         << m_certificates.serverKey)
            << 1;
        // These two rows swap the key and certificate files, so each file exists but has the wrong
        // content.
        QTest::newRow("key in place of the certificate")
            << (Args({"--port", "0", "--cloud-port", "1", "--tls-cert"}) << m_certificates.serverKey
                                                                         << QStringLiteral("--tls-key")
                                                                         << m_certificates.serverKey)
            << 1;
        QTest::newRow("certificate in place of the key")
            << (Args({"--port", "0", "--cloud-port", "1", "--tls-cert"}) << m_certificates.serverCertificate
                                                                         << QStringLiteral("--tls-key")
                                                                         << m_certificates.serverCertificate)
            << 1;
    }

    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        // A fresh TServerProcess is used here, separate from m_server, so refused runs cannot
        // touch the shared routing table or server.
        TServerProcess server;
        const TestSupport::TRun run = server.Admin(args);
        QCOMPARE(run.exitCode, exitCode);
        // Every refusal is reported on stderr with the program-name prefix.
        QVERIFY2(run.err.startsWith(QLatin1String("tikla-server: ")), qPrintable(run.err));
    }
};

// No GUI is needed, but the Qt event loop still drives the sockets, signal spies and network
// replies.
QTEST_GUILESS_MAIN(TestServerCloud)
#include "tst_servercloud.moc"
