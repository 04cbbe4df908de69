/*
 * Implements the network monitor: a base with a mutex-guarded change callback, a service that
 * forwards each query to a platform object and fans its changes out to a listener registry, a
 * lazily created process-wide instance with a replaceable backend factory, and address helpers. A
 * platform change runs the notifier built in the TNetworkState constructor: its first step runs
 * the service's own OnChange callback, then the registry calls closures and events. Lock and
 * Unlock let a caller hold the monitor mutex across several queries. The destructor takes that
 * mutex, so it waits for such callers, and m_destroying turns later ones away. The address helpers
 * resolve a host name to IPv4 addresses, avoid loopback ones and map an address back to a
 * formatted hardware address.
 */
#include "platform/NetworkState.h"

#include "platform/PlatformNetworkState.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkInterface>

#include <mutex>

// ---------------------------------------------------------------------------------------
// TCustomNetworkState

TCustomNetworkState::TCustomNetworkState(QObject *parent)
    : QObject(parent)
{
}

TCustomNetworkState::~TCustomNetworkState() = default;

TCustomNetworkState::TChangeEvent TCustomNetworkState::OnChange() const
{
    QMutexLocker lock(&m_onChangeMutex);
    return m_onChange;
}

void TCustomNetworkState::SetOnChange(TChangeEvent event)
{
    QMutexLocker lock(&m_onChangeMutex);
    // Unlike the location service, assigning does not run the callback.
    m_onChange = std::move(event);
}

void TCustomNetworkState::DoNotify()
{
    // Called on a copy: the handler may reassign OnChange.
    if (const TChangeEvent event = OnChange())
        event(this);
}

// ---------------------------------------------------------------------------------------
// TNetworkState

TNetworkState::TNetworkState(std::unique_ptr<TCustomNetworkState> platform, QObject *parent)
    : TCustomNetworkState(parent)
{
    QMutexLocker lock(&m_monitor);
    m_platform = std::move(platform);
    if (m_platform) {
        // Not bound to `this`: a change reported on another thread while the monitor is
        // destroyed finds the listeners gone instead of a freed monitor.
        m_platform->SetOnChange(
            [notify = m_listeners.Notifier(this, [this] { TCustomNetworkState::DoNotify(); })](
                TCustomNetworkState *) { notify(); });
    }
}

TNetworkState::~TNetworkState()
{
    // A second entry returns at once. The mutex is held for the whole teardown; BeginDestroy runs
    // before the callbacks are cleared and the platform is freed, so no notifier's first step can
    // still be using `this`.
    if (m_destroying.exchange(true))
        return;
    // Waits for callers that hold the monitor through Lock(); new ones are turned away.
    QMutexLocker lock(&m_monitor);
    m_listeners.BeginDestroy();
    if (m_platform)
        m_platform->SetOnChange({});
    SetOnChange({});
    m_platform.reset();
}

TNetworkState::THandle TNetworkState::Add(TNetworkStateProc proc)
{
    // The closure is called once at once; an empty closure or a registry being destroyed yields
    // handle 0.
    return m_listeners.AddProc(std::move(proc), this);
}

void TNetworkState::Remove(THandle handle)
{
    m_listeners.RemoveProc(handle);
}

void TNetworkState::DoNotify()
{
    if (m_destroying)
        return;
    // The service's own callback runs as the first step, before closures and events; a call from
    // inside a listener of this registry does nothing.
    m_listeners.Notify(this, [this] { TCustomNetworkState::DoNotify(); });
}

bool TNetworkState::Lock()
{
    // This first check avoids blocking on a mutex the destructor holds for its whole teardown. The
    // second check catches a destruction that began while this caller waited. On true the mutex is
    // held and Unlock must follow.
    if (m_destroying)
        return false;
    m_monitor.lock();
    if (m_destroying) {
        m_monitor.unlock();
        return false;
    }
    return true;
}

void TNetworkState::Unlock()
{
    // Only after Lock answered true.
    m_monitor.unlock();
}

TNetworkConnectionType TNetworkState::ConnectionType() const
{
    // Every query forwards to the platform, answering ncNone, an empty string or false without
    // one.
    return m_platform ? m_platform->ConnectionType() : ncNone;
}

QString TNetworkState::IP() const
{
    return m_platform ? m_platform->IP() : QString();
}

QString TNetworkState::MAC() const
{
    return m_platform ? m_platform->MAC() : QString();
}

QString TNetworkState::FirstLocalAddress() const
{
    return m_platform ? m_platform->FirstLocalAddress() : QString();
}

bool TNetworkState::PhoneRinging() const
{
    return m_platform && m_platform->PhoneRinging();
}

bool TNetworkState::ScreenOff() const
{
    return m_platform && m_platform->ScreenOff();
}

QString TNetworkState::CurrentSSID() const
{
    return m_platform ? m_platform->CurrentSSID() : QString();
}

QString TNetworkState::GetStateText() const
{
    return m_platform ? m_platform->GetStateText() : QString();
}

QString TNetworkState::GetTypeText() const
{
    return m_platform ? m_platform->GetTypeText() : QString();
}

bool TNetworkState::IsAuthorized() const
{
    return m_platform && m_platform->IsAuthorized();
}

bool TNetworkState::IsAvailable() const
{
    return m_platform && m_platform->IsAvailable();
}

bool TNetworkState::IsConnected() const
{
    return m_platform && m_platform->IsConnected();
}

bool TNetworkState::IsConnecting() const
{
    return m_platform && m_platform->IsConnecting();
}

bool TNetworkState::IsEthernetAvailable() const
{
    return m_platform && m_platform->IsEthernetAvailable();
}

bool TNetworkState::IsEthernetConnected() const
{
    return m_platform && m_platform->IsEthernetConnected();
}

bool TNetworkState::IsMobileAvailable() const
{
    return m_platform && m_platform->IsMobileAvailable();
}

bool TNetworkState::IsMobileConnected() const
{
    return m_platform && m_platform->IsMobileConnected();
}

bool TNetworkState::IsScreenOn() const
{
    return m_platform && m_platform->IsScreenOn();
}

bool TNetworkState::IsWifiAvailable() const
{
    return m_platform && m_platform->IsWifiAvailable();
}

bool TNetworkState::IsWifiConnected() const
{
    return m_platform && m_platform->IsWifiConnected();
}

bool TNetworkState::IsWifiConnecting() const
{
    return m_platform && m_platform->IsWifiConnecting();
}

// ---------------------------------------------------------------------------------------
// The process-wide monitor

namespace {

struct TMonitorHolder
{
    std::mutex mutex;
    std::unique_ptr<TNetworkState> monitor;
    TNetworkBackendFactory factory;
    // Records that the post routine is registered, so it is added once and removed when the
    // monitor is destroyed earlier.
    bool postRoutine = false;
};

TMonitorHolder &Holder()
{
    // Destroyed at process end, after the application object; DestroyNetworkState runs
    // earlier, from the application's destruction, when there is one.
    static TMonitorHolder holder;
    return holder;
}

void DestroyAtApplicationEnd()
{
    DestroyNetworkState();
}

} // namespace

TNetworkState *NetworkState()
{
    TMonitorHolder &h = Holder();
    std::lock_guard lock(h.mutex);
    if (h.monitor)
        return h.monitor.get();
    // Without a factory, the platform's own implementation is built.
    std::unique_ptr<TCustomNetworkState> platform = h.factory ? h.factory() : CreatePlatformNetworkState();
    QCoreApplication *app = QCoreApplication::instance();
    // Both objects are moved to the application's thread. Without an application they stay on the
    // creating thread, and no post routine is added.
    if (app && platform && platform->thread() != app->thread())
        platform->moveToThread(app->thread());
    h.monitor = std::make_unique<TNetworkState>(std::move(platform));
    if (app && h.monitor->thread() != app->thread())
        h.monitor->moveToThread(app->thread());
    if (app && !h.postRoutine) {
        qAddPostRoutine(DestroyAtApplicationEnd);
        h.postRoutine = true;
    }
    return h.monitor.get();
}

void DestroyNetworkState()
{
    TMonitorHolder &h = Holder();
    std::unique_ptr<TNetworkState> monitor;
    {
        std::lock_guard lock(h.mutex);
        monitor = std::move(h.monitor);
        // The post routine is removed only while an application exists.
        if (h.postRoutine && QCoreApplication::instance()) {
            qRemovePostRoutine(DestroyAtApplicationEnd);
            h.postRoutine = false;
        }
    }
    // Outside the holder's lock: a listener may still ask for NetworkState().
    monitor.reset();
}

void SetNetworkBackendFactory(TNetworkBackendFactory factory)
{
    TMonitorHolder &h = Holder();
    std::lock_guard lock(h.mutex);
    // The factory applies only to monitors created later; a living one is kept until
    // DestroyNetworkState.
    h.factory = std::move(factory);
}

// ---------------------------------------------------------------------------------------
// Addresses

namespace NetworkAddress {

QList<QHostAddress> ResolveIPv4(const QString &hostName, bool *resolved)
{
    // QHostInfo::fromName blocks until the lookup ends. IPv4 addresses are kept in the resolver's
    // order. Example: a name that resolves only to ::1 gives an empty list and `resolved` false.
    const QHostInfo info = QHostInfo::fromName(hostName);
    const bool ok = info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
    QList<QHostAddress> result;
    if (ok) {
        for (const QHostAddress &a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                result.append(a);
        }
    }
    if (resolved)
        *resolved = ok && !result.isEmpty();
    return result;
}

QHostAddress PrimaryInterfaceAddress()
{
    const QStringList routes = DefaultRouteInterfaces();
    QHostAddress fallback;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback() || a.isLinkLocal())
                continue;
            if (routes.contains(iface.name()))
                return a;
            if (fallback.isNull())
                fallback = a;
        }
    }
    return fallback;
}

QList<QHostAddress> PreferNonLoopback(const QList<QHostAddress> &addresses, const QHostAddress &primary)
{
    QList<QHostAddress> result;
    for (const QHostAddress &a : addresses) {
        if (!a.isLoopback())
            result.append(a);
    }
    if (!result.isEmpty() || addresses.isEmpty())
        return result;
    if (primary.isNull())
        return addresses;
    return {primary};
}

QString LastIPv4(const QList<QHostAddress> &addresses)
{
    return addresses.isEmpty() ? QString() : addresses.constLast().toString();
}

QString FirstIPv4(const QList<QHostAddress> &addresses, bool resolved)
{
    // Both an unresolved name and an empty list answer this fixed string, so the result is never
    // empty.
    if (!resolved || addresses.isEmpty())
        return QStringLiteral("7.0.0.1");
    return addresses.constFirst().toString();
}

QString FormatHardwareAddress(const QString &hardwareAddress)
{
    // Exactly six colon-separated hex groups of one or two digits are accepted, each written as
    // two lowercase digits. Example: "A:b:0c:1:2:3" gives "0a:0b:0c:01:02:03"; five groups or an
    // empty group give an empty string.
    const QStringList parts = hardwareAddress.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return {};
    QStringList bytes;
    for (const QString &p : parts) {
        bool ok = false;
        const uint value = p.toUInt(&ok, 16);
        if (!ok || p.size() > 2 || value > 0xff)
            return {};
        bytes.append(QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')));
    }
    return bytes.join(QLatin1Char(':'));
}

QString HardwareAddressOf(const QString &address)
{
    const QHostAddress wanted(address);
    if (wanted.isNull())
        return {};
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            // IPv4-mapped IPv6 entries compare equal to their IPv4 form. The first non-loopback
            // interface carrying the address answers, and its hardware address may still format to
            // empty.
            if (entry.ip().isEqual(wanted, QHostAddress::ConvertV4MappedToIPv4))
                return FormatHardwareAddress(iface.hardwareAddress());
        }
    }
    return {};
}

QString IP(const QString &hostName)
{
    bool resolved = false;
    const QList<QHostAddress> addresses = ResolveIPv4(hostName, &resolved);
    if (!resolved)
        return {};
    // The last address of the preferred list is used; an unresolved name gives an empty string.
    return LastIPv4(PreferNonLoopback(addresses, PrimaryInterfaceAddress()));
}

QString FirstLocalAddress(const QString &hostName)
{
    bool resolved = false;
    const QList<QHostAddress> addresses = ResolveIPv4(hostName, &resolved);
    if (!resolved)
        return FirstIPv4({}, false);
    return FirstIPv4(PreferNonLoopback(addresses, PrimaryInterfaceAddress()), true);
}

QString MAC(const QString &hostName)
{
    const QString address = FirstLocalAddress(hostName);
    // This is the hardware address of the interface carrying the first local address, or empty
    // when no interface carries it.
    return address.isEmpty() ? QString() : HardwareAddressOf(address);
}

} // namespace NetworkAddress
