#pragma once

#include "platform/NetworkState.h"

#include <QMutex>

#include <functional>

// A network state whose answers a test sets. Like a platform backend, a change of the
// internet connection (SetConnected) notifies; the other setters only store.
class TTestNetworkState : public TCustomNetworkState
{
    Q_OBJECT
public:
    explicit TTestNetworkState(QObject *parent = nullptr);
    ~TTestNetworkState() override;

    void SetConnected(bool connected);
    void SetConnecting(bool connecting);
    // The medium reported while connected (ncNone is reported otherwise).
    void SetConnectionType(TNetworkConnectionType type);
    void SetSSID(const QString &ssid);
    void SetAddresses(const QString &ip, const QString &firstLocalAddress, const QString &mac);
    // Runs at the start of this object's destruction.
    void SetOnDestroy(std::function<void()> onDestroy);

    TNetworkConnectionType ConnectionType() const override;
    QString IP() const override;
    QString MAC() const override;
    QString FirstLocalAddress() const override;
    QString CurrentSSID() const override;
    bool IsConnected() const override;
    bool IsConnecting() const override;
    bool IsWifiConnecting() const override;

private:
    mutable QMutex m_mutex;
    bool m_connected = false;
    bool m_connecting = false;
    TNetworkConnectionType m_type = ncEthernet;
    QString m_ssid, m_ip, m_firstLocal, m_mac;
    std::function<void()> m_onDestroy;
};
