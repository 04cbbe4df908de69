/*
 * Runs a TWireClient whose socket side lives on a dedicated thread. A plain anchor object on that
 * thread exists only to order the shutdown. Notifications reach HandleNotify and state changes go
 * through ReportState; both copy the stored handler under m_lock and call it after releasing the
 * lock. Register and Unregister each send one JSON request and keep m_callbackIds up to date, and
 * Close and a server disconnect empty that list. Destruction closes the client first, then queues
 * the anchor's deletion and the thread's quit on that thread, and waits for them.
 */
#include "wire/CallbackChannel.h"

#include "wire/WireErrors.h"
#include "wire/WireValue.h"

TWireCallbackChannel::TWireCallbackChannel(QObject *parent)
    : QObject(parent)
    , m_anchor(new QObject)
{
    m_thread.setObjectName(QStringLiteral("tikla-callback"));
    // The anchor moves before the thread starts, so the call the destructor queues on it later
    // runs on m_thread.
    m_anchor->moveToThread(&m_thread);
    m_thread.start();
    m_client = std::make_unique<TWireClient>(&m_thread);
    m_client->SetNotifyHandler([this](const QJsonValue &arg) { return HandleNotify(arg); });
    // A direct connection runs OnDisconnected on the emitting thread instead of queuing it to this
    // object's thread.
    connect(m_client.get(), &TWireClient::disconnected, this, &TWireCallbackChannel::OnDisconnected,
            Qt::DirectConnection);
}

TWireCallbackChannel::~TWireCallbackChannel()
{
    m_client.reset(); // closes; its socket side is deleted on the thread
    // Queued behind the client's shutdown, so that runs before the thread ends.
    QObject *anchor = m_anchor;
    QThread *thread = &m_thread;
    QMetaObject::invokeMethod(
        anchor,
        [anchor, thread] {
            delete anchor;
            thread->quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
}

void TWireCallbackChannel::SetHandler(THandler handler)
{
    std::lock_guard lock(m_lock);
    m_handler = std::move(handler);
}

void TWireCallbackChannel::SetStateHandler(TStateHandler handler)
{
    std::lock_guard lock(m_lock);
    m_stateHandler = std::move(handler);
}

void TWireCallbackChannel::ReportState(const char *state)
{
    TStateHandler handler;
    {
        std::lock_guard lock(m_lock);
        // The handler is copied and then called outside the lock because std::mutex is not
        // recursive: a handler that calls SetStateHandler would otherwise deadlock.
        handler = m_stateHandler;
    }
    if (handler)
        handler(QString::fromLatin1(state));
}

void TWireCallbackChannel::Open(const TWireEndpoint &endpoint)
{
    // Reopening an open channel reports TunnelClose before TunnelCreate and forgets the old
    // callback ids.
    Close();
    m_client->Open(endpoint);
    ReportState(CallbackState::TunnelCreate);
}

void TWireCallbackChannel::Close()
{
    const bool wasOpen = m_client->IsOpen();
    m_client->Close();
    {
        std::lock_guard lock(m_lock);
        m_callbackIds.clear();
    }
    if (wasOpen)
        ReportState(CallbackState::TunnelClose);
}

bool TWireCallbackChannel::IsOpen() const
{
    return m_client->IsOpen();
}

bool TWireCallbackChannel::Register(const QString &channel, const QString &callbackId)
{
    QJsonObject answer;
    try {
        answer = m_client->Exchange(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("register")},
            {QStringLiteral("channel"), channel},
            {QStringLiteral("callbackId"), callbackId},
        });
    } catch (const TDBXError &) {
        return false; // refused by the server
    }
    if (!answer.value(QStringLiteral("ok")).toBool())
        return false;
    {
        std::lock_guard lock(m_lock);
        // Registering the same id twice keeps one entry.
        if (!m_callbackIds.contains(callbackId))
            m_callbackIds.append(callbackId);
    }
    ReportState(CallbackState::CallbackAdded);
    return true;
}

bool TWireCallbackChannel::Unregister(const QString &callbackId)
{
    QJsonObject answer;
    try {
        answer = m_client->Exchange(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("unregister")},
            {QStringLiteral("callbackId"), callbackId},
        });
    } catch (const TDBXError &) {
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        // The id leaves the local list even when the server answers not ok.
        m_callbackIds.removeAll(callbackId);
    }
    if (!answer.value(QStringLiteral("ok")).toBool())
        return false;
    ReportState(CallbackState::CallbackRemoved);
    return true;
}

QStringList TWireCallbackChannel::CallbackIds() const
{
    std::lock_guard lock(m_lock);
    return m_callbackIds;
}

bool TWireCallbackChannel::HandleNotify(const QJsonValue &arg)
{
    THandler handler;
    {
        std::lock_guard lock(m_lock);
        handler = m_handler;
    }
    // Without a handler the server gets false.
    return handler ? handler(TWireValue::JsonText(arg)) : false;
}

void TWireCallbackChannel::OnDisconnected()
{
    {
        std::lock_guard lock(m_lock);
        m_callbackIds.clear();
    }
    ReportState(CallbackState::TunnelClosedByServer);
    Q_EMIT closedByServer();
}
