// Routes of the session's connection: directly, through the user's proxy, or through the
// cloud service.

#include "session/DBModule.h"

#include "session/SessionExceptions.h"

void TDBModule::CreateTunnels()
{
}

void TDBModule::ConfigureTunnels()
{
}

void TDBModule::DestroyTunnels()
{
}

void TDBModule::DeactivateMainTunnel()
{
}

void TDBModule::PrepareTunnelRoute()
{
    throw EViloConnection();
}

bool TDBModule::IsMainTunnelActive() const
{
    return false;
}

void TDBModule::CloseMainTunnel()
{
}

quint16 TDBModule::MainTunnelLocalPort() const
{
    return FLocalPort;
}

bool TDBModule::TestConnectionThroughTunnel(const QString &Server, const QString &Port)
{
    Q_UNUSED(Server);
    Q_UNUSED(Port);
    return false;
}
