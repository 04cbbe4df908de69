/*
 * Serves HTTP/1.0 and 1.1 requests, one per connection. A TConnection reads a head and a
 * Content-Length body within the server's limits. THttpServer::Dispatch picks a route by path
 * regex and method, and the connection writes the response and closes. A response is an in-memory
 * body, a file streamed as the socket drains, or generated chunked filler. One deadline timer per
 * connection answers 408 while reading and aborts a client that stops reading its answer.
 */
#include "HttpServer.h"

#include "ServerListener.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <utility>

Q_LOGGING_CATEGORY(lcHttp, "tikla.server.http", QtWarningMsg)

namespace {

QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

// Size of each streamed file or filler chunk, and the queued-output level below which more is
// added.
constexpr qint64 FileChunkBytes = 64 * 1024;

// Checks the HTTP token character set used for methods and header names; empty text is no token.
bool IsToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

THttpResponse THttpResponse::Json(const QByteArray &json)
{
    THttpResponse response;
    response.contentType = "application/json; charset=utf-8";
    response.body = json;
    return response;
}

THttpResponse THttpResponse::File(const QString &path, const QByteArray &contentType)
{
    THttpResponse response;
    response.contentType = contentType;
    response.filePath = path;
    return response;
}

THttpResponse THttpResponse::Status(int status)
{
    THttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    // Example: Status(404) has the body "404 Not Found" and a line feed.
    response.body = QByteArray::number(status) + ' ' + ReasonPhrase(status) + '\n';
    return response;
}

// One client connection: reads one request within the limits, answers it and closes.
class THttpServer::TConnection : public QObject
{
public:
    TConnection(THttpServer &server, QTcpSocket *socket)
        : QObject(&server)
        , m_server(server)
        , m_socket(socket)
    {
        socket->setParent(this);
        // Registered at once, so the maxConnections check below counts this connection too.
        m_server.m_connections.append(this);
        m_request.peer = socket->peerAddress();
        connect(socket, &QTcpSocket::readyRead, this, &TConnection::OnReadyRead);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            // While answering, the deadline only catches a reader that stopped reading.
            if (m_state != TState::Reading)
                m_timer.start(m_server.m_limits.requestTimeoutMs);
            OnBytesWritten();
        });
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(socket, &QTcpSocket::errorOccurred, this, [this] {
            // Only an error that leaves the socket unconnected ends the connection here.
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                deleteLater();
        });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_state == TState::Reading)
                Answer(THttpResponse::Status(408));
            else
                m_socket->abort();
        });
        // Reading the whole request must finish within requestTimeoutMs of the accept; the timer
        // is not restarted while reading.
        m_timer.start(m_server.m_limits.requestTimeoutMs);
        // Over the cap the client gets 503 without its request being read.
        if (m_server.m_connections.size() > m_server.m_limits.maxConnections) {
            Answer(THttpResponse::Status(503));
            return;
        }
        // Handles bytes already buffered before the readyRead connection existed.
        OnReadyRead();
    }

    ~TConnection() override { m_server.m_connections.removeOne(this); }

private:
    enum class TState { Reading, Writing, Done };

    void OnReadyRead()
    {
        if (m_state != TState::Reading) {
            m_socket->readAll(); // nothing more is read once the answer has begun
            return;
        }
        const THttpServer::TLimits &limits = m_server.m_limits;
        // Reads no more than the header and body limits plus one byte, so the buffer is bounded
        // and an over-long request shows as one byte too many.
        m_buffer.append(m_socket->read(limits.maxHeaderBytes + limits.maxBodyBytes + 1 - m_buffer.size()));

        if (m_headerEnd < 0) {
            const qsizetype firstLine = m_buffer.indexOf("\r\n");
            // 414 when no CR LF has come yet but the buffer already exceeds maxRequestLineBytes,
            // or when the first CR LF lies past that limit.
            if ((firstLine < 0 && m_buffer.size() > limits.maxRequestLineBytes) || firstLine > limits.maxRequestLineBytes)
                return Answer(THttpResponse::Status(414));
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > limits.maxHeaderBytes)
                    Answer(THttpResponse::Status(431));
                return;
            }
            // Example: with maxHeaderBytes 8192, a head whose blank line ends at byte 8193 is
            // refused even though complete.
            if (end + 4 > limits.maxHeaderBytes)
                return Answer(THttpResponse::Status(431));
            m_headerEnd = end + 4;
            if (const int status = ParseHead(m_buffer.left(end + 2)); status != 0)
                return Answer(THttpResponse::Status(status));
        }
        // Once the head is parsed, later calls go straight here; without Content-Length the length
        // is 0 and the request is answered at once.
        if (m_buffer.size() - m_headerEnd < m_contentLength)
            return; // the body is still arriving
        m_request.body = m_buffer.mid(m_headerEnd, m_contentLength);
        m_buffer.clear();
        Answer(m_server.Dispatch(m_request));
    }

    // Answers 0 when the request head is sound, else the status to refuse it with.
    int ParseHead(const QByteArray &head)
    {
        // `head` is every line with its CR LF, without the blank line that ends it.
        QList<QByteArray> lines = head.split('\n');
        // split leaves an empty element after the last line feed.
        lines.removeLast();
        for (QByteArray &line : lines) {
            if (!line.endsWith('\r'))
                return 400; // a bare line feed
            line.chop(1);
        }
        // lines is never empty, since head holds at least the request line's CR LF.
        const QByteArray requestLine = lines.first();
        const QList<QByteArray> parts = requestLine.split(' ');
        // A double space gives four parts and fails.
        if (parts.size() != 3 || !IsToken(parts[0]) || parts[1].isEmpty())
            return 400;
        // An unknown version is 505 only if it starts with HTTP/, otherwise 400.
        if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")
            return parts[2].startsWith("HTTP/") ? 505 : 400;
        m_request.method = parts[0];
        m_request.target = parts[1];

        // Example: "/files/a%20b?x=1" gives query "x=1", rawPath "/files/a%20b" and path "/files/a
        // b".
        QByteArray pathPart = m_request.target;
        if (!pathPart.startsWith('/')) {
            // The absolute form, as sent to proxies.
            const QUrl url = QUrl::fromEncoded(pathPart, QUrl::StrictMode);
            if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
                return 400;
            pathPart = url.path(QUrl::FullyEncoded).toUtf8();
            if (pathPart.isEmpty())
                pathPart = "/";
            if (url.hasQuery())
                pathPart += '?' + url.query(QUrl::FullyEncoded).toUtf8();
        }
        const qsizetype question = pathPart.indexOf('?');
        if (question >= 0) {
            m_request.query = pathPart.mid(question + 1);
            pathPart.truncate(question);
        }
        m_request.rawPath = pathPart;
        const QByteArray decoded = QByteArray::fromPercentEncoding(pathPart);
        if (decoded.contains('\0'))
            return 400;
        m_request.path = QString::fromUtf8(decoded);

        // The request line does not count toward maxHeaders.
        if (lines.size() - 1 > m_server.m_limits.maxHeaders)
            return 431;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return 400; // folded continuation lines are obsolete and refused too
            const QByteArray name = line.left(colon).toLower();
            if (!IsToken(name))
                return 400;
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Header names are lower-cased and repeats joined with ", ": two Accept lines a and b
            // become "a, b".
            auto it = m_request.headers.find(name);
            if (it == m_request.headers.end())
                m_request.headers.insert(name, value);
            else
                it.value() += ", " + value;
        }

        if (m_request.headers.contains("transfer-encoding"))
            return 501; // bodies come with a length or not at all
        if (m_request.headers.contains("content-length")) {
            bool ok = false;
            const QByteArray text = m_request.headers.value("content-length");
            const qlonglong length = text.toLongLong(&ok);
            // A joined duplicate contains a comma, so two Content-Length headers are refused even
            // when equal.
            if (!ok || length < 0 || text.contains(','))
                return 400;
            if (length > m_server.m_limits.maxBodyBytes)
                return 413;
            m_contentLength = length;
        }
        if (m_request.method == "HEAD")
            m_head = true;
        return 0;
    }

    void Answer(THttpResponse response)
    {
        // Only the first answer is sent; a later one, such as the timer's 408, is ignored.
        if (m_state != TState::Reading)
            return;
        m_state = TState::Writing;
        // Restarted for writing, and again after each bytesWritten, so only a stalled reader is
        // dropped.
        m_timer.start(m_server.m_limits.requestTimeoutMs); // a reader that stalls is dropped

        qint64 length = response.body.size();
        if (!response.filePath.isEmpty()) {
            m_file.setFileName(response.filePath);
            // A file that cannot be opened, or is sequential and has no size for Content-Length,
            // becomes a 404.
            if (!m_file.open(QIODevice::ReadOnly) || m_file.isSequential()) {
                m_file.close();
                response = THttpResponse::Status(404);
                length = response.body.size();
            } else {
                length = m_file.size();
            }
        }

        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + ReasonPhrase(response.status)
                          + "\r\n";
        if (!response.contentType.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        // A chunkedFillerBytes of 0 or more picks chunked filler instead of Content-Length.
        m_chunkedLeft = response.chunkedFillerBytes;
        if (m_chunkedLeft >= 0)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        if (!m_head) {
            // OnBytesWritten queues the first file or filler chunk now and more as the socket
            // drains.
            if (m_file.isOpen() || m_chunkedLeft >= 0)
                OnBytesWritten();
            else
                m_socket->write(response.body);
        }
        // Fully queued responses finish now; streamed ones finish in OnBytesWritten.
        if (m_head || (!m_file.isOpen() && m_chunkedLeft < 0))
            Finish();
    }

    void OnBytesWritten()
    {
        if (m_state != TState::Writing)
            return;
        if (m_chunkedLeft >= 0) {
            static const QByteArray filler(FileChunkBytes, 'x');
            // Example: 150 000 filler bytes go as chunks of 65 536, 65 536 and 18 928, sizes in
            // hex, then the zero chunk.
            while (m_socket->bytesToWrite() < FileChunkBytes && m_chunkedLeft > 0) {
                const qint64 size = qMin(m_chunkedLeft, FileChunkBytes);
                m_socket->write(QByteArray::number(size, 16) + "\r\n" + filler.left(size) + "\r\n");
                m_chunkedLeft -= size;
            }
            if (m_chunkedLeft == 0) {
                m_socket->write("0\r\n\r\n");
                // -1 keeps later bytesWritten signals from streaming again.
                m_chunkedLeft = -1;
                Finish();
            }
            return;
        }
        if (!m_file.isOpen())
            return;
        // Keep about one chunk queued: big installers stream without being held in memory.
        while (m_socket->bytesToWrite() < FileChunkBytes && !m_file.atEnd()) {
            const QByteArray chunk = m_file.read(FileChunkBytes);
            if (chunk.isEmpty()) {
                qCWarning(lcHttp).noquote() << "reading" << m_file.fileName() << "failed:" << m_file.errorString();
                m_socket->abort(); // the length was promised; a short body must not look complete
                return;
            }
            m_socket->write(chunk);
        }
        if (m_file.atEnd()) {
            m_file.close();
            Finish();
        }
    }

    void Finish()
    {
        m_state = TState::Done;
        m_socket->disconnectFromHost(); // after the queued bytes are written
    }

    THttpServer &m_server;
    QTcpSocket *m_socket;
    QTimer m_timer;
    TState m_state = TState::Reading;
    QByteArray m_buffer;
    qsizetype m_headerEnd = -1;
    qint64 m_contentLength = 0;
    bool m_head = false;
    THttpRequest m_request;
    QFile m_file;
    qint64 m_chunkedLeft = -1; // filler bytes still to stream chunked; -1: none
};

THttpServer::THttpServer(QObject *parent)
    : QObject(parent)
{
}

THttpServer::~THttpServer()
{
    // Stops listening before the connections are deleted.
    Close();
    // Connections use the server's members, so they go now rather than with the other
    // children (the listener among them) when QObject cleans up.
    qDeleteAll(std::exchange(m_connections, {}));
}

void THttpServer::AddRoute(const QList<QByteArray> &methods, const QRegularExpression &path, THttpHandler handler)
{
    m_routes.append({methods, path, std::move(handler)});
}

QTcpSocket *THttpServer::CreateSocket()
{
    return new QTcpSocket;
}

void THttpServer::Accepted(QTcpSocket *socket)
{
    StartConnection(socket);
}

void THttpServer::StartConnection(QTcpSocket *socket)
{
    new TConnection(*this, socket);
}

bool THttpServer::Listen(const QHostAddress &address, quint16 port)
{
    // Listening again replaces the old listener.
    Close();
    m_listener = new TServerListener(this);
    m_listener->SetSocketFactory([this] { return CreateSocket(); });
    connect(m_listener, &TServerListener::accepted, this, [this](QTcpSocket *socket) {
        // Whatever becomes of the socket, its descriptor is free again when it goes.
        connect(socket, &QObject::destroyed, m_listener, &TServerListener::DescriptorFreed);
        Accepted(socket);
    });
    // The system's largest backlog: a burst of clients must not wait for the default 50.
    return m_listener->Listen(address, port);
}

void THttpServer::Close()
{
    if (m_listener) {
        m_listener->Close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
}

quint16 THttpServer::Port() const
{
    return m_listener ? m_listener->Port() : 0;
}

QString THttpServer::ErrorString() const
{
    return m_listener ? m_listener->ErrorString() : QString();
}

THttpResponse THttpServer::Dispatch(const THttpRequest &request) const
{
    bool pathKnown = false;
    // Routes are tried in AddRoute order; the first matching both path and method answers.
    for (const TRoute &route : m_routes) {
        if (!route.path.match(request.path).hasMatch())
            continue;
        pathKnown = true;
        // HEAD is allowed wherever GET is.
        const bool allowed = route.methods.contains(request.method)
                             || (request.method == "HEAD" && route.methods.contains("GET"));
        if (!allowed)
            continue;
        // A throwing handler gives 500 instead of unwinding into the event loop.
        try {
            return route.handler(request);
        } catch (const std::exception &error) {
            qCWarning(lcHttp).noquote() << "route" << request.path << "failed:" << error.what();
            return THttpResponse::Status(500);
        }
    }
    // A matched path whose routes refuse the method gets 405 with an Allow header of the methods
    // of every matching route, HEAD added with GET.
    if (pathKnown) {
        THttpResponse response = THttpResponse::Status(405);
        QList<QByteArray> allow;
        for (const TRoute &route : m_routes) {
            if (route.path.match(request.path).hasMatch())
                allow += route.methods;
        }
        if (allow.contains("GET"))
            allow.append("HEAD");
        response.headers.append(qMakePair(QByteArray("Allow"), allow.join(", ")));
        return response;
    }
    // No route matches the path at all.
    return THttpResponse::Status(404);
}
