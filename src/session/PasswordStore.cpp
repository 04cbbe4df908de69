/*
 * Keeps passwords behind an interchangeable backend: either an in-memory map guarded by one mutex,
 * or the operating system keychain reached through qtkeychain. The keychain backend is one
 * process-wide object. It runs each job on a private thread with its own event loop and blocks the
 * caller on a semaphore for at most TimeoutMs. Its first use probes the keychain once, and any
 * probe failure or missed answer marks it broken for the rest of the run. TPasswordStore fixes its
 * backend at construction: the one given, else the installed default, else the keychain. It builds
 * each entry key from the password's name and the settings file's absolute path, and turns backend
 * statuses into optionals and booleans, tracing failures.
 */
#include "session/PasswordStore.h"

#include "platform/Trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <atomic>

// ---- in memory ---------------------------------------------------------------------------

void TMemoryPasswordBackend::SetAvailable(bool available)
{
    // The flag is locked like the map, so a test may switch availability while other threads are
    // using the backend.
    QMutexLocker lock(&m_mutex);
    m_available = available;
}

QHash<QString, QString> TMemoryPasswordBackend::Entries() const
{
    QMutexLocker lock(&m_mutex);
    // Returns a copy taken under the lock, so a test can inspect it while other threads keep
    // writing.
    return m_entries;
}

bool TMemoryPasswordBackend::IsAvailable()
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

TPasswordBackend::TStatus TMemoryPasswordBackend::Read(const QString &key, QString *value, QString *error)
{
    QMutexLocker lock(&m_mutex);
    // While unavailable, every operation fails with the same text and leaves the map untouched, so
    // tests can drive the store's failure paths.
    if (!m_available) {
        if (error)
            *error = QStringLiteral("keychain not available");
        return TStatus::Failed;
    }
    const auto it = m_entries.constFind(key);
    // A missing key is NotFound and leaves *error alone; the store reports it as no password
    // without tracing.
    if (it == m_entries.constEnd())
        return TStatus::NotFound;
    // A null value pointer turns the call into an existence test.
    if (value)
        *value = it.value();
    return TStatus::Ok;
}

TPasswordBackend::TStatus TMemoryPasswordBackend::Write(const QString &key, const QString &value, QString *error)
{
    QMutexLocker lock(&m_mutex);
    if (!m_available) {
        if (error)
            *error = QStringLiteral("keychain not available");
        return TStatus::Failed;
    }
    // insert replaces an existing value, so writing a key twice leaves one entry holding the
    // latest password.
    m_entries.insert(key, value);
    return TStatus::Ok;
}

TPasswordBackend::TStatus TMemoryPasswordBackend::Remove(const QString &key, QString *error)
{
    QMutexLocker lock(&m_mutex);
    if (!m_available) {
        if (error)
            *error = QStringLiteral("keychain not available");
        return TStatus::Failed;
    }
    // QHash::remove returns how many entries it removed, here 0 or 1; removing an absent key gives
    // NotFound, which the store still counts as success.
    return m_entries.remove(key) ? TStatus::Ok : TStatus::NotFound;
}

// ---- operating system keychain -----------------------------------------------------------

namespace {

// qtkeychain works asynchronously and needs a running event loop. Its jobs therefore run
// on a private thread with its own loop, and the caller waits for the answer with a time
// limit; a keychain that does not answer in time counts as unavailable for the rest of
// the run, so that no later call stalls again.
class TKeychainBackend : public TPasswordBackend
{
public:
    // Bound on how long one Read, Write, Remove or the first IsAvailable can block its caller.
    static constexpr int TimeoutMs = 5000;

    // Stop also runs as a post routine during application teardown; by then m_thread is null, so
    // this second call returns at once.
    ~TKeychainBackend() override { Stop(); }

    bool IsAvailable() override
    {
        // Serialises the first probe, so concurrent first callers wait for one probe instead of
        // each starting their own.
        QMutexLocker lock(&m_probeMutex);
        if (!m_probed) {
            m_probed = true;
            // Calls run rather than runChecked, because runChecked calls IsAvailable and would
            // block on m_probeMutex, which this thread already holds.
            const auto answer = run(TKind::Read, QStringLiteral("availability-probe"), QString());
            // EntryNotFound still proves the keychain answered; the probe key simply does not
            // exist.
            const bool answered = answer && (answer->error == QKeychain::NoError
                                             || answer->error == QKeychain::EntryNotFound);
            if (!answered)
                m_broken = true;
            Trace(answered ? QStringLiteral("Keychain available")
                           : QStringLiteral("Keychain not available: ")
                                 + (answer ? answer->errorString : QStringLiteral("no answer")));
        }
        // m_broken may also have been set by a later run that timed out, so a probed keychain can
        // still report unavailable afterwards.
        return !m_broken;
    }

    TStatus Read(const QString &key, QString *value, QString *error) override
    {
        // On unavailability or a timeout, runChecked returns nothing and has already filled
        // *error; statusOf then answers Failed without overwriting that text.
        const auto answer = runChecked(TKind::Read, key, QString(), error);
        const TStatus status = statusOf(answer, error);
        // answer is engaged here, because statusOf returns Ok only for an answer that exists.
        if (status == TStatus::Ok && value)
            *value = answer->data;
        return status;
    }

    TStatus Write(const QString &key, const QString &value, QString *error) override
    {
        const TStatus status = statusOf(runChecked(TKind::Write, key, value, error), error);
        // Writing never finds "no entry"; any such answer is a failure.
        return status == TStatus::NotFound ? TStatus::Failed : status;
    }

    TStatus Remove(const QString &key, QString *error) override
    {
        // EntryNotFound passes through as NotFound, which the store's Remove accepts as success.
        return statusOf(runChecked(TKind::Remove, key, QString(), error), error);
    }

    void Stop()
    {
        // Taking the same lock as ensureThread keeps a thread from being created and destroyed at
        // the same time.
        QMutexLocker lock(&m_threadMutex);
        if (!m_thread)
            return;
        // The thread is stopped and joined before the context object is deleted, so no queued job
        // can run against a deleted context.
        m_thread->quit();
        m_thread->wait();
        delete m_context;
        m_context = nullptr;
        // Clearing the thread lets a later run start a fresh one through ensureThread.
        m_thread.reset();
    }

private:
    enum class TKind { Read, Write, Remove };
    struct TAnswer
    {
        QKeychain::Error error = QKeychain::NoError;
        QString errorString;
        QString data;
    };
    // Shared with the job, which may finish after the caller stopped waiting.
    struct TCall
    {
        // Released exactly once, by the job's finished handler; the caller acquires it with a time
        // limit.
        QSemaphore done;
        TAnswer answer;
    };

    // Maps an answer to a status. No answer gives Failed and keeps the message already set,
    // EntryNotFound gives NotFound, any other keychain error gives Failed with the keychain's
    // text, and no error gives Ok.
    static TStatus statusOf(const std::optional<TAnswer> &answer, QString *error)
    {
        if (!answer)
            return TStatus::Failed;
        if (answer->error == QKeychain::EntryNotFound)
            return TStatus::NotFound;
        if (answer->error != QKeychain::NoError) {
            if (error)
                *error = answer->errorString;
            return TStatus::Failed;
        }
        return TStatus::Ok;
    }

    std::optional<TAnswer> runChecked(TKind kind, const QString &key, const QString &value, QString *error)
    {
        // The first call of any operation runs the availability probe here.
        if (!IsAvailable()) {
            if (error)
                *error = QStringLiteral("keychain not available");
            return std::nullopt;
        }
        auto answer = run(kind, key, value);
        // Separates a keychain that did not answer in time from one that was already known to be
        // unavailable.
        if (!answer && error)
            *error = QStringLiteral("keychain did not answer");
        return answer;
    }

    std::optional<TAnswer> run(TKind kind, const QString &key, const QString &value)
    {
        // After a timeout, every call returns at once; without an application object there is no
        // application teardown for ensureThread's post routine to hook into.
        if (m_broken || !QCoreApplication::instance())
            return std::nullopt;
        QObject *context = ensureThread();
        // Shared ownership because the job may finish after the caller gave up; the captured
        // pointer keeps the semaphore and answer alive for that late release.
        auto call = std::make_shared<TCall>();
        // The lambda runs on the keychain thread's event loop, which creates and starts the job
        // there and delivers its asynchronous signals.
        QMetaObject::invokeMethod(
            context,
            [call, kind, key, value] {
                QKeychain::Job *job = nullptr;
                switch (kind) {
                case TKind::Read:
                    job = new QKeychain::ReadPasswordJob(TPasswordStore::Service);
                    break;
                case TKind::Write: {
                    auto *write = new QKeychain::WritePasswordJob(TPasswordStore::Service);
                    write->setTextData(value);
                    job = write;
                    break;
                }
                case TKind::Remove:
                    job = new QKeychain::DeletePasswordJob(TPasswordStore::Service);
                    break;
                }
                // The job deletes itself after emitting finished, so nothing here frees it.
                job->setAutoDelete(true);
                // With qtkeychain's plain-storage fallback off, a missing keychain yields an error
                // instead of a stored entry.
                job->setInsecureFallback(false);
                job->setKey(key);
                // The job is the connection's context, so the handler runs on the keychain thread
                // and is dropped with the job.
                QObject::connect(job, &QKeychain::Job::finished, job, [call](QKeychain::Job *finished) {
                    call->answer.error = finished->error();
                    call->answer.errorString = finished->errorString();
                    // Only read jobs carry data; for writes and removals the answer's data stays
                    // empty.
                    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                        call->answer.data = read->textData();
                    // Released last, after every field is written, so the woken caller reads a
                    // complete answer.
                    call->done.release();
                });
                job->start();
            },
            Qt::QueuedConnection);
        // On a timeout the backend is marked broken, so every later call fails immediately instead
        // of waiting another five seconds; the job may still finish and release into the orphaned
        // call.
        if (!call->done.tryAcquire(1, TimeoutMs)) {
            m_broken = true;
            Trace(QStringLiteral("Keychain did not answer in time; not used for the rest of the run"));
            return std::nullopt;
        }
        return call->answer;
    }

    QObject *ensureThread()
    {
        QMutexLocker lock(&m_threadMutex);
        if (!m_thread) {
            m_thread = std::make_unique<QThread>();
            m_thread->setObjectName(QStringLiteral("keychain"));
            m_context = new QObject;
            // Queued invocations on this context run on the keychain thread, which is what moving
            // it there before starting achieves.
            m_context->moveToThread(m_thread.get());
            m_thread->start();
            // The thread must end before the application object goes away.
            qAddPostRoutine(&TKeychainBackend::stopSystemBackend);
        }
        return m_context;
    }

    static void stopSystemBackend();

    QMutex m_probeMutex;
    bool m_probed = false;
    std::atomic_bool m_broken{false};
    QMutex m_threadMutex;
    std::unique_ptr<QThread> m_thread;
    QObject *m_context = nullptr;
};

std::shared_ptr<TKeychainBackend> systemBackend()
{
    // Function-local static: created once, without races, on first use, and shared by the store
    // and the post routine.
    static const auto backend = std::make_shared<TKeychainBackend>();
    return backend;
}

void TKeychainBackend::stopSystemBackend()
{
    // Runs during QCoreApplication teardown and joins the keychain thread of the single backend.
    systemBackend()->Stop();
}

QMutex g_defaultMutex;
// Null means the system keychain; see DefaultBackend.
std::shared_ptr<TPasswordBackend> g_defaultBackend;

} // namespace

// ---- store -------------------------------------------------------------------------------

TPasswordStore::TPasswordStore(std::shared_ptr<TPasswordBackend> backend)
    : m_backend(backend ? std::move(backend) : DefaultBackend())
{
}

std::shared_ptr<TPasswordBackend> TPasswordStore::SystemBackend()
{
    return systemBackend();
}

void TPasswordStore::SetDefaultBackend(std::shared_ptr<TPasswordBackend> backend)
{
    QMutexLocker lock(&g_defaultMutex);
    // Stores already built keep their own backend, because the constructor copies the pointer
    // once.
    g_defaultBackend = std::move(backend);
}

std::shared_ptr<TPasswordBackend> TPasswordStore::DefaultBackend()
{
    QMutexLocker lock(&g_defaultMutex);
    if (g_defaultBackend)
        return g_defaultBackend;
    return systemBackend();
}

QString TPasswordStore::EntryKey(const QString &settingsFile, const QString &name)
{
    // Example: in the directory /opt, name "proxy" with settings file "cfg/../app.ini" gives
    // "proxy@/opt/app.ini". cleanPath folds ".." so that two spellings of one file share entries,
    // but it does not resolve symbolic links.
    return name + QLatin1Char('@') + QDir::cleanPath(QFileInfo(settingsFile).absoluteFilePath());
}

bool TPasswordStore::IsAvailable() const
{
    // The first call may run the keychain probe and block for up to its timeout.
    return m_backend->IsAvailable();
}

std::optional<QString> TPasswordStore::Read(const QString &settingsFile, const QString &name) const
{
    QString value;
    QString error;
    switch (m_backend->Read(EntryKey(settingsFile, name), &value, &error)) {
    case TPasswordBackend::TStatus::Ok:
        return value;
    case TPasswordBackend::TStatus::NotFound:
        return std::nullopt;
    case TPasswordBackend::TStatus::Failed:
        // Only the name is traced, never the value.
        Trace(QStringLiteral("Keychain read of %1 failed: %2").arg(name, error));
        return std::nullopt;
    }
    // Reached only for a status outside the enum.
    return std::nullopt;
}

bool TPasswordStore::Write(const QString &settingsFile, const QString &name, const QString &value) const
{
    // An empty password is never stored: writing one removes the entry and returns Remove's
    // result.
    if (value.isEmpty())
        return Remove(settingsFile, name);
    QString error;
    if (m_backend->Write(EntryKey(settingsFile, name), value, &error) == TPasswordBackend::TStatus::Ok)
        return true;
    Trace(QStringLiteral("Keychain write of %1 failed: %2").arg(name, error));
    return false;
}

bool TPasswordStore::Remove(const QString &settingsFile, const QString &name) const
{
    QString error;
    // NotFound counts as success, since nothing to remove leaves the same state as a removal.
    if (m_backend->Remove(EntryKey(settingsFile, name), &error) != TPasswordBackend::TStatus::Failed)
        return true;
    Trace(QStringLiteral("Keychain removal of %1 failed: %2").arg(name, error));
    return false;
}
