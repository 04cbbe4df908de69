#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TCallback;
class TWireCallbackChannel;

// The client end of the callback channel: where to connect, with which account, and the
// registered callbacks. The channel's connection is opened on the first registration and
// lives on a network thread of its own.
class TCallbackChannelManager : public QObject
{
    Q_OBJECT
public:
    explicit TCallbackChannelManager(QObject *parent = nullptr);
    ~TCallbackChannelManager() override;

    QString ChannelName = QStringLiteral("vilomonitor");
    QString CommunicationProtocol = QStringLiteral("tcp/ip");
    QString UserName;
    QString Password;
    QString DSHostname;
    QString DSPort;
    QString ConnectionTimeout = QStringLiteral("10000");
    QString CommunicationTimeout = QStringLiteral("30000");
    QString ManagerId;

    // Gets the names of the channel's state changes ("TunnelCreate", "TunnelClosedByServer",
    // ...), on whatever thread they happen.
    std::function<void(const QString &state)> OnChannelStateChange;

    // Opens the channel when needed and registers `callback` under `callbackId`. False when
    // the server refuses or the channel cannot be opened.
    bool RegisterCallback(const QString &callbackId, TCallback *callback);
    // Unregisters everything and closes the channel.
    void CloseClientChannel();
    bool IsOpen() const;

private:
    std::unique_ptr<TWireCallbackChannel> FChannel;
    TCallback *FCallback = nullptr;
};
