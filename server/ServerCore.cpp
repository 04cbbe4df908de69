#include "ServerCore.h"

#include "ServerCoreConnection.h"
#include "ServerListener.h"
#include "platform/Exception.h"
#include "wire/MyXORFilter.h"

#include <QHash>
#include <QJsonValue>
#include <QTcpSocket>
#include <QThread>

#include <mutex>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Hashing is the bulk of a login: the event loop, which serves every open session, comes first
// when both want a processor. On Linux a thread has a nice value of its own.
constexpr int LoginWorkerNiceIncrement = 5;

void LowerWorkerPriority()
{
#ifdef Q_OS_LINUX
    static thread_local bool lowered = false;
    if (std::exchange(lowered, true))
        return;
    const pid_t thread = ::gettid();
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(thread));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, id_t(thread), qMin(19, nice + LoginWorkerNiceIncrement));
#endif
}

} // namespace

// Lets Notifier() outlive the core safely.
struct TServerCore::TAlive
{
    std::mutex mutex;
    TServerCore *core = nullptr;
};

TServerCore::TServerCore(TServerBackend &backend, TServerCoreOptions options, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_options(std::move(options))
    , m_listener(new TServerListener(this))
    , m_throttle(m_options.loginThrottle)
    , m_alive(std::make_shared<TAlive>())
{
    if (!TMyXORFilter::IsValidKey(m_options.transportKey))
        throw TException(QStringLiteral("The transport key must be %1 bytes long.").arg(TMyXORFilter::KeySize));
    m_alive->core = this;
    m_loginPool.setMaxThreadCount(m_options.loginThreads > 0 ? m_options.loginThreads : QThread::idealThreadCount());
    m_listener->SetRetryInterval(m_options.acceptRetryMs);
    connect(m_listener, &TServerListener::accepted, this, &TServerCore::OnNewConnection);
}

TServerCore::~TServerCore()
{
    {
        std::lock_guard lock(m_alive->mutex);
        m_alive->core = nullptr;
    }
    // No worker may report to a core that is gone; a check that has not started is skipped.
    for (TServerCoreConnection *connection : std::as_const(m_connections))
        connection->Abort();
    m_loginPool.clear();
    m_loginPool.waitForDone();
    m_listener->Close();
    const QList<TServerCoreConnection *> connections = std::exchange(m_connections, {});
    m_callbacks.clear();
    for (TServerCoreConnection *connection : connections) {
        connection->Abort();
        connection->EndSession();
        delete connection;
    }
    for (const QPointer<TServerCoreConnection> &connection : std::exchange(m_retiring, {}))
        delete connection.data();
}

bool TServerCore::Listen(const QHostAddress &address, quint16 port)
{
    if (QThread::currentThread() != thread()) {
        bool ok = false;
        QMetaObject::invokeMethod(
            this, [&] { ok = Listen(address, port); }, Qt::BlockingQueuedConnection);
        return ok;
    }
    m_stopping = false;
    return m_listener->Listen(address, port, m_options.listenBacklog);
}

bool TServerCore::IsListening() const
{
    return m_listener->IsListening();
}

quint16 TServerCore::Port() const
{
    return m_listener->Port();
}

QHostAddress TServerCore::Address() const
{
    return m_listener->Address();
}

QString TServerCore::ErrorString() const
{
    return m_listener->ErrorString();
}

bool TServerCore::IsAcceptingPaused() const
{
    return m_listener->IsPaused();
}

int TServerCore::PendingLoginCount() const
{
    int count = 0;
    for (const TServerCoreConnection *connection : m_connections) {
        if (connection->IsLoginPending())
            ++count;
    }
    return count;
}

int TServerCore::ConnectionCount() const
{
    return int(m_connections.size());
}

int TServerCore::CallbackCount() const
{
    return int(m_callbacks.size());
}

void TServerCore::Stop()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &TServerCore::Stop, Qt::BlockingQueuedConnection);
        return;
    }
    if (m_stopping)
        return;
    m_stopping = true;
    m_listener->Close();
    if (m_connections.isEmpty()) {
        Q_EMIT stopped();
        return;
    }
    const QList<TServerCoreConnection *> connections = m_connections;
    for (TServerCoreConnection *connection : connections)
        connection->CloseGracefully();
}

void TServerCore::OnNewConnection(QTcpSocket *socket)
{
    auto *connection = new TServerCoreConnection(*this, socket);
    m_connections.append(connection);
    if (m_stopping)
        connection->Refuse(ServerErrorCode::ConnectionError, QStringLiteral("The server is stopping."));
    else if (m_connections.size() > m_options.maxConnections)
        connection->Refuse(ServerErrorCode::ConnectionError, QStringLiteral("Too many connections."));
    Q_EMIT connectionCountChanged(int(m_connections.size()));
}

void TServerCore::RunLogin(const std::shared_ptr<TServerLoginTask> &task)
{
    m_loginPool.start([this, task] {
        LowerWorkerPriority();
        if (!task->cancelled.load()) {
            try {
                task->slow();
            } catch (...) {
                task->error = std::current_exception();
            }
        }
        // The core outlives its workers (its destructor waits for them), and an answer for a
        // connection that has gone meanwhile is dropped on the core's thread.
        QMetaObject::invokeMethod(
            this,
            [task] {
                if (task->connection)
                    task->connection->LoginChecked();
            },
            Qt::QueuedConnection);
    });
}

void TServerCore::ConnectionGone(TServerCoreConnection *connection)
{
    if (!m_connections.removeOne(connection))
        return;
    DropCallbacks(connection);
    connection->EndSession();
    m_retiring.removeAll(nullptr);
    m_retiring.append(connection);
    connection->deleteLater();
    // Its descriptor is free once the socket is deleted.
    connect(connection, &QObject::destroyed, m_listener, &TServerListener::DescriptorFreed);
    Q_EMIT connectionCountChanged(int(m_connections.size()));
    if (m_stopping && m_connections.isEmpty())
        Q_EMIT stopped();
}

void TServerCore::NotifyAll(const QString &text)
{
    // On the core's own thread at once, so that a Stop() right after still delivers it;
    // from elsewhere in order with whatever else is posted to the core. Pushing never
    // closes or removes a connection synchronously, so it is safe inside a backend call.
    if (QThread::currentThread() == thread())
        DoNotifyAll(text);
    else
        QMetaObject::invokeMethod(
            this, [this, text] { DoNotifyAll(text); }, Qt::QueuedConnection);
}

TNotifyAll TServerCore::Notifier() const
{
    return [alive = m_alive](const QString &text) {
        std::lock_guard lock(alive->mutex);
        if (alive->core)
            alive->core->NotifyAll(text);
    };
}

void TServerCore::DoNotifyAll(const QString &text)
{
    // A notification about a person ("Hnro=<number>") or a session ("Session=<name>") goes
    // only to the channels tied to a session it concerns: a channel is tied to the person
    // session whose login named its callback id. Any other text (the announcement that the
    // service stops) goes to every channel.
    static const QLatin1String PersonKey("Hnro="), SessionKey("Session=");
    const bool aboutPerson = text.startsWith(PersonKey);
    const bool aboutSession = text.startsWith(SessionKey);
    QHash<QString, const TServerSession *> tied;
    if (aboutPerson || aboutSession) {
        for (const TServerCoreConnection *connection : std::as_const(m_connections)) {
            const TServerSession &session = connection->Session();
            if (connection->IsOpen() && !session.service && !session.callbackId.isEmpty())
                tied.insert(session.callbackId, &session);
        }
    }
    const auto concerned = [&](const QString &callbackId) {
        if (!aboutPerson && !aboutSession)
            return true;
        const TServerSession *session = tied.value(callbackId);
        if (!session)
            return false;
        if (aboutPerson) {
            bool ok = false;
            const int hnro = QStringView(text).mid(PersonKey.size()).toInt(&ok);
            return ok && session->hnro == hnro;
        }
        return session->sessionName == QStringView(text).mid(SessionKey.size());
    };
    const QJsonValue arg(text);
    const QList<TCallback> callbacks = m_callbacks;
    for (const TCallback &callback : callbacks) {
        if (concerned(callback.id))
            callback.connection->SendNotify(m_nextNotifyId++, callback.id, arg);
    }
}

bool TServerCore::RegisterCallback(TServerCoreConnection *connection, const QString &channel,
                                   const QString &callbackId)
{
    if (!m_options.callbackChannels.contains(channel))
        return false;
    if (m_options.callbacksServiceOnly && !connection->Session().service)
        return false;
    for (const TCallback &callback : std::as_const(m_callbacks))
        if (callback.id == callbackId)
            return callback.connection == connection && callback.channel == channel; // taken elsewhere
    m_callbacks.append(TCallback{callbackId, channel, connection});
    return true;
}

bool TServerCore::UnregisterCallback(TServerCoreConnection *connection, const QString &callbackId)
{
    for (qsizetype i = 0; i < m_callbacks.size(); ++i) {
        if (m_callbacks[i].id == callbackId && m_callbacks[i].connection == connection) {
            m_callbacks.removeAt(i);
            return true;
        }
    }
    return false;
}

void TServerCore::DropCallbacks(TServerCoreConnection *connection)
{
    m_callbacks.removeIf([connection](const TCallback &callback) { return callback.connection == connection; });
}
