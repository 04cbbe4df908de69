#pragma once

#include "session/ConnectionParams.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <functional>
#include <memory>

class TWireClient;
class TWireStream;
struct TWireEndpoint;
struct TWireFetchResult;
struct TWireApplyResult;

// The session's connection to the tracking server: its name, driver, flags and parameter
// list, and the wire connection while it is open. It starts with the designed parameters;
// the session module rewrites host, port, credentials and time-outs before use.
//
// Open and Close run the four handlers around the wire connection: BeforeConnect may
// abort the connect by throwing; AfterConnect runs once the server accepted the login.
// Calls may come from any thread; the wire connection's socket lives on the wire thread.
class TDataSnapConnection : public QObject
{
    Q_OBJECT
public:
    explicit TDataSnapConnection(QObject *parent = nullptr);
    ~TDataSnapConnection() override;

    // The parameters every new connection starts with.
    static TConnectionParams DesignedParams();

    TConnectionParams &Params() { return m_params; }
    const TConnectionParams &Params() const { return m_params; }

    QString ConnectionName() const { return m_connectionName; }
    void SetConnectionName(const QString &name) { m_connectionName = name; }
    QString DriverName() const { return m_driverName; }
    void SetDriverName(const QString &name) { m_driverName = name; }
    bool KeepConnection() const { return m_keepConnection; }
    void SetKeepConnection(bool keep) { m_keepConnection = keep; }
    bool LoginPrompt() const { return m_loginPrompt; }
    void SetLoginPrompt(bool prompt) { m_loginPrompt = prompt; }

    // Key of the transport filter named by the "Filters" parameter.
    QByteArray TransportKey;
    // The id the session's callback channel registers, named in the login so that the server
    // ties the channel to this session (docs/protocol.md, "Callback channel"); none when empty.
    QString CallbackId;

    std::function<void()> BeforeConnect;
    std::function<void()> AfterConnect;
    std::function<void()> BeforeDisconnect;
    std::function<void()> AfterDisconnect;
    void DetachHandlers();

    // Connects and logs in with the parameters. Failures are thrown (EIdSocketError,
    // TDBXError, ...) and leave the connection closed.
    void Open();
    void Close();
    // Stays true from a successful Open until Close, also when the server went away in
    // between: the session notices a lost connection by a failing call or connectionLost.
    bool Connected() const { return m_connected; }

    // "Class.Method" with its parameters by position; out values and the result in order.
    // The request id is the running operation's (see TRequestScope).
    QJsonArray ExecuteMethod(const QString &method, const QJsonArray &params);
    std::unique_ptr<TWireStream> OpenStream(const QJsonValue &streamRef);
    TWireFetchResult Fetch(const QString &provider, const QJsonValue &ownerData);
    TWireApplyResult Apply(const QString &provider, const QJsonObject &delta, const QJsonValue &ownerData);

    // The wire endpoint the parameters describe.
    TWireEndpoint Endpoint() const;

Q_SIGNALS:
    // The server closed the connection or it broke while open (emitted on the wire thread).
    void connectionLost();

private:
    std::shared_ptr<TWireClient> Client() const;
    std::shared_ptr<TWireClient> TakeClient();

    TConnectionParams m_params;
    QString m_connectionName = QStringLiteral("DBConnection");
    QString m_driverName = QStringLiteral("DataSnap");
    bool m_keepConnection = true;
    bool m_loginPrompt = false;
    std::atomic_bool m_connected{false};
    mutable std::mutex m_clientLock; // m_client is swapped on one thread, read on others
    std::shared_ptr<TWireClient> m_client;
};
