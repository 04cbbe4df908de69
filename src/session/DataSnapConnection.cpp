#include "session/DataSnapConnection.h"

#include "wire/WireDefaults.h"

TDataSnapConnection::TDataSnapConnection(QObject *parent)
    : QObject(parent)
    , m_params(DesignedParams())
{
}

TConnectionParams TDataSnapConnection::DesignedParams()
{
    const QString filter = QLatin1String(WireDefaults::TransportFilterId);
    return TConnectionParams{
        {QStringLiteral("DriverUnit"), QStringLiteral("Data.DBXDataSnap")},
        {QStringLiteral("HostName"), QStringLiteral("localhost")},
        {QStringLiteral("Port"), QString::number(WireDefaults::DefaultServerPort)},
        {QStringLiteral("CommunicationProtocol"), QStringLiteral("tcp/ip")},
        {QStringLiteral("DatasnapContext"), QStringLiteral("datasnap/")},
        {QStringLiteral("Filters"), QStringLiteral("{\"") + filter + QStringLiteral("\":{}}")},
        {QStringLiteral("CommunicationIPVersion"), QStringLiteral("IP_IPv4")},
        {QStringLiteral("User_Name"), QLatin1String(WireDefaults::ServiceUser)},
        {QStringLiteral("DSAuthenticationUser"), QLatin1String(WireDefaults::ServiceUser)},
        {QStringLiteral("DSAuthenticationPassword"), QLatin1String(WireDefaults::ServicePassword)},
        {QStringLiteral("ConnectTimeout"), QStringLiteral("10000")},
        {QStringLiteral("CommunicationTimeout"), QStringLiteral("30000")},
    };
}
