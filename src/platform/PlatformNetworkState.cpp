/*
 * Implements the platform backends behind the network monitor and the factory that picks one. Each
 * backend turns what it observes into a TConnectivity and hands it to Apply. Apply stores the
 * state in atomics and calls DoNotify only when the internet connection flips. The polling and
 * routing-socket backends share one probe: they read the interfaces and the default-route
 * interfaces from the /proc routing tables, and Evaluate decides. Every constructor applies a
 * first result with `initial` set, so creating a backend never notifies; later results come from
 * Qt signals, a timer or socket readiness.
 */
#include "platform/PlatformNetworkState.h"

#include "platform/Trace.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#endif

// ---------------------------------------------------------------------------------------
// TSystemNetworkState

TNetworkConnectionType TSystemNetworkState::ConnectionType() const
{
    // A type left in m_type is hidden whenever the connection is down, so callers see ncNone.
    return m_connected ? m_type.load() : ncNone;
}

QString TSystemNetworkState::IP() const
{
    // The host name is looked up again on each call, so the answer follows renames and address
    // changes without any cached state.
    return NetworkAddress::IP(QHostInfo::localHostName());
}

QString TSystemNetworkState::MAC() const
{
    return NetworkAddress::MAC(QHostInfo::localHostName());
}

QString TSystemNetworkState::FirstLocalAddress() const
{
    return NetworkAddress::FirstLocalAddress(QHostInfo::localHostName());
}

void TSystemNetworkState::Apply(const TConnectivity &state, bool initial)
{
    // exchange reads the previous value in the same step that stores the new one, so the
    // comparison below uses the state from before this call.
    const bool was = m_connected.exchange(state.Connected);
    // Connected wins over Connecting: a state with both set stores m_connecting false, keeping the
    // two answers exclusive.
    m_connecting = state.Connecting && !state.Connected;
    m_type = state.Type;
    // Changes of Connecting or Type alone notify nobody. An initial call never notifies, since
    // constructors run it before any listener can be attached.
    if (!initial && was != state.Connected) {
        Trace(state.Connected ? QStringLiteral("Network connected") : QStringLiteral("Network disconnected"));
        DoNotify();
    }
}

// ---------------------------------------------------------------------------------------
// TNetworkInformationState

std::unique_ptr<TNetworkInformationState> TNetworkInformationState::TryCreate()
{
    // QNetworkInformation needs an application object; without one this answers null, and the
    // factory falls through to polling.
    if (!QCoreApplication::instance())
        return nullptr;
    using Feature = QNetworkInformation::Feature;
    // An instance already loaded is reused. Otherwise the default backend is tried, then any
    // backend that supports reachability.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()
        && !QNetworkInformation::loadBackendByFeatures(Feature::Reachability))
        return nullptr;
    QNetworkInformation *info = QNetworkInformation::instance();
    // A backend that cannot report reachability, or still reports Unknown, gives no usable answer,
    // so null lets the factory choose polling.
    if (!info || !info->supports(Feature::Reachability)
        || info->reachability() == QNetworkInformation::Reachability::Unknown)
        return nullptr;
    return std::unique_ptr<TNetworkInformationState>(new TNetworkInformationState(info));
}

TConnectivity TNetworkInformationState::FromReachability(QNetworkInformation::Reachability reachability,
                                                         QNetworkInformation::TransportMedium medium)
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    TConnectivity c;
    // Example: Site with WiFi gives Connected false and Connecting true, and Type stays ncNone
    // because the medium is mapped only when Online.
    c.Connected = reachability == R::Online;
    c.Connecting = reachability == R::Site || reachability == R::Local;
    if (c.Connected) {
        switch (medium) {
        case M::WiFi:
            c.Type = ncWifi;
            break;
        case M::Cellular:
            c.Type = ncMobile;
            break;
        case M::Bluetooth:
            c.Type = ncBluetooth;
            break;
        case M::Ethernet:
        case M::Unknown:
            // A backend that cannot tell the medium: the wired case, as on Windows.
            c.Type = ncEthernet;
            break;
        }
    }
    return c;
}

TNetworkInformationState::TNetworkInformationState(QNetworkInformation *info)
    : m_info(info)
{
    Trace(QStringLiteral("Network backend: ") + info->backendName());
    // Both signals lead to Update, which rereads both values, so the result is the same whichever
    // signal arrives first.
    connect(info, &QNetworkInformation::reachabilityChanged, this, &TNetworkInformationState::Update);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &TNetworkInformationState::Update);
    Apply(FromReachability(info->reachability(), info->transportMedium()), true);
}

void TNetworkInformationState::Update()
{
    Apply(FromReachability(m_info->reachability(), m_info->transportMedium()));
}

// ---------------------------------------------------------------------------------------
// TPollingNetworkState

TPollingNetworkState::TPollingNetworkState(TProbe probe, std::chrono::milliseconds interval, QObject *parent)
    : TSystemNetworkState(parent)
    , m_probe(probe ? std::move(probe) : TProbe(&TPollingNetworkState::ProbeSystem))
    , m_timer(new QTimer(this))
{
    // The first probe runs before the timer starts. The timer is a child of this object and stops
    // when the object is destroyed.
    Apply(m_probe(), true);
    m_timer->setInterval(interval);
    connect(m_timer, &QTimer::timeout, this, &TPollingNetworkState::Poll);
    m_timer->start();
}

TPollingNetworkState::~TPollingNetworkState() = default;

void TPollingNetworkState::Poll()
{
    Apply(m_probe());
}

TNetworkConnectionType TPollingNetworkState::TypeOf(QNetworkInterface::InterfaceType type)
{
    // Phonet is taken as mobile. Every other type, including Unknown and virtual interfaces,
    // counts as ethernet.
    switch (type) {
    case QNetworkInterface::Wifi:
        return ncWifi;
    case QNetworkInterface::Ieee80216:
        return ncWimax;
    case QNetworkInterface::Phonet:
        return ncMobile;
    default:
        return ncEthernet;
    }
}

TConnectivity TPollingNetworkState::Evaluate(const QList<TInterfaceFacts> &interfaces,
                                             const QStringList &defaultRoutes, bool routesKnown)
{
    TConnectivity c;
    bool someNetwork = false;
    // Interfaces are tried in list order, and the first one that qualifies decides the type.
    for (const TInterfaceFacts &f : interfaces) {
        if (!f.Up || f.Loopback)
            continue;
        bool hasAddress = false;
        bool hasGlobal = false;
        for (const QHostAddress &a : f.Addresses) {
            // Null and loopback addresses do not count. A link-local address makes hasAddress true
            // but not hasGlobal, so it can give Connecting, never Connected.
            if (a.isNull() || a.isLoopback())
                continue;
            hasAddress = true;
            hasGlobal = hasGlobal || a.isGlobal();
        }
        someNetwork = someNetwork || hasAddress;
        // Example: wlan0 is up and running with a global address, but the default routes are
        // ["eth0"] and routesKnown is true. The result is not connected, and Connecting is true.
        // With routesKnown false, the route test is skipped.
        if (f.Running && hasGlobal && (!routesKnown || defaultRoutes.contains(f.Name))) {
            c.Connected = true;
            c.Type = TypeOf(f.Type);
            break;
        }
    }
    // someNetwork also counts interfaces that are up but not running, so any address on such an
    // interface still gives Connecting.
    c.Connecting = !c.Connected && someNetwork;
    return c;
}

QList<TPollingNetworkState::TInterfaceFacts> TPollingNetworkState::SystemInterfaces()
{
    QList<TInterfaceFacts> result;
    // Down and loopback interfaces are listed too; Evaluate filters them out.
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        TInterfaceFacts f;
        f.Name = iface.name();
        f.Type = iface.type();
        const auto flags = iface.flags();
        f.Up = flags.testFlag(QNetworkInterface::IsUp);
        f.Running = flags.testFlag(QNetworkInterface::IsRunning);
        f.Loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            f.Addresses.append(entry.ip());
        result.append(f);
    }
    return result;
}

TConnectivity TPollingNetworkState::ProbeSystem()
{
    return Evaluate(SystemInterfaces(), DefaultRouteInterfaces(), DefaultRoutesKnown());
}

// ---------------------------------------------------------------------------------------
// TNetlinkNetworkState

std::unique_ptr<TNetlinkNetworkState> TNetlinkNetworkState::TryCreate()
{
#ifdef Q_OS_LINUX
    // The socket is non-blocking, which the drain loop in Changed relies on so that recv never
    // waits. CLOEXEC keeps the socket out of child processes.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return nullptr;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // Routes too: a default route may come after the address it leaves through.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    // On bind failure the descriptor is closed here, because no object owns it yet.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Subscribed before the first probe, so that no change falls between the two.
    return std::make_unique<TNetlinkNetworkState>(fd);
#else
    return nullptr;
#endif
}

TNetlinkNetworkState::TNetlinkNetworkState(int fd, TProbe probe, QObject *parent)
    : TSystemNetworkState(parent)
    , m_fd(fd)
    , m_probe(probe ? std::move(probe) : TProbe(&TPollingNetworkState::ProbeSystem))
    , m_notifier(new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this))
{
    Apply(m_probe(), true);
    connect(m_notifier, &QSocketNotifier::activated, this, &TNetlinkNetworkState::Changed);
}

TNetlinkNetworkState::~TNetlinkNetworkState()
{
    // The notifier goes before the descriptor is closed, so it is never left watching a closed
    // descriptor.
    delete m_notifier;
    ::close(m_fd);
}

void TNetlinkNetworkState::Changed()
{
    // What the messages say is not needed: the probe reads the whole state. A burst (an
    // interface coming up brings links, addresses and routes) is drained and probed once; a
    // lost message (ENOBUFS) is no loss for the same reason.
    char buffer[8192];
    for (;;) {
        // Reading continues while data arrives or after EINTR or ENOBUFS. It stops when the socket
        // is empty, on a zero return, or on any other error.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == EINTR || errno == ENOBUFS)))
            continue;
        break;
    }
    // One probe covers the whole drained burst.
    Apply(m_probe());
}

// ---------------------------------------------------------------------------------------
// Routing tables

namespace {

// Route flag bits tested in the Flags column of both tables.
constexpr uint RouteUp = 0x0001;
constexpr uint RouteReject = 0x0200;

// A file that cannot be opened reads as empty, which the parser treats as having no routes.
QByteArray ReadSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Files under /proc report size 0; readAll reads them to the end.
    return file.readAll();
}

} // namespace

QStringList ParseDefaultRoutes(const QByteArray &ipv4Table, const QByteArray &ipv6Table)
{
    QStringList result;
    // Names are kept in order of first appearance, IPv4 table first. Empty names and duplicates
    // are dropped.
    auto add = [&](const QByteArray &name) {
        const QString iface = QString::fromLocal8Bit(name);
        if (!iface.isEmpty() && !result.contains(iface))
            result.append(iface);
    };
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first line is a header.
    const QList<QByteArray> v4 = ipv4Table.split('\n');
    // Index 1 skips the header line.
    for (qsizetype i = 1; i < v4.size(); ++i) {
        // simplified collapses tabs and runs of spaces, so split yields one field per column. A
        // trailing empty line has too few fields and is skipped.
        const QList<QByteArray> f = v4.at(i).simplified().split(' ');
        if (f.size() < 8)
            continue;
        bool okFlags = false, okDest = false, okMask = false;
        const uint flags = f.at(3).toUInt(&okFlags, 16);
        const uint dest = f.at(1).toUInt(&okDest, 16);
        const uint mask = f.at(7).toUInt(&okMask, 16);
        // Example: "eth0 00000000 00000000 0003 0 0 0 00000000" has destination 0 and mask 0. Its
        // flags 3 include RouteUp and lack RouteReject, so eth0 is added.
        if (okFlags && okDest && okMask && dest == 0 && mask == 0 && (flags & RouteUp) && !(flags & RouteReject))
            add(f.at(0));
    }
    // Destination PrefixLen Source PrefixLen NextHop Metric RefCnt Use Flags Iface; no header.
    for (const QByteArray &line : ipv6Table.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10)
            continue;
        bool okFlags = false, okLen = false;
        const uint flags = f.at(8).toUInt(&okFlags, 16);
        const uint prefix = f.at(1).toUInt(&okLen, 16);
        // A destination of 32 zero hex digits with prefix length 0 is the IPv6 default route ::/0.
        const bool anyDest = f.at(0) == QByteArray(32, '0');
        // Lines naming lo are skipped even when their flags pass.
        if (okFlags && okLen && anyDest && prefix == 0 && (flags & RouteUp) && !(flags & RouteReject)
            && f.at(9) != "lo")
            add(f.at(9));
    }
    return result;
}

bool DefaultRoutesKnown()
{
#ifdef Q_OS_LINUX
    // Only the IPv4 table decides. A missing IPv6 table just reads as empty.
    return QFile::exists(QStringLiteral("/proc/net/route"));
#else
    return false;
#endif
}

QStringList DefaultRouteInterfaces()
{
    if (!DefaultRoutesKnown())
        return {};
    return ParseDefaultRoutes(ReadSmallFile(QStringLiteral("/proc/net/route")),
                              ReadSmallFile(QStringLiteral("/proc/net/ipv6_route")));
}

// ---------------------------------------------------------------------------------------

std::unique_ptr<TCustomNetworkState> CreatePlatformNetworkState()
{
    // Any value other than "polling" or "information", including an empty one, keeps the full
    // order.
    const QByteArray choice = qgetenv("TIKLA_NETWORK_BACKEND").trimmed().toLower();
    // The routing socket first: Qt's network information plugin would load GLib's network
    // monitor (GIO) into the process for the same answers.
    if (choice != "polling" && choice != "information") {
        if (auto netlink = TNetlinkNetworkState::TryCreate()) {
            Trace(QStringLiteral("Network backend: netlink"));
            return netlink;
        }
    }
    // "information" skips the routing socket; "polling" skips both event-driven backends.
    if (choice != "polling") {
        if (auto info = TNetworkInformationState::TryCreate())
            return info;
    }
    // Polling cannot fail to start, so it is the final fallback.
    Trace(QStringLiteral("Network backend: polling"));
    return std::make_unique<TPollingNetworkState>();
}
