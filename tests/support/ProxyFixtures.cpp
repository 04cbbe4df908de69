/*
 * Provides network test fixtures: a TCP echo server on its own thread, and launchers for the
 * external proxy daemons tinyproxy and danted. TEchoServer does all socket work on its worker
 * thread. Its constructor, destructor and CloseAll block the caller until the worker has run their
 * lambdas, and test threads read the counters through atomics. TPeerProcess::Start finds the
 * program, picks a port, writes the config that a subclass builds in Config() and starts the
 * daemon with its Arguments(). It then waits until that port accepts connections. EnsureSocksUser
 * prepares a system account with a shared random password for danted's username method.
 */
#include "ProxyFixtures.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QLockFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>

#include <unistd.h>

namespace TestSupport {

// --- echo target -------------------------------------------------------------------------

struct TEchoServer::TPrivate
{
    QThread thread;
    QObject *worker = nullptr; // lives on the thread
    QTcpServer *server = nullptr;
    // Touched only on the worker thread; Accept appends and each socket's disconnected handler
    // removes.
    QList<QTcpSocket *> sockets;
    QByteArray greeting;
    quint16 port = 0;
    // Atomic because the worker thread updates these while ConnectionCount and BytesReceived read
    // them from the test thread.
    std::atomic<int> connections{0};
    std::atomic<qint64> received{0};

    // Runs on the worker thread for each newConnection signal and drains every pending connection
    // in a loop, since one signal can stand for several. Each new socket gets the greeting before
    // anything it sends is echoed.
    void Accept()
    {
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            sockets.append(socket);
            ++connections;
            // The socket is the context object, so the handler goes away with the socket. Every
            // byte read is counted, but it is echoed only while the socket is still connected.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray data = socket->readAll();
                received += data.size();
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->write(data);
            });
            // deleteLater rather than delete because this runs inside the socket's own signal.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                sockets.removeOne(socket);
                --connections;
                socket->deleteLater();
            });
            if (!greeting.isEmpty())
                socket->write(greeting);
        }
    }
};

TEchoServer::TEchoServer(const QByteArray &greeting)
    : d(std::make_unique<TPrivate>())
{
    d->greeting = greeting;
    d->worker = new QObject;
    d->worker->moveToThread(&d->thread);
    d->thread.start();
    // Blocking, so the constructor returns only once the server exists and listen has been tried;
    // Port() stays 0 if listening failed. The server is parented to the worker and is destroyed
    // with it.
    QMetaObject::invokeMethod(
        d->worker,
        [this] {
            d->server = new QTcpServer(d->worker);
            QObject::connect(d->server, &QTcpServer::newConnection, d->worker, [this] { d->Accept(); });
            if (d->server->listen(QHostAddress::LocalHost, 0))
                d->port = d->server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

TEchoServer::~TEchoServer()
{
    QMetaObject::invokeMethod(
        d->worker,
        [this] {
            // Disconnecting every signal first keeps the disconnected handler from removing
            // entries from d->sockets while this loop walks it.
            for (QTcpSocket *socket : std::as_const(d->sockets)) {
                socket->disconnect();
                socket->abort();
            }
            d->worker->deleteLater(); // deleted when the thread ends
        },
        Qt::BlockingQueuedConnection);
    // quit then wait, so the worker and its sockets are gone before d is destroyed.
    d->thread.quit();
    d->thread.wait();
}

quint16 TEchoServer::Port() const
{
    return d->port;
}

int TEchoServer::ConnectionCount() const
{
    return d->connections;
}

qint64 TEchoServer::BytesReceived() const
{
    return d->received;
}

void TEchoServer::CloseAll(const QByteArray &farewell)
{
    QMetaObject::invokeMethod(
        d->worker,
        [this, farewell] {
            // A copy, because disconnectFromHost can emit disconnected at once when nothing is
            // left to write, and that handler removes the socket from d->sockets.
            const QList<QTcpSocket *> sockets = d->sockets;
            for (QTcpSocket *socket : sockets) {
                if (!farewell.isEmpty())
                    socket->write(farewell);
                socket->disconnectFromHost(); // flushes the farewell first
            }
        },
        Qt::BlockingQueuedConnection);
}

// --- proxy processes ----------------------------------------------------------------------

TPeerProcess::TPeerProcess(const QString &program, const QString &logName)
    : m_programName(program)
    , m_logName(logName)
{
}

TPeerProcess::~TPeerProcess()
{
    Stop();
}

QString TPeerProcess::LogPath() const
{
    return QDir(m_dir.path()).filePath(m_logName);
}

// Joins the daemon's own log with the merged stdout/stderr capture. A file that cannot be opened
// is skipped, so the result may be empty.
QString TPeerProcess::LogText() const
{
    QString text;
    for (const QString &path : {LogPath(), QDir(m_dir.path()).filePath(QStringLiteral("output.log"))}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text;
}

// Probes with a one-second connect timeout and drops the connection straight away.
static bool Accepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}

// Steps run in order and the first failure returns false with a message in *error, which must not
// be null. Example: a missing binary stops at the first check before any file is written.
bool TPeerProcess::Start(QString *error)
{
    const QString program = FindProgram(m_programName, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (program.isEmpty()) {
        *error = m_programName + QStringLiteral(" is not installed");
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder for ") + m_programName;
        return false;
    }
    // Set before the config is written, and the readiness probe below connects to this same port.
    m_port = FreeTcpPort();
    const QString configPath = QDir(m_dir.path()).filePath(m_programName + QStringLiteral(".conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(Config()) < 0) {
        *error = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    config.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(QDir(m_dir.path()).filePath(QStringLiteral("output.log")));
    m_process.start(program, Arguments(configPath));
    if (!m_process.waitForStarted(10000)) {
        *error = m_programName + QStringLiteral(" did not start: ") + m_process.errorString();
        return false;
    }
    // Bounded wait until the peer accepts connections, or gives up.
    const bool accepting = QTest::qWaitFor(
        [this] { return m_process.state() != QProcess::Running || Accepts(m_port); }, 20000);
    if (!accepting || m_process.state() != QProcess::Running) {
        *error = m_programName + QStringLiteral(" does not accept connections on port ") + QString::number(m_port)
                 + QStringLiteral(":\n") + LogText();
        // Stops a daemon that is still running but never opened its port within 20 seconds.
        Stop();
        return false;
    }
    return true;
}

// Does nothing when no process runs, so the destructor can call it after a failed or never-run
// Start. Escalates from terminate to kill if the process has not finished after ten seconds.
void TPeerProcess::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

TTinyproxyFixture::TTinyproxyFixture(const QString &username, const QString &password)
    : TPeerProcess(QStringLiteral("tinyproxy"), QStringLiteral("tinyproxy.log"))
    , m_username(username)
    , m_password(password)
{
}

QStringList TTinyproxyFixture::Arguments(const QString &configPath) const
{
    return {QStringLiteral("-d"), QStringLiteral("-c"), configPath};
}

QByteArray TTinyproxyFixture::Config() const
{
    // Without any ConnectPort line tinyproxy allows CONNECT to every port.
    QByteArray config = "Port " + QByteArray::number(Port()) + "\n"
                        "Listen 127.0.0.1\n"
                        "Timeout 600\n"
                        "LogFile \"" + LogPath().toLocal8Bit() + "\"\n"
                        "LogLevel Connect\n"
                        "MaxClients 100\n"
                        "Allow 127.0.0.1\n"
                        "DisableViaHeader Yes\n";
    // BasicAuth is added only for a non-empty user name; user name and password go in as given,
    // separated by one space.
    if (!m_username.isEmpty())
        config += "BasicAuth " + m_username.toUtf8() + ' ' + m_password.toUtf8() + '\n';
    return config;
}

TDanteFixture::TDanteFixture(TAuth auth)
    : TPeerProcess(QStringLiteral("danted"), QStringLiteral("danted.log"))
    , m_auth(auth)
{
}

QStringList TDanteFixture::Arguments(const QString &configPath) const
{
    // danted stays in the foreground unless told -D; one mother process is plenty.
    return {QStringLiteral("-f"), configPath, QStringLiteral("-N"), QStringLiteral("1")};
}

QByteArray TDanteFixture::Config() const
{
    QByteArray config = "logoutput: " + LogPath().toLocal8Bit() + "\n"
                        "internal: 127.0.0.1 port = " + QByteArray::number(Port()) + "\n"
                        "external: 127.0.0.1\n"
                        "clientmethod: none\n";
    // The SOCKS method follows m_auth; clientmethod stays none in both cases.
    config += m_auth == TAuth::Username ? "socksmethod: username\n" : "socksmethod: none\n";
    // As root danted must be told whom to run as; the user-name method reads the shadow file.
    if (IsRoot())
        config += "user.privileged: root\n"
                  "user.unprivileged: nobody\n";
    // Lets loopback clients reach any destination.
    config += "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: error }\n"
              "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: error connect }\n";
    return config;
}

// Any failure returns false with a message in *error: a missing binary, no finish within 30
// seconds, a crash or a non-zero exit code. On failure the message includes the tool's merged
// output.
static bool RunTool(const QString &name, const QStringList &arguments, const QByteArray &input, QString *error)
{
    const QString program = FindProgram(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (program.isEmpty()) {
        *error = name + QStringLiteral(" is not installed");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    // Closing the write channel gives tools that read stdin, such as chpasswd, their end of input.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = name + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool TDanteFixture::EnsureSocksUser(QString *username, QString *password, QString *error)
{
    if (!IsRoot()) {
        *error = QStringLiteral("creating the SOCKS test user needs root");
        return false;
    }
    const QString name = QStringLiteral("tikla-socks");
    // Test runs may overlap: they share one random password, kept readable by root only and
    // made under a lock, so that no run changes the password under another one's feet.
    const QString secretPath = QDir(QDir::tempPath()).filePath(QStringLiteral("tikla-socks-user.secret"));
    QLockFile lock(secretPath + QStringLiteral(".lock"));
    // Waits up to 60 seconds for another run holding the lock.
    if (!lock.tryLock(60000)) {
        *error = QStringLiteral("cannot lock ") + lock.fileName();
        return false;
    }
    QString secret;
    QFile secretFile(secretPath);
    if (secretFile.open(QIODevice::ReadOnly)) {
        secret = QString::fromLatin1(secretFile.readAll()).trimmed();
        secretFile.close();
    }
    // A missing, unreadable or too short file yields a fresh 24-character secret. sizeof minus one
    // keeps the terminating NUL out of the draw.
    if (secret.size() < 20) {
        static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        secret.clear();
        for (int i = 0; i < 24; ++i)
            secret += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
        // Removing first lets NewOnly fail rather than reuse a file, and owner-only permissions
        // are set before the secret is written.
        secretFile.remove();
        if (!secretFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || !secretFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
            || secretFile.write(secret.toLatin1()) < 0) {
            *error = QStringLiteral("cannot write ") + secretPath;
            return false;
        }
        secretFile.close();
    }
    QString ignored;
    // A successful id means the account exists; its error text is discarded, and useradd runs only
    // when id fails.
    if (!RunTool(QStringLiteral("id"), {name}, {}, &ignored)
        && !RunTool(QStringLiteral("useradd"),
                    {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                     QStringLiteral("/usr/sbin/nologin"), name},
                    {}, error)) {
        return false;
    }
    // Setting the same password again is harmless and repairs a user changed by hand.
    if (!RunTool(QStringLiteral("chpasswd"), {}, (name + QLatin1Char(':') + secret + QLatin1Char('\n')).toUtf8(), error))
        return false;
    *username = name;
    *password = secret;
    return true;
}

// Checks the effective user id, so a setuid binary counts as root.
bool IsRoot()
{
    return ::geteuid() == 0;
}

} // namespace TestSupport
