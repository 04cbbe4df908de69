#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Real peers for the tunnel tests: an echo target, tinyproxy (HTTP CONNECT) and danted (SOCKS),
// each on a free loopback port with a generated configuration in a temporary folder, stopped
// when the fixture is destroyed.
namespace TestSupport {

// A TCP echo server on a thread of its own, so that a test may block in a socket call while
// the server answers. A connection first receives the greeting (if any), then its own bytes.
class TEchoServer
{
public:
    explicit TEchoServer(const QByteArray &greeting = {});
    ~TEchoServer();
    TEchoServer(const TEchoServer &) = delete;
    TEchoServer &operator=(const TEchoServer &) = delete;

    quint16 Port() const;
    int ConnectionCount() const;
    qint64 BytesReceived() const;
    // Sends the farewell (if any) on every connection, then closes them all.
    void CloseAll(const QByteArray &farewell = {});

    struct TPrivate;

private:
    std::unique_ptr<TPrivate> d;
};

// A proxy program run as a child process for one test run.
class TPeerProcess
{
public:
    virtual ~TPeerProcess();
    // Starts the program and waits until it accepts connections; false with the reason.
    bool Start(QString *error);
    void Stop();
    quint16 Port() const { return m_port; }
    QString LogText() const;

protected:
    TPeerProcess(const QString &program, const QString &logName);
    virtual QStringList Arguments(const QString &configPath) const = 0;
    virtual QByteArray Config() const = 0;
    QString LogPath() const;

private:
    QString m_programName;
    QString m_logName;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// tinyproxy as an HTTP CONNECT proxy that allows CONNECT to every port, in the foreground.
// With a user name it demands Basic authentication.
class TTinyproxyFixture : public TPeerProcess
{
public:
    explicit TTinyproxyFixture(const QString &username = {}, const QString &password = {});

protected:
    QStringList Arguments(const QString &configPath) const override;
    QByteArray Config() const override;

private:
    QString m_username;
    QString m_password;
};

// danted as a SOCKS 4 and 5 proxy, without authentication or with user name and password
// (checked against the system's users: see EnsureSocksUser).
class TDanteFixture : public TPeerProcess
{
public:
    enum class TAuth { None, Username };
    explicit TDanteFixture(TAuth auth);

    // Creates (or updates) the dedicated system user that the user-name method checks, with a
    // fresh random password. Needs root; false with the reason otherwise.
    static bool EnsureSocksUser(QString *username, QString *password, QString *error);

protected:
    QStringList Arguments(const QString &configPath) const override;
    QByteArray Config() const override;

private:
    TAuth m_auth;
};

// Whether this process may create system users (the user-name SOCKS cases need it).
bool IsRoot();

} // namespace TestSupport

// Starts a peer fixture or fails the test with the peer's own words.
#define TIKLA_START_PEER(fixture)                                                                  \
    do {                                                                                           \
        QString startError_;                                                                       \
        if (!(fixture).Start(&startError_))                                                        \
            QFAIL(qPrintable(startError_));                                                        \
    } while (false)
