#pragma once

// Internal to the wire client: the state a connection shares between its callers and its
// network thread, and the socket side that runs on that thread.

#include "wire/FrameCodec.h"
#include "wire/MyXORFilter.h"
#include "wire/WireClient.h"

#include <QAbstractSocket>
#include <QJsonObject>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

class QTcpSocket;
class QThread;
class TWireConnection;

// Why a connection cannot carry calls; thrown again for every call that meets it.
struct TWireFailure
{
    enum class TKind { NotConnected, ClosedGracefully, Socket, Server, Protocol };
    TKind kind = TKind::NotConnected;
    int code = 0;
    QString message;

    [[noreturn]] void Throw() const;
    static TWireFailure Socket(int code, const QString &detail) { return {TKind::Socket, code, detail}; }
    static TWireFailure Protocol(const QString &detail) { return {TKind::Protocol, 0, detail}; }
    static TWireFailure Server(int code, const QString &message) { return {TKind::Server, code, message}; }
    static TWireFailure Closed() { return {TKind::ClosedGracefully, 0, QString()}; }
    static TWireFailure NotConnected() { return {TKind::NotConnected, 0, QString()}; }
};

enum class TWirePhase {
    Connecting, // TCP connect under way
    Handshake,  // hello sent
    Opening,    // hello answered: the login may be sent
    Open,
    Broken, // failed; `failure` says why
    Closed, // closed by this side
};

struct TWireShared
{
    // Fixed before the connection starts.
    TWireEndpoint endpoint;
    QThread *thread = nullptr;
    std::function<bool(const QJsonValue &)> notifyHandler;
    std::optional<TMyXORFilter> filter; // applies to every frame after the hello

    std::mutex mutex;
    std::condition_variable cond;
    TWirePhase phase = TWirePhase::Connecting;
    std::optional<TWireFailure> failure;
    // The socket side; cleared (under the mutex) before it is deleted, so that anything
    // posted to it under the mutex reaches a live object or is dropped by Qt with it.
    TWireConnection *connection = nullptr;
    QString sessionId;
    QString sessionName;
    qint64 nextId = 1;

    struct TPending
    {
        bool done = false;
        QJsonObject answer;
        std::optional<TWireFailure> failure;
    };
    std::unordered_map<qint64, TPending> pending;

    // Guards `owner` while the network thread emits its signal; recursive so that a slot
    // running on the network thread may destroy the client.
    std::recursive_mutex ownerLock;
    TWireClient *owner = nullptr;

    // Request and answer; `handshake` allows it before the login finished.
    QJsonObject Exchange(QJsonObject request, bool handshake = false);
    void Post(const QJsonObject &message);
    // Marks the connection closed by this side and lets the socket side go.
    void Close(bool sendClose);

    // A message as a filtered frame, in the buffer of an earlier frame when one is free.
    // Throws EWireProtocolError when it exceeds the frame limit.
    QByteArray MakeFrame(const QJsonObject &message);
    // A written frame's buffer, for the next MakeFrame.
    void RecycleFrame(QByteArray &&frame);

    // With the mutex held:
    void CheckUsable(bool handshake) const;
    void SendLocked(QByteArray &&frame);
    void FailLocked(const TWireFailure &failure, TWirePhase phase);

private:
    std::mutex m_spareLock;
    QByteArray m_spareFrame;
};

// The socket side of one connection; lives on the network thread.
class TWireConnection : public QObject
{
public:
    explicit TWireConnection(std::shared_ptr<TWireShared> shared);
    ~TWireConnection() override;

    void Start();
    // A frame from TWireShared::MakeFrame.
    void SendFrame(QByteArray frame);
    // Closing by this side: an optional last frame, then the disconnect; the object deletes
    // itself.
    void Shutdown(const QByteArray &lastFrame);

private:
    void OnConnected();
    void OnReadyRead();
    void OnSocketError(QAbstractSocket::SocketError error);
    void HandleFrame(QByteArray &payload);
    void HandleHello(const QJsonObject &message);
    void HandleNotify(const QJsonObject &message);
    // The connection's own messages (greeting, notification answers).
    void WriteMessage(const QJsonObject &message);
    void Write(const QByteArray &frame);
    void Fail(const TWireFailure &failure);

    std::shared_ptr<TWireShared> m_shared;
    QTcpSocket *m_socket = nullptr;
    TFrameCodec m_codec;
    QByteArray m_out;             // the connection's own messages
    bool m_handshakeDone = false; // the filter, if any, is in force
    bool m_done = false; // failed or shut down: no more reports
};
