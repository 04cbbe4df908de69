#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>

#include <functional>

class QTcpSocket;
class TServerListener;

struct THttpRequest
{
    QByteArray method;                  // as sent, upper case by convention ("GET")
    QByteArray target;                  // the request target as sent
    QString path;                       // percent-decoded path of the target
    QByteArray rawPath;                 // the same path undecoded, for routes that split it into segments
    QByteArray query;                   // undecoded query, without "?"
    QHash<QByteArray, QByteArray> headers; // names in lower case; repeated headers joined with ", "
    QByteArray body;
    QHostAddress peer;
};

struct THttpResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QString filePath; // when set, the file is streamed instead of `body`
    // When not negative, this many filler bytes are streamed in chunked encoding with no stated
    // length (tests: a download whose size the client only learns by counting).
    qint64 chunkedFillerBytes = -1;
    QList<QPair<QByteArray, QByteArray>> headers;

    static THttpResponse Json(const QByteArray &json);
    static THttpResponse File(const QString &path, const QByteArray &contentType);
    static THttpResponse Status(int status); // a short text body naming the status
};

using THttpHandler = std::function<THttpResponse(const THttpRequest &)>;

// A small HTTP/1.1 server for the server's REST routes and downloads. One request per
// connection ("Connection: close"); requests are bounded in size and time, malformed ones are
// answered 400 and closed. Routes are matched on the decoded path by regular expression.
// HTTPS: a subclass makes TLS sockets (CreateSocket) and hands each connection on to
// StartConnection once its handshake is done (Accepted).
class THttpServer : public QObject
{
    Q_OBJECT

public:
    struct TLimits
    {
        int maxRequestLineBytes = 8 * 1024;
        int maxHeaderBytes = 32 * 1024; // request line and headers together
        int maxHeaders = 100;
        qint64 maxBodyBytes = 1024 * 1024;
        int requestTimeoutMs = 30000; // from accept to the complete request
        int maxConnections = 256;
    };

    explicit THttpServer(QObject *parent = nullptr);
    ~THttpServer() override;

    void SetLimits(const TLimits &limits) { m_limits = limits; }
    const TLimits &Limits() const { return m_limits; }

    // `methods` lists what the route answers ("GET"; HEAD is served for every GET route).
    void AddRoute(const QList<QByteArray> &methods, const QRegularExpression &path, THttpHandler handler);

    bool Listen(const QHostAddress &address, quint16 port);
    void Close();
    quint16 Port() const;
    QString ErrorString() const;

protected:
    // The socket object for an accepted connection.
    virtual QTcpSocket *CreateSocket();
    // A new connection; by default served at once.
    virtual void Accepted(QTcpSocket *socket);
    // Serves requests on `socket`, which the server takes over.
    void StartConnection(QTcpSocket *socket);

private:
    struct TRoute
    {
        QList<QByteArray> methods;
        QRegularExpression path;
        THttpHandler handler;
    };
    class TConnection;
    friend class TConnection;

    THttpResponse Dispatch(const THttpRequest &request) const;

    TLimits m_limits;
    QList<TRoute> m_routes;
    // Survives running out of descriptors: it pauses and accepts again when a socket closes.
    TServerListener *m_listener = nullptr;
    // The open connections, each a child of the server that adds and removes itself.
    QList<TConnection *> m_connections;
};
