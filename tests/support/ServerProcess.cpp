/*
 * Drives the tikla-server executable for the tests in two ways: one-shot admin commands against
 * the fixture's database, and a long-running server whose ports are read from the lines it prints.
 * Start fills in each FreePort placeholder and remembers the concrete arguments and line count. It
 * then hands them to StartOnce, retrying a few times; Restart later replays those remembered
 * arguments with the old main port. Stop, Kill, Pause and Resume all act on the same QProcess, the
 * last two by sending signals to its pid. The destructor kills the server, so none outlives its
 * fixture.
 */
#include "ServerProcess.h"

#include "TestSupport.h"
#include "wire/WireDefaults.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QRegularExpression>

#include <csignal>

namespace TestSupport {

QString PasswordDigest(const QString &password)
{
    // The salt comes first, then the password; the UTF-8 bytes are hashed with MD5 and answered as
    // lower-case hex.
    const QByteArray bytes = (QString::fromLatin1(WireDefaults::PasswordSalt) + password).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// m_dir is declared before m_dbPath, so the temporary folder already exists when the default
// database path is taken from it.
TServerProcess::TServerProcess(const QString &dbPath)
    : m_dbPath(dbPath.isEmpty() ? m_dir.filePath(QStringLiteral("server.sqlite")) : dbPath)
{
}

TServerProcess::~TServerProcess()
{
    Kill();
}

TRun TServerProcess::Admin(const QStringList &args, const QByteArray &input) const
{
    // The caller's arguments come after --db and the iteration count, so each admin command runs
    // against this fixture's database.
    QProcess process;
    // Few PBKDF2 rounds: the tests log in often and check behaviour, not strength.
    process.start(ExecutablePath(QStringLiteral("tikla-server")),
                  QStringList{QStringLiteral("--db"), m_dbPath, QStringLiteral("--password-iterations"),
                              QStringLiteral("1000")}
                      + args);
    // run keeps exitCode -1 and empty texts when the program does not start within 30 s or does
    // not end within 60 s.
    TRun run;
    if (!process.waitForStarted(30000))
        return run;
    // Closing the write channel gives a command that reads stdin (such as --password-stdin) its
    // end of input instead of leaving it waiting.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return run;
    // A crash counts as -1, whatever exit code QProcess still holds.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool TServerProcess::AddUser(const QString &email, const QString &password, int hnro, const QString &name) const
{
    QStringList args{QStringLiteral("user"), QStringLiteral("set"), email, QStringLiteral("--password-stdin"),
                     QStringLiteral("--hnro"), QString::number(hnro)};
    if (!name.isEmpty())
        args << QStringLiteral("--name") << name;
    // The password travels on stdin with a newline, never on the command line; only exit code 0
    // counts as success.
    return Admin(args, password.toUtf8() + '\n').exitCode == 0;
}

bool TServerProcess::Start(const QStringList &args, int lines)
{
    // Up to five attempts, each drawing fresh ports for every FreePort argument; e.g.
    // {"--http-port", FreePort} might become {"--http-port", "41237"}.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QStringList concrete = args;
        for (QString &arg : concrete) {
            if (arg == FreePort)
                arg = QString::number(FreeTcpPort());
        }
        // Stored before the attempt, so Restart repeats exactly the start that succeeded.
        m_args = concrete;
        m_lines = lines;
        if (StartOnce(concrete, lines))
            return true;
        // Only a server that ended (a port taken) is worth another try.
        if (m_process.state() != QProcess::NotRunning)
            return false;
        // Ports found by a failed attempt are cleared so they cannot leak into the next one.
        m_port = m_lookupPort = m_httpPort = m_cloudPort = 0;
    }
    return false;
}

bool TServerProcess::StartOnce(const QStringList &args, int lines)
{
    // Loopback, port 0 and discovery port 0 come first; the caller's options follow, so a later
    // option of the same name can replace them.
    m_process.start(ExecutablePath(QStringLiteral("tikla-server")),
                    QStringList{QStringLiteral("--db"), m_dbPath, QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--print-port"),
                                QStringLiteral("--password-iterations"), QStringLiteral("1000"),
                                QStringLiteral("--discovery-port"), QStringLiteral("0")}
                        + args);
    if (!m_process.waitForStarted(30000))
        return false;
    static const QRegularExpression line(QStringLiteral("^tikla-server (.*) on 127\\.\\d+\\.\\d+\\.\\d+:(\\d+)$"));
    // One 60 s budget covers all the lines together, not each line.
    QDeadlineTimer deadline(60000);
    int seen = 0;
    while (seen < lines && !deadline.hasExpired()) {
        // False when no whole line is buffered and none arrives before the deadline, as when the
        // server exits early.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        while (m_process.canReadLine()) {
            const QString text = QString::fromUtf8(m_process.readLine()).trimmed();
            const QRegularExpressionMatch match = line.match(text);
            if (!match.hasMatch())
                continue;
            // Every matching line counts toward `lines`, even one whose listener name matches none
            // of the four below.
            ++seen;
            const quint16 port = quint16(match.captured(2).toUInt());
            if (match.captured(1) == QLatin1String("listening"))
                m_port = port;
            else if (match.captured(1) == QLatin1String("port lookup listening"))
                m_lookupPort = port;
            else if (match.captured(1) == QLatin1String("update server listening"))
                m_httpPort = port;
            else if (match.captured(1) == QLatin1String("cloud lookup listening"))
                m_cloudPort = port;
        }
    }
    // Succeeds only when exactly `lines` announcements were seen and one of them gave the main
    // port.
    return seen == lines && m_port != 0;
}

bool TServerProcess::Restart()
{
    // Kept before Kill; the restart fails if the server comes back on any other port.
    const quint16 port = m_port;
    Kill();
    // The later --port wins over the 0 that StartOnce puts first.
    return StartOnce(m_args + QStringList{QStringLiteral("--port"), QString::number(port)}, m_lines) && m_port == port;
}

int TServerProcess::Stop()
{
    // A server that is not running is not signalled; its last exit code is answered.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitCode();
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(30000))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void TServerProcess::Kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A paused server is continued before it is killed, then given up to ten seconds to end.
    Resume();
    m_process.kill();
    m_process.waitForFinished(10000);
}

void TServerProcess::Pause()
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), SIGSTOP);
}

void TServerProcess::Resume()
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), SIGCONT);
}

TWireEndpoint TServerProcess::Endpoint(const QString &user, const QString &password) const
{
    TWireEndpoint endpoint;
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.port = m_port;
    endpoint.user = user;
    endpoint.password = password;
    // Both the connect and the communication timeouts are 30 s.
    endpoint.connectTimeoutMs = 30000;
    endpoint.communicationTimeoutMs = 30000;
    return endpoint;
}

} // namespace TestSupport
