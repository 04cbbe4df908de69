#pragma once

// One client connection of the server core (internal to tikla_servercore).

#include "ServerApi.h"
#include "wire/FrameCodec.h"
#include "wire/MyXORFilter.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <optional>

class QTcpSocket;
class TServerCore;
class TServerCoreConnection;

// A login whose slow part runs on the core's worker pool, shared by the connection and the
// worker. `connection` is read and cleared on the core's thread only; `error` is written by
// the worker before it reports back.
struct TServerLoginTask
{
    std::function<void()> slow;
    std::exception_ptr error;
    std::atomic<bool> cancelled{false};
    TServerCoreConnection *connection = nullptr;
};

class TServerCoreConnection : public QObject
{
public:
    TServerCoreConnection(TServerCore &core, QTcpSocket *socket);
    ~TServerCoreConnection() override;

    bool IsOpen() const { return m_state == TState::Open; }
    bool IsLoginPending() const { return m_loginPending; }
    const TServerSession &Session() const { return m_session; }

    // The worker has checked the login's slow part; finishes it and answers.
    void LoginChecked();

    void SendNotify(qint64 nid, const QString &callbackId, const QJsonValue &arg);
    // Sends an error for the connection as a whole (no id) and closes.
    void Refuse(int code, const QString &message);
    // Finishes sending what is queued, then closes.
    void CloseGracefully();
    // Closes at once, without the backend hearing of the session (the core is going away).
    void Abort();
    // The session ended: tells the backend (once).
    void EndSession();

private:
    enum class TState { Hello, Login, Open, Closing };

    void ProcessInput();
    void OnDisconnected();
    void HandleFrame(QByteArray &payload);
    void HandleHello(const QJsonObject &message);
    void HandleLogin(const QJsonObject &message);
    void StartLogin();
    void FinishLogin();
    void CancelLogin();
    void HandleRequest(const QJsonObject &message);

    QJsonObject Call(const QJsonValue &id, const QJsonObject &message);
    QJsonObject Fetch(const QJsonValue &id, const QJsonObject &message);
    QJsonObject Apply(const QJsonValue &id, const QJsonObject &message);
    QJsonObject Read(const QJsonValue &id, const QJsonObject &message);
    QJsonObject Register(const QJsonValue &id, const QJsonObject &message);
    QJsonObject Unregister(const QJsonValue &id, const QJsonObject &message);
    void Notified(const QJsonObject &message);
    // Turns {"$bytes":...} results into stream references; false when the cap is reached.
    bool MakeStreams(QJsonArray &values);

    enum class TSendResult {
        Sent,
        TooLarge, // beyond the frame limit: nothing sent
        Busy,     // would take the server beyond its buffer budget: nothing sent
    };
    TSendResult Send(const QJsonObject &message);
    // Bytes of `frame` the system took at once (0 when it must go through Qt).
    qint64 WriteDirect(const QByteArray &frame);
    void SendError(const QJsonValue &id, int code, const QString &message);
    void Drop(const QString &reason);
    // Brings the core's count of buffered bytes up to date with this connection's.
    void Account();
    // Also takes the stream bytes out; leaves nothing for the core to count.
    void ReleaseBuffers();

    TServerCore &m_core;
    QTcpSocket *m_socket;
    TFrameCodec m_codec;
    QByteArray m_out; // the frame being sent; its memory serves the next one
    std::optional<TMyXORFilter> m_filter; // in force after the greeting
    TState m_state = TState::Hello;
    TServerSession m_session;
    bool m_opened = false;
    bool m_sessionEnded = false;
    bool m_finished = false;       // the core has been told the connection is gone
    bool m_continuePosted = false; // more buffered frames wait for the next turn
    // A login is being checked (or waits for its turn): later frames wait in the buffers.
    bool m_loginPending = false;
    QJsonValue m_loginId;
    QString m_loginUser;
    QString m_loginPassword;
    TLoginWork m_loginWork;
    std::shared_ptr<TServerLoginTask> m_loginTask;
    QTimer m_loginHoldTimer; // the throttle's wait
    qint64 m_accounted = 0;  // bytes this connection has counted in the core
    qint64 m_streamBytes = 0;
    QTimer m_handshakeTimer;
    QTimer m_stallTimer;
    QTimer m_idleTimer;
    QTimer m_closeTimer;

    struct TStream
    {
        QByteArray data;
        qint64 position = 0;
    };
    std::map<qint64, TStream> m_streams;
    qint64 m_nextStreamId = 1;
    std::map<qint64, QString> m_pendingNotifies; // nid -> callback id
};
