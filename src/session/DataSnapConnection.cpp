/*
 * Wraps a wire client in a connection object whose settings are a list of named text parameters.
 * Open builds an endpoint from those parameters, opens a shared TWireClient, stores it under
 * m_clientLock and marks the connection open, running BeforeConnect and AfterConnect around that.
 * Close and the destructor take the client out under the lock, cut its signal links and close it,
 * ignoring close errors. Calls, streams, fetches and applies all go through Client(), which copies
 * the shared pointer under the lock so that the call keeps its client even if Close takes it
 * meanwhile.
 */
#include "session/DataSnapConnection.h"

#include "session/RequestScope.h"
#include "wire/WireClient.h"
#include "wire/WireErrors.h"
#include "wire/WireStream.h"
#include "wire/WireDefaults.h"

#include <QCoreApplication>

TDataSnapConnection::TDataSnapConnection(QObject *parent)
    : QObject(parent)
    , TransportKey(WireDefaults::TransportKey)
    , m_params(DesignedParams())
{
}

TDataSnapConnection::~TDataSnapConnection()
{
    // The destructor runs no Before/AfterDisconnect handlers; it only takes the client, if any is
    // still stored, and closes it.
    std::shared_ptr<TWireClient> client = TakeClient();
    if (client) {
        // Cutting the links first keeps the disconnected signal raised while closing from reaching
        // the lambda that captures this object.
        QObject::disconnect(client.get(), nullptr, this, nullptr);
        try {
            client->Close();
        } catch (...) {
        }
    }
}

std::shared_ptr<TWireClient> TDataSnapConnection::TakeClient()
{
    std::lock_guard<std::mutex> lock(m_clientLock);
    // Moving out leaves m_client empty, so after Close has taken the client the destructor finds
    // nothing to close again.
    return std::move(m_client);
}

TConnectionParams TDataSnapConnection::DesignedParams()
{
    // Filters becomes a small JSON object keyed by the filter id; Endpoint later only checks
    // whether that id occurs in the text.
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

void TDataSnapConnection::DetachHandlers()
{
    BeforeConnect = nullptr;
    AfterConnect = nullptr;
    BeforeDisconnect = nullptr;
    AfterDisconnect = nullptr;
}

TWireEndpoint TDataSnapConnection::Endpoint() const
{
    TWireEndpoint endpoint;
    endpoint.host = m_params.Value(QStringLiteral("HostName"));
    bool ok = false;
    // "8080" gives 8080; "70000", "" or "abc" give 0, which Open rejects before opening a socket.
    const uint port = m_params.Value(QStringLiteral("Port")).trimmed().toUInt(&ok);
    endpoint.port = ok && port <= 65535 ? quint16(port) : 0;
    endpoint.user = m_params.Value(QStringLiteral("DSAuthenticationUser"));
    endpoint.password = m_params.Value(QStringLiteral("DSAuthenticationPassword"));
    // Any Filters text without the id, an empty one included, turns the transport filter off.
    endpoint.filter = m_params.Value(QStringLiteral("Filters")).contains(QLatin1String(WireDefaults::TransportFilterId));
    endpoint.transportKey = TransportKey;
    // ok is set again by each toInt, so a missing or non-numeric time-out falls back to 10000 or
    // 30000 ms on its own.
    const int connectTimeout = m_params.Value(QStringLiteral("ConnectTimeout")).toInt(&ok);
    endpoint.connectTimeoutMs = ok ? connectTimeout : 10000;
    const int communicationTimeout = m_params.Value(QStringLiteral("CommunicationTimeout")).toInt(&ok);
    endpoint.communicationTimeoutMs = ok ? communicationTimeout : 30000;
    // Any value other than exactly "IP_IPv6", a missing one included, keeps the connection to
    // IPv4.
    endpoint.ipv4Only = m_params.Value(QStringLiteral("CommunicationIPVersion")) != QLatin1String("IP_IPv6");
    endpoint.clientInfo = QJsonObject{{QStringLiteral("program"), QStringLiteral("tikla")},
                                      {QStringLiteral("version"), QStringLiteral(TIKLA_VERSION_STRING)}};
    if (!CallbackId.isEmpty())
        endpoint.clientInfo.insert(QStringLiteral("callbackId"), CallbackId);
    return endpoint;
}

void TDataSnapConnection::Open()
{
    if (m_connected)
        return;
    // BeforeConnect runs before the parameters are read, so it can still change them, and an
    // exception from it stops Open before any socket exists.
    if (BeforeConnect)
        BeforeConnect();
    const TWireEndpoint endpoint = Endpoint();
    if (endpoint.port == 0)
        throw EIdSocketError(10049, QStringLiteral("Invalid port"));
    auto client = std::make_shared<TWireClient>();
    // If this throws, the local pointer is the only owner, the client is freed and m_connected
    // stays false.
    client->Open(endpoint);
    // The lambda checks m_connected, so a disconnect during a deliberate Close emits no
    // connectionLost; DirectConnection makes the signal fire on the thread that raises
    // disconnected.
    QObject::connect(client.get(), &TWireClient::disconnected, this, [this] {
        if (m_connected)
            Q_EMIT connectionLost();
    }, Qt::DirectConnection);
    {
        std::lock_guard<std::mutex> lock(m_clientLock);
        m_client = client;
    }
    m_connected = true;
    if (AfterConnect)
        AfterConnect();
}

void TDataSnapConnection::Close()
{
    if (!m_connected)
        return;
    if (BeforeDisconnect)
        BeforeDisconnect();
    // Cleared before the client is taken, so the disconnected lambda stays quiet and later calls
    // through Client() throw EIdNotConnected.
    m_connected = false;
    if (std::shared_ptr<TWireClient> client = TakeClient()) {
        QObject::disconnect(client.get(), nullptr, this, nullptr);
        try {
            client->Close();
        } catch (...) {
            // A connection that is already broken closes all the same.
        }
    }
    if (AfterDisconnect)
        AfterDisconnect();
}

std::shared_ptr<TWireClient> TDataSnapConnection::Client() const
{
    std::shared_ptr<TWireClient> client;
    {
        std::lock_guard<std::mutex> lock(m_clientLock);
        // The copy is what keeps the client alive for the call after the lock is released.
        client = m_client;
    }
    if (!m_connected || !client)
        throw EIdNotConnected();
    return client;
}

QJsonArray TDataSnapConnection::ExecuteMethod(const QString &method, const QJsonArray &params)
{
    return Client()->Call(method, params, TRequestScope::Current());
}

std::unique_ptr<TWireStream> TDataSnapConnection::OpenStream(const QJsonValue &streamRef)
{
    return Client()->OpenStream(streamRef);
}

TWireFetchResult TDataSnapConnection::Fetch(const QString &provider, const QJsonValue &ownerData)
{
    return Client()->Fetch(provider, ownerData, TRequestScope::Current());
}

TWireApplyResult TDataSnapConnection::Apply(const QString &provider, const QJsonObject &delta,
                                            const QJsonValue &ownerData)
{
    return Client()->Apply(provider, delta, ownerData, TRequestScope::Current());
}
