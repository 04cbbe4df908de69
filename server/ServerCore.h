#pragma once

#include "LoginThrottle.h"
#include "ServerApi.h"
#include "wire/WireDefaults.h"
#include "wire/WireProtocol.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

class QTcpSocket;
class TServerCoreConnection;
class TServerListener;
struct TServerLoginTask;

struct TServerCoreOptions
{
    qint64 maxFrameSize = WireProtocol::DefaultMaxFrameSize;
    // Frames of a connection that has not logged in yet: a greeting and a login are small,
    // and nobody should make the server hold megabytes before showing a password. Also the
    // size up to which answers are sent even when the server is full (below).
    qint64 maxLoginFrameSize = 64 * 1024;
    // Incomplete incoming frames, unsent answers and unread streams of all connections
    // together. A frame that would take more is refused (error 21, closed); a larger
    // answer or stream is answered with error 50 instead.
    qint64 maxBufferedBytes = qint64(256) * 1024 * 1024;
    // Refuse clients that do not offer the "MyXOR" filter (otherwise it is used when offered).
    bool filterRequired = false;
    QByteArray transportKey = QByteArray(WireDefaults::TransportKey);
    // Channels a callback may be registered on.
    QStringList callbackChannels = {QString::fromLatin1(WireDefaults::CallbackChannel)};
    // Only sessions of the service account may register callbacks.
    bool callbacksServiceOnly = true;

    int handshakeTimeoutMs = 30000; // greeting and login must be done within this
    int stallTimeoutMs = 30000;     // a frame begun and then left without progress this long
    int idleTimeoutMs = 0;          // an open session without any message this long; 0 = never
    int closeTimeoutMs = 5000;      // a closing connection whose peer does not take our last bytes

    int maxConnections = 1000;
    int maxOpenStreams = 8; // per connection
    qint64 maxChunkSize = WireProtocol::DefaultMaxChunkSize;
    // Unsent bytes at which a client that does not read is dropped; 0: twice the frame limit.
    qint64 maxPendingWrite = 0;
    int maxPendingNotifies = 1000; // per connection, unanswered; the oldest are forgotten

    // Worker threads that check passwords (the slow part of a login); 0: one per processor.
    int loginThreads = 0;
    TLoginThrottle::TOptions loginThrottle;
    int listenBacklog = 0;    // 0: the system's maximum
    int acceptRetryMs = 1000; // out of descriptors: accept again after this, or when one closes
};

// The server's network core: accepts wire connections, negotiates the filter, logs clients
// in through the backend, dispatches their calls, serves stream results in chunks, and keeps
// the callback registry (docs/protocol.md).
//
// Everything runs on the event loop of the thread the core lives on; no client can hold up
// another, because all socket work is asynchronous. The backend is called on that thread,
// except for the slow part of a login (TLoginWork::slow), which runs on the core's own pool
// of login workers; a connection's later messages wait until its login is answered.
// Listen, Stop and the queries are for that thread (Listen and Stop also marshal themselves
// there, blocking, when called from another one); NotifyAll, Broadcast and Notifier() are
// safe from any thread.
class TServerCore : public QObject
{
    Q_OBJECT

public:
    explicit TServerCore(TServerBackend &backend, TServerCoreOptions options = {}, QObject *parent = nullptr);
    ~TServerCore() override; // drops every connection at once

    // Port 0 picks a free port; Port() tells which.
    bool Listen(const QHostAddress &address, quint16 port);
    bool IsListening() const;
    quint16 Port() const;
    QHostAddress Address() const;
    QString ErrorString() const;

    // Stops accepting, closes every connection after what was already queued for it (a
    // Broadcast just before is delivered), and emits stopped() when the last one is gone.
    void Stop();

    // Pushes a notification text to every registered callback; answers arrive as
    // notifyAnswered. Never waits for a client.
    void NotifyAll(const QString &text);
    // The same, meant for the announcement before Stop().
    void Broadcast(const QString &text) { NotifyAll(text); }
    // NotifyAll as a function for the backend; harmless after the core is gone.
    TNotifyAll Notifier() const;

    int ConnectionCount() const;
    int CallbackCount() const;
    // Logins waiting for their turn (throttled) or being checked.
    int PendingLoginCount() const;
    // What the connections hold now, counted against maxBufferedBytes.
    qint64 BufferedBytes() const { return m_buffered; }
    bool IsAcceptingPaused() const;
    const TServerCoreOptions &Options() const { return m_options; }
    TServerBackend &Backend() { return m_backend; }

Q_SIGNALS:
    void notifyAnswered(const QString &callbackId, bool result);
    void connectionCountChanged(int count);
    void stopped();

private:
    friend class TServerCoreConnection;
    struct TAlive;

    void OnNewConnection(QTcpSocket *socket);
    void DoNotifyAll(const QString &text);
    // Login workers, by the connections.
    void RunLogin(const std::shared_ptr<TServerLoginTask> &task);
    TLoginThrottle &Throttle() { return m_throttle; }
    void ConnectionGone(TServerCoreConnection *connection);
    // Callback registry, by the connections.
    bool RegisterCallback(TServerCoreConnection *connection, const QString &channel, const QString &callbackId);
    bool UnregisterCallback(TServerCoreConnection *connection, const QString &callbackId);
    void DropCallbacks(TServerCoreConnection *connection);

    TServerBackend &m_backend;
    TServerCoreOptions m_options;
    TServerListener *m_listener;
    QThreadPool m_loginPool;
    TLoginThrottle m_throttle;
    qint64 m_buffered = 0; // kept up to date by the connections
    QList<TServerCoreConnection *> m_connections;
    // Connections that are gone and wait for their deferred deletion; a core destroyed first
    // deletes them itself, since their destructors still settle accounts with it.
    QList<QPointer<TServerCoreConnection>> m_retiring;
    struct TCallback
    {
        QString id;
        QString channel;
        TServerCoreConnection *connection;
    };
    QList<TCallback> m_callbacks;
    qint64 m_nextNotifyId = 1;
    bool m_stopping = false;
    std::shared_ptr<TAlive> m_alive;
};
