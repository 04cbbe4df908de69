/*
 * Opens the callback channel on the first registration, building its endpoint from the manager's
 * string settings, and routes incoming texts to the latest registered TCallback.
 * CloseClientChannel, which the destructor also runs, releases the channel and forgets the
 * callback.
 */
#include "session/CallbackChannelManager.h"

#include "platform/Trace.h"
#include "session/Callback.h"
#include "wire/CallbackChannel.h"
#include "wire/WireErrors.h"

#include <QPointer>

TCallbackChannelManager::TCallbackChannelManager(QObject *parent)
    : QObject(parent)
{
}

TCallbackChannelManager::~TCallbackChannelManager()
{
    CloseClientChannel();
}

bool TCallbackChannelManager::IsOpen() const
{
    return FChannel && FChannel->IsOpen();
}

bool TCallbackChannelManager::RegisterCallback(const QString &callbackId, TCallback *callback)
{
    if (!callback || callbackId.isEmpty())
        return false;
    try {
        if (!IsOpen()) {
            FChannel = std::make_unique<TWireCallbackChannel>();
            FChannel->SetStateHandler([this](const QString &state) {
                if (OnChannelStateChange)
                    OnChannelStateChange(state);
            });
            TWireEndpoint endpoint;
            endpoint.host = DSHostname;
            // An empty or non-numeric DSPort gives port 0, and non-numeric timeouts give 0 through
            // toInt.
            endpoint.port = quint16(DSPort.toUInt());
            endpoint.user = UserName;
            endpoint.password = Password;
            // The channel carries only notification texts and runs without the filter.
            endpoint.filter = false;
            endpoint.connectTimeoutMs = ConnectionTimeout.toInt();
            endpoint.communicationTimeoutMs = CommunicationTimeout.toInt();
            FChannel->Open(endpoint);
        }
        FCallback = callback;
        QPointer<TCallback> target(callback);
        // Each registration replaces the handler, so texts reach only the most recent callback;
        // once that receiver is deleted, the handler answers false.
        FChannel->SetHandler([target](const QString &arg) { return target && target->Execute(arg); });
        return FChannel->Register(ChannelName, callbackId);
    } catch (const TException &e) {
        Trace(QStringLiteral("Callback registration failed: ") + e.Message());
        return false;
    }
}

void TCallbackChannelManager::CloseClientChannel()
{
    if (!FChannel)
        return;
    // Moved out first, so FChannel is already empty while Close runs and IsOpen answers false even
    // if Close throws; the local destroys the channel on return.
    std::unique_ptr<TWireCallbackChannel> channel = std::move(FChannel);
    try {
        channel->Close();
    } catch (...) {
        // Closing a channel whose server is gone must not fail the disconnect.
    }
    FCallback = nullptr;
}
