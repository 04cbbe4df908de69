// Routes of the session's connection: directly, through the user's proxy, or through the
// cloud service, which names the user's server and carries the traffic through its SOCKS
// gateway. Tunnelled connections go through a local port forwarder; the connection itself
// then points at 127.0.0.1 and the forwarder's port.

#include "session/DBModule.h"

#include "platform/Trace.h"
#include "session/DataSnapConnection.h"
#include "session/HttpClient.h"
#include "session/MappedPortTCP.h"
#include "session/ProxyContext.h"
#include "session/ProxyErrors.h"
#include "session/ServerMethodsClient.h"
#include "session/SessionExceptions.h"
#include "session/VersionInfo.h"
#include "wire/WireErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>

namespace {

// Translated where it is raised: the language may change after start.
const char *const kNoServer =
    QT_TRANSLATE_NOOP("TDBModule", "Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.");

quint16 PortNumber(const QString &text)
{
    bool ok = false;
    const uint port = text.trimmed().toUInt(&ok);
    return ok && port <= 65535 ? quint16(port) : 0;
}

} // namespace

// ---- creation and destruction -----------------------------------------------------------------

void TDBModule::CreateTunnels()
{
    FLocalPort = GetFreePort();
    if (FLocalPort == 0)
        FLocalPort = TunnelPorts::MainTunnelFallbackPort;
    // A few draws are plenty: two equal random ports in a row are rare.
    FLookupLocalPort = 0;
    for (int i = 0; i < 10; ++i) {
        FLookupLocalPort = GetFreePort();
        if (FLookupLocalPort != FLocalPort)
            break;
    }
    if (FLookupLocalPort == 0 || FLookupLocalPort == FLocalPort)
        FLookupLocalPort = TunnelPorts::PortLookupFallbackPort;

    FMainTunnel = std::make_unique<TMappedPortTCP>();
    FMainTunnel->setObjectName(QStringLiteral("IdMappedPortTCP1"));
    FMainTunnel->SetOnConnect([this](TProxyContext &context) { IdMappedPortTCP1Connect(context); });
    FLookupTunnel = std::make_unique<TMappedPortTCP>();
    FLookupTunnel->setObjectName(QStringLiteral("IdMappedPortTCP2"));
    FLookupTunnel->SetOnConnect([this](TProxyContext &context) { IdMappedPortTCP2Connect(context); });

    FDSConnection = new TDataSnapConnection();
    FDSConnection->setObjectName(QStringLiteral("DSConnection"));
    FDSConnection->Params() = TConnectionParams{
        {QStringLiteral("DriverUnit"), QStringLiteral("Data.DBXDataSnap")},
        {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("Port"), QString::number(FLookupLocalPort)},
        {QStringLiteral("CommunicationProtocol"), QStringLiteral("tcp/ip")},
        {QStringLiteral("DatasnapContext"), QStringLiteral("datasnap/")},
        {QStringLiteral("Filters"), QString()},
        {QStringLiteral("CommunicationIPVersion"), QStringLiteral("IP_IPv4")},
        {QStringLiteral("ConnectTimeout"), QStringLiteral("10000")},
        {QStringLiteral("CommunicationTimeout"), QStringLiteral("30000")},
        {QStringLiteral("DSAuthenticationUser"), FDeployment.ServiceUser()},
        {QStringLiteral("DSAuthenticationPassword"), FDeployment.ServicePassword()},
    };
    FDSConnection->BeforeConnect = [this] {
        if (FDestroying)
            throw EAbort();
        ++FLookupGeneration;
        FLookupTunnel->SetActive(true);
    };
    FDSConnection->AfterDisconnect = [this] { DeferLookupTunnelClose(); };
}

void TDBModule::DeferLookupTunnelClose()
{
    // A lookup that starts in the meantime keeps its tunnel.
    const quint64 generation = FLookupGeneration;
    Queue([this, generation] {
        if (FLookupTunnel && generation == FLookupGeneration)
            FLookupTunnel->SetActive(false);
    });
}

void TDBModule::ConfigureTunnels()
{
    FMainTunnel->Configure(FLocalPort, QString(), 0);
    FLookupTunnel->Configure(FLookupLocalPort, FDeployment.PortLookupHost(), FDeployment.PortLookupPort());
}

void TDBModule::DestroyTunnels()
{
    if (FMainTunnel) {
        CloseMainTunnel();
        FMainTunnel.reset();
    }
    if (FDSConnection) {
        FDSConnection->DetachHandlers();
        try {
            FDSConnection->Close();
        } catch (...) {
        }
        delete FDSConnection;
        FDSConnection = nullptr;
    }
    if (FLookupTunnel) {
        FLookupTunnel->CloseAll();
        FLookupTunnel->SetActive(false);
        FLookupTunnel.reset();
    }
}

// ---- the main tunnel ---------------------------------------------------------------------------

QString TDBModule::MainTunnelTargetHost() const
{
    return FMainTunnel ? FMainTunnel->MappedHost() : QString();
}

quint16 TDBModule::MainTunnelTargetPort() const
{
    return FMainTunnel ? FMainTunnel->MappedPort() : 0;
}

quint16 TDBModule::MainTunnelLocalPort() const
{
    if (FMainTunnel && FMainTunnel->Active())
        return FMainTunnel->Port();
    return FLocalPort;
}

void TDBModule::DeactivateMainTunnel()
{
    if (FMainTunnel)
        FMainTunnel->SetActive(false);
}

bool TDBModule::IsMainTunnelActive() const
{
    return FMainTunnel && FMainTunnel->Active();
}

void TDBModule::CloseMainTunnel()
{
    if (!FMainTunnel)
        return;
    FMainTunnel->CloseAll();
    FMainTunnel->SetActive(false);
}

void TDBModule::UpdateMainRoute()
{
    TMainRoute route;
    bool ok = false;
    const int timeout = ConnectionTimeout().toInt(&ok);
    route.connectTimeoutMs = ok ? timeout : 10000;
    if (IsCloudMode() || FAuto) {
        route.proxyType = 3;
    } else if (FProxyType == 1 || FProxyType == 2) {
        LoadKeychainPasswords();
        route.proxyType = FProxyType;
        route.proxyHost = FProxyHost;
        route.proxyPort = FProxyPort;
        route.username = FProxyUser;
        route.password = FProxyPassword;
        route.socksAuthentication = FSocksAuth;
        route.socksVersion = FSocksVersion;
    }
    QMutexLocker lock(&FRouteLock);
    FMainRoute = route;
}

void TDBModule::AssignCloudGateway(TProxyContext &context) const
{
    context.SetProxyType(TProxyContext::ptSocks);
    context.SetVersion(TProxyContext::svSocks5);
    context.SetAuthentication(TProxyContext::saUsernamePassword);
    context.SetProxyHost(FDeployment.CloudHost());
    context.SetProxyPort(FDeployment.CloudSocksPort());
    context.SetUsername(FDeployment.CloudSocksUser());
    context.SetPassword(FDeployment.CloudSocksPassword());
}

void TDBModule::IdMappedPortTCP1Connect(TProxyContext &context) const
{
    TMainRoute route;
    {
        QMutexLocker lock(&FRouteLock);
        route = FMainRoute;
    }
    context.SetConnectTimeoutMs(route.connectTimeoutMs);
    if (route.proxyType == 3) {
        AssignCloudGateway(context);
    } else {
        // The user's HTTP proxy gets no credentials; a SOCKS proxy gets the configured ones.
        context.AssignUserProxy(route.proxyType, route.proxyHost, route.proxyPort, route.username, route.password,
                                route.socksAuthentication, route.socksVersion);
    }
    context.CheckProxy();
}

void TDBModule::IdMappedPortTCP2Connect(TProxyContext &context) const
{
    AssignCloudGateway(context);
    context.CheckProxy();
}

// ---- connecting through a tunnel ---------------------------------------------------------------

void TDBModule::PrepareTunnelRoute()
{
    FRemoteHost = Host();
    UpdateMainRoute();
    if (IsCloudMode() || FAuto) {
        QString host;
        QString port;
        // Without an answer the last known server stays: it is what a save writes back.
        if (!GetConnectionParams(host, port))
            throw TException(tr(kNoServer));
        if (host.trimmed().isEmpty() || port.trimmed().isEmpty()) {
            throw TException(tr("Palveluun kirjautuminen ei ole mahdollista.") + QStringLiteral("\r\n")
                             + tr("Tarvittaessa ota yhteyttä organisaatiosi pääkäyttäjään."));
        }
        if (!TestConnection(FRemoteHost, QString::number(FRemotePort)))
            throw TException(tr(kNoServer));
        SetHost(FRemoteHost);
        FMainTunnel->Configure(FLocalPort, FRemoteHost, FRemotePort);
    } else {
        // The tunnel leads to the user's server before anything can fail.
        FMainTunnel->Configure(FLocalPort, Host(), PortNumber(Port()));
        if (!TestConnection(Host(), Port()))
            throw TException(tr(kNoServer));
        FRemotePort = PortNumber(Port());
        FMainTunnel->Configure(FLocalPort, Host(), FRemotePort);
    }
    if (!FDestroying)
        FMainTunnel->SetActive(true);
    RedirectToMainTunnel();
}

void TDBModule::RedirectToMainTunnel()
{
    {
        // What goes back after the disconnect is the server this connect chose: the one the
        // tunnel now leads to, never a target left over from an earlier or failed connect.
        QMutexLocker lock(&FRedirectLock);
        FRedirect = TRedirect{MainTunnelTargetHost(), QString::number(MainTunnelTargetPort())};
    }
    SetHost(QStringLiteral("127.0.0.1"));
    SetPort(QString::number(MainTunnelLocalPort()));
}

void TDBModule::RestoreFromMainTunnel()
{
    std::optional<TRedirect> redirect;
    {
        QMutexLocker lock(&FRedirectLock);
        redirect.swap(FRedirect);
    }
    if (!redirect)
        return;
    SetHost(redirect->host);
    SetPort(redirect->port);
}

bool TDBModule::GetConnectionParams(QString &AHost, QString &APort)
{
    Trace(QStringLiteral("DBConnection.GetConnectionParams Begins"));
    THttpClient http;
    http.ContentType = "application/json;charset=utf-8";
    http.UserAgent = QByteArray("fi.tekorna.Tikla/windows/") + TVersionInfo::CurrentVersionText().toUtf8();
    http.AcceptCharset = "utf-8";
    http.Username = FDeployment.CloudRestUser();
    http.Password = FDeployment.CloudRestPassword();
    http.CaFile = FDeployment.CloudCaFile();

    QUrl url;
    url.setScheme(FDeployment.CloudScheme());
    url.setHost(FDeployment.CloudHost());
    url.setPort(FDeployment.CloudPort());
    // The user name is one path segment: percent-encoded, so that "/", "?" or "#" in it
    // cannot change which resource is asked for.
    url.setPath(QStringLiteral("/ds/vilo/rest/TServerMethods1/ConnectionParamsByEmail/") +
                    QString::fromLatin1(QUrl::toPercentEncoding(Username())),
                QUrl::TolerantMode);

    const THttpClient::TResponse response = http.Get(url);
    Trace(QStringLiteral("Cloud lookup answered HTTP %1").arg(response.status));
    bool success = false;
    if (response.status == 200) {
        const QJsonArray result =
            QJsonDocument::fromJson(response.body).object().value(QStringLiteral("result")).toArray();
        if (result.size() >= 1)
            AHost = result.at(0).toString();
        if (result.size() >= 2)
            APort = result.at(1).isDouble() ? QString::number(result.at(1).toInt()) : result.at(1).toString();
        success = result.size() >= 4 && result.at(3).isBool() && result.at(3).toBool();
        Trace(QStringLiteral("Cloud lookup answer: %1 elements, %2").arg(result.size()).arg(success ? "usable" : "refused"));
        if (success) {
            FRemoteHost = AHost;
            FRemotePort = PortNumber(APort);
        }
    }
    Trace(QStringLiteral("DBConnection.GetConnectionParams Ends"));
    return success;
}

bool TDBModule::TestConnectionThroughTunnel(const QString &Server, const QString &Port)
{
    ++FTunnelGeneration;
    const quint16 port = PortNumber(Port);
    UpdateMainRoute();
    if (IsCloudMode() || FAuto) {
        // First the gateway itself: a failure here is the proxy's, not the server's.
        {
            QTcpSocket socket;
            socket.connectToHost(FDeployment.CloudHost(), FDeployment.CloudSocksPort());
            if (!socket.waitForConnected(5000))
                throw EViloProxyError(SocketErrorCode(socket));
            socket.disconnectFromHost();
        }
        TProxyContext context;
        context.SetMappedHost(Server);
        context.SetMappedPort(port);
        context.SetConnectTimeoutMs(5000);
        AssignCloudGateway(context);
        context.CheckProxy();
        try {
            FMainTunnel->ProbeRoute(context);
        } catch (const EProxySocketError &e) {
            throw EViloConnection(WinsockErrorCode(e.SocketError()));
        } catch (const TException &) {
            throw EViloConnection(0);
        }
        FMainTunnel->Configure(FLocalPort, Server, port);
    } else {
        // Through the user's proxy: the same route a tunnel connection takes. The tunnel leads
        // to the tested server before the proxy settings are checked (they may be incomplete).
        FMainTunnel->Configure(FLocalPort, Server, port);
        TProxyContext context;
        context.SetMappedHost(Server);
        context.SetMappedPort(port);
        IdMappedPortTCP1Connect(context);
        context.SetConnectTimeoutMs(5000);
        try {
            FMainTunnel->ProbeRoute(context);
        } catch (const TException &e) {
            Trace(QStringLiteral("TestConnection: ") + e.Message());
            return false;
        }
    }

    // The login test goes through the tunnel, which stays pointed at the tested server.
    FMainTunnel->SetMappedPort(port);
    FMainTunnel->SetActive(true);
    const bool connected = TestLogin(QStringLiteral("127.0.0.1"), QString::number(MainTunnelLocalPort()));
    FMainTunnel->CloseAll();
    return connected;
}

// ---- the port lookup service ------------------------------------------------------------------

int TDBModule::GetClientPort()
{
    if (FDestroying)
        return 0;
    // The connection is closed whatever happens; after a failed open, which never reaches
    // the disconnect handler, the tunnel it opened is closed all the same.
    struct TClose
    {
        TDBModule *module;
        ~TClose()
        {
            try {
                if (module->FDSConnection->Connected())
                    module->FDSConnection->Close();
                else if (module->FLookupTunnel->Active())
                    module->DeferLookupTunnelClose();
            } catch (...) {
            }
        }
    } close{this};
    // A failure to open reaches the caller: only a failing call means "no port".
    if (!FDSConnection->Connected())
        FDSConnection->Open();
    int port = 0;
    if (FDSConnection->Connected()) {
        try {
            port = TServerMethods2Client(FDSConnection).FindUserDataSnapPort(Username());
        } catch (...) {
            port = 0;
        }
        FRemotePort = quint16(qBound(0, port, 65535));
    }
    return port;
}
