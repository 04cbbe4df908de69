#pragma once

#include "ServerApi.h"
#include "wire/WireDefaults.h"
#include "wire/WireProtocol.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QTcpServer;
class TServerCoreConnection;

struct TServerCoreOptions
{
    qint64 maxFrameSize = WireProtocol::DefaultMaxFrameSize;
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
};

// The server's network core: accepts wire connections, negotiates the filter, logs clients
// in through the backend, dispatches their calls, serves stream results in chunks, and keeps
// the callback registry (docs/protocol.md).
//
// Everything runs on the event loop of the thread the core lives on; no client can hold up
// another, because all socket work is asynchronous. The backend is called on that thread.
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
    const TServerCoreOptions &Options() const { return m_options; }
    TServerBackend &Backend() { return m_backend; }

Q_SIGNALS:
    void notifyAnswered(const QString &callbackId, bool result);
    void connectionCountChanged(int count);
    void stopped();

private:
    friend class TServerCoreConnection;
    struct TAlive;

    void OnNewConnection();
    void DoNotifyAll(const QString &text);
    void ConnectionGone(TServerCoreConnection *connection);
    // Callback registry, by the connections.
    bool RegisterCallback(TServerCoreConnection *connection, const QString &channel, const QString &callbackId);
    bool UnregisterCallback(TServerCoreConnection *connection, const QString &callbackId);
    void DropCallbacks(TServerCoreConnection *connection);

    TServerBackend &m_backend;
    TServerCoreOptions m_options;
    QTcpServer *m_server;
    QList<TServerCoreConnection *> m_connections;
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
