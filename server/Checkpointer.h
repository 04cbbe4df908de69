#pragma once

#include <QFile>
#include <QObject>
#include <QThread>
#include <QTimer>

class TServerDatabase;

// Checkpoints of the database's write-ahead log, on a thread of their own (docs/server.md,
// "Durability"). A checkpoint waits for the disk; run by the connection that serves the
// clients, every client would wait with it. So that connection never checkpoints
// (PrepareWriter), and this thread copies the log into the database in the background
// (PASSIVE: the writer goes on meanwhile).
//
// The log starts again from its beginning only when a writer finds all of it copied, which
// never happens while it is written to without a pause: it would grow without end. Past
// `restartBytes` this thread restarts it, holding the writer back for the last few pages and
// the syncs; under a steady load that happens once per `restartBytes` of log. A log file left
// larger than `keptFileBytes` is cut back once the log has been quiet for `quietPasses` passes
// in a row (cutting a large file back takes a while, and the writer waits).
class TCheckpointer : public QObject
{
public:
    struct TOptions
    {
        int intervalMs = 200;
        qint64 restartBytes = qint64(256) << 20;
        qint64 keptFileBytes = qint64(64) << 20;
        qint64 quietBytes = qint64(256) << 10; // a log this small at a pass is quiet
        int quietPasses = 25;
    };

    struct TPass
    {
        bool done = false; // false: the database was busy or failed; the next turn tries again
        int logPages = 0;  // in the log when the pass began
        bool restarted = false;
        bool truncated = false;
    };

    TCheckpointer(TServerDatabase &db, TOptions options);
    ~TCheckpointer() override; // stops the thread

    // For the connection that writes for the clients, on its own thread: no checkpoints of
    // its own.
    static void PrepareWriter(TServerDatabase &db);

    // Checkpoints every interval on the thread of its own from now on.
    void Start();
    // One pass on the calling thread.
    TPass RunOnce();

private:
    // PRAGMA wal_checkpoint in the mode; false when it was busy.
    bool Checkpoint(const char *mode, int *logPages = nullptr);
    void SyncDatabaseFile();

    TServerDatabase &m_db;
    TOptions m_options;
    QThread m_thread;
    QTimer m_timer; // lives on m_thread once started
    int m_pageSize = 0;
    int m_quietPasses = 0; // in a row, up to now
    QFile m_file; // the database file, synced outside the restart
};
