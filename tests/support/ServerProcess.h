#pragma once

#include "wire/WireClient.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

// Salted digest of a password, as the client sends it at login.
QString PasswordDigest(const QString &password);

struct TRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// One tikla-server process on free loopback ports with a database of its own; discovery is off
// unless the arguments turn it on.
class TServerProcess
{
public:
    // `dbPath` empty: a database in a temporary folder of the fixture's own.
    explicit TServerProcess(const QString &dbPath = QString());
    ~TServerProcess();

    // Runs an admin command to its end.
    TRun Admin(const QStringList &args, const QByteArray &input = {}) const;
    // Adds or changes a person through the admin command.
    bool AddUser(const QString &email, const QString &password, int hnro, const QString &name = QString()) const;

    // Starts the server and waits for its listening lines; `lines` is how many it prints
    // (one per listener: the tracking server, the port lookup service, the update server, the
    // cloud lookup). An argument FreePort is replaced by a port that was free a moment ago;
    // since another process may take that port first, a server that cannot listen is started
    // again with fresh ports, a few times.
    bool Start(const QStringList &args = {}, int lines = 1);
    static inline const QString FreePort = QStringLiteral("$FREEPORT");
    // Kills the server and starts it again with the same arguments, ports and database, as a
    // restart on the server's machine would.
    bool Restart();
    // SIGTERM, then waits for the end. Answers the exit code (-1 when it did not end normally).
    int Stop();
    void Kill();
    void Pause();  // SIGSTOP: the server stops answering but keeps its connections
    void Resume(); // SIGCONT

    TWireEndpoint Endpoint(const QString &user, const QString &password) const;

    QProcess &Process() { return m_process; }
    QString DbPath() const { return m_dbPath; }
    quint16 Port() const { return m_port; }
    quint16 LookupPort() const { return m_lookupPort; }
    quint16 HttpPort() const { return m_httpPort; }
    quint16 CloudPort() const { return m_cloudPort; }

private:
    bool StartOnce(const QStringList &args, int lines);

    QTemporaryDir m_dir;
    QString m_dbPath;
    QStringList m_args; // of the last start, with the free ports filled in
    int m_lines = 1;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_lookupPort = 0;
    quint16 m_httpPort = 0;
    quint16 m_cloudPort = 0;
};

} // namespace TestSupport
