#pragma once

#include "session/ConnectionParams.h"

#include <QObject>
#include <QString>

// The session's connection to the tracking server: its name, driver, flags and parameter
// list. It starts with the designed parameters; the session module rewrites host, port,
// credentials and time-outs before use.
class TDataSnapConnection : public QObject
{
    Q_OBJECT
public:
    explicit TDataSnapConnection(QObject *parent = nullptr);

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

    bool Connected() const { return false; }

private:
    TConnectionParams m_params;
    QString m_connectionName = QStringLiteral("DBConnection");
    QString m_driverName = QStringLiteral("DataSnap");
    bool m_keepConnection = true;
    bool m_loginPrompt = false;
};
