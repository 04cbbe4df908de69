#pragma once

#include "ProxyContext.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

// A local TCP port forwarder (tunnel): every connection accepted on 127.0.0.1:DefaultPort is
// carried, byte for byte in both directions, to MappedHost:MappedPort, straight or through the
// proxy that the connect handler chose for it.
//
// All sockets live on a thread of the forwarder's own, never on the caller's: a thread may
// activate the tunnel and then block in a connection through it. The public functions may be
// called from any thread; they wait briefly for the tunnel thread. The connect handler runs on
// the tunnel thread.
class TMappedPortTCP : public QObject
{
    Q_OBJECT

public:
    using TConnectHandler = std::function<void(TProxyContext &context)>;

    static constexpr int ListenQueue = 15;
    static constexpr int DefaultTerminateWaitMs = 5000;
    // A side whose peer has this much unsent data is not read until the peer drains.
    static constexpr qint64 BackPressureBytes = 1024 * 1024;

    explicit TMappedPortTCP(QObject *parent = nullptr);
    ~TMappedPortTCP() override;

    // The local port to listen on; 0 lets the system choose (see Port). Used at activation.
    quint16 DefaultPort() const;
    void SetDefaultPort(quint16 port);
    // The target; new connections use the values set at the time they are accepted.
    QString MappedHost() const;
    void SetMappedHost(const QString &host);
    quint16 MappedPort() const;
    void SetMappedPort(quint16 port);
    // How long SetActive(false) waits for the connections to be closed.
    int TerminateWaitMs() const;
    void SetTerminateWaitMs(int ms);
    // Runs for every accepted connection before it connects outward: fills the context's proxy
    // settings and connect time-out. An exception from it closes that connection.
    void SetOnConnect(TConnectHandler handler);

    bool Active() const;
    // Activation failure (port taken...) throws ETunnelError. Deactivation closes every connection.
    void SetActive(bool active);
    // Where the forwarder listens: loopback only, so the tunnel is not open to the network.
    static QHostAddress ListenAddress() { return QHostAddress(QHostAddress::LocalHost); }
    // The port actually listened on while active, 0 otherwise.
    quint16 Port() const;
    // Points the forwarder at a new local port and target, keeping it active or inactive as it
    // was (an active forwarder is deactivated, so its connections are closed, and reopened).
    void Configure(quint16 localPort, const QString &targetHost, quint16 targetPort);

    // Disconnects every connection, the last accepted first; the forwarder stays active.
    void CloseAll();
    int ConnectionCount() const;
    // How often a side was held back because its peer had BackPressureBytes unsent.
    quint64 BackPressurePauses() const;

    // The latest failure of a connection's outbound leg or of its connect handler.
    std::exception_ptr LastError() const;
    void ClearLastError();

    // Makes one outbound connection as a tunnel connection with this context would (target
    // and route from the context, CheckProxy included), then closes it. Blocks the caller until
    // it is done; throws the failure. Not callable from the connect handler.
    void ProbeRoute(const TProxyContext &context) const;

Q_SIGNALS:
    // A connection could not be made outward or its handler failed. Queued to the thread the
    // forwarder object belongs to.
    void ConnectionFailed(const QString &message);

public:
    struct TPrivate;

private:
    std::unique_ptr<TPrivate> d;
};

// Choice of the tunnels' local ports.
namespace TunnelPorts {
constexpr quint16 MainTunnelFallbackPort = 13678;
constexpr quint16 PortLookupFallbackPort = 2121;
constexpr quint16 FirstRandomPort = 8192;
constexpr quint16 LastRandomPort = 65534;
constexpr int FreePortAttempts = 100;
} // namespace TunnelPorts

// Whether a TCP listener can be bound to 0.0.0.0 on the port right now (any failure: false).
bool IsPortFree(quint16 port);
// Up to FreePortAttempts random ports from FirstRandomPort..LastRandomPort; the first free one,
// or 0 when none is (an exception from a probe ends the search with 0).
quint16 GetFreePort();
// The same with the probe and the draw supplied (tests).
quint16 GetFreePort(const std::function<bool(quint16)> &isFree, const std::function<quint16()> &draw);
