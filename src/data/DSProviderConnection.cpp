/*
 * Forwards dataset fetch and apply requests to a session connection held through a QPointer,
 * throwing EIdNotConnected when none is bound or the bound one has been destroyed.
 */
#include "data/DSProviderConnection.h"

#include "session/DataSnapConnection.h"
#include "wire/WireErrors.h"

TDSProviderConnection::TDSProviderConnection(const QString &serverClassName)
    : m_serverClassName(serverClassName)
{
}

void TDSProviderConnection::SetSqlConnection(TDataSnapConnection *connection)
{
    m_connection = connection;
}

TWireFetchResult TDSProviderConnection::Fetch(const QString &provider, const QJsonValue &ownerData)
{
    // QPointer's data() becomes null once the bound connection is deleted, so a stale binding
    // throws here instead of dangling.
    TDataSnapConnection *connection = m_connection.data();
    if (!connection)
        throw EIdNotConnected();
    return connection->Fetch(provider, ownerData);
}

TWireApplyResult TDSProviderConnection::Apply(const QString &provider, const QJsonObject &delta,
                                              const QJsonValue &ownerData)
{
    TDataSnapConnection *connection = m_connection.data();
    if (!connection)
        throw EIdNotConnected();
    return connection->Apply(provider, delta, ownerData);
}
