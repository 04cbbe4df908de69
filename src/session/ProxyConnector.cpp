/*
 * Opens a TCP connection to a target host and port, either directly or through an HTTP CONNECT,
 * SOCKS 5, SOCKS 4 or SOCKS 4A proxy, driven by Qt signals on the connector's thread. Start
 * validates the route, arms the optional timer and, for SOCKS 4 with a host name, resolves the
 * target first. ConnectSocket then opens the socket, and OnSocketConnected sends the protocol's
 * first request. OnReadyRead dispatches on m_stage to the reader of the expected answer; each
 * reader consumes exactly that answer, writes the next request and moves m_stage on. A handshake
 * ends in Succeed, which emits Connected with the handshake fully consumed, or in Fail, which
 * stores a typed exception in m_error, aborts the socket and emits Failed.
 */
#include "ProxyConnector.h"

#include "ProxyErrors.h"
#include "platform/Trace.h"

#include <QHostInfo>
#include <QTcpSocket>
#include <QUrl>

namespace {

// A proxy's answer header larger than this is not an answer to a CONNECT.
constexpr qsizetype MaxHttpHeader = 16 * 1024;

// Version bytes that open SOCKS 5 and SOCKS 4 requests; the connect command code is the same in
// both.
constexpr char Socks5Version = 0x05;
constexpr char Socks4Version = 0x04;
constexpr char SocksConnect = 0x01;
// SOCKS 5 method codes: no authentication, user name and password, and the server's answer that it
// accepts none of the offered methods.
constexpr unsigned char MethodNone = 0x00;
constexpr unsigned char MethodUserPassword = 0x02;
constexpr unsigned char MethodRejected = 0xFF;

// Network byte order, high byte first: 8080 = 0x1F90 gives 0x1F then 0x90.
QByteArray PortBytes(quint16 port)
{
    QByteArray bytes(2, Qt::Uninitialized);
    bytes[0] = char(port >> 8);
    bytes[1] = char(port & 0xFF);
    return bytes;
}

QByteArray HostForRequestLine(const QString &host)
{
    const QHostAddress address(host);
    // An IPv6 literal is bracketed so that the port's colon stays unambiguous: "::1" and 443 give
    // "[::1]:443".
    if (!address.isNull() && address.protocol() == QAbstractSocket::IPv6Protocol)
        return '[' + host.toLatin1() + ']';
    // Names go out in ACE form; when toAce yields nothing, the raw UTF-8 is used.
    return QUrl::toAce(host).isEmpty() ? host.toUtf8() : QUrl::toAce(host);
}

QString Socks5ReplyText(int reply)
{
    switch (reply) {
    case 1: return QStringLiteral("general SOCKS server failure");
    case 2: return QStringLiteral("connection not allowed by the SOCKS server's rules");
    case 3: return QStringLiteral("network unreachable");
    case 4: return QStringLiteral("host unreachable");
    case 5: return QStringLiteral("connection refused by the target");
    case 6: return QStringLiteral("TTL expired");
    case 7: return QStringLiteral("command not supported");
    case 8: return QStringLiteral("address type not supported");
    // Codes 1 to 8 have texts; any other code is shown as a number.
    default: return QStringLiteral("unknown SOCKS reply %1").arg(reply);
    }
}

} // namespace

TProxyConnector::TProxyConnector(QObject *parent)
    : QObject(parent)
{
    // One shot covers the whole attempt; Succeed, Fail and Abort stop it.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TProxyConnector::OnTimeout);
}

TProxyConnector::~TProxyConnector()
{
    Abort();
}

void TProxyConnector::Start(const TProxyRoute &route, const QString &targetHost, quint16 targetPort,
                            int timeoutMs)
{
    // Cancels the previous attempt's lookup and socket and disconnects them, so their late signals
    // cannot reach this attempt.
    Abort();
    m_route = route;
    m_targetHost = targetHost;
    m_targetPort = targetPort;
    // Each attempt first tries HTTP CONNECT without credentials.
    m_httpAuthSent = false;
    m_httpHeader.clear();
    m_error = nullptr;

    // Fail emits Failed synchronously inside Start, so a receiver connected only after Start
    // returns misses it.
    if (m_targetHost.isEmpty() || m_targetPort == 0) {
        Fail<EProxyConfigError>(QStringLiteral("The tunnel has no target (host '%1', port %2)")
                                    .arg(m_targetHost)
                                    .arg(m_targetPort));
        return;
    }
    // A direct route needs no proxy address.
    if (route.Kind != TProxyRoute::TKind::Direct && (route.ProxyHost.isEmpty() || route.ProxyPort == 0)) {
        Fail<EProxyConfigError>(QStringLiteral("The proxy has no address (host '%1', port %2)")
                                    .arg(route.ProxyHost)
                                    .arg(route.ProxyPort));
        return;
    }
    // A timeout of zero or less means no time limit.
    if (timeoutMs > 0)
        m_timer.start(timeoutMs);

    const bool socks4 = route.Kind == TProxyRoute::TKind::Socks4 || route.Kind == TProxyRoute::TKind::Socks4A;
    if (socks4) {
        const QHostAddress literal(m_targetHost);
        // A host name parses to a null address; only a literal that is not IPv4 is refused here.
        if (!literal.isNull() && literal.protocol() != QAbstractSocket::IPv4Protocol) {
            Fail<EProxyConfigError>(QStringLiteral("SOCKS 4 carries IPv4 targets only, not %1").arg(m_targetHost));
            return;
        }
        // Stays null for a name, which later makes SendSocks4Request send the name in SOCKS 4A
        // form.
        m_socks4Address = literal;
        // SOCKS 4 needs the target's IPv4 address from us; SOCKS 4A lets the proxy resolve.
        if (literal.isNull() && route.Kind == TProxyRoute::TKind::Socks4) {
            m_stage = TStage::Resolving;
            // The result arrives in OnResolved on this object's thread; the id lets Abort and Fail
            // cancel the lookup.
            m_lookupId = QHostInfo::lookupHost(m_targetHost, this, &TProxyConnector::OnResolved);
            return;
        }
    }
    ConnectSocket();
}

void TProxyConnector::Abort()
{
    m_timer.stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_socket) {
        // Disconnects before abort so that the abort's signals do not call back into this object;
        // deleteLater because Abort may run inside one of the socket's own signal handlers.
        // m_error is kept.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_stage = TStage::Idle;
}

void TProxyConnector::OnResolved(const QHostInfo &info)
{
    m_lookupId = -1;
    // A result that arrives after Abort or Fail is ignored.
    if (m_stage != TStage::Resolving)
        return;
    // The first IPv4 address wins; a host with only IPv6 addresses fails with HostNotFoundError.
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            m_socks4Address = address;
            ConnectSocket();
            return;
        }
    }
    Fail<EProxySocketError>(QStringLiteral("Host %1 has no IPv4 address for SOCKS 4").arg(m_targetHost),
                            QAbstractSocket::HostNotFoundError);
}

void TProxyConnector::ConnectSocket()
{
    // Also used for the retry after HTTP 407; the old socket is cut off and deleted later, so it
    // cannot disturb the new handshake.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &TProxyConnector::OnSocketConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TProxyConnector::OnReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TProxyConnector::OnSocketError);
    m_stage = TStage::Connecting;
    // A proxy route connects to the proxy; the target is named later in the protocol's request.
    if (m_route.Kind == TProxyRoute::TKind::Direct)
        m_socket->connectToHost(m_targetHost, m_targetPort);
    else
        m_socket->connectToHost(m_route.ProxyHost, m_route.ProxyPort);
}

void TProxyConnector::OnSocketConnected()
{
    // Ignores a late connected signal once the attempt has been aborted or decided.
    if (m_stage != TStage::Connecting)
        return;
    switch (m_route.Kind) {
    case TProxyRoute::TKind::Direct:
        Succeed();
        break;
    case TProxyRoute::TKind::HttpConnect:
        SendHttpConnect();
        break;
    case TProxyRoute::TKind::Socks5:
        SendSocks5Greeting();
        break;
    case TProxyRoute::TKind::Socks4:
    case TProxyRoute::TKind::Socks4A:
        SendSocks4Request();
        break;
    }
}

void TProxyConnector::OnReadyRead()
{
    // Each reader consumes exactly its answer and reports whether it moved on; what the
    // target sends right after the handshake stays unread in the socket.
    bool progressed = true;
    // Stops when a reader needs more bytes or the handshake is decided (Succeed and Fail make
    // readers return false); m_socket is rechecked because code reacting to the emitted signals
    // may abort this connector.
    while (progressed && m_socket && m_socket->bytesAvailable() > 0) {
        switch (m_stage) {
        case TStage::HttpReply: progressed = ReadHttpReply(); break;
        case TStage::Socks5Method: progressed = ReadSocks5Method(); break;
        case TStage::Socks5Auth: progressed = ReadSocks5Auth(); break;
        case TStage::Socks5Reply: progressed = ReadSocks5Reply(); break;
        case TStage::Socks4Reply: progressed = ReadSocks4Reply(); break;
        // Other stages expect no answer, so any bytes are left in the socket.
        default: progressed = false; break;
        }
    }
}

void TProxyConnector::OnSocketError()
{
    // Errors arriving after the outcome is settled are not reported a second time.
    if (m_stage == TStage::Idle || m_stage == TStage::Done || m_stage == TStage::Failed || !m_socket)
        return;
    const auto error = m_socket->error();
    // Failing to reach the first hop is reported differently from losing the connection during the
    // handshake.
    if (m_stage == TStage::Connecting)
        Fail<EProxySocketError>(QStringLiteral("Cannot connect to %1: %2").arg(ProxyName(), m_socket->errorString()), error);
    else
        Fail<EProxySocketError>(QStringLiteral("%1 closed the connection during the handshake: %2")
                                    .arg(ProxyName(), m_socket->errorString()),
                                error);
}

void TProxyConnector::OnTimeout()
{
    // Guards against a timeout event that was already queued when the attempt ended.
    if (m_stage == TStage::Done || m_stage == TStage::Failed || m_stage == TStage::Idle)
        return;
    Fail<EProxySocketError>(QStringLiteral("Connecting to %1 through %2 timed out").arg(TargetName(), ProxyName()),
                            QAbstractSocket::SocketTimeoutError);
}

// --- HTTP CONNECT -------------------------------------------------------------------------

void TProxyConnector::SendHttpConnect()
{
    // Example: target example.org, port 443 gives "CONNECT example.org:443 HTTP/1.0" followed by
    // CRLF.
    QByteArray request = "CONNECT " + HostForRequestLine(m_targetHost) + ':' + QByteArray::number(m_targetPort)
                         + " HTTP/1.0\r\n";
    // Credentials go out only on the second attempt, after the proxy answered 407.
    if (m_httpAuthSent) {
        const QByteArray credentials = m_route.Username.toUtf8() + ':' + m_route.Password.toUtf8();
        // Basic scheme: base64 of "user:password" in UTF-8.
        request += "Proxy-Authorization: Basic " + credentials.toBase64() + "\r\n";
    }
    request += "\r\n";
    // Drops any header collected on the previous connection.
    m_httpHeader.clear();
    m_stage = TStage::HttpReply;
    m_socket->write(request);
}

bool TProxyConnector::ReadHttpReply()
{
    bool complete = false;
    while (!complete && m_socket->canReadLine()) {
        // Reads at most one byte past the limit per line, so a single huge line is caught by the
        // size check just below.
        const QByteArray line = m_socket->readLine(MaxHttpHeader + 1);
        m_httpHeader += line;
        if (m_httpHeader.size() > MaxHttpHeader)
            break;
        complete = line == "\r\n" || line == "\n";
    }
    // The second test catches a header that has no line end yet but has already buffered more than
    // the limit, instead of waiting for more data.
    if (m_httpHeader.size() > MaxHttpHeader || (!complete && m_socket->bytesAvailable() > MaxHttpHeader)) {
        Fail<EProxyProtocolError>(QStringLiteral("%1 sent an oversized answer").arg(ProxyName()));
        return false;
    }
    // Header not finished: wait for the next readyRead.
    if (!complete)
        return false;

    // Example: "HTTP/1.1 407 Proxy Authentication Required" splits into parts whose second is
    // "407", giving status 407.
    const QByteArray statusLine = m_httpHeader.left(m_httpHeader.indexOf('\n')).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool isNumber = false;
    const int status = parts.size() >= 2 ? parts.at(1).toInt(&isNumber) : 0;
    if (!statusLine.startsWith("HTTP/") || !isNumber) {
        Fail<EProxyProtocolError>(QStringLiteral("%1 did not answer with HTTP").arg(ProxyName()));
        return false;
    }
    // Whatever follows the blank line stays unread; false because the handshake is over.
    if (status == 200) {
        Succeed();
        return false;
    }
    const bool hasCredentials = !m_route.Username.isEmpty() || !m_route.Password.isEmpty();
    // Retries only once: a second 407 after sending credentials falls through to EHttpProxyError.
    // The 407's body is never read, so the retry uses a fresh connection.
    if (status == 407 && hasCredentials && !m_httpAuthSent) {
        // The proxy asked who we are: ask once more, on a fresh connection, with the credentials.
        m_httpAuthSent = true;
        ConnectSocket();
        return false;
    }
    // The HTTP status travels in the exception.
    Fail<EHttpProxyError>(QStringLiteral("%1 refused the connection to %2: %3")
                              .arg(ProxyName(), TargetName(), QString::fromLatin1(statusLine)),
                          status);
    return false;
}

// --- SOCKS 5 --------------------------------------------------------------------------------

void TProxyConnector::SendSocks5Greeting()
{
    QByteArray greeting;
    greeting += Socks5Version;
    // Greeting bytes: 05 02 00 02 when authentication is allowed, otherwise 05 01 00.
    if (m_route.Authenticate) {
        greeting += char(2);
        greeting += char(MethodNone);
        greeting += char(MethodUserPassword);
    } else {
        greeting += char(1);
        greeting += char(MethodNone);
    }
    m_stage = TStage::Socks5Method;
    m_socket->write(greeting);
}

bool TProxyConnector::ReadSocks5Method()
{
    // Waits for both bytes, then consumes exactly those two.
    if (m_socket->bytesAvailable() < 2)
        return false;
    const QByteArray answer = m_socket->read(2);
    // Read as unsigned, so the 0xFF rejection compares correctly.
    const auto method = static_cast<unsigned char>(answer[1]);
    if (answer[0] != Socks5Version) {
        Fail<EProxyProtocolError>(QStringLiteral("%1 does not speak SOCKS 5").arg(ProxyName()));
        return false;
    }
    if (method == MethodNone) {
        SendSocks5Request();
        return true;
    }
    // Used only if it was offered; a proxy choosing it unasked reaches the protocol error at the
    // end.
    if (method == MethodUserPassword && m_route.Authenticate) {
        const QByteArray user = m_route.Username.toUtf8();
        const QByteArray password = m_route.Password.toUtf8();
        // Each length is sent in one byte, hence the limit of 255; an empty user name is refused.
        if (user.isEmpty() || user.size() > 255 || password.size() > 255) {
            Fail<EProxyConfigError>(QStringLiteral("The SOCKS user name must have 1 to 255 bytes and the password at most 255"));
            return false;
        }
        QByteArray request;
        // Sub-negotiation version 1, then user and password, each prefixed with its length: user
        // "bob" with password "pw" gives 01 03 b o b 02 p w.
        request += char(0x01);
        request += char(user.size());
        request += user;
        request += char(password.size());
        request += password;
        m_stage = TStage::Socks5Auth;
        m_socket->write(request);
        return true;
    }
    if (method == MethodRejected) {
        Fail<ESocksAuthError>(QStringLiteral("%1 accepts none of our authentication methods").arg(ProxyName()), method);
        return false;
    }
    Fail<EProxyProtocolError>(QStringLiteral("%1 chose an authentication method we did not offer").arg(ProxyName()));
    return false;
}

bool TProxyConnector::ReadSocks5Auth()
{
    if (m_socket->bytesAvailable() < 2)
        return false;
    const QByteArray answer = m_socket->read(2);
    // Any status other than zero is a refusal.
    const int status = static_cast<unsigned char>(answer[1]);
    if (status != 0) {
        Fail<ESocksAuthError>(QStringLiteral("%1 refused the user name or password").arg(ProxyName()), status);
        return false;
    }
    SendSocks5Request();
    return true;
}

void TProxyConnector::SendSocks5Request()
{
    QByteArray request;
    // Request layout: version, command, a reserved zero byte, address type, address, then the
    // port.
    request += Socks5Version;
    request += SocksConnect;
    request += char(0x00);
    const QHostAddress address(m_targetHost);
    if (!address.isNull() && address.protocol() == QAbstractSocket::IPv4Protocol) {
        // Type 1: four IPv4 bytes, high byte first.
        request += char(0x01);
        const quint32 ip = address.toIPv4Address();
        request += char(ip >> 24);
        request += char(ip >> 16);
        request += char(ip >> 8);
        request += char(ip);
    } else if (!address.isNull() && address.protocol() == QAbstractSocket::IPv6Protocol) {
        // Type 4: the sixteen IPv6 bytes in network order.
        request += char(0x04);
        const Q_IPV6ADDR ip = address.toIPv6Address();
        request += QByteArray(reinterpret_cast<const char *>(ip.c), 16);
    } else {
        // A name goes to the proxy as it is: the proxy resolves it in its own network.
        const QByteArray name = QUrl::toAce(m_targetHost).isEmpty() ? m_targetHost.toUtf8() : QUrl::toAce(m_targetHost);
        // The name's length is sent in one byte.
        if (name.size() > 255) {
            Fail<EProxyConfigError>(QStringLiteral("Host name too long for SOCKS: %1").arg(m_targetHost));
            return;
        }
        // Type 3: length-prefixed domain name.
        request += char(0x03);
        request += char(name.size());
        request += name;
    }
    request += PortBytes(m_targetPort);
    m_stage = TStage::Socks5Reply;
    m_socket->write(request);
}

bool TProxyConnector::ReadSocks5Reply()
{
    // Five bytes cover version, reply, reserved, address type and the first address byte (a name's
    // length); peek consumes nothing until the whole reply is buffered.
    if (m_socket->bytesAvailable() < 5)
        return false;
    const QByteArray head = m_socket->peek(5);
    if (head[0] != Socks5Version) {
        Fail<EProxyProtocolError>(QStringLiteral("%1 sent a malformed SOCKS 5 reply").arg(ProxyName()));
        return false;
    }
    const int reply = static_cast<unsigned char>(head[1]);
    if (reply != 0) {
        const QString text = QStringLiteral("%1 could not connect to %2: %3").arg(ProxyName(), TargetName(), Socks5ReplyText(reply));
        // Codes 3 to 6 are raised as EIdSocksServerTTLExpiredError and the others as ESocksError;
        // both carry the code.
        if (reply >= 3 && reply <= 6)
            Fail<EIdSocksServerTTLExpiredError>(text, reply);
        else
            Fail<ESocksError>(text, reply);
        return false;
    }
    qint64 length = 0;
    // Whole reply length is 4 header bytes, the bound address and 2 port bytes: a 9-byte name
    // gives 4 + 1 + 9 + 2 = 16.
    switch (head[3]) {
    case 0x01: length = 4 + 4 + 2; break;
    case 0x03: length = 4 + 1 + static_cast<unsigned char>(head[4]) + 2; break;
    case 0x04: length = 4 + 16 + 2; break;
    default:
        Fail<EProxyProtocolError>(QStringLiteral("%1 sent an unknown address type").arg(ProxyName()));
        return false;
    }
    if (m_socket->bytesAvailable() < length)
        return false;
    // Consumes exactly the reply, so the target's first bytes stay in the socket.
    m_socket->read(length);
    Succeed();
    return false;
}

// --- SOCKS 4 and 4A ----------------------------------------------------------------------

void TProxyConnector::SendSocks4Request()
{
    QByteArray request;
    // Example, SOCKS 4A to "host" on port 80 with an empty user: 04 01 00 50 00 00 00 01 00 h o s
    // t 00.
    request += Socks4Version;
    request += SocksConnect;
    request += PortBytes(m_targetPort);
    const bool sendName = m_socks4Address.isNull();
    // SOCKS 4A: the address 0.0.0.x (x > 0) tells the proxy that the name follows.
    const quint32 ip = sendName ? 1u : m_socks4Address.toIPv4Address();
    request += char(ip >> 24);
    request += char(ip >> 16);
    request += char(ip >> 8);
    request += char(ip);
    // The user id is the route's user name and may be empty, leaving only its terminator.
    request += m_route.Username.toUtf8();
    request += '\0';
    if (sendName) {
        request += QUrl::toAce(m_targetHost).isEmpty() ? m_targetHost.toUtf8() : QUrl::toAce(m_targetHost);
        request += '\0';
    }
    m_stage = TStage::Socks4Reply;
    m_socket->write(request);
}

bool TProxyConnector::ReadSocks4Reply()
{
    // A SOCKS 4 reply is always 8 bytes; all of it is consumed.
    if (m_socket->bytesAvailable() < 8)
        return false;
    const QByteArray answer = m_socket->read(8);
    const int code = static_cast<unsigned char>(answer[1]);
    // The first byte is accepted as either 0 or 4.
    if (answer[0] != 0 && answer[0] != Socks4Version) {
        Fail<EProxyProtocolError>(QStringLiteral("%1 does not speak SOCKS 4").arg(ProxyName()));
        return false;
    }
    // Only 0x5A succeeds; 0x5C and 0x5D are user id failures; any unknown code is a protocol
    // error.
    switch (code) {
    case 0x5A:
        Succeed();
        return false;
    case 0x5B:
        Fail<EIdSocksServerTTLExpiredError>(
            QStringLiteral("%1 rejected or could not complete the connection to %2").arg(ProxyName(), TargetName()), code);
        return false;
    case 0x5C:
    case 0x5D:
        Fail<ESocksAuthError>(QStringLiteral("%1 could not confirm the user id").arg(ProxyName()), code);
        return false;
    default:
        Fail<EProxyProtocolError>(QStringLiteral("%1 sent an unknown SOCKS 4 reply").arg(ProxyName()));
        return false;
    }
}

// --- outcome ---------------------------------------------------------------------------------

void TProxyConnector::Succeed()
{
    m_timer.stop();
    m_stage = TStage::Done;
    // From here on the socket's bytes and errors no longer reach this connector's handlers.
    m_socket->disconnect(this);
    Q_EMIT Connected();
}

// Stops the timer, cancels a pending lookup, builds E from the forwarded arguments, traces its
// message and stores it for the caller to rethrow. The socket is aborted but stays in m_socket
// until Abort.
template <class E, class... Args>
void TProxyConnector::Fail(Args &&...args)
{
    m_timer.stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    m_stage = TStage::Failed;
    E error(std::forward<Args>(args)...);
    Trace(QStringLiteral("Tunnel: ") + error.Message());
    m_error = std::make_exception_ptr(error);
    if (m_socket) {
        // Disconnects before abort, so the abort raises no further calls into this object.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    Q_EMIT Failed();
}

QString TProxyConnector::ProxyName() const
{
    // Names the first hop for messages; on a direct route that hop is the target itself.
    switch (m_route.Kind) {
    case TProxyRoute::TKind::Direct:
        return QStringLiteral("target %1").arg(TargetName());
    case TProxyRoute::TKind::HttpConnect:
        return QStringLiteral("HTTP proxy %1:%2").arg(m_route.ProxyHost).arg(m_route.ProxyPort);
    default:
        return QStringLiteral("SOCKS proxy %1:%2").arg(m_route.ProxyHost).arg(m_route.ProxyPort);
    }
}

QString TProxyConnector::TargetName() const
{
    return QStringLiteral("%1:%2").arg(m_targetHost).arg(m_targetPort);
}
