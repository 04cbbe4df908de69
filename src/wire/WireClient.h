#pragma once

#include "wire/WireDefaults.h"
#include "wire/WireProtocol.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QThread;
class TWireStream;
struct TWireShared;

// Where and how to connect. The time-outs are milliseconds; 0 or less waits without limit.
struct TWireEndpoint
{
    QString host;
    quint16 port = WireDefaults::DefaultServerPort;
    QString user;
    QString password;
    bool filter = true; // scramble every frame after the hello with the "MyXOR" filter
    QByteArray transportKey = QByteArray(WireDefaults::TransportKey);
    int connectTimeoutMs = 10000;       // connecting and the hello exchange
    int communicationTimeoutMs = 30000; // each answer after that
    bool ipv4Only = true;
    qint64 maxFrameSize = WireProtocol::DefaultMaxFrameSize;
    QJsonObject clientInfo; // sent with the login ("program", "version", ...)
};

struct TWireFetchResult
{
    QJsonObject table; // {"$table":{...}}; TWireTable::FromJson reads it
    QJsonValue ownerData;
};

struct TWireApplyResult
{
    QJsonArray errors; // [{"row":n,"code":c,"message":"..."}]
    QJsonValue ownerData;
};

// One connection to a tracking server (docs/protocol.md). The socket lives on a network
// thread (the shared wire thread unless another one is given); every public function may be
// called from any thread and blocks its caller on a condition, with the endpoint's time-outs,
// without running an event loop. Several threads may call at once: answers are matched by id.
//
// Failures are thrown: EIdSocketError (connect failures, EIdReadTimeout when no answer comes
// in time), EIdConnClosedGracefully (the server went away; calls in flight fail at once),
// TDBXError (an error answered by the server), EWireProtocolError, EIdNotConnected.
class TWireClient : public QObject
{
    Q_OBJECT

public:
    explicit TWireClient(QObject *parent = nullptr);
    // `networkThread` must be running and outlive the client's use of it.
    explicit TWireClient(QThread *networkThread, QObject *parent = nullptr);
    ~TWireClient() override; // safe from any thread; calls still waiting fail with EIdNotConnected

    // Connects, agrees on the filter and logs in. Closes a connection that is already open.
    void Open(const TWireEndpoint &endpoint);
    // Logs out and disconnects; no `disconnected` signal. Harmless when not open.
    void Close();
    bool IsOpen() const;
    QString SessionId() const;
    QString SessionName() const;

    // A remote method "Class.Method" with its parameters by position. Answers the out
    // parameters in order followed by the result. `requestId` names the client operation so
    // that the server recognises a retry; an empty one gets a fresh id.
    QJsonArray Call(const QString &method, const QJsonArray &params = {}, const QString &requestId = {});
    TWireFetchResult Fetch(const QString &provider, const QJsonValue &ownerData = {}, const QString &requestId = {});
    TWireApplyResult Apply(const QString &provider, const QJsonObject &delta, const QJsonValue &ownerData = {},
                           const QString &requestId = {});
    // A stream result ({"$stream":...}) opened for reading in chunks.
    std::unique_ptr<TWireStream> OpenStream(const QJsonValue &streamRef);

    // Low level: sends a request (an "id" is added) and answers the reply; an "error" reply is
    // thrown as TDBXError.
    QJsonObject Exchange(QJsonObject request);
    // Sends a message that has no reply.
    void Post(const QJsonObject &message);

    // Handler of "notify" pushes (the callback channel); runs on the network thread, its
    // result is the answer. Set before Open.
    void SetNotifyHandler(std::function<bool(const QJsonValue &arg)> handler);

    static QString NewRequestId();

Q_SIGNALS:
    // The server closed the connection or it broke, after a successful Open. Emitted on the
    // network thread; connect with an auto or queued connection.
    void disconnected();

private:
    std::shared_ptr<TWireShared> Shared() const;

    QThread *m_thread;
    mutable std::mutex m_lock; // guards m_shared and m_notifyHandler
    std::shared_ptr<TWireShared> m_shared;
    std::function<bool(const QJsonValue &)> m_notifyHandler;
};
