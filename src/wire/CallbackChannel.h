#pragma once

#include "wire/WireClient.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

// Names of the channel's state changes, as handed to the state handler.
namespace CallbackState {
inline constexpr char TunnelCreate[] = "TunnelCreate";                 // channel connection opened
inline constexpr char TunnelClose[] = "TunnelClose";                   // closed by this side
inline constexpr char TunnelClosedByServer[] = "TunnelClosedByServer"; // closed by the server or broken
inline constexpr char CallbackAdded[] = "CallbackAdded";
inline constexpr char CallbackRemoved[] = "CallbackRemoved";
} // namespace CallbackState

// The callback channel: a second connection, logged in with the service account, on which
// the server pushes notifications to registered callback ids.
//
// The channel keeps its socket on a network thread of its own. Its handler runs there and
// may block (for example to hand the text to the UI thread and wait) without delaying the
// calls of the main connection, which would otherwise share that thread. A handler must not
// wait for the thread that destroys the channel, and the channel must not be destroyed on
// its own thread (from inside the handler or a direct slot).
class TWireCallbackChannel : public QObject
{
    Q_OBJECT

public:
    // Gets the argument's JSON text (a notification text arrives quoted: "\"Hnro=12\"");
    // its result is the answer to the server. An exception answers false.
    using THandler = std::function<bool(const QString &argJsonText)>;
    // Gets one of the CallbackState names; runs on the thread where the change happens
    // (the caller's, or the network thread for TunnelClosedByServer).
    using TStateHandler = std::function<void(const QString &state)>;

    explicit TWireCallbackChannel(QObject *parent = nullptr);
    ~TWireCallbackChannel() override;

    void SetHandler(THandler handler);
    void SetStateHandler(TStateHandler handler);

    // Connects and logs in (the service account's user and password in `endpoint`); throws
    // like TWireClient::Open. Closes a channel that is open.
    void Open(const TWireEndpoint &endpoint);
    void Close();
    bool IsOpen() const;

    // False when the server refuses (unknown channel, id taken, no right); connection
    // failures are thrown.
    bool Register(const QString &channel, const QString &callbackId);
    bool Unregister(const QString &callbackId);
    QStringList CallbackIds() const;

Q_SIGNALS:
    // The server closed the channel or the connection failed (emitted on the network thread).
    void closedByServer();

private:
    void ReportState(const char *state);
    bool HandleNotify(const QJsonValue &arg);
    void OnDisconnected();

    QThread m_thread;
    QObject *m_anchor; // lives on m_thread; orders the thread's shutdown after the client's
    std::unique_ptr<TWireClient> m_client;
    mutable std::mutex m_lock; // guards the handlers and m_callbackIds
    THandler m_handler;
    TStateHandler m_stateHandler;
    QStringList m_callbackIds;
};
