#include "platform/SingleInstance.h"

#include "platform/Trace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {
QString userName()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    return user;
}
} // namespace

TSingleInstance::TSingleInstance(QString key, QObject *parent)
    : QObject(parent)
{
    if (key.isEmpty())
        key = QString::fromLatin1(MutexName);
    // One copy per user session: the user's name is part of the name, hashed so that any
    // characters of it are safe in a socket or file name.
    const QByteArray user = QCryptographicHash::hash(userName().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    m_baseName = key + QLatin1Char('-') + QString::fromLatin1(user);
    m_serverName = m_baseName;
#ifndef Q_OS_WIN
    // The socket lies next to the lock file, in the user's runtime folder, not in the shared
    // temporary folder where another session's copy could remove it.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!dir.isEmpty())
        m_serverName = QDir(dir).filePath(m_baseName + QStringLiteral(".socket"));
#endif
}

TSingleInstance::~TSingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock && m_lock->isLocked()) {
        m_lock->unlock();
        Trace(QStringLiteral("MUTEX '%1' CLOSED").arg(QString::fromLatin1(MutexName)));
    }
}

QString TSingleInstance::LockFilePath() const
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(m_baseName + QStringLiteral(".lock"));
}

TSingleInstance::TOutcome TSingleInstance::Start()
{
    m_lock = std::make_unique<QLockFile>(LockFilePath());
    // 0: never treat a live holder's lock as stale by age; a dead holder's lock is
    // still detected by its process id.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        Trace(QStringLiteral("POST WM_TIKLA_RESTART MESSAGE"));
        SendRestart();
        m_first = false;
        return TOutcome::SecondCopy;
    }

    Trace(QStringLiteral("MUTEX '%1' CREATED").arg(QString::fromLatin1(MutexName)));
    m_first = true;
    // We hold the lock, so a socket of that name can only be left over from a crash.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName))
        Trace(QStringLiteral("Single instance: cannot listen: %1").arg(m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInstance::onNewConnection);
    return TOutcome::FirstCopy;
}

bool TSingleInstance::SendRestart()
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    // Bounded waits: the first copy may still be starting or may hang; a second copy
    // must end promptly either way.
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(QByteArray(RestartMessage) + '\n');
    const bool ok = socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return ok;
}

void TSingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(64).trimmed();
                if (line == RestartMessage) {
                    Trace(QStringLiteral("MESSAGE WM_TIKLA_RESTART RECEIVED"));
                    Q_EMIT restartRequested();
                }
            }
            // Nothing legitimate is longer than one short line.
            if (socket->bytesAvailable() > 256)
                socket->abort();
        });
    }
}
