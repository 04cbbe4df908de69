#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Shared pieces of the test executables.
namespace TestSupport {

// The build tree, for finding tikla, tikla-server and test data.
QString BuildDir();
QString ExecutablePath(const QString &name);

// Under CI a missing external peer (danted, tinyproxy, openssl) is a failure, never a skip.
bool IsCi();

// A peer program's full path, or empty when it is not installed.
QString FindProgram(const QString &name, const QStringList &extraDirs = {});

// Points the per-user folders (config, runtime, cache, data) at a fresh temporary folder for
// the lifetime of the object, so that a test never touches the real home.
class TTempHome
{
public:
    TTempHome();
    ~TTempHome();
    QString Path() const { return m_dir.path(); }
    QString ConfigPath() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldConfig, m_oldRuntime, m_oldData, m_oldCache;
};

// A loopback TCP port that was free a moment ago.
quint16 FreeTcpPort();

} // namespace TestSupport

// Skips (locally) or fails (under CI) when a peer program is missing.
#define TIKLA_REQUIRE_PROGRAM(var, name)                                                            \
    const QString var = TestSupport::FindProgram(QStringLiteral(name), {QStringLiteral("/usr/sbin"), \
                                                                        QStringLiteral("/usr/bin")}); \
    do {                                                                                            \
        if (var.isEmpty()) {                                                                        \
            if (TestSupport::IsCi())                                                                \
                QFAIL("required peer program missing under CI: " name);                             \
            QSKIP("peer program not installed: " name);                                             \
        }                                                                                           \
    } while (false)
