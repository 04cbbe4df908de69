#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// Keeps one running copy of the client per user session. The first copy holds a lock
// file and listens on a local socket; a later copy finds the lock held, sends
// "RESTART_TIKLA" to the first copy and must end. A lock left by a crashed copy is
// recognised as stale (its process is gone) and taken over.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class TOutcome { FirstCopy, SecondCopy };

    static constexpr char MutexName[] = "Tikla_Instance_Mutex";
    static constexpr char RestartMessage[] = "RESTART_TIKLA";

    // `key` defaults to the mutex name; tests pass their own to stay apart.
    explicit TSingleInstance(QString key = QString(), QObject *parent = nullptr);
    ~TSingleInstance() override;

    // Decides the outcome. A second copy has already delivered the restart message
    // (best effort, bounded wait) when this returns.
    TOutcome Start();

    bool IsFirstCopy() const { return m_first; }

    // Name of the local socket and base of the lock file (includes the user).
    QString ServerName() const { return m_serverName; }
    QString LockFilePath() const;

Q_SIGNALS:
    // A second copy asked this one to show itself.
    void restartRequested();

private:
    void onNewConnection();
    bool SendRestart();

    QString m_baseName;   // key and user
    QString m_serverName; // the local socket: a path in the runtime folder where there is one
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_first = false;
};
