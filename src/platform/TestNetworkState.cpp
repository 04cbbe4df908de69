/*
 * Stores each answer of a test's network state under one mutex. The queries combine fields under
 * that lock, so the medium and SSID show only while connected, and connecting shows only while not
 * yet connected.
 */
#include "platform/TestNetworkState.h"

TTestNetworkState::TTestNetworkState(QObject *parent)
    : TCustomNetworkState(parent)
{
}

TTestNetworkState::~TTestNetworkState()
{
    // Runs in the destructor's body, while the members and the base class still exist.
    if (m_onDestroy)
        m_onDestroy();
}

void TTestNetworkState::SetConnected(bool connected)
{
    {
        QMutexLocker lock(&m_mutex);
        // Setting the same value again returns without notifying, so listeners hear only changes.
        if (m_connected == connected)
            return;
        m_connected = connected;
    }
    // Called after the locker's scope ends. A listener that called a query here would otherwise
    // wait on the non-recursive mutex that this thread already holds.
    DoNotify();
}

void TTestNetworkState::SetConnecting(bool connecting)
{
    QMutexLocker lock(&m_mutex);
    m_connecting = connecting;
}

void TTestNetworkState::SetConnectionType(TNetworkConnectionType type)
{
    QMutexLocker lock(&m_mutex);
    m_type = type;
}

void TTestNetworkState::SetSSID(const QString &ssid)
{
    QMutexLocker lock(&m_mutex);
    m_ssid = ssid;
}

void TTestNetworkState::SetAddresses(const QString &ip, const QString &firstLocalAddress, const QString &mac)
{
    QMutexLocker lock(&m_mutex);
    m_ip = ip;
    m_firstLocal = firstLocalAddress;
    m_mac = mac;
}

void TTestNetworkState::SetOnDestroy(std::function<void()> onDestroy)
{
    m_onDestroy = std::move(onDestroy);
}

TNetworkConnectionType TTestNetworkState::ConnectionType() const
{
    QMutexLocker lock(&m_mutex);
    // Example: type ncWifi while disconnected reports ncNone.
    return m_connected ? m_type : ncNone;
}

QString TTestNetworkState::IP() const
{
    QMutexLocker lock(&m_mutex);
    return m_ip;
}

QString TTestNetworkState::MAC() const
{
    QMutexLocker lock(&m_mutex);
    return m_mac;
}

QString TTestNetworkState::FirstLocalAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_firstLocal;
}

QString TTestNetworkState::CurrentSSID() const
{
    QMutexLocker lock(&m_mutex);
    return m_connected && m_type == ncWifi ? m_ssid : QString();
}

bool TTestNetworkState::IsConnected() const
{
    QMutexLocker lock(&m_mutex);
    return m_connected;
}

bool TTestNetworkState::IsConnecting() const
{
    QMutexLocker lock(&m_mutex);
    // Once connected, a connecting flag that is still set no longer counts.
    return m_connecting && !m_connected;
}

bool TTestNetworkState::IsWifiConnecting() const
{
    QMutexLocker lock(&m_mutex);
    return m_connecting && !m_connected && m_type == ncWifi;
}
