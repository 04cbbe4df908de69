#include "Checkpointer.h"

#include "ServerDatabase.h"

#include <QFileInfo>
#include <QSqlQuery>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

TCheckpointer::TCheckpointer(TServerDatabase &db, TOptions options)
    : m_db(db)
    , m_options(options)
{
    m_thread.setObjectName(QStringLiteral("checkpoint"));
    m_timer.setInterval(m_options.intervalMs);
    connect(&m_timer, &QTimer::timeout, &m_timer, [this] { RunOnce(); });
    connect(&m_thread, &QThread::started, &m_timer, qOverload<>(&QTimer::start));
    connect(&m_thread, &QThread::finished, &m_timer, &QTimer::stop);
}

TCheckpointer::~TCheckpointer()
{
    m_thread.quit();
    m_thread.wait();
}

void TCheckpointer::PrepareWriter(TServerDatabase &db)
{
    db.Exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
}

void TCheckpointer::Start()
{
    if (m_thread.isRunning())
        return;
    m_timer.moveToThread(&m_thread);
    m_thread.start();
}

bool TCheckpointer::Checkpoint(const char *mode, int *logPages)
{
    // Answers busy (0 or 1), the pages in the log, and those of them in the database now.
    QSqlQuery query = m_db.Exec(QStringLiteral("PRAGMA wal_checkpoint(%1)").arg(QLatin1String(mode)));
    if (!query.next() || query.value(0).toInt() != 0)
        return false;
    if (logPages)
        *logPages = query.value(1).toInt();
    return true;
}

void TCheckpointer::SyncDatabaseFile()
{
#ifdef Q_OS_UNIX
    if (!m_file.isOpen()) {
        m_file.setFileName(m_db.Path());
        if (!m_file.open(QIODevice::ReadOnly))
            return;
    }
    ::fdatasync(m_file.handle());
#endif
}

TCheckpointer::TPass TCheckpointer::RunOnce()
{
    TPass pass;
    try {
        if (m_pageSize == 0) {
            QSqlQuery size = m_db.Exec(QStringLiteral("PRAGMA page_size"));
            m_pageSize = size.next() ? qMax(512, size.value(0).toInt()) : 4096;
        }
        if (!Checkpoint("PASSIVE", &pass.logPages))
            return pass;
        const qint64 logBytes = qint64(pass.logPages) * m_pageSize;
        m_quietPasses = logBytes <= m_options.quietBytes ? m_quietPasses + 1 : 0;
        if (logBytes > m_options.restartBytes) {
            // A checkpoint that did not catch up has not synced the database file, and the
            // restart would, with the writer held back. Synced here while it goes on, and the
            // pages written meanwhile copied, the restart is left the last moments' pages.
            SyncDatabaseFile();
            Checkpoint("PASSIVE");
            SyncDatabaseFile();
            pass.restarted = Checkpoint("RESTART");
        } else if (m_quietPasses >= m_options.quietPasses
                   && QFileInfo(m_db.Path() + QStringLiteral("-wal")).size() > m_options.keptFileBytes) {
            // Disk space back after a busy spell; the log has held next to nothing for a while.
            pass.truncated = Checkpoint("TRUNCATE");
        }
        pass.done = true;
    } catch (const TDatabaseError &) {
        // Busy now; the next turn tries again.
    }
    return pass;
}
