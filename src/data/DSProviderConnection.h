#pragma once

#include "data/ProviderConnection.h"

#include <QPointer>
#include <QString>

class TDataSnapConnection;

// A provider connection over the session's connection, as the windows and the session module
// bind their datasets (their "DSProviderConnection1"). The session rebuilds its connection
// after every disconnect, so the owner binds it again with SetSqlConnection before use; a
// connection that went away is noticed rather than used.
class TDSProviderConnection : public IProviderConnection
{
public:
    TDSProviderConnection() = default;
    explicit TDSProviderConnection(const QString &serverClassName);

    void SetSqlConnection(TDataSnapConnection *connection);
    TDataSnapConnection *SqlConnection() const { return m_connection; }
    // The server class whose providers are meant ("TLeimausServerMethods"); providers are
    // named uniquely on the wire, so it does not travel.
    QString ServerClassName() const { return m_serverClassName; }
    void SetServerClassName(const QString &name) { m_serverClassName = name; }

    // Throw EIdNotConnected without a connection; otherwise as the connection throws.
    TWireFetchResult Fetch(const QString &provider, const QJsonValue &ownerData) override;
    TWireApplyResult Apply(const QString &provider, const QJsonObject &delta, const QJsonValue &ownerData) override;

private:
    QPointer<TDataSnapConnection> m_connection;
    QString m_serverClassName;
};
