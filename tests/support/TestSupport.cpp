/*
 * Locates build outputs and peer programs, tells whether the tests run under CI, isolates the
 * per-user XDG folders, and hands out loopback ports. TTempHome changes the process environment in
 * its constructor and restores it in its destructor, so its lifetime bounds the isolation.
 * FreeTcpPort keeps a process-wide record of the ports it has already handed out.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMutex>
#include <QSet>
#include <QTcpServer>
#include <QtGlobal>

namespace TestSupport {

QString BuildDir()
{
    // A non-empty TIKLA_BUILD_DIR wins; otherwise the default compiled into the tests is used.
    const QString env = qEnvironmentVariable("TIKLA_BUILD_DIR");
    if (!env.isEmpty())
        return env;
    return QStringLiteral(TIKLA_BUILD_DIR_DEFAULT);
}

QString ExecutablePath(const QString &name)
{
    // The build folder itself is tried first, then its bin subfolder; the answer is empty when
    // neither holds an executable file.
    const QString direct = QDir(BuildDir()).filePath(name);
    if (QFileInfo(direct).isExecutable())
        return direct;
    for (const char *sub : {"bin"}) {
        const QString path = QDir(BuildDir()).filePath(QString::fromLatin1(sub) + QLatin1Char('/') + name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QString();
}

bool IsCi()
{
    const QByteArray ci = qgetenv("CI").toLower();
    // Any non-empty CI value other than "0" or "false", in any case, counts; e.g. "true", "1" or
    // "TRUE" all give true.
    return !ci.isEmpty() && ci != "0" && ci != "false";
}

QString FindProgram(const QString &name, const QStringList &extraDirs)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty() && !extraDirs.isEmpty())
        path = QStandardPaths::findExecutable(name, extraDirs);
    return path;
}

TTempHome::TTempHome()
    : m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_oldRuntime(qgetenv("XDG_RUNTIME_DIR"))
    , m_oldData(qgetenv("XDG_DATA_HOME"))
    , m_oldCache(qgetenv("XDG_CACHE_HOME"))
{
    // The four old values were saved by the initializers before anything is changed, so the
    // destructor can put them back.
    QDir root(m_dir.path());
    for (const char *sub : {"config", "runtime", "data", "cache"})
        root.mkpath(QString::fromLatin1(sub));
    // The runtime folder is owner-only (0700), as the XDG base directory rules require for
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")).toLocal8Bit());
}

static void restore(const char *name, const QByteArray &value)
{
    // A null value means the variable was unset before, so it is removed. Any other value, even an
    // empty one, is put back.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

TTempHome::~TTempHome()
{
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_RUNTIME_DIR", m_oldRuntime);
    restore("XDG_DATA_HOME", m_oldData);
    restore("XDG_CACHE_HOME", m_oldCache);
}

QString TTempHome::ConfigPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("config"));
}

quint16 FreeTcpPort()
{
    // The system may hand the same port out again once it is released; a test asking for
    // several ports (one per listener of a server) must get different ones.
    static QMutex mutex;
    static QSet<quint16> given;
    QMutexLocker lock(&mutex);
    // Each try binds port 0 so the system picks a port, which is released again when the server
    // goes out of scope. The set never shrinks, so a port is handed out at most once per process.
    // The answer is 0 when listen fails or 100 tries give only ports already handed out.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            return 0;
        const quint16 port = server.serverPort();
        if (!given.contains(port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}

} // namespace TestSupport
