#pragma once

#include "platform/ListenerRegistry.h"

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

enum TNetworkConnectionType { ncNone, ncWifi, ncMobile, ncEthernet, ncWimax, ncBluetooth, ncVPN };

class TCustomNetworkState;

// A listener registered as a closure.
using TNetworkStateProc = std::function<void(TCustomNetworkState *)>;

// The questions every network state answers, and the change notification of a platform
// implementation (OnChange, run by DoNotify).
class TCustomNetworkState : public QObject
{
    Q_OBJECT
public:
    using TChangeEvent = std::function<void(TCustomNetworkState *)>;

    explicit TCustomNetworkState(QObject *parent = nullptr);
    ~TCustomNetworkState() override;

    TChangeEvent OnChange() const;
    void SetOnChange(TChangeEvent event);

    // Calls OnChange with this object when it is assigned.
    virtual void DoNotify();
    // Notifies now: on the monitor, every listener; on a platform object, its OnChange.
    void NotifyAll() { DoNotify(); }

    virtual TNetworkConnectionType ConnectionType() const = 0;
    // The last IPv4 address the workstation's host name resolves to; empty when it does not.
    virtual QString IP() const = 0;
    // Hardware address of the interface holding FirstLocalAddress; empty when unknown.
    virtual QString MAC() const = 0;
    // The first IPv4 address of the host name, or 7.0.0.1 when the name does not resolve.
    virtual QString FirstLocalAddress() const = 0;
    virtual bool PhoneRinging() const { return false; }
    virtual bool ScreenOff() const { return false; }

    virtual QString CurrentSSID() const = 0;
    virtual QString GetStateText() const { return {}; }
    virtual QString GetTypeText() const { return {}; }
    virtual bool IsAuthorized() const { return true; }
    virtual bool IsAvailable() const { return IsConnected() || IsConnecting(); }
    // Connected to the internet.
    virtual bool IsConnected() const = 0;
    // Some connectivity, but not to the internet.
    virtual bool IsConnecting() const = 0;
    virtual bool IsEthernetAvailable() const { return IsEthernetConnected(); }
    virtual bool IsEthernetConnected() const { return ConnectionType() == ncEthernet; }
    virtual bool IsMobileAvailable() const { return IsMobileConnected(); }
    virtual bool IsMobileConnected() const { return ConnectionType() == ncMobile; }
    virtual bool IsScreenOn() const { return true; }
    virtual bool IsWifiAvailable() const { return IsWifiConnected(); }
    virtual bool IsWifiConnected() const { return ConnectionType() == ncWifi; }
    virtual bool IsWifiConnecting() const { return false; }

private:
    mutable QMutex m_onChangeMutex;
    TChangeEvent m_onChange;
};

// The network monitor: keeps the listeners and forwards every question to a platform
// implementation. One instance per process, through NetworkState().
class TNetworkState : public TCustomNetworkState
{
    Q_OBJECT
public:
    using THandle = TListenerRegistry<TCustomNetworkState>::THandle;

    // Takes the platform implementation (may be null: then every answer is empty/false)
    // and makes its changes notify this monitor's listeners.
    explicit TNetworkState(std::unique_ptr<TCustomNetworkState> platform, QObject *parent = nullptr);
    ~TNetworkState() override;

    // Registers `handler` of `object`; it is called at once, on this thread, and later on
    // every notification, always on the main thread. The handler (not the object) is the
    // key: the same handler of a second object is ignored. Remove it before the object dies
    // (a destroyed object is skipped and its registration dropped in any case).
    template <typename T>
    void Add(T *object, void (T::*handler)(TCustomNetworkState *))
    {
        m_listeners.AddEvent(object, handler, this);
    }
    template <typename T>
    void Remove(T *object, void (T::*handler)(TCustomNetworkState *))
    {
        m_listeners.RemoveEvent(object, handler);
    }

    // Appends a closure, called at once and then on the notifying thread. Answers the handle
    // for Remove (0 when `proc` is empty or the monitor is being destroyed).
    THandle Add(TNetworkStateProc proc);
    void Remove(THandle handle);

    int EventListenerCount() const { return m_listeners.EventCount(); }
    int ProcListenerCount() const { return m_listeners.ProcCount(); }

    // NotifyAll notifies every listener now, on the caller's thread (events on the main
    // thread). It does nothing from inside a listener or while the monitor is being
    // destroyed; asked from another thread while a notification runs, it makes that one go
    // round again.
    void DoNotify() override;

    // Holds the monitor alive for the caller. Answers false, without blocking, once
    // destruction has begun.
    bool Lock();
    void Unlock();

    bool IsDestroying() const { return m_destroying; }
    TCustomNetworkState *Platform() const { return m_platform.get(); }

    TNetworkConnectionType ConnectionType() const override;
    QString IP() const override;
    QString MAC() const override;
    QString FirstLocalAddress() const override;
    bool PhoneRinging() const override;
    bool ScreenOff() const override;
    QString CurrentSSID() const override;
    QString GetStateText() const override;
    QString GetTypeText() const override;
    bool IsAuthorized() const override;
    bool IsAvailable() const override;
    bool IsConnected() const override;
    bool IsConnecting() const override;
    bool IsEthernetAvailable() const override;
    bool IsEthernetConnected() const override;
    bool IsMobileAvailable() const override;
    bool IsMobileConnected() const override;
    bool IsScreenOn() const override;
    bool IsWifiAvailable() const override;
    bool IsWifiConnected() const override;
    bool IsWifiConnecting() const override;

private:
    std::atomic<bool> m_destroying{false};
    QRecursiveMutex m_monitor;
    TListenerRegistry<TCustomNetworkState> m_listeners;
    std::unique_ptr<TCustomNetworkState> m_platform;
};

// Creates the platform implementation the monitor uses by default.
using TNetworkBackendFactory = std::function<std::unique_ptr<TCustomNetworkState>()>;

// The process-wide network monitor, created on first use (then moved to the main thread)
// and destroyed when the application object goes, or at process end.
TNetworkState *NetworkState();
// Destroys the monitor now; the next NetworkState() creates a new one. For tests and
// shutdown; call it on the main thread while nobody else uses the monitor.
void DestroyNetworkState();
// Replaces the platform implementation of monitors created from now on (tests install a
// TTestNetworkState); an empty factory restores the platform default.
void SetNetworkBackendFactory(TNetworkBackendFactory factory);

// The workstation's addresses, computed on demand (host name lookups block briefly).
namespace NetworkAddress {

// Resolves `hostName` (blocking) and answers its IPv4 addresses in order.
QList<QHostAddress> ResolveIPv4(const QString &hostName, bool *resolved = nullptr);

// The workstation's own address when the host name maps only to loopback (as Debian's
// /etc/hosts does): the IPv4 address of the default-route interface, else of the first
// interface that is up; null when there is none.
QHostAddress PrimaryInterfaceAddress();

// Loopback answers are replaced by `primary` when it is known: a server has no use for
// 127.0.x.x as the workstation's address.
QList<QHostAddress> PreferNonLoopback(const QList<QHostAddress> &addresses, const QHostAddress &primary);

// The last address of the list in dotted decimal, empty for an empty list.
QString LastIPv4(const QList<QHostAddress> &addresses);
// The first address of the list, or 7.0.0.1 when the name did not resolve.
QString FirstIPv4(const QList<QHostAddress> &addresses, bool resolved);

// "aa:bb:cc:dd:ee:ff" of a hardware address text as QNetworkInterface gives it; empty
// unless it has exactly six bytes.
QString FormatHardwareAddress(const QString &hardwareAddress);

// Hardware address of the non-loopback interface that holds `address`; empty when none.
QString HardwareAddressOf(const QString &address);

// The three answers of the monitor for the workstation's host name.
QString IP(const QString &hostName);
QString FirstLocalAddress(const QString &hostName);
QString MAC(const QString &hostName);

} // namespace NetworkAddress
