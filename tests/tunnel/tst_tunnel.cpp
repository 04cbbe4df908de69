// The local port forwarder and its outbound routes, against real peers: an echo target,
// tinyproxy (HTTP CONNECT) and danted (SOCKS 4 and 5). danted has no SOCKS 4A, so that case
// and the exact HTTP requests are checked with small scripted proxies.

#include "MappedPortTCP.h"
#include "ProxyErrors.h"
#include "ProxyFixtures.h"
#include "TestSupport.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace TestSupport;

// Drives TMappedPortTCP, the loopback port forwarder, end to end. Each test builds a tunnel whose
// connect handler applies a TRouteSettings to the per-connection TProxyContext, then opens a plain
// QTcpSocket to the tunnel's port and checks what the echo target, the real proxy or a scripted
// proxy saw. StartPeer and SettingsFor turn a TRoute data row into a started fixture and its
// matching context settings. REQUIRE_PEER must run before SettingsFor, because SettingsFor reads
// the fixture pointers that StartPeer fills. Fixtures are kept in TunnelTest members for the whole
// run, while KindOf turns a stored exception into a TErrorKind and code that the rows can compare.
enum class TRoute { Direct, Http, HttpAuth, Socks5, Socks5Auth, Socks4, Socks4A };
// Expected outcome of a failing connection: one value per exception family KindOf recognises, None
// for no error and Other for anything else.
enum class TErrorKind { None, Config, Socket, Http, Socks, SocksAuth, SocksUnreachable, Other };
// Registering both enums with QMetaType lets QTest::addColumn and QFETCH carry them in data rows.
Q_DECLARE_METATYPE(TRoute)
Q_DECLARE_METATYPE(TErrorKind)

namespace {

// Upper bound in milliseconds for every QTRY wait, and also the outbound connect timeout
// MakeTunnel sets on each context.
constexpr int LongWaitMs = 60000;

// Rethrows the stored exception and maps its dynamic type to a TErrorKind; for the families that
// carry one, LastError() is written to *code when code is non-null.
TErrorKind KindOf(const std::exception_ptr &error, int *code = nullptr)
{
    // With no error, *code is left untouched, so a caller's sentinel such as -1 survives.
    if (!error)
        return TErrorKind::None;
    try {
        // Rethrowing is the only way to inspect an exception_ptr by type; the catch below decides
        // the kind.
        std::rethrow_exception(error);
    } catch (const EIdSocksServerTTLExpiredError &e) {
        if (code)
            *code = e.LastError();
        return TErrorKind::SocksUnreachable;
    } catch (const ESocksAuthError &e) {
        if (code)
            *code = e.LastError();
        return TErrorKind::SocksAuth;
    } catch (const ESocksError &e) {
        if (code)
            *code = e.LastError();
        return TErrorKind::Socks;
    } catch (const EHttpProxyError &e) {
        if (code)
            *code = e.LastError();
        return TErrorKind::Http;
    } catch (const EProxySocketError &e) {
        if (code)
            *code = e.LastError();
        return TErrorKind::Socket;
    } catch (const EProxyConfigError &) {
        return TErrorKind::Config;
    } catch (...) {
        return TErrorKind::Other;
    }
}

// Deterministic pseudo-random payload: the same size and seed always give the same bytes, so a
// mismatch can be reproduced.
QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    // A seeded QRandomGenerator yields a fixed sequence, unlike the global generator.
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills size / 4 32-bit words in place; both sizes used here (4 MiB and 32 MiB) are multiples
    // of 4, so every byte is written.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// An HTTP proxy that records every request header, answers 407 to requests without
// credentials when told to, and otherwise answers 200 and echoes the tunnelled bytes.
class TFakeHttpProxy : public QObject
{
public:
    // Listening on port 0 lets the OS pick a free loopback port, which Port() then reports.
    explicit TFakeHttpProxy(bool requireAuth)
        : m_requireAuth(requireAuth)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &TFakeHttpProxy::Accept);
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 Port() const { return m_server.serverPort(); }
    // Each complete header block, from the request line to the blank line, in arrival order across
    // all connections.
    QList<QByteArray> Requests;

private:
    void Accept()
    {
        // Drains every pending connection, since one newConnection signal can stand for several.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Per-connection header buffer and open flag live in shared_ptrs so the copied lambda
            // keeps them alive as long as the connection.
            auto header = std::make_shared<QByteArray>();
            auto open = std::make_shared<bool>(false);
            // Using the socket as context ties the lambda's lifetime to that connection.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, header, open] {
                // Once the 200 reply has been sent, the proxy becomes a plain echo of whatever the
                // tunnel sends.
                if (*open) {
                    socket->write(socket->readAll());
                    return;
                }
                // Only whole lines are taken; a partial line stays in the socket until the next
                // readyRead.
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine();
                    *header += line;
                    // A bare CRLF line ends the header; anything before it is just accumulated.
                    if (line != "\r\n")
                        continue;
                    // The header is recorded before the auth decision, so a rejected request still
                    // shows up in Requests.
                    Requests.append(*header);
                    // The leading CRLF in the search means the header must appear on a later line
                    // than the request line; only its presence is checked, never its value.
                    if (m_requireAuth && !header->contains("\r\nProxy-Authorization: ")) {
                        socket->write("HTTP/1.0 407 Proxy Authentication Required\r\n"
                                      "Proxy-Authenticate: Basic realm=\"test\"\r\n\r\n");
                        // Closing after 407 forces the client to open a new connection for its
                        // retry, which then becomes a second entry in Requests.
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write("HTTP/1.0 200 Connection established\r\n\r\n");
                    *open = true;
                    // Tunnel bytes that arrived in the same read as the header are echoed now,
                    // because no further readyRead fires for data already buffered.
                    socket->write(socket->readAll());
                    return;
                }
            });
        }
    }

    QTcpServer m_server;
    // Set once at construction; false makes every request succeed with 200.
    bool m_requireAuth;
};

// A SOCKS 4A proxy: records the user id and the name it was asked for, connects to the name
// and relays.
class TFakeSocks4aProxy : public QObject
{
public:
    // Listens on an OS-chosen loopback port, as the HTTP fake does.
    TFakeSocks4aProxy()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &TFakeSocks4aProxy::Accept);
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 Port() const { return m_server.serverPort(); }
    // User id, requested name and 4-byte address field from the most recent request, kept raw for
    // the test to compare.
    QByteArray UserId;
    QByteArray Name;
    QByteArray Address;

private:
    void Accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            // The outbound socket is a child of the client socket, so it is deleted together with
            // it.
            auto *target = new QTcpSocket(client);
            // Holds the request until it parses, then any payload that came after it until the
            // target connects; it is empty from then on.
            auto request = std::make_shared<QByteArray>();
            connect(client, &QTcpSocket::readyRead, client, [this, client, target, request] {
                // Relay mode applies only after the connect handler has flushed the buffer; data
                // that arrives while connecting is appended below instead.
                if (target->state() == QAbstractSocket::ConnectedState && request->isEmpty()) {
                    target->write(client->readAll());
                    return;
                }
                *request += client->readAll();
                // The user id starts at byte 8 and ends at the first NUL after it; the name ends
                // at the next NUL.
                const qsizetype userEnd = request->indexOf('\0', 8);
                const qsizetype nameEnd = userEnd < 0 ? -1 : request->indexOf('\0', userEnd + 1);
                // Waits for more data until both NULs are present; the state test stops a second
                // connect when leftover data arrives during connecting.
                if (request->size() < 8 || nameEnd < 0 || target->state() != QAbstractSocket::UnconnectedState)
                    return;
                // Request layout as parsed here: bytes 2–3 hold the port, 4–7 the address, then
                // the NUL-terminated user id and name.
                Address = request->mid(4, 4);
                UserId = request->mid(8, userEnd - 8);
                Name = request->mid(userEnd + 1, nameEnd - userEnd - 1);
                // Big-endian port, for example bytes 0x1F and 0x90 give 0x1F90 = 8080.
                const quint16 port = quint16((uchar(request->at(2)) << 8) | uchar(request->at(3)));
                *request = request->mid(nameEnd + 1);
                // Connecting by name puts the name lookup in this proxy, which is the point of the
                // 4A form.
                target->connectToHost(QString::fromLatin1(Name), port);
            });
            // On success, sends the fixed 8-byte reply and then forwards the buffered payload, in
            // that order, so the client sees the reply first.
            connect(target, &QTcpSocket::connected, client, [client, target, request] {
                client->write(QByteArray("\0\x5A\0\0\0\0\0\0", 8));
                target->write(*request);
                request->clear();
            });
            connect(target, &QTcpSocket::readyRead, client, [client, target] { client->write(target->readAll()); });
            // A failure before the connection is made gets the other fixed reply; any error then
            // closes the client.
            connect(target, &QTcpSocket::errorOccurred, client, [client, target] {
                if (target->state() != QAbstractSocket::ConnectedState)
                    client->write(QByteArray("\0\x5B\0\0\0\0\0\0", 8));
                client->disconnectFromHost();
            });
            // A client hang-up closes the outbound side too.
            connect(client, &QTcpSocket::disconnected, target, [target] { target->disconnectFromHost(); });
        }
    }

    QTcpServer m_server;
};

// One route's inputs, fed to TProxyContext::AssignUserProxy in that argument order; the integer
// fields take TProxyContext enumerator values.
struct TRouteSettings
{
    // Zero gives a direct route, as the "no proxy" row of checkProxy shows.
    int ProxyType = 0;
    // Every proxy fixture listens on IPv4 loopback.
    QString Host = QStringLiteral("127.0.0.1");
    int Port = 0;
    QString Username;
    QString Password;
    int Authentication = 0;
    // With the SOCKS type, zero gives a direct route, as the "SOCKS without version is direct" row
    // shows.
    int Version = 0;
    // Credentials put straight into the context (the user's HTTP proxy setting never has them).
    bool RawCredentials = false;
};

// Applies settings to a context the way a tunnel's connect handler does, so probes and tunnels
// share one path.
void ApplyRoute(TProxyContext &context, const TRouteSettings &settings)
{
    context.AssignUserProxy(settings.ProxyType, settings.Host, settings.Port, settings.Username, settings.Password,
                            settings.Authentication, settings.Version);
    // AssignUserProxy drops credentials for HTTP (see checkProxy), so the HTTP-auth routes set
    // them again directly.
    if (settings.RawCredentials) {
        context.SetUsername(settings.Username);
        context.SetPassword(settings.Password);
    }
}

} // namespace

// QtTest fixture: the private slots run in declaration order, and each *_data slot supplies the
// rows for the slot named after it.
class TunnelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void checkProxy_data();
    void checkProxy();
    void transfer_data();
    void transfer();
    void backPressure_data();
    void backPressure();
    void closePropagation_data();
    void closePropagation();
    void failures_data();
    void failures();
    void httpRequest_data();
    void httpRequest();
    void handlerFailures_data();
    void handlerFailures();
    void closeAll_data();
    void closeAll();
    void blockingCaller();
    void activation();
    void freePortProbe();
    void freePortChoice_data();
    void freePortChoice();

private:
    QString StartPeer(TRoute route);
    TRouteSettings SettingsFor(TRoute route) const;
    static QString TargetHostFor(TRoute route);
    std::unique_ptr<TMappedPortTCP> MakeTunnel(const TRouteSettings &settings, const QString &targetHost,
                                               quint16 targetPort);

    // Always present after initTestCase; the targets of most routes.
    std::unique_ptr<TEchoServer> m_echo;
    // The proxy fixtures are started on first need by StartPeer and then reused by later rows.
    std::unique_ptr<TTinyproxyFixture> m_tinyproxy;
    std::unique_ptr<TTinyproxyFixture> m_tinyproxyAuth;
    std::unique_ptr<TDanteFixture> m_dante;
    std::unique_ptr<TDanteFixture> m_danteAuth;
    // Scripted SOCKS 4A proxy, created on first need; its recorded fields reflect the last request
    // it saw.
    std::unique_ptr<TFakeSocks4aProxy> m_socks4a;
    // Empty until TDanteFixture::EnsureSocksUser succeeds; that credential pair is used for
    // Socks5Auth.
    QString m_socksUser;
    QString m_socksPassword;
};

// Routes served by tinyproxy, which REQUIRE_PEER must find installed.
static bool NeedsTinyproxy(TRoute route)
{
    return route == TRoute::Http || route == TRoute::HttpAuth;
}

// Routes served by danted; Socks4A goes to the scripted proxy instead, so it needs no program.
static bool NeedsDante(TRoute route)
{
    return route == TRoute::Socks5 || route == TRoute::Socks5Auth || route == TRoute::Socks4;
}

// Starts the peer a route needs (once per run). A missing program fails under CI and skips
// elsewhere; so does the SOCKS user that only root can create.
#define REQUIRE_PEER(route)                                                                         \
    do {                                                                                            \
        if (NeedsTinyproxy(route)) {                                                                \
            TIKLA_REQUIRE_PROGRAM(tinyproxy_, "tinyproxy");                                         \
        }                                                                                           \
        if (NeedsDante(route)) {                                                                    \
            TIKLA_REQUIRE_PROGRAM(danted_, "danted");                                               \
        }                                                                                           \
        if ((route) == TRoute::Socks5Auth && !IsRoot()) {                                           \
            if (IsCi())                                                                             \
                QFAIL("the SOCKS user-name case needs root under CI");                              \
            QSKIP("the SOCKS user-name case needs root to create its system user");                 \
        }                                                                                           \
        const QString peerError_ = StartPeer(route);                                                \
        if (!peerError_.isEmpty())                                                                  \
            QFAIL(qPrintable(peerError_));                                                          \
    } while (false)

// Any test that skips REQUIRE_PEER still relies on this echo server being up.
void TunnelTest::initTestCase()
{
    m_echo = std::make_unique<TEchoServer>();
    QVERIFY(m_echo->Port() != 0);
}

// Stops proxies before the echo server they forward to.
void TunnelTest::cleanupTestCase()
{
    m_socks4a.reset();
    m_dante.reset();
    m_danteAuth.reset();
    m_tinyproxy.reset();
    m_tinyproxyAuth.reset();
    m_echo.reset();
}

// Starts the fixture the route needs if it is not running yet and returns an error message, or an
// empty string on success.
QString TunnelTest::StartPeer(TRoute route)
{
    QString error;
    // Generic over the fixture type; make is called only when fixture is null, and the result is
    // stored only if Start succeeds.
    auto start = [&error](auto &fixture, auto make) {
        if (fixture)
            return;
        auto candidate = make();
        // A fixture that fails to start is discarded, so the member stays null and a later row
        // tries again; error carries Start's reason out.
        if (candidate->Start(&error))
            fixture = std::move(candidate);
    };
    switch (route) {
    case TRoute::Direct:
        break;
    case TRoute::Http:
        start(m_tinyproxy, [] { return std::make_unique<TTinyproxyFixture>(); });
        break;
    case TRoute::HttpAuth:
        start(m_tinyproxyAuth, [] {
            return std::make_unique<TTinyproxyFixture>(QStringLiteral("tikla"), QStringLiteral("proxy-secret"));
        });
        break;
    case TRoute::Socks5:
    // Plain SOCKS 5 and SOCKS 4 share one danted without authentication.
    case TRoute::Socks4:
        start(m_dante, [] { return std::make_unique<TDanteFixture>(TDanteFixture::TAuth::None); });
        break;
    case TRoute::Socks5Auth:
        // The system user is created at most once per run; a failure returns before danted is
        // started.
        if (m_socksUser.isEmpty() && !TDanteFixture::EnsureSocksUser(&m_socksUser, &m_socksPassword, &error))
            return error;
        start(m_danteAuth, [] { return std::make_unique<TDanteFixture>(TDanteFixture::TAuth::Username); });
        break;
    case TRoute::Socks4A:
        // The scripted proxy needs no start step because its constructor already listens.
        if (!m_socks4a)
            m_socks4a = std::make_unique<TFakeSocks4aProxy>();
        break;
    }
    return error;
}

// Dereferences the fixture for the route, so StartPeer must have succeeded first, as REQUIRE_PEER
// ensures.
TRouteSettings TunnelTest::SettingsFor(TRoute route) const
{
    TRouteSettings settings;
    switch (route) {
    case TRoute::Direct:
        break;
    case TRoute::Http:
        settings.ProxyType = TProxyContext::ptHttp;
        settings.Port = m_tinyproxy->Port();
        break;
    case TRoute::HttpAuth:
        settings.ProxyType = TProxyContext::ptHttp;
        settings.Port = m_tinyproxyAuth->Port();
        settings.Username = QStringLiteral("tikla");
        settings.Password = QStringLiteral("proxy-secret");
        // Without RawCredentials, the HTTP route would lose these credentials inside
        // AssignUserProxy.
        settings.RawCredentials = true;
        break;
    case TRoute::Socks5:
        settings.ProxyType = TProxyContext::ptSocks;
        settings.Port = m_dante->Port();
        settings.Version = TProxyContext::svSocks5;
        break;
    case TRoute::Socks5Auth:
        settings.ProxyType = TProxyContext::ptSocks;
        settings.Port = m_danteAuth->Port();
        settings.Version = TProxyContext::svSocks5;
        settings.Authentication = TProxyContext::saUsernamePassword;
        settings.Username = m_socksUser;
        settings.Password = m_socksPassword;
        break;
    case TRoute::Socks4:
        settings.ProxyType = TProxyContext::ptSocks;
        settings.Port = m_dante->Port();
        settings.Version = TProxyContext::svSocks4;
        break;
    case TRoute::Socks4A:
        settings.ProxyType = TProxyContext::ptSocks;
        settings.Port = m_socks4a->Port();
        settings.Version = TProxyContext::svSocks4A;
        // SOCKS 4 carries only a user id; transfer checks that the scripted proxy received this
        // name.
        settings.Authentication = TProxyContext::saUsernamePassword;
        settings.Username = QStringLiteral("tikla");
        break;
    }
    return settings;
}

// SOCKS routes name the target so that the domain-name forms are used; the others take the
// address.
QString TunnelTest::TargetHostFor(TRoute route)
{
    switch (route) {
    case TRoute::Socks5:
    case TRoute::Socks5Auth:
    case TRoute::Socks4:
    case TRoute::Socks4A:
        return QStringLiteral("localhost");
    default:
        return QStringLiteral("127.0.0.1");
    }
}

// Builds an active tunnel from the test thread; the route is applied later, per connection, by the
// connect handler.
std::unique_ptr<TMappedPortTCP> TunnelTest::MakeTunnel(const TRouteSettings &settings, const QString &targetHost,
                                                       quint16 targetPort)
{
    auto tunnel = std::make_unique<TMappedPortTCP>();
    tunnel->SetMappedHost(targetHost);
    tunnel->SetMappedPort(targetPort);
    // Settings are captured by value because the handler runs after this call returns, and on the
    // tunnel's thread (see blockingCaller).
    tunnel->SetOnConnect([settings](TProxyContext &context) {
        ApplyRoute(context, settings);
        context.SetConnectTimeoutMs(LongWaitMs);
    });
    // Activation comes last, so no connection can arrive before the host, port and handler are in
    // place.
    tunnel->SetActive(true);
    return tunnel;
}

void TunnelTest::checkProxy_data()
{
    // Columns follow AssignUserProxy's integer arguments; kind holds the TProxyRoute::TKind
    // expected after CheckProxy, and username and password the credentials the route should keep.
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("authentication");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");

    using K = TProxyRoute::TKind;
    // Placeholder host; CheckProxy is only a settings check here, so nothing is contacted.
    const QString h = QStringLiteral("proxy.example");
    const QString u = QStringLiteral("user");
    const QString p = QStringLiteral("pw");
    const QString none;
    QTest::newRow("no proxy") << 0 << 3 << 1 << h << 8080 << true << int(K::Direct) << none << none;
    // Type 1 is HTTP: the route keeps no user or password even though "user" and "pw" are passed
    // in.
    QTest::newRow("HTTP setting drops credentials") << 1 << 0 << 1 << h << 8080 << true << int(K::HttpConnect) << none << none;
    QTest::newRow("SOCKS 5 with password") << 2 << 3 << 1 << h << 1080 << true << int(K::Socks5) << u << p;
    QTest::newRow("SOCKS 5 without auth ignores user") << 2 << 3 << 0 << h << 1080 << true << int(K::Socks5) << none << none;
    QTest::newRow("SOCKS 4 user id, no password") << 2 << 1 << 1 << h << 1080 << true << int(K::Socks4) << u << none;
    QTest::newRow("SOCKS 4A") << 2 << 2 << 0 << h << 1080 << true << int(K::Socks4A) << none << none;
    // SOCKS type with version 0 falls back to Direct instead of failing.
    QTest::newRow("SOCKS without version is direct") << 2 << 0 << 1 << h << 1080 << true << int(K::Direct) << none << none;
    QTest::newRow("cloud type is no tunnel proxy") << 3 << 3 << 1 << h << 1080 << true << int(K::Direct) << none << none;
    // Rows with valid false must make CheckProxy throw EProxyConfigError.
    QTest::newRow("unknown version") << 2 << 4 << 0 << h << 1080 << false << 0 << none << none;
    QTest::newRow("unknown authentication") << 2 << 3 << 2 << h << 1080 << false << 0 << none << none;
    QTest::newRow("SOCKS without host") << 2 << 3 << 0 << QString() << 1080 << false << 0 << none << none;
    QTest::newRow("HTTP without port") << 1 << 0 << 0 << h << 0 << false << 0 << none << none;
    // 70000 exceeds the 16-bit port range.
    QTest::newRow("port out of range") << 1 << 0 << 0 << h << 70000 << false << 0 << none << none;
}

// The user's settings become a route; the connect handler passes them through AssignUserProxy.
void TunnelTest::checkProxy()
{
    QFETCH(int, proxyType);
    QFETCH(int, version);
    QFETCH(int, authentication);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, valid);

    TProxyContext context;
    // Every row passes the same credentials, so the expected username and password columns show
    // which ones the route kept.
    context.AssignUserProxy(proxyType, host, port, QStringLiteral("user"), QStringLiteral("pw"), authentication, version);
    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(EProxyConfigError, context.CheckProxy());
        // A rejected configuration leaves the route Direct.
        QCOMPARE(int(context.Route().Kind), int(TProxyRoute::TKind::Direct));
        return;
    }
    context.CheckProxy();
    QFETCH(int, kind);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QCOMPARE(int(context.Route().Kind), kind);
    QCOMPARE(context.Route().Username, username);
    QCOMPARE(context.Route().Password, password);
    // Direct routes are not compared on host and port, since those inputs are ignored for them.
    if (kind != int(TProxyRoute::TKind::Direct)) {
        QCOMPARE(context.Route().ProxyHost, host);
        QCOMPARE(int(context.Route().ProxyPort), port);
    }
}

// Shared by transfer_data; one row per TRoute value.
static void AddRouteRows()
{
    QTest::addColumn<TRoute>("route");
    QTest::newRow("direct") << TRoute::Direct;
    QTest::newRow("HTTP CONNECT") << TRoute::Http;
    QTest::newRow("HTTP CONNECT, asked for credentials") << TRoute::HttpAuth;
    QTest::newRow("SOCKS 5") << TRoute::Socks5;
    QTest::newRow("SOCKS 5 user name and password") << TRoute::Socks5Auth;
    QTest::newRow("SOCKS 4") << TRoute::Socks4;
    QTest::newRow("SOCKS 4A") << TRoute::Socks4A;
}

void TunnelTest::transfer_data()
{
    AddRouteRows();
}

// Bytes go through unchanged in both directions at once, whatever the route.
void TunnelTest::transfer()
{
    QFETCH(TRoute, route);
    REQUIRE_PEER(route);
    // The echo server is the target for every route; TargetHostFor decides whether it is named by
    // address or by "localhost".
    auto tunnel = MakeTunnel(SettingsFor(route), TargetHostFor(route), m_echo->Port());

    // 4 MiB with seed 7 is large enough to need many reads and writes in both directions at once.
    const QByteArray payload = RandomBytes(4 * 1024 * 1024, 7);
    QByteArray echoed;
    {
        QTcpSocket client;
        // Accumulates the echo as it arrives, while write below is still draining the payload.
        connect(&client, &QTcpSocket::readyRead, &client, [&] { echoed += client.readAll(); });
        client.connectToHost(QHostAddress::LocalHost, tunnel->Port());
        client.write(payload);
        // Also stops waiting when the client is closed, so a failing route ends the wait early and
        // the LastError check below can report it.
        QTRY_VERIFY_WITH_TIMEOUT(echoed.size() >= payload.size() || client.state() == QAbstractSocket::UnconnectedState,
                                 LongWaitMs);
        // Reporting the tunnel's stored exception gives a reason instead of a bare size mismatch.
        if (const std::exception_ptr error = tunnel->LastError())
            QFAIL(qPrintable(QStringLiteral("the tunnel failed: ") + ExceptionMessage(error)));
        QCOMPARE(echoed.size(), payload.size());
        QVERIFY(echoed == payload);
        // A single client socket maps to exactly one tunnelled connection.
        QCOMPARE(tunnel->ConnectionCount(), 1);
    }
    // The client is destroyed at the closing brace, and the tunnel must notice and drop its
    // connection.
    QTRY_COMPARE_WITH_TIMEOUT(tunnel->ConnectionCount(), 0, LongWaitMs);
    // The scripted proxy's record shows the name was sent instead of a resolved address, together
    // with the user id from SettingsFor.
    if (route == TRoute::Socks4A) {
        QCOMPARE(m_socks4a->Name, QByteArray("localhost"));
        QCOMPARE(m_socks4a->UserId, QByteArray("tikla"));
        QCOMPARE(m_socks4a->Address, QByteArray("\0\0\0\1", 4));
    }
}

void TunnelTest::backPressure_data()
{
    QTest::addColumn<TRoute>("route");
    QTest::newRow("direct") << TRoute::Direct;
    QTest::newRow("SOCKS 5") << TRoute::Socks5;
}

// A client that does not read holds the target back instead of filling the tunnel's memory,
// and what the target sent right after the connect (even within the proxy's reply) arrives.
void TunnelTest::backPressure()
{
    QFETCH(TRoute, route);
    REQUIRE_PEER(route);
    // The 32 MiB greeting is sent by the target on connect, far more than socket buffers hold, so
    // the tunnel has to pause.
    const QByteArray greeting = RandomBytes(32 * 1024 * 1024, 11);
    TEchoServer source(greeting);
    auto tunnel = MakeTunnel(SettingsFor(route), TargetHostFor(route), source.Port());

    QTcpSocket client;
    // A 64 KiB read buffer on a client that does not read lets kernel buffers fill up, which is
    // what the tunnel must detect.
    client.setReadBufferSize(64 * 1024);
    client.connectToHost(QHostAddress::LocalHost, tunnel->Port());
    // Nothing reads until the tunnel has paused at least once.
    QTRY_VERIFY_WITH_TIMEOUT(tunnel->BackPressurePauses() > 0, LongWaitMs);

    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    // Takes what was buffered before the signal was connected, which would otherwise wait for a
    // readyRead that may not come.
    received += client.readAll();
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), greeting.size(), LongWaitMs);
    // Byte-for-byte equality shows nothing was lost around the proxy reply or during the pauses.
    QVERIFY(received == greeting);
}

void TunnelTest::closePropagation_data()
{
    QTest::addColumn<TRoute>("route");
    // true has the target close its side; false has the client close after a final write.
    QTest::addColumn<bool>("targetCloses");
    QTest::newRow("target closes, direct") << TRoute::Direct << true;
    QTest::newRow("client closes, direct") << TRoute::Direct << false;
    QTest::newRow("target closes, SOCKS 5") << TRoute::Socks5 << true;
    QTest::newRow("client closes, HTTP CONNECT") << TRoute::Http << false;
}

// A closed side closes the other, after delivering what it had sent.
void TunnelTest::closePropagation()
{
    QFETCH(TRoute, route);
    QFETCH(bool, targetCloses);
    REQUIRE_PEER(route);
    TEchoServer target;
    auto tunnel = MakeTunnel(SettingsFor(route), TargetHostFor(route), target.Port());

    QTcpSocket client;
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, tunnel->Port());
    client.write("ping");
    // The round trip proves the connection is fully up before one side closes.
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("ping"), LongWaitMs);

    if (targetCloses) {
        // The target sends "last words" and then closes; the client must get those bytes before
        // its own disconnect.
        target.CloseAll("last words");
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, LongWaitMs);
        QCOMPARE(received, QByteArray("pinglast words"));
    } else {
        client.write("goodbye");
        client.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(target.ConnectionCount(), 0, LongWaitMs);
        // "ping" (4) plus "goodbye" (7) gives 11 bytes, so the final write reached the target
        // before the close.
        QCOMPARE(target.BytesReceived(), qint64(strlen("pinggoodbye")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(tunnel->ConnectionCount(), 0, LongWaitMs);
    // Plain compare: by this point both sides are already gone.
    QCOMPARE(target.ConnectionCount(), 0);
}

void TunnelTest::failures_data()
{
    QTest::addColumn<TRoute>("route");
    QTest::addColumn<bool>("targetListens");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("dropCredentials");
    QTest::addColumn<TErrorKind>("kind");
    QTest::addColumn<int>("code");

    // An empty password keeps the one from SettingsFor; a false dropCredentials keeps the
    // authentication method and user.
    const QString keep;
    QTest::newRow("direct, target refuses") << TRoute::Direct << false << keep << false << TErrorKind::Socket
                                            << int(QAbstractSocket::ConnectionRefusedError);
    // The code column is the LastError() value KindOf must return for that kind.
    QTest::newRow("SOCKS 5, target unreachable") << TRoute::Socks5 << false << keep << false
                                                 << TErrorKind::SocksUnreachable << 5;
    QTest::newRow("SOCKS 4, target unreachable") << TRoute::Socks4 << false << keep << false
                                                 << TErrorKind::SocksUnreachable << 0x5B;
    QTest::newRow("HTTP CONNECT, target unreachable") << TRoute::Http << false << keep << false << TErrorKind::Http << 500;
    QTest::newRow("SOCKS 5, wrong password") << TRoute::Socks5Auth << true << QStringLiteral("wrong") << false
                                             << TErrorKind::SocksAuth << 1;
    QTest::newRow("SOCKS 5, no credentials offered") << TRoute::Socks5Auth << true << keep << true
                                                     << TErrorKind::SocksAuth << 0xFF;
    // tinyproxy answers a wrong password with 401 where others repeat 407.
    QTest::newRow("HTTP CONNECT, wrong password") << TRoute::HttpAuth << true << QStringLiteral("wrong") << false
                                                  << TErrorKind::Http << 401;
    QTest::newRow("HTTP CONNECT, no credentials") << TRoute::HttpAuth << true << keep << true << TErrorKind::Http << 407;
}

// A connection that cannot be made outward ends its local side and reports the reason; the
// same reason reaches a caller probing the route.
void TunnelTest::failures()
{
    QFETCH(TRoute, route);
    QFETCH(bool, targetListens);
    QFETCH(QString, password);
    QFETCH(bool, dropCredentials);
    QFETCH(TErrorKind, kind);
    QFETCH(int, code);
    REQUIRE_PEER(route);

    TRouteSettings settings = SettingsFor(route);
    // Only a non-empty override replaces the route's real password.
    if (!password.isEmpty())
        settings.Password = password;
    if (dropCredentials) {
        // Clearing the method and both credentials means the client offers no authentication at
        // all.
        settings.Authentication = TProxyContext::saNone;
        settings.Username.clear();
        settings.Password.clear();
    }
    // FreeTcpPort gives a port nothing listens on, so the outbound side fails.
    const quint16 port = targetListens ? m_echo->Port() : FreeTcpPort();
    auto tunnel = MakeTunnel(settings, TargetHostFor(route), port);
    // The spy is attached before any client connects, so the failure signal cannot be missed.
    QSignalSpy failed(tunnel.get(), &TMappedPortTCP::ConnectionFailed);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, tunnel->Port());
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, LongWaitMs);
    // The client must see no bytes, so no partial proxy reply leaks through to the local side.
    QCOMPARE(client.bytesAvailable(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, LongWaitMs);
    // -1 is a sentinel that shows whether KindOf set a code.
    int actualCode = -1;
    QCOMPARE(KindOf(tunnel->LastError(), &actualCode), kind);
    QCOMPARE(actualCode, code);
    QTRY_COMPARE_WITH_TIMEOUT(tunnel->ConnectionCount(), 0, LongWaitMs);

    // A fresh context, set up exactly as the handler would set it, checked without a local client.
    TProxyContext probe;
    ApplyRoute(probe, settings);
    probe.SetMappedHost(TargetHostFor(route));
    probe.SetMappedPort(port);
    std::exception_ptr probeError;
    try {
        // ProbeRoute reports failure by throwing; the caught exception must be of the same kind as
        // the tunnel's.
        tunnel->ProbeRoute(probe);
    } catch (...) {
        probeError = std::current_exception();
    }
    QCOMPARE(KindOf(probeError), kind);
}

void TunnelTest::httpRequest_data()
{
    QTest::addColumn<bool>("rawCredentials");
    QTest::addColumn<bool>("requireAuth");
    // Exact request blocks in order; %1 stands for the target port and is replaced before
    // comparing.
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("the user's HTTP proxy gets no credentials")
        << false << false << QList<QByteArray>{"CONNECT 127.0.0.1:%1 HTTP/1.0\r\n\r\n"};
    // The first request goes without credentials, and after the 407 exactly one retry carries
    // Proxy-Authorization.
    QTest::newRow("credentials only after 407, once")
        << true << true
        << QList<QByteArray>{"CONNECT 127.0.0.1:%1 HTTP/1.0\r\n\r\n",
                             "CONNECT 127.0.0.1:%1 HTTP/1.0\r\nProxy-Authorization: Basic dXNlcjpwdw==\r\n\r\n"};
}

// The exact requests an HTTP proxy sees.
void TunnelTest::httpRequest()
{
    QFETCH(bool, rawCredentials);
    QFETCH(bool, requireAuth);
    QFETCH(QList<QByteArray>, expected);
    // The scripted proxy echoes by itself, so the target port 4321 is never connected to.
    TFakeHttpProxy proxy(requireAuth);
    TRouteSettings settings;
    settings.ProxyType = TProxyContext::ptHttp;
    settings.Port = proxy.Port();
    settings.Username = QStringLiteral("user");
    settings.Password = QStringLiteral("pw");
    settings.Authentication = TProxyContext::saUsernamePassword;
    settings.RawCredentials = rawCredentials;
    auto tunnel = MakeTunnel(settings, QStringLiteral("127.0.0.1"), 4321);

    QTcpSocket client;
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, tunnel->Port());
    client.write("ping");
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("ping"), LongWaitMs);
    QCOMPARE(proxy.Requests.size(), expected.size());
    // Replace works on a copy, so the expected list is left unchanged between iterations.
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(proxy.Requests.at(i), QByteArray(expected.at(i)).replace("%1", "4321"));
}

void TunnelTest::handlerFailures_data()
{
    // Selects the fault: 0 the handler throws, 1 an unknown proxy type is set, 2 the target port
    // is 0.
    QTest::addColumn<int>("failure");
    QTest::addColumn<TErrorKind>("kind");
    QTest::newRow("handler throws") << 0 << TErrorKind::Other;
    QTest::newRow("unknown proxy type") << 1 << TErrorKind::Config;
    QTest::newRow("no target port") << 2 << TErrorKind::Config;
}

// A connection whose handler or settings fail is closed at once, and the reason is kept.
void TunnelTest::handlerFailures()
{
    QFETCH(int, failure);
    QFETCH(TErrorKind, kind);
    TMappedPortTCP tunnel;
    tunnel.SetMappedHost(QStringLiteral("127.0.0.1"));
    // Row 2 leaves the mapped port at zero, which the route check must reject.
    tunnel.SetMappedPort(failure == 2 ? 0 : m_echo->Port());
    tunnel.SetOnConnect([failure](TProxyContext &context) {
        if (failure == 0)
            throw std::runtime_error("handler failed");
        // 7 matches no proxy type the context knows, so its check throws EProxyConfigError.
        if (failure == 1)
            context.SetProxyType(7);
    });
    tunnel.SetActive(true);
    // Created before any client connects, so the one failure is counted.
    QSignalSpy failed(&tunnel, &TMappedPortTCP::ConnectionFailed);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, tunnel.Port());
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, LongWaitMs);
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(KindOf(tunnel.LastError()), kind);
    // Plain compare: the failed connection is already gone once the client has closed.
    QCOMPARE(tunnel.ConnectionCount(), 0);
    // ClearLastError resets the stored reason, so a later failure is not confused with this one.
    tunnel.ClearLastError();
    QVERIFY(!tunnel.LastError());
}

void TunnelTest::closeAll_data()
{
    QTest::addColumn<bool>("deactivate");
    QTest::newRow("CloseAll") << false;
    QTest::newRow("deactivation") << true;
}

// CloseAll ends every connection and leaves the forwarder listening; deactivation also stops
// listening.
void TunnelTest::closeAll()
{
    QFETCH(bool, deactivate);
    TEchoServer target;
    // Empty settings mean a direct route.
    auto tunnel = MakeTunnel({}, QStringLiteral("127.0.0.1"), target.Port());
    const quint16 port = tunnel->Port();

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // Each client completes a round trip before the next connects, so all three connections are
    // fully set up.
    for (int i = 0; i < 3; ++i) {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, port);
        client->write("ping");
        QTRY_COMPARE_WITH_TIMEOUT(client->bytesAvailable(), 4, LongWaitMs);
        clients.push_back(std::move(client));
    }
    QCOMPARE(tunnel->ConnectionCount(), 3);
    QCOMPARE(target.ConnectionCount(), 3);

    if (deactivate)
        tunnel->SetActive(false);
    else
        tunnel->CloseAll();
    // Checked at once, not with QTRY: both calls must drop every connection before they return.
    QCOMPARE(tunnel->ConnectionCount(), 0);
    for (const auto &client : clients)
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, LongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(target.ConnectionCount(), 0, LongWaitMs);

    // CloseAll leaves the tunnel active; deactivation does not.
    QCOMPARE(tunnel->Active(), !deactivate);
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    if (deactivate) {
        // After deactivation nothing listens, so a late client is refused and Port() reads 0.
        QTRY_COMPARE_WITH_TIMEOUT(late.state(), QAbstractSocket::UnconnectedState, LongWaitMs);
        QCOMPARE(late.error(), QAbstractSocket::ConnectionRefusedError);
        QCOMPARE(tunnel->Port(), quint16(0));
    } else {
        // After CloseAll the same port still serves new connections.
        late.write("pong");
        QTRY_COMPARE_WITH_TIMEOUT(late.bytesAvailable(), 4, LongWaitMs);
    }
}

// The caller's thread may block in a connection through the tunnel: nothing on the tunnel's
// path needs it.
void TunnelTest::blockingCaller()
{
    TMappedPortTCP tunnel;
    tunnel.SetMappedHost(QStringLiteral("127.0.0.1"));
    tunnel.SetMappedPort(m_echo->Port());
    bool handlerOnTunnelThread = false;
    QThread *testThread = QThread::currentThread();
    // Records whether the handler ran on a thread other than the test thread.
    tunnel.SetOnConnect([&](TProxyContext &) { handlerOnTunnelThread = QThread::currentThread() != testThread; });
    tunnel.SetActive(true);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, tunnel.Port());
    // The blocking calls below stall this thread's event loop, so the round trip can only succeed
    // if the tunnel runs elsewhere.
    QVERIFY(client.waitForConnected(LongWaitMs));
    QByteArray received;
    client.write("blocking round trip");
    // 19 is the length of "blocking round trip"; the loop also ends when a wait times out.
    while (received.size() < 19 && client.waitForReadyRead(LongWaitMs))
        received += client.readAll();
    QCOMPARE(received, QByteArray("blocking round trip"));
    QVERIFY(handlerOnTunnelThread);
}

// The forwarder listens on loopback only, at the port asked for, and a taken port fails clearly.
void TunnelTest::activation()
{
    // Holds a loopback port so the tunnel's bind to it must fail.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));

    TMappedPortTCP tunnel;
    QCOMPARE(tunnel.TerminateWaitMs(), TMappedPortTCP::DefaultTerminateWaitMs);
    tunnel.SetDefaultPort(taken.serverPort());
    // A failed bind throws ETunnelError and leaves the tunnel inactive, with Port() at 0.
    QVERIFY_THROWS_EXCEPTION(ETunnelError, tunnel.SetActive(true));
    QVERIFY(!tunnel.Active());
    QCOMPARE(tunnel.Port(), quint16(0));

    // FreeTcpPort supplies a port nothing holds, so this activation must bind there exactly.
    const quint16 port = FreeTcpPort();
    tunnel.SetDefaultPort(port);
    tunnel.SetActive(true);
    QVERIFY(tunnel.Active());
    QCOMPARE(tunnel.Port(), port);
    QCOMPARE(TMappedPortTCP::ListenAddress(), QHostAddress(QHostAddress::LocalHost));
    tunnel.SetActive(true); // already active: nothing changes
    QCOMPARE(tunnel.Port(), port);

    // Re-pointing keeps the state: active stays active on the new port.
    const quint16 newPort = FreeTcpPort();
    // Configure moves an active tunnel to the new port and target without deactivating it; the
    // round trip below proves it is serving.
    tunnel.Configure(newPort, QStringLiteral("127.0.0.1"), m_echo->Port());
    QVERIFY(tunnel.Active());
    QCOMPARE(tunnel.Port(), newPort);
    QCOMPARE(tunnel.MappedHost(), QStringLiteral("127.0.0.1"));
    QCOMPARE(tunnel.MappedPort(), m_echo->Port());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, newPort);
    client.write("ping");
    QTRY_COMPARE_WITH_TIMEOUT(client.bytesAvailable(), 4, LongWaitMs);

    tunnel.SetActive(false);
    QVERIFY(!tunnel.Active());
    // On an inactive tunnel, Configure only stores values: the tunnel stays inactive and
    // DefaultPort records the port.
    tunnel.Configure(port, QStringLiteral("localhost"), 1);
    QVERIFY(!tunnel.Active());
    QCOMPARE(tunnel.DefaultPort(), port);
}

// The probe sees a port in use as taken and a released one as free.
void TunnelTest::freePortProbe()
{
    quint16 port = 0;
    {
        QTcpServer holder;
        // Bound on every IPv4 interface, not only loopback, yet IsPortFree must still see the port
        // as taken.
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
        port = holder.serverPort();
        QVERIFY(!IsPortFree(port));
    }
    // The holder is destroyed at the closing brace, which frees the port.
    QVERIFY(IsPortFree(port));

    const quint16 chosen = GetFreePort();
    // Ports drawn at random stay within the TunnelPorts random range.
    QVERIFY(chosen >= TunnelPorts::FirstRandomPort && chosen <= TunnelPorts::LastRandomPort);
}

void TunnelTest::freePortChoice_data()
{
    QTest::addColumn<int>("freeAt");    // the attempt whose port is free; -1 none
    QTest::addColumn<int>("throwAt");   // the attempt whose probe throws; -1 none
    QTest::addColumn<int>("expectedAttempts");
    QTest::addColumn<int>("expectedPort");
    // Draws 9000, 9001 and 9002 see attempts 0, 1 and 2; the probe counting attempt 2 returns
    // true, so the result is 9002 after 3 probes.
    QTest::newRow("third draw free") << 2 << -1 << 3 << 9002;
    // When no probe succeeds, the search stops after FreePortAttempts probes and returns 0.
    QTest::newRow("nothing free") << -1 << -1 << TunnelPorts::FreePortAttempts << 0;
    // The second probe throws before the free attempt 5 is reached, so the search ends with 0
    // after 2 probes.
    QTest::newRow("failing probe ends the search") << 5 << 1 << 2 << 0;
}

void TunnelTest::freePortChoice()
{
    QFETCH(int, freeAt);
    QFETCH(int, throwAt);
    QFETCH(int, expectedAttempts);
    QFETCH(int, expectedPort);
    int attempts = 0;
    // Overload with a probe and a port generator in place of the real ones; attempts counts probe
    // calls.
    const quint16 port = GetFreePort(
        [&](quint16) {
            const int attempt = attempts++;
            if (attempt == throwAt)
                throw std::runtime_error("probe failed");
            return attempt == freeAt;
        },
        [&] { return quint16(9000 + attempts); });
    QCOMPARE(int(port), expectedPort);
    QCOMPARE(attempts, expectedAttempts);
}

// GUI-less main: QTest runs the slots under a QCoreApplication.
QTEST_GUILESS_MAIN(TunnelTest)
#include "tst_tunnel.moc"
