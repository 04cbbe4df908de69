#include "ServerListener.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Connections taken per wake-up, so that a flood of connects cannot starve the clients.
constexpr int AcceptsPerTurn = 64;
constexpr int DefaultRetryMs = 1000;

} // namespace

TServerListener::TServerListener(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_retry(this) // a child, so that it moves to the core's thread with the listener
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(DefaultRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &TServerListener::Resume);
#ifndef Q_OS_UNIX
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(nullptr);
            Q_EMIT accepted(socket);
        }
    });
#endif
}

TServerListener::~TServerListener() = default;

int TServerListener::SystemBacklog()
{
#ifdef Q_OS_LINUX
    QFile file(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int value = file.readAll().trimmed().toInt(&ok);
        if (ok && value > 0)
            return value;
    }
#endif
#ifdef SOMAXCONN
    return SOMAXCONN;
#else
    return 128;
#endif
}

bool TServerListener::Listen(const QHostAddress &address, quint16 port, int backlog)
{
    Close();
    m_server->setListenBacklogSize(backlog > 0 ? backlog : SystemBacklog());
    if (!m_server->listen(address, port))
        return false;
#ifdef Q_OS_UNIX
    // QTcpServer keeps its own notifier off from here on (nobody asks it for pending
    // connections, which would switch it on again).
    m_server->pauseAccepting();
    m_notifier = new QSocketNotifier(m_server->socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TServerListener::AcceptPending);
#endif
    return true;
}

void TServerListener::Close()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_retry.stop();
    m_server->close();
    m_paused = false;
    m_shortageLogged = false;
}

bool TServerListener::IsListening() const
{
    return m_server->isListening();
}

quint16 TServerListener::Port() const
{
    return m_server->serverPort();
}

QHostAddress TServerListener::Address() const
{
    return m_server->serverAddress();
}

QString TServerListener::ErrorString() const
{
    return m_server->errorString();
}

void TServerListener::DescriptorFreed()
{
    if (m_paused)
        Resume();
}

void TServerListener::AcceptPending()
{
#ifdef Q_OS_UNIX
    if (!m_notifier || m_paused)
        return;
    const int listener = int(m_server->socketDescriptor());
    for (int i = 0; i < AcceptsPerTurn; ++i) {
#ifdef Q_OS_LINUX
        const int descriptor = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
#else
        const int descriptor = ::accept(listener, nullptr, nullptr);
        if (descriptor >= 0)
            ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
#endif
        if (descriptor >= 0) {
            QTcpSocket *socket = m_factory ? m_factory() : new QTcpSocket;
            if (!socket->setSocketDescriptor(descriptor)) {
                ::close(descriptor);
                delete socket;
                continue;
            }
            Q_EMIT accepted(socket);
            if (!m_notifier)
                return; // closed by a receiver
            continue;
        }
        const int error = errno;
        switch (error) {
        case EINTR:
        case ECONNABORTED: // the client gave up while it waited in the backlog
        case EPROTO:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENOPROTOOPT:
        case EOPNOTSUPP:
#ifdef ENONET
        case ENONET:
#endif
            continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            // The kernel finds a free descriptor before it looks at the queue: only now is
            // a shortage over (taking one connection as soon as one closed is not).
            if (std::exchange(m_shortageLogged, false))
                qWarning("tikla-server: accepting connections again");
            return;
        default:
            // EMFILE, ENFILE, ENOBUFS, ENOMEM, or something unforeseen: trying again at
            // once would only spin.
            Pause(QString::fromLocal8Bit(std::strerror(error)));
            return;
        }
    }
#endif
}

void TServerListener::Pause(const QString &reason)
{
    if (!m_notifier)
        return;
    m_notifier->setEnabled(false);
    if (!std::exchange(m_shortageLogged, true))
        qWarning("tikla-server: cannot accept connections (%s); waiting until a connection closes",
                 qPrintable(reason));
    m_retry.start();
    m_paused = true;
}

void TServerListener::Resume()
{
    m_retry.stop();
    if (!m_notifier || !m_paused)
        return;
    m_paused = false;
    m_notifier->setEnabled(true);
    AcceptPending(); // a level-triggered notifier would also come back, one turn later
}
