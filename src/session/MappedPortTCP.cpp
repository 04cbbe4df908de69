/*
 * Runs the forwarder on a thread of its own. A TMappedPortWorker lives on that thread and owns the
 * QTcpServer and one TTunnelConnection per accepted socket. Each connection gets its outbound leg
 * from a TProxyConnector, then pumps bytes both ways with back-pressure. Public TMappedPortTCP
 * calls from other threads reach the worker through TPrivate::Run, which queues a lambda and waits
 * on a semaphore. Settings shared with the worker sit in TPrivate under its mutex, while the
 * active flag, port and counters are atomics read without it; failures are stored as lastError and
 * emitted by a queued signal.
 */
#include "MappedPortTCP.h"

#include "ProxyErrors.h"
#include "platform/Trace.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

namespace {

// Each socket buffers at most this much unread input, so that a side we stop reading is
// slowed down by TCP itself instead of filling our memory.
constexpr qint64 ReadBufferBytes = 256 * 1024;
// One read-and-write step moves at most this much, so back-pressure is checked between steps: a
// full 256 KiB read buffer drains in four steps.
constexpr qint64 ChunkBytes = 64 * 1024;


// Declared ahead so that a connection can hold its owner; the full class needs TPrivate, which
// follows.
class TMappedPortWorker;

// One accepted local connection and its outbound leg.
class TTunnelConnection : public QObject
{
public:
    TTunnelConnection(TMappedPortWorker *worker, QTcpSocket *local);

    void Start(const TProxyContext &context);
    // Closes both sides at once, without flushing.
    void Close();

private:
    void OnOutboundConnected();
    void OnOutboundFailed();
    void OnLocalClosed();
    void OnRemoteClosed();
    // `paused` is the flag of this direction, and `force` skips the back-pressure limit so that a
    // closing side's last input is still delivered.
    void Pump(QTcpSocket *from, QTcpSocket *to, bool &paused, bool force);
    void PumpToRemote(bool force = false) { Pump(m_local, m_remote, m_localPaused, force); }
    void PumpToLocal(bool force = false) { Pump(m_remote, m_local, m_remotePaused, force); }
    void CheckFinished();
    void Finish();

    TMappedPortWorker *m_worker;
    QTcpSocket *m_local;
    // A child of this connection, like the local socket.
    TProxyConnector *m_connector;
    // Null until the connector reports Connected.
    QTcpSocket *m_remote = nullptr;
    bool m_localPaused = false;
    bool m_remotePaused = false;
    // The closed flags record that a side's closing was handled; m_finished that the connection is
    // done and only waits to be deleted.
    bool m_localClosed = false;
    bool m_remoteClosed = false;
    bool m_finished = false;
};

} // namespace

// Holds the state shared by the public object, used from any thread, and the worker on the tunnel
// thread. The mutex guards the configuration, the handler and lastError; the atomics are read
// without it.
struct TMappedPortTCP::TPrivate
{
    TMappedPortTCP *q = nullptr;
    mutable QMutex mutex;
    quint16 defaultPort = 0;
    QString mappedHost;
    quint16 mappedPort = 0;
    int terminateWaitMs = DefaultTerminateWaitMs;
    TConnectHandler onConnect;
    std::exception_ptr lastError;

    std::atomic<bool> active{false};
    std::atomic<quint16> port{0};
    std::atomic<int> connections{0};
    std::atomic<quint64> pauses{0};

    QThread thread;
    TMappedPortWorker *worker = nullptr;

    // Runs fn on the tunnel thread and waits for it (timeoutMs < 0: as long as it takes).
    // Returns false when the wait timed out; fn then still runs, later.
    bool Run(std::function<void()> fn, int timeoutMs) const;
    void ReportError(const std::exception_ptr &error);
};

namespace {

class TMappedPortWorker : public QObject
{
public:
    explicit TMappedPortWorker(TMappedPortTCP::TPrivate *d)
        : m_d(d)
    {
    }

    TMappedPortTCP::TPrivate *Private() const { return m_d; }

    void Activate()
    {
        // A second activation while listening does nothing.
        if (m_server && m_server->isListening())
            return;
        quint16 port;
        {
            // The port is read under the lock because its setter may run on another thread at the
            // same time.
            QMutexLocker lock(&m_d->mutex);
            port = m_d->defaultPort;
        }
        if (!m_server) {
            m_server = new QTcpServer(this);
            m_server->setListenBacklogSize(TMappedPortTCP::ListenQueue);
            connect(m_server, &QTcpServer::newConnection, this, [this] { Accept(); });
        }
        if (!m_server->listen(TMappedPortTCP::ListenAddress(), port)) {
            const QString reason = m_server->errorString();
            // The exception leaves through Run and is rethrown on the thread that called
            // SetActive.
            throw ETunnelError(QStringLiteral("Cannot open the local tunnel port %1:%2: %3")
                                   .arg(TMappedPortTCP::ListenAddress().toString())
                                   .arg(port)
                                   .arg(reason));
        }
        // With a default port of 0 the system chooses one, and serverPort gives the port actually
        // bound.
        m_d->port = m_server->serverPort();
        m_d->active = true;
        Trace(QStringLiteral("Tunnel: listening on port %1").arg(m_server->serverPort()));
    }

    void Deactivate()
    {
        // The listener is closed before the connections, so none can be accepted while they are
        // being closed; the server object is kept for a later Activate.
        if (m_server && m_server->isListening())
            m_server->close();
        m_d->active = false;
        m_d->port = 0;
        CloseAll();
    }

    void CloseAll()
    {
        // A copy, because each Close reaches Remove, which edits m_connections during the loop;
        // walking backwards closes the last accepted first.
        const QList<TTunnelConnection *> connections = m_connections;
        for (auto it = connections.crbegin(); it != connections.crend(); ++it)
            (*it)->Close();
    }

    void Remove(TTunnelConnection *connection)
    {
        // removeOne is false for a connection already removed, so the count drops once per
        // connection.
        if (m_connections.removeOne(connection))
            --m_d->connections;
    }

    void CountPause() { ++m_d->pauses; }
    void ReportError(const std::exception_ptr &error) { m_d->ReportError(error); }

private:
    void Accept()
    {
        // One newConnection signal can stand for several pending sockets, so all of them are
        // taken.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            auto *connection = new TTunnelConnection(this, socket);
            // Counted before the handler runs, so a handler failure's Close, which reaches Remove,
            // takes the count back down.
            m_connections.append(connection);
            ++m_d->connections;

            TProxyContext context;
            TMappedPortTCP::TConnectHandler handler;
            {
                // The configuration is copied under the lock and the handler runs after it is
                // released, so a handler may call the setters, which take the same mutex.
                QMutexLocker lock(&m_d->mutex);
                context.SetMappedHost(m_d->mappedHost);
                context.SetMappedPort(m_d->mappedPort);
                handler = m_d->onConnect;
            }
            try {
                if (handler)
                    handler(context);
                // CheckProxy may throw on settings the handler left; that closes only this
                // connection.
                context.CheckProxy();
            } catch (...) {
                ReportError(std::current_exception());
                connection->Close();
                continue;
            }
            connection->Start(context);
        }
    }

    TMappedPortTCP::TPrivate *m_d;
    QTcpServer *m_server = nullptr;
    QList<TTunnelConnection *> m_connections;
};

TTunnelConnection::TTunnelConnection(TMappedPortWorker *worker, QTcpSocket *local)
    : QObject(worker)
    , m_worker(worker)
    , m_local(local)
    , m_connector(new TProxyConnector(this))
{
    // Reparented so that the socket is deleted with its connection instead of with the server.
    m_local->setParent(this);
    m_local->setReadBufferSize(ReadBufferBytes);
    connect(m_local, &QTcpSocket::disconnected, this, &TTunnelConnection::OnLocalClosed);
    connect(m_connector, &TProxyConnector::Connected, this, &TTunnelConnection::OnOutboundConnected);
    connect(m_connector, &TProxyConnector::Failed, this, &TTunnelConnection::OnOutboundFailed);
}

void TTunnelConnection::Start(const TProxyContext &context)
{
    m_connector->Start(context.Route(), context.MappedHost(), context.MappedPort(), context.ConnectTimeoutMs());
}

void TTunnelConnection::OnOutboundConnected()
{
    // A Connected arriving after Close or Finish is ignored.
    if (m_finished)
        return;
    m_remote = m_connector->Socket();
    m_remote->setReadBufferSize(ReadBufferBytes);
    // Each side's input is pumped to the other, and each side's bytesWritten resumes the direction
    // paused on its own backlog.
    connect(m_remote, &QTcpSocket::readyRead, this, [this] { PumpToLocal(); });
    connect(m_remote, &QTcpSocket::bytesWritten, this, [this] { PumpToRemote(); });
    connect(m_remote, &QTcpSocket::disconnected, this, &TTunnelConnection::OnRemoteClosed);
    connect(m_local, &QTcpSocket::readyRead, this, [this] { PumpToRemote(); });
    connect(m_local, &QTcpSocket::bytesWritten, this, [this] { PumpToLocal(); });

    // What either side sent while the outbound leg was being made goes first.
    PumpToRemote();
    PumpToLocal();
    // The remote's disconnected signal was only just connected, so a target that closed during
    // setup is caught by its state.
    if (m_local->state() != QAbstractSocket::ConnectedState)
        OnLocalClosed();
    else if (m_remote->state() != QAbstractSocket::ConnectedState)
        OnRemoteClosed();
}

void TTunnelConnection::OnOutboundFailed()
{
    if (m_finished)
        return;
    m_worker->ReportError(m_connector->Error());
    // No remote socket exists, so that side counts as closed at once.
    m_remoteClosed = true;
    // The local client sees its connection end; nothing was carried.
    m_local->disconnectFromHost();
    CheckFinished();
}

void TTunnelConnection::Pump(QTcpSocket *from, QTcpSocket *to, bool &paused, bool force)
{
    if (!from || !to)
        return;
    // With the destination gone or closing, input is discarded so that it does not stay in the
    // buffer.
    if (to->state() != QAbstractSocket::ConnectedState) {
        // The other side is gone or going: what still arrives has nowhere to go.
        if (from->isOpen() && from->bytesAvailable() > 0)
            from->skip(from->bytesAvailable());
        return;
    }
    while (from->bytesAvailable() > 0) {
        // Example: with the destination holding 1 MiB or more unsent, reading stops and the rest
        // stays in the source's 256 KiB buffer, so TCP slows the sender.
        if (!force && to->bytesToWrite() >= TMappedPortTCP::BackPressureBytes) {
            // A pause is counted once per stall, not once per blocked check.
            if (!paused) {
                paused = true;
                m_worker->CountPause();
            }
            return;
        }
        to->write(from->read(qMin(from->bytesAvailable(), ChunkBytes)));
    }
    // Cleared only once all input has been moved.
    paused = false;
}

void TTunnelConnection::OnLocalClosed()
{
    if (m_localClosed)
        return;
    m_localClosed = true;
    // Before the outbound leg exists there is nothing to deliver, so the attempt is aborted and
    // the remote side counts as closed.
    if (!m_remote) {
        // The client gave up before the outbound leg was made.
        m_connector->Abort();
        m_remoteClosed = true;
    } else {
        // Deliver what the client sent before it closed, then close the target's side.
        PumpToRemote(true);
        m_remote->disconnectFromHost();
    }
    CheckFinished();
}

void TTunnelConnection::OnRemoteClosed()
{
    if (m_remoteClosed)
        return;
    m_remoteClosed = true;
    PumpToLocal(true);
    m_local->disconnectFromHost();
    CheckFinished();
}

void TTunnelConnection::CheckFinished()
{
    // disconnectFromHost can leave a socket closing while it sends what is pending. The connection
    // finishes only when both sockets are unconnected and both closes were handled; a socket that
    // dropped before its handler ran is handled here.
    const bool localDone = m_local->state() == QAbstractSocket::UnconnectedState;
    const bool remoteDone = !m_remote || m_remote->state() == QAbstractSocket::UnconnectedState;
    if (localDone && remoteDone && m_localClosed && m_remoteClosed)
        Finish();
    else if (localDone && !m_localClosed)
        OnLocalClosed();
    else if (remoteDone && m_remote && !m_remoteClosed)
        OnRemoteClosed();
}

void TTunnelConnection::Close()
{
    if (m_finished)
        return;
    // Signals are cut before abort so that the disconnected signal it may emit does not re-enter
    // the close handlers.
    m_local->disconnect(this);
    m_local->abort();
    m_connector->Abort();
    if (m_remote) {
        m_remote->disconnect(this);
        m_remote->abort();
    }
    m_localClosed = m_remoteClosed = true;
    Finish();
}

void TTunnelConnection::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_worker->Remove(this);
    // Deferred because Finish often runs inside a signal of one of this object's own sockets.
    deleteLater();
}

} // namespace

bool TMappedPortTCP::TPrivate::Run(std::function<void()> fn, int timeoutMs) const
{
    // On the tunnel thread fn runs at once, since queuing it and waiting would block the very
    // thread that has to run it.
    if (QThread::currentThread() == &thread) {
        fn();
        return true;
    }
    struct TState
    {
        QSemaphore done;
        std::exception_ptr error;
    };
    // Shared so that after a timed-out wait, when the caller has returned, the state still lives
    // until the queued lambda releases it.
    auto state = std::make_shared<TState>();
    QMetaObject::invokeMethod(
        worker,
        [fn = std::move(fn), state] {
            try {
                fn();
            } catch (...) {
                state->error = std::current_exception();
            }
            state->done.release();
        },
        Qt::QueuedConnection);
    if (timeoutMs < 0)
        state->done.acquire();
    else if (!state->done.tryAcquire(1, timeoutMs))
        return false;
    // The worker's exception is rethrown on the calling thread.
    if (state->error)
        std::rethrow_exception(state->error);
    return true;
}

void TMappedPortTCP::TPrivate::ReportError(const std::exception_ptr &error)
{
    {
        QMutexLocker lock(&mutex);
        lastError = error;
    }
    const QString message = ExceptionMessage(error);
    Trace(QStringLiteral("Tunnel connection failed: ") + message);
    TMappedPortTCP *owner = q;
    // Queued, so ConnectionFailed is emitted on the thread the forwarder object belongs to.
    QMetaObject::invokeMethod(owner, [owner, message] { Q_EMIT owner->ConnectionFailed(message); }, Qt::QueuedConnection);
}

TMappedPortTCP::TMappedPortTCP(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<TPrivate>())
{
    d->q = this;
    d->worker = new TMappedPortWorker(d.get());
    d->thread.setObjectName(QStringLiteral("tunnel"));
    d->worker->moveToThread(&d->thread);
    d->thread.start();
}

TMappedPortTCP::~TMappedPortTCP()
{
    if (QThread::currentThread() == &d->thread) {
        // Cannot wait for our own thread: leave it running rather than crash.
        qWarning("TMappedPortTCP destroyed from its own thread");
        return;
    }
    TMappedPortWorker *worker = d->worker;
    // Waits without a limit, so that the listener and every connection are closed on the tunnel
    // thread before it is stopped.
    d->Run(
        [worker] {
            worker->Deactivate();
            worker->deleteLater();
        },
        -1);
    d->thread.quit();
    d->thread.wait();
}

quint16 TMappedPortTCP::DefaultPort() const
{
    QMutexLocker lock(&d->mutex);
    return d->defaultPort;
}

void TMappedPortTCP::SetDefaultPort(quint16 port)
{
    QMutexLocker lock(&d->mutex);
    d->defaultPort = port;
}

QString TMappedPortTCP::MappedHost() const
{
    QMutexLocker lock(&d->mutex);
    return d->mappedHost;
}

void TMappedPortTCP::SetMappedHost(const QString &host)
{
    QMutexLocker lock(&d->mutex);
    d->mappedHost = host;
}

quint16 TMappedPortTCP::MappedPort() const
{
    QMutexLocker lock(&d->mutex);
    return d->mappedPort;
}

void TMappedPortTCP::SetMappedPort(quint16 port)
{
    QMutexLocker lock(&d->mutex);
    d->mappedPort = port;
}

int TMappedPortTCP::TerminateWaitMs() const
{
    QMutexLocker lock(&d->mutex);
    return d->terminateWaitMs;
}

void TMappedPortTCP::SetTerminateWaitMs(int ms)
{
    QMutexLocker lock(&d->mutex);
    d->terminateWaitMs = ms;
}

void TMappedPortTCP::SetOnConnect(TConnectHandler handler)
{
    QMutexLocker lock(&d->mutex);
    d->onConnect = std::move(handler);
}

bool TMappedPortTCP::Active() const
{
    return d->active;
}

void TMappedPortTCP::SetActive(bool active)
{
    TMappedPortWorker *worker = d->worker;
    if (active) {
        d->Run([worker] { worker->Activate(); }, -1);
    } else if (!d->Run([worker] { worker->Deactivate(); }, qMax(0, TerminateWaitMs()))) {
        Trace(QStringLiteral("Tunnel: deactivation still running after the terminate wait"));
    }
}

quint16 TMappedPortTCP::Port() const
{
    return d->port;
}

void TMappedPortTCP::Configure(quint16 localPort, const QString &targetHost, quint16 targetPort)
{
    // The worker reads the local port only at activation, so an active forwarder is reopened to
    // apply it.
    const bool wasActive = Active();
    if (wasActive)
        SetActive(false);
    SetDefaultPort(localPort);
    SetMappedHost(targetHost);
    SetMappedPort(targetPort);
    if (wasActive)
        SetActive(true);
}

void TMappedPortTCP::CloseAll()
{
    TMappedPortWorker *worker = d->worker;
    d->Run([worker] { worker->CloseAll(); }, -1);
}

int TMappedPortTCP::ConnectionCount() const
{
    return d->connections;
}

quint64 TMappedPortTCP::BackPressurePauses() const
{
    return d->pauses;
}

std::exception_ptr TMappedPortTCP::LastError() const
{
    QMutexLocker lock(&d->mutex);
    return d->lastError;
}

void TMappedPortTCP::ClearLastError()
{
    QMutexLocker lock(&d->mutex);
    d->lastError = nullptr;
}

void TMappedPortTCP::ProbeRoute(const TProxyContext &context) const
{
    // The queued attempt needs the tunnel thread, which would be blocked by this same call.
    if (QThread::currentThread() == &d->thread)
        throw ETunnelError(QStringLiteral("A route cannot be probed from the tunnel's own thread"));
    TProxyContext checked = context;
    // Checked on the caller's copy, so a bad proxy throws before anything is queued.
    checked.CheckProxy();

    struct TState
    {
        QSemaphore done;
        // Both finish and the destroyed handler release, so this flag keeps the semaphore to one
        // release.
        std::atomic<bool> released{false};
        std::exception_ptr error;
        void Release()
        {
            if (!released.exchange(true))
                done.release();
        }
    };
    auto state = std::make_shared<TState>();
    TMappedPortWorker *worker = d->worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, state, checked] {
            auto *connector = new TProxyConnector(worker);
            // Whatever ends the attempt, the forwarder's destruction included, frees the caller.
            QObject::connect(connector, &QObject::destroyed, [state] {
                if (!state->released && !state->error)
                    state->error = std::make_exception_ptr(ETunnelError(QStringLiteral("The tunnel was closed")));
                state->Release();
            });
            auto finish = [state, connector] {
                // Connected and Failed share this handler; IsConnected tells them apart.
                if (!connector->IsConnected())
                    state->error = connector->Error();
                connector->Abort();
                connector->deleteLater();
                state->Release();
            };
            QObject::connect(connector, &TProxyConnector::Connected, connector, finish);
            QObject::connect(connector, &TProxyConnector::Failed, connector, finish);
            connector->Start(checked.Route(), checked.MappedHost(), checked.MappedPort(), checked.ConnectTimeoutMs());
        },
        Qt::QueuedConnection);
    // No time limit; the connect time-out in the context bounds the attempt.
    state->done.acquire();
    if (state->error)
        std::rethrow_exception(state->error);
}

bool IsPortFree(quint16 port)
{
    try {
        QTcpServer probe;
        // Bound on all IPv4 interfaces, wider than the loopback listener, so a port taken on any
        // interface counts as busy.
        const bool free = probe.listen(QHostAddress::AnyIPv4, port);
        probe.close();
        return free;
    } catch (...) {
        return false;
    }
}

quint16 GetFreePort(const std::function<bool(quint16)> &isFree, const std::function<quint16()> &draw)
{
    try {
        // Example: 100 taken draws in a row give 0.
        for (int attempt = 0; attempt < TunnelPorts::FreePortAttempts; ++attempt) {
            const quint16 port = draw();
            if (isFree(port))
                return port;
        }
    } catch (...) {
        // A failing probe ends the search: the caller falls back to its fixed port.
    }
    return 0;
}

quint16 GetFreePort()
{
    // The process-wide generator is seeded once, at its first use.
    return GetFreePort(IsPortFree, [] {
        // bounded excludes its upper end, so the +1 keeps LastRandomPort, 65534, drawable.
        return quint16(QRandomGenerator::global()->bounded(int(TunnelPorts::FirstRandomPort),
                                                           int(TunnelPorts::LastRandomPort) + 1));
    });
}
