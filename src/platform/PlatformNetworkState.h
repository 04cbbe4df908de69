#pragma once

#include "platform/NetworkState.h"

#include <QByteArray>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QStringList>

#include <atomic>
#include <chrono>

class QSocketNotifier;
class QTimer;

// What a platform backend found out about the workstation's network.
struct TConnectivity
{
    bool Connected = false;  // the internet is reachable
    bool Connecting = false; // some network, but not the internet
    TNetworkConnectionType Type = ncNone;
    bool operator==(const TConnectivity &) const = default;
};

// Common part of the real backends: the state they found, the workstation's addresses
// from its host name, and the rule that only a change of the internet connection
// notifies (a change of local connectivity alone notifies nobody).
class TSystemNetworkState : public TCustomNetworkState
{
    Q_OBJECT
public:
    using TCustomNetworkState::TCustomNetworkState;

    TNetworkConnectionType ConnectionType() const override;
    QString IP() const override;
    QString MAC() const override;
    QString FirstLocalAddress() const override;
    QString CurrentSSID() const override { return {}; }
    bool IsConnected() const override { return m_connected; }
    bool IsConnecting() const override { return m_connecting; }

protected:
    // Stores `state`; runs DoNotify when Connected changed (unless `initial`).
    void Apply(const TConnectivity &state, bool initial = false);

private:
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_connecting{false};
    std::atomic<TNetworkConnectionType> m_type{ncNone};
};

// Backend over QNetworkInformation: Online = connected; Site or Local = connecting.
class TNetworkInformationState : public TSystemNetworkState
{
    Q_OBJECT
public:
    // Loads a reachability backend; null when none loads or it cannot tell the state.
    static std::unique_ptr<TNetworkInformationState> TryCreate();

    static TConnectivity FromReachability(QNetworkInformation::Reachability reachability,
                                          QNetworkInformation::TransportMedium medium);

private:
    explicit TNetworkInformationState(QNetworkInformation *info);
    void Update();

    QNetworkInformation *m_info;
};

// Backend that polls the interfaces: connected when an interface that is up and running
// has a global address and carries a default route; connecting when some interface is up
// with an address but without that.
class TPollingNetworkState : public TSystemNetworkState
{
    Q_OBJECT
public:
    struct TInterfaceFacts
    {
        QString Name;
        QNetworkInterface::InterfaceType Type = QNetworkInterface::Unknown;
        bool Up = false;
        bool Running = false;
        bool Loopback = false;
        QList<QHostAddress> Addresses;
    };
    using TProbe = std::function<TConnectivity()>;

    static constexpr std::chrono::milliseconds DefaultInterval{3000};

    // `probe` defaults to ProbeSystem. The first probe runs here, without notifying.
    explicit TPollingNetworkState(TProbe probe = {}, std::chrono::milliseconds interval = DefaultInterval,
                                  QObject *parent = nullptr);
    ~TPollingNetworkState() override;

    // Probes once now (the timer calls this).
    void Poll();

    // `routesKnown` false (no routing table to read): a global address counts as connected.
    static TConnectivity Evaluate(const QList<TInterfaceFacts> &interfaces, const QStringList &defaultRoutes,
                                  bool routesKnown);
    static TNetworkConnectionType TypeOf(QNetworkInterface::InterfaceType type);
    static QList<TInterfaceFacts> SystemInterfaces();
    static TConnectivity ProbeSystem();

private:
    TProbe m_probe;
    QTimer *m_timer;
};

// Backend woken by the kernel (Linux): a routing socket reports every change of a link, an
// address or a route, and the interfaces and default routes are then evaluated as the polling
// backend does. Nothing runs between changes, and nothing beyond Qt Core and Network is loaded.
class TNetlinkNetworkState : public TSystemNetworkState
{
    Q_OBJECT
public:
    using TProbe = TPollingNetworkState::TProbe;

    // Opens the routing socket; null where there is none (not Linux, or refused).
    static std::unique_ptr<TNetlinkNetworkState> TryCreate();

    // Owns `fd`, a socket that becomes readable when something changed (what it carries is
    // not read, only drained). `probe` defaults to TPollingNetworkState::ProbeSystem; the
    // first probe runs here, without notifying.
    TNetlinkNetworkState(int fd, TProbe probe = {}, QObject *parent = nullptr);
    ~TNetlinkNetworkState() override;

    // Probes now. A burst of messages gives one probe.
    void Changed();

private:
    int m_fd;
    TProbe m_probe;
    QSocketNotifier *m_notifier;
};

// Interfaces that carry an IPv4 or IPv6 default route, from the two routing tables in
// the text form of /proc/net/route and /proc/net/ipv6_route.
QStringList ParseDefaultRoutes(const QByteArray &ipv4Table, const QByteArray &ipv6Table);
// The same for this machine; empty where the tables cannot be read.
QStringList DefaultRouteInterfaces();
// True where DefaultRouteInterfaces can read the routing tables (Linux).
bool DefaultRoutesKnown();

// The backend for this machine: the routing socket where there is one (Linux), else
// QNetworkInformation when a backend loads, else polling. TIKLA_NETWORK_BACKEND names one:
// "netlink", "information" (QNetworkInformation) or "polling"; a backend that cannot start
// falls through to the next.
std::unique_ptr<TCustomNetworkState> CreatePlatformNetworkState();
