/*
 * Performs one blocking HTTP/1.1 GET over plain TCP or TLS on the caller's thread. Get builds the
 * request text, opens a fresh socket for each attempt under that attempt's deadline, and hands it
 * to Exchange. Exchange writes the request, then parses the status line, headers and body through
 * ReadLine and ReadExactly. The body is read by chunked encoding, by Content-Length, or until the
 * server closes, and each way is bounded by the size limit. A 401 answer leads to a second attempt
 * with credentials on a new connection, but only when a user name is set.
 */
#include "session/HttpClient.h"

#include "wire/WireErrors.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <memory>

namespace {

class EHttpError : public TException
{
public:
    using TException::TException;
};

// Turns the socket's current error into EIdSocketError; connect, write and read failures and
// time-outs all end here.
[[noreturn]] void ThrowSocket(QAbstractSocket &socket)
{
    throw EIdSocketError(SocketErrorCode(socket), socket.errorString());
}

// Never less than 1 ms, so an expired deadline is not passed on to a socket wait as zero or a
// negative time.
int Remaining(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

// Waits until a whole line is buffered and refuses more than 64 KiB without a line break. If the
// wait fails on a connection that has already closed with bytes left, those bytes are returned as
// a last line without a break; otherwise the socket error is thrown.
QByteArray ReadLine(QAbstractSocket &socket, const QDeadlineTimer &deadline)
{
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > 64 * 1024)
            throw EHttpError(QStringLiteral("HTTP header line too long"));
        if (deadline.hasExpired() || !socket.waitForReadyRead(Remaining(deadline))) {
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() > 0)
                return socket.readAll();
            ThrowSocket(socket);
        }
    }
    return socket.readLine();
}

// Loops because read may return fewer bytes than asked for; it waits only when nothing is
// buffered.
QByteArray ReadExactly(QAbstractSocket &socket, qint64 size, const QDeadlineTimer &deadline)
{
    QByteArray data;
    while (data.size() < size) {
        if (socket.bytesAvailable() == 0) {
            if (deadline.hasExpired() || !socket.waitForReadyRead(Remaining(deadline)))
                ThrowSocket(socket);
        }
        data += socket.read(size - data.size());
    }
    return data;
}

THttpClient::TResponse Exchange(QAbstractSocket &socket, const QByteArray &request, qint64 maxBody,
                                const QDeadlineTimer &deadline)
{
    socket.write(request);
    if (!socket.waitForBytesWritten(Remaining(deadline)))
        ThrowSocket(socket);

    THttpClient::TResponse response;
    // For example "HTTP/1.1 404 Not Found" splits into three parts, and the second part gives
    // status 404.
    const QByteArray statusLine = ReadLine(socket, deadline).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    if (parts.size() >= 2 && parts.at(0).startsWith("HTTP/"))
        response.status = parts.at(1).toInt(&ok);
    if (!ok)
        throw EHttpError(QStringLiteral("Malformed HTTP status line"));

    // At most 200 header lines are accepted; an empty line ends the headers.
    for (int count = 0;; ++count) {
        if (count > 200)
            throw EHttpError(QStringLiteral("Too many HTTP headers"));
        const QByteArray line = ReadLine(socket, deadline).trimmed();
        if (line.isEmpty())
            break;
        const int colon = line.indexOf(':');
        if (colon <= 0)
            throw EHttpError(QStringLiteral("Malformed HTTP header"));
        // Names are lowercased so Header's lowered lookup matches them. Duplicates are kept in
        // order, and Header returns the first one.
        response.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }

    const QByteArray length = response.Header("content-length");
    // Chunked encoding takes precedence over any Content-Length header.
    if (response.Header("transfer-encoding").toLower().contains("chunked")) {
        for (;;) {
            // The size is hex, and any extension after ';' is dropped: "1a;ext=x" gives 26. The
            // running total is checked against maxBody before the chunk is read.
            const qint64 chunk = ReadLine(socket, deadline).trimmed().split(';').value(0).toLongLong(&ok, 16);
            if (!ok || chunk < 0 || response.body.size() + chunk > maxBody)
                throw EHttpError(QStringLiteral("Malformed or oversized HTTP body"));
            if (chunk == 0)
                break;
            response.body += ReadExactly(socket, chunk, deadline);
            // Consumes the line break that follows each chunk's data.
            ReadLine(socket, deadline);
        }
    } else if (!length.isEmpty()) {
        const qint64 size = length.toLongLong(&ok);
        if (!ok || size < 0 || size > maxBody)
            throw EHttpError(QStringLiteral("Malformed or oversized HTTP body"));
        response.body = ReadExactly(socket, size, deadline);
    } else {
        // Body until the server closes.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(Remaining(deadline))) {
            response.body += socket.readAll();
            if (response.body.size() > maxBody)
                throw EHttpError(QStringLiteral("Oversized HTTP body"));
        }
        // Picks up data that arrived together with the close.
        response.body += socket.readAll();
    }
    return response;
}

} // namespace

// Matches the name case-insensitively and returns the first value found, or an empty array if
// there is none.
QByteArray THttpClient::TResponse::Header(const QByteArray &name) const
{
    const QByteArray key = name.toLower();
    for (const auto &header : headers) {
        if (header.first == key)
            return header.second;
    }
    return QByteArray();
}

THttpClient::TResponse THttpClient::Get(const QUrl &url)
{
    const bool tls = url.scheme() == QLatin1String("https");
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();

    // The explicit type matters: with QStringBuilder a deduced one would be a lazy
    // expression that still refers to the local buffer after it is gone.
    auto request = [&](bool withAuth) -> QByteArray {
        QByteArray r = "GET " + path + " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toLatin1();
        // The Host header carries the port only when the URL names one.
        if (url.port() > 0)
            r += ':' + QByteArray::number(port);
        r += "\r\nConnection: close\r\n";
        if (!UserAgent.isEmpty())
            r += "User-Agent: " + UserAgent + "\r\n";
        if (!Accept.isEmpty())
            r += "Accept: " + Accept + "\r\n";
        if (!AcceptCharset.isEmpty())
            r += "Accept-Charset: " + AcceptCharset + "\r\n";
        if (!ContentType.isEmpty())
            r += "Content-Type: " + ContentType + "\r\n";
        if (withAuth)
            r += "Authorization: Basic " + (Username + QLatin1Char(':') + Password).toUtf8().toBase64() + "\r\n";
        return r + "\r\n";
    };

    auto attempt = [&](bool withAuth) {
        // Each attempt gets its own deadline, so a retry with credentials can take up to twice
        // TimeoutMs in all.
        const QDeadlineTimer deadline(TimeoutMs);
        std::unique_ptr<QTcpSocket> socket;
        if (tls) {
            auto *ssl = new QSslSocket;
            socket.reset(ssl);
            // The extra certificates are added to the default CAs, not put in their place.
            if (!CaFile.isEmpty()) {
                QSslConfiguration config = QSslConfiguration::defaultConfiguration();
                config.addCaCertificates(QSslCertificate::fromPath(CaFile));
                ssl->setSslConfiguration(config);
            }
            ssl->connectToHostEncrypted(url.host(), port);
            if (!ssl->waitForEncrypted(Remaining(deadline)))
                ThrowSocket(*ssl);
        } else {
            socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(url.host(), port);
            if (!socket->waitForConnected(Remaining(deadline)))
                ThrowSocket(*socket);
        }
        return Exchange(*socket, request(withAuth), MaxBodySize, deadline);
    };

    TResponse response = attempt(false);
    // Credentials go only to a server that asks for them.
    if (response.status == 401 && !Username.isEmpty())
        response = attempt(true);
    return response;
}
