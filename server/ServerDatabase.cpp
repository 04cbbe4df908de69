#include "ServerDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <atomic>

namespace {

// Each entry moves the schema one version up. Entries are never edited once released: a
// change of the schema is a new entry at the end.
const QList<QStringList> &Migrations()
{
    // The position in this list gives the version: entry N (counting from 0) brings the schema
    // from version N to N+1, and Migrate runs the entries from the stored version onward. The
    // function-local static is built once, on the first call.
    static const QList<QStringList> migrations = {
        // 1: the initial schema
        {
            QStringLiteral("CREATE TABLE persons ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " email TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                           " full_name TEXT NOT NULL DEFAULT '',"
                           " hnro INTEGER NOT NULL UNIQUE,"
                           " osasto INTEGER NOT NULL DEFAULT 0,"
                           " tyoryhma INTEGER NOT NULL DEFAULT 0,"
                           " hallinta INTEGER NOT NULL DEFAULT 0,"
                           " eman INTEGER NOT NULL DEFAULT 0,"
                           " prosuper INTEGER NOT NULL DEFAULT 0,"
                           " lman INTEGER NOT NULL DEFAULT 0,"
                           " tvaika INTEGER NOT NULL DEFAULT 0,"
                           " winauth INTEGER NOT NULL DEFAULT 0,"
                           " admin INTEGER NOT NULL DEFAULT 0,"
                           " sms INTEGER NOT NULL DEFAULT 1,"
                           " modifyw INTEGER NOT NULL DEFAULT 1,"
                           " modifyp INTEGER NOT NULL DEFAULT 1,"
                           " internet INTEGER NOT NULL DEFAULT 1,"
                           " disabled INTEGER NOT NULL DEFAULT 0,"
                           " board_message TEXT NOT NULL DEFAULT '',"
                           " approved_to TEXT,"  // events approved up to this day
                           " valid_from TEXT,"   // balances locked up to this day
                           " pw_salt BLOB,"
                           " pw_key BLOB,"
                           " pw_iterations INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE TABLE devices ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " person_id INTEGER NOT NULL REFERENCES persons(id),"
                           " snro TEXT NOT NULL,"
                           " name TEXT NOT NULL DEFAULT '',"
                           " mac TEXT NOT NULL DEFAULT '',"
                           " ip TEXT NOT NULL DEFAULT '',"
                           " session_name TEXT NOT NULL DEFAULT '',"
                           " peer_address TEXT NOT NULL DEFAULT '',"
                           " seen_utc TEXT NOT NULL,"
                           " UNIQUE (person_id, snro))"),
            QStringLiteral("CREATE TABLE config ("
                           " section TEXT NOT NULL,"
                           " name TEXT NOT NULL,"
                           " value TEXT NOT NULL,"
                           " PRIMARY KEY (section, name))"),
            QStringLiteral("CREATE TABLE user_ports ("
                           " email TEXT PRIMARY KEY COLLATE NOCASE,"
                           " port INTEGER NOT NULL CHECK (port BETWEEN 0 AND 65535))"),
            // Reason codes: SUUNTA 1 and 2 are the two stamp directions (quick codes).
            QStringLiteral("CREATE TABLE reason_codes ("
                           " koodi INTEGER PRIMARY KEY,"
                           " nimi TEXT NOT NULL,"
                           " ltapa INTEGER NOT NULL DEFAULT 0,"
                           " paluu INTEGER NOT NULL DEFAULT 0,"
                           " suunta INTEGER,"
                           " active INTEGER NOT NULL DEFAULT 1)"),
            QStringLiteral("CREATE TABLE double_codes ("
                           " koodi INTEGER PRIMARY KEY,"
                           " nimi TEXT NOT NULL,"
                           " ltapa INTEGER NOT NULL DEFAULT 0,"
                           " paluu INTEGER NOT NULL DEFAULT 0,"
                           " suunta INTEGER,"
                           " active INTEGER NOT NULL DEFAULT 1)"),
            // How a project code is made of fields.
            QStringLiteral("CREATE TABLE code_fields ("
                           " field_no INTEGER PRIMARY KEY CHECK (field_no > 0),"
                           " field_name TEXT NOT NULL,"
                           " display_name TEXT NOT NULL,"
                           " length INTEGER NOT NULL CHECK (length > 0))"),
            // The codes of each field, browsed step by step.
            QStringLiteral("CREATE TABLE project_codes ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " koodi TEXT NOT NULL,"
                           " kentta INTEGER NOT NULL,"
                           " selite TEXT NOT NULL DEFAULT '',"
                           " lisatty TEXT NOT NULL,"
                           " poistettu INTEGER NOT NULL DEFAULT 0)"),
            // Project identifiers: a barcode for a combination of codes.
            QStringLiteral("CREATE TABLE projects ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " viivakoodi TEXT NOT NULL UNIQUE,"
                           " projektikoodi TEXT NOT NULL DEFAULT '',"
                           " selite TEXT NOT NULL DEFAULT '',"
                           " kaytossa INTEGER NOT NULL DEFAULT 1,"
                           " alkaa TEXT,"
                           " paattyy TEXT)"),
            QStringLiteral("CREATE TABLE project_parts ("
                           " project_id INTEGER NOT NULL REFERENCES projects(id),"
                           " position INTEGER NOT NULL,"
                           " code_id INTEGER NOT NULL REFERENCES project_codes(id),"
                           " PRIMARY KEY (project_id, position))"),
            QStringLiteral("CREATE TABLE salary_kinds ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " nro INTEGER NOT NULL UNIQUE,"
                           " nimi TEXT NOT NULL,"
                           " muokkaus INTEGER NOT NULL DEFAULT 1,"
                           " maara_plaji INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE TABLE shifts ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " person_id INTEGER NOT NULL REFERENCES persons(id),"
                           " nimi TEXT NOT NULL,"
                           " alkaa TEXT NOT NULL,"
                           " paattyy TEXT NOT NULL,"
                           " syykoodi INTEGER NOT NULL DEFAULT 0,"
                           " info TEXT NOT NULL DEFAULT '',"
                           " tarve INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE INDEX shifts_person_time ON shifts (person_id, alkaa)"),
            // One ledger for what the stamp editing view lists as a person's events:
            // tyyppi 0 out, 1 in, 2 salary event, 3 allocation (prtunnus 0 closes it).
            QStringLiteral("CREATE TABLE events ("
                           " rivi INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " person_id INTEGER NOT NULL REFERENCES persons(id),"
                           " tyyppi INTEGER NOT NULL,"
                           " paiva TEXT NOT NULL,"       // local time of the event
                           " utc TEXT,"                  // UTC time when the client sent one
                           " time_zone TEXT NOT NULL DEFAULT '',"
                           " auto INTEGER NOT NULL DEFAULT 0,"
                           " koodi INTEGER NOT NULL DEFAULT 0,"
                           " koodi2 INTEGER NOT NULL DEFAULT 0,"
                           " paluu TEXT,"                // expected return time of a sign-out
                           " aikakaavio INTEGER NOT NULL DEFAULT 0,"
                           " lahde TEXT NOT NULL DEFAULT '',"
                           " poistettu INTEGER NOT NULL DEFAULT 0,"
                           " prtunnus INTEGER NOT NULL DEFAULT 0,"
                           " kommentti TEXT NOT NULL DEFAULT '',"
                           " maara REAL NOT NULL DEFAULT 0,"
                           " laite INTEGER NOT NULL DEFAULT 0,"
                           " plaji INTEGER NOT NULL DEFAULT 0,"
                           " latitude REAL NOT NULL DEFAULT 0,"
                           " longitude REAL NOT NULL DEFAULT 0,"
                           " suljettu INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE INDEX events_person_time ON events (person_id, paiva)"),
            QStringLiteral("CREATE TABLE absences ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " person_id INTEGER NOT NULL REFERENCES persons(id),"
                           " syykoodi INTEGER NOT NULL DEFAULT 0,"
                           " alkaa TEXT NOT NULL,"
                           " loppuu TEXT NOT NULL,"
                           " viesti TEXT NOT NULL DEFAULT '',"
                           " einfo TEXT NOT NULL DEFAULT '',"
                           " created_utc TEXT NOT NULL,"
                           " CHECK (loppuu >= alkaa))"),
            // Daily figures kept per person: minutes required and the balance carried in.
            QStringLiteral("CREATE TABLE work_time ("
                           " person_id INTEGER NOT NULL REFERENCES persons(id),"
                           " day TEXT NOT NULL,"
                           " tarve INTEGER NOT NULL DEFAULT 0,"
                           " lounas INTEGER NOT NULL DEFAULT 0,"
                           " PRIMARY KEY (person_id, day))"),
            QStringLiteral("CREATE TABLE balances ("
                           " person_id INTEGER PRIMARY KEY REFERENCES persons(id),"
                           " balance_type INTEGER NOT NULL DEFAULT 0,"
                           " balance INTEGER NOT NULL DEFAULT 0,"
                           " bank INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE TABLE request_log ("
                           " user TEXT NOT NULL COLLATE NOCASE,"
                           " request_id TEXT NOT NULL,"
                           " method TEXT NOT NULL,"
                           " answer TEXT NOT NULL,"
                           " created_utc TEXT NOT NULL,"
                           " PRIMARY KEY (user, request_id, method))"),
            QStringLiteral("CREATE INDEX request_log_created ON request_log (created_utc)"),
        },
        // 2: the cloud lookup's routing table. The port is text because the lookup answers it as
        // text, and an empty or odd one is a case clients must handle.
        {
            QStringLiteral("CREATE TABLE cloud_routes ("
                           " email TEXT PRIMARY KEY COLLATE NOCASE,"
                           " host TEXT NOT NULL,"
                           " port TEXT NOT NULL DEFAULT '',"
                           " third TEXT NOT NULL DEFAULT '',"
                           " answer_elements INTEGER NOT NULL DEFAULT 4 CHECK (answer_elements BETWEEN 0 AND 4),"
                           " enabled INTEGER NOT NULL DEFAULT 1)"),
        },
        // 3: the server's outgoing mail (kept, not sent), password renewals waiting for their
        // first use, and an index for the latest stamp or allocation of a person.
        {
            QStringLiteral("CREATE TABLE outbox ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " recipient TEXT NOT NULL,"
                           " subject TEXT NOT NULL,"
                           " body TEXT NOT NULL,"
                           " created_utc TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE password_renewals ("
                           " person_id INTEGER PRIMARY KEY REFERENCES persons(id),"
                           " pw_salt BLOB NOT NULL,"
                           " pw_key BLOB NOT NULL,"
                           " pw_iterations INTEGER NOT NULL,"
                           " created_utc TEXT NOT NULL)"),
            QStringLiteral("CREATE INDEX events_person_type_time ON events (person_id, tyyppi, paiva)"),
        },
        // 4: a reason or double code fits in 8 bits: the code lists carry it in the low byte
        // beside their flag bits (0x100 "out", 0x8000 "return time"), so a larger one would be
        // listed as another code. 0 is the lists' "no code" entry. SQLite adds no CHECK to a
        // table that exists, so triggers keep the rule; rows stored before stay as they are.
        {
            QStringLiteral("CREATE TRIGGER reason_codes_koodi_insert BEFORE INSERT ON reason_codes"
                           " WHEN NEW.koodi NOT BETWEEN 0 AND 255"
                           " BEGIN SELECT RAISE(ABORT, 'a reason code lies between 0 and 255'); END"),
            QStringLiteral("CREATE TRIGGER reason_codes_koodi_update BEFORE UPDATE OF koodi ON reason_codes"
                           " WHEN NEW.koodi NOT BETWEEN 0 AND 255"
                           " BEGIN SELECT RAISE(ABORT, 'a reason code lies between 0 and 255'); END"),
            QStringLiteral("CREATE TRIGGER double_codes_koodi_insert BEFORE INSERT ON double_codes"
                           " WHEN NEW.koodi NOT BETWEEN 0 AND 255"
                           " BEGIN SELECT RAISE(ABORT, 'a double code lies between 0 and 255'); END"),
            QStringLiteral("CREATE TRIGGER double_codes_koodi_update BEFORE UPDATE OF koodi ON double_codes"
                           " WHEN NEW.koodi NOT BETWEEN 0 AND 255"
                           " BEGIN SELECT RAISE(ABORT, 'a double code lies between 0 and 255'); END"),
        },
        // 5: the password renewals asked, by client address and person (null when none was
        // made), kept for a day for their limits.
        {
            QStringLiteral("CREATE TABLE renewal_requests ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " peer TEXT NOT NULL,"
                           " person_id INTEGER REFERENCES persons(id),"
                           " created_utc TEXT NOT NULL)"),
            QStringLiteral("CREATE INDEX renewal_requests_peer ON renewal_requests (peer, created_utc)"),
            QStringLiteral("CREATE INDEX renewal_requests_person ON renewal_requests (person_id, created_utc)"),
        },
    };
    // Callers keep only a reference to the static list; LatestSchemaVersion and Migrate both read
    // it.
    return migrations;
}

// Every stored time goes through this one form: UTC with milliseconds. Because all rows use the
// same form, comparing texts in SQL compares times, which PruneRequestLog relies on.
QString UtcText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

namespace {

// Each database object draws its own serial, starting at 1, so that 0 in State's per-thread cache
// means no object. A new object built at the address of a destroyed one still gets a different
// serial, so the cache never matches a stale state.
std::atomic<quint64> NextSerial{1};

} // namespace

// One per thread that uses this database: the thread's own QtSql connection, its kept statements
// and its transaction nesting. State creates it and the destructor removes it.
struct TServerDatabase::TThreadState
{
    // Built from the object's prefix and the thread id, so it is unique for each object and
    // thread.
    QString name; // of the QtSql connection
    QSqlDatabase db;
    // Counts the live TTransaction objects on this thread; only the one that raises it from 0 runs
    // BEGIN, and only that one commits or rolls back.
    int transactionDepth = 0;
    // A prepared query kept for reuse under its SQL text, lent to one TQuery handle at a time.
    struct TStatement
    {
        explicit TStatement(const QSqlDatabase &db)
            : query(db)
        {
        }
        QSqlQuery query;
        // True while a TQuery handle holds this query; Prepared then gives a second caller with
        // the same SQL a query of its own.
        bool inUse = false;
        // Values of its first successful run. QtSql keeps the bound values between runs, so a
        // run with fewer would quietly use the last run's rest.
        qsizetype valueCount = -1;
    };
    // Keyed by the exact SQL text, so two texts that differ only in spacing are kept as two
    // statements.
    std::unordered_map<QString, std::unique_ptr<TStatement>> statements;
    // The transaction statements, prepared on first use by RunKept and reused by every transaction
    // on the thread.
    std::optional<QSqlQuery> begin, commit, rollback;
};

// The UUID in the prefix keeps two database objects, even on the same file, from sharing a QtSql
// connection name.
TServerDatabase::TServerDatabase(const QString &path)
    : m_path(path)
    , m_connectionPrefix(QStringLiteral("tikla-server-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_serial(NextSerial++)
{
    // Checked before any folder or connection is made, so a missing driver is reported with a
    // clear message.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw TDatabaseError(QStringLiteral("The SQLite driver of QtSql (QSQLITE) is not installed."));
    const QFileInfo info(path);
    // SQLite creates the file but not its folders; mkpath creates every missing level, for example
    // both the data folder and its tikla-server subfolder for DefaultPath.
    if (!info.absoluteDir().exists() && !QDir().mkpath(info.absolutePath()))
        throw TDatabaseError(QStringLiteral("Cannot create the folder of the database: %1").arg(info.absolutePath()));
    // Runs on the constructing thread, so that thread's connection is the first one opened.
    Migrate();
}

// QSqlDatabase::removeDatabase expects no QSqlDatabase or QSqlQuery object to refer to the
// connection any more, which is why each state is destroyed before its name is removed.
TServerDatabase::~TServerDatabase()
{
    // The map is swapped out under the lock and emptied outside it, so the lock is not held while
    // connections close.
    std::unordered_map<Qt::HANDLE, std::unique_ptr<TThreadState>> states;
    {
        QMutexLocker lock(&m_mutex);
        states.swap(m_states);
    }
    for (auto &[thread, state] : states) {
        // The statements and the handle first: the connection closes with its last user. A
        // connection of a finished thread is only dropped.
        const QString name = state->name;
        state.reset();
        QSqlDatabase::removeDatabase(name);
    }
}

// Version N means the first N entries have run, so the count of entries is the newest version.
int TServerDatabase::LatestSchemaVersion()
{
    return int(Migrations().size());
}

// Used when no path is given. GenericDataLocation may be empty on some systems, and the home
// folder is then used; the constructor creates the tikla-server subfolder.
QString TServerDatabase::DefaultPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("tikla-server/tikla-server.sqlite"));
}

TServerDatabase::TThreadState &TServerDatabase::State()
{
    // Every statement asks for its thread's state: the last one found is remembered per
    // thread, so that a call does not take the lock and search several times.
    struct TLast
    {
        quint64 serial = 0;
        TThreadState *state = nullptr;
    };
    // Shared by every database object used on this thread. It matches only the object whose serial
    // it holds, so switching between two objects costs one locked lookup each time.
    thread_local TLast last;
    if (last.serial == m_serial)
        return *last.state;

    // The states are keyed by thread id, so every call from the same thread finds the same
    // connection.
    const Qt::HANDLE thread = QThread::currentThreadId();
    QMutexLocker lock(&m_mutex);
    // operator[] inserts an empty slot when the thread is new; both failure paths below erase it
    // again.
    std::unique_ptr<TThreadState> &slot = m_states[thread];
    if (!slot) {
        auto state = std::make_unique<TThreadState>();
        state->name = m_connectionPrefix + QLatin1Char('-') + QString::number(reinterpret_cast<quintptr>(thread), 16);
        state->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), state->name);
        state->db.setDatabaseName(m_path);
        // On failure the handle is dropped before removeDatabase, and the empty slot is erased, so
        // no half-made state stays in the map.
        if (!state->db.open()) {
            const QString error = state->db.lastError().text();
            state->db = QSqlDatabase();
            QSqlDatabase::removeDatabase(state->name);
            m_states.erase(thread);
            throw TDatabaseError(QStringLiteral("Cannot open the database %1: %2").arg(m_path, error));
        }
        QSqlQuery pragma(state->db);
        // Another connection may hold the write lock for a moment (WAL allows one writer). The
        // pages every call reads (the newest of each table and index, each person's part of the
        // indexes) outgrow the default cache of 2 MiB with a few hundred persons; read again
        // from the file, they cost more than the call's own work.
        for (const char *statement : {"PRAGMA busy_timeout = 5000", "PRAGMA foreign_keys = ON",
                                      "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                                      "PRAGMA cache_size = -32768"}) {
            if (!pragma.exec(QString::fromLatin1(statement))) {
                const QString error = pragma.lastError().text();
                pragma = QSqlQuery();
                state->db = QSqlDatabase();
                QSqlDatabase::removeDatabase(state->name);
                m_states.erase(thread);
                throw TDatabaseError(QStringLiteral("Cannot prepare the database %1: %2").arg(m_path, error));
            }
        }
        slot = std::move(state);
    }
    // Remembered so that later calls from this thread skip the lock and the search.
    last = TLast{m_serial, slot.get()};
    return *slot;
}

// Returns a handle to this thread's connection, opening it on the first call from the thread.
QSqlDatabase TServerDatabase::Connection()
{
    return State().db;
}

// Binds by position, the first value to the first placeholder. For example, a person whose
// fullName is a default QString is stored with '' instead of failing the NOT NULL rule of
// full_name. A null QByteArray variant is bound unchanged, so it stores NULL.
void TServerDatabase::Bind(QSqlQuery &query, const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &value = values[i];
        // A null QString is an empty text here; NULL is asked for with an untyped QVariant.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.bindValue(int(i), QString(QLatin1String("")));
        else
            query.bindValue(int(i), value);
    }
}

// Prepares a new query on every call and throws TDatabaseError when preparing or running fails.
// The query returned stands before its first row, and the caller reads it with next().
QSqlQuery TServerDatabase::Exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(Connection());
    if (!query.prepare(sql))
        throw TDatabaseError(QStringLiteral("Database statement failed: %1").arg(query.lastError().text()));
    Bind(query, values);
    if (!query.exec())
        throw TDatabaseError(QStringLiteral("Database statement failed: %1").arg(query.lastError().text()));
    return query;
}

// The moved-from handle is left with null pointers, so its destructor neither finishes nor frees
// the kept statement; the new handle takes over that duty.
TServerDatabase::TQuery::TQuery(TQuery &&other) noexcept
    : m_query(std::exchange(other.m_query, nullptr))
    , m_inUse(std::exchange(other.m_inUse, nullptr))
    , m_own(std::move(other.m_own))
{
}

// Only a handle on a kept statement has m_inUse. finish() drops the statement's pending result, so
// the next borrower starts from a clean state. A handle's own query is simply destroyed with
// m_own.
TServerDatabase::TQuery::~TQuery()
{
    if (m_inUse) {
        m_query->finish();
        *m_inUse = false;
    }
}

// Runs a statement kept per thread and SQL text, so repeated calls skip preparing. The handle
// frees the statement when it is destroyed, so a caller that still holds one handle while asking
// for the same SQL gets a separate query instead.
TServerDatabase::TQuery TServerDatabase::Prepared(const QString &sql, const QVariantList &values)
{
    TThreadState &state = State();
    TQuery handle;
    auto it = state.statements.find(sql);
    // The first run of a text on this thread prepares it and keeps it for later calls.
    if (it == state.statements.end()) {
        auto statement = std::make_unique<TThreadState::TStatement>(state.db);
        // Rows are read once, in order: nothing to keep for going back.
        statement->query.setForwardOnly(true);
        if (!statement->query.prepare(sql))
            throw TDatabaseError(
                QStringLiteral("Database statement failed: %1").arg(statement->query.lastError().text()));
        it = state.statements.emplace(sql, std::move(statement)).first;
    }
    // The kept query is lent out already, so this handle prepares and owns its own query. Such a
    // run is not counted in valueCount.
    if (it->second->inUse) {
        handle.m_own = std::make_unique<QSqlQuery>(state.db);
        handle.m_query = handle.m_own.get();
        handle.m_query->setForwardOnly(true);
        if (!handle.m_query->prepare(sql))
            throw TDatabaseError(
                QStringLiteral("Database statement failed: %1").arg(handle.m_query->lastError().text()));
    } else {
        // A run with another number of values would reuse bound values left by an earlier run. For
        // example, if the first run bound 3 values, a later run with 2 throws here instead of
        // silently taking the third value from that earlier run.
        const qsizetype expected = it->second->valueCount;
        if (expected >= 0 && values.size() != expected)
            throw TDatabaseError(QStringLiteral("Database statement failed: it takes %1 values, not %2.")
                                     .arg(expected)
                                     .arg(values.size()));
        handle.m_query = &it->second->query;
        // The statement is marked as lent before binding. If Bind or exec throws below, the
        // handle's destructor still finishes it and marks it free.
        handle.m_inUse = &it->second->inUse;
        *handle.m_inUse = true;
    }
    Bind(*handle.m_query, values);
    if (!handle.m_query->exec())
        throw TDatabaseError(QStringLiteral("Database statement failed: %1").arg(handle.m_query->lastError().text()));
    // Recorded only after a run of the kept query succeeded, so a failing first run does not fix
    // the count.
    if (handle.m_inUse)
        it->second->valueCount = values.size();
    return handle;
}

namespace {

// A statement without values kept in `slot`: the transaction's own, run several times a call.
// Empty on success, else the error.
QString RunKept(std::optional<QSqlQuery> &slot, const QSqlDatabase &db, const char *sql)
{
    // Prepared on first use. When preparing fails, the slot is emptied so the next call tries
    // again.
    if (!slot) {
        slot.emplace(db);
        if (!slot->prepare(QString::fromLatin1(sql))) {
            const QString error = slot->lastError().text();
            slot.reset();
            // An empty text means success to the callers, so a failure whose driver text is empty
            // still gets a message here.
            return error.isEmpty() ? QStringLiteral("cannot prepare %1").arg(QLatin1String(sql)) : error;
        }
    }
    QString error;
    if (!slot->exec()) {
        error = slot->lastError().text();
        if (error.isEmpty())
            error = QStringLiteral("%1 failed").arg(QLatin1String(sql));
    }
    // The statement is finished even after a failure, so its next run starts clean.
    slot->finish();
    return error;
}

} // namespace

// Nests per thread. Only the first transaction on a thread starts one in SQLite; inner ones join
// it, and their Commit or rollback is decided by the outer one.
TServerDatabase::TTransaction::TTransaction(TServerDatabase &db)
    : m_db(db)
{
    TThreadState &state = m_db.State();
    // Post-increment: the depth is 0 only for the outermost transaction.
    if (state.transactionDepth++ == 0) {
        m_outer = true;
        // IMMEDIATE takes the write lock at once, so that two writers never deadlock on upgrade.
        const QString error = RunKept(state.begin, state.db, "BEGIN IMMEDIATE");
        if (!error.isEmpty()) {
            // The constructor throws, so the destructor will not run. The depth is put back here,
            // or every later transaction on the thread would count as inner and never begin.
            --state.transactionDepth;
            throw TDatabaseError(QStringLiteral("Cannot begin a transaction: %1").arg(error));
        }
    }
}

// An outer transaction left without Commit rolls back everything its inner ones did. An inner one
// left without Commit only lowers the depth, and its work stays until the outer one ends.
TServerDatabase::TTransaction::~TTransaction()
{
    TThreadState &state = m_db.State();
    if (!m_done && m_outer)
        RunKept(state.rollback, state.db, "ROLLBACK");
    --state.transactionDepth;
}

// For an inner transaction this only marks it done, and the write happens when the outer one
// commits. When COMMIT fails it throws before m_done is set, so the destructor then rolls back.
void TServerDatabase::TTransaction::Commit()
{
    if (m_done)
        return;
    if (m_outer) {
        TThreadState &state = m_db.State();
        const QString error = RunKept(state.commit, state.db, "COMMIT");
        if (!error.isEmpty())
            throw TDatabaseError(QStringLiteral("Cannot commit a transaction: %1").arg(error));
    }
    m_done = true;
}

// Returns 0 when the table has no row yet.
int TServerDatabase::SchemaVersion()
{
    QSqlQuery query = Exec(QStringLiteral("SELECT version FROM schema_version"));
    return query.next() ? query.value(0).toInt() : 0;
}

// Brings the file up to the newest schema. The whole upgrade runs in one transaction, so a failing
// entry leaves both the tables and the stored version as they were before this run.
void TServerDatabase::Migrate()
{
    // Created outside the transaction, so even a file that fails its first migration ends up with
    // the version table.
    Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    TTransaction transaction(*this);
    QSqlQuery current = Exec(QStringLiteral("SELECT version FROM schema_version"));
    int version = 0;
    if (current.next()) {
        version = current.value(0).toInt();
    } else {
        // A new file starts at version 0, so the loop below runs every entry.
        Exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
    }
    // Finished before the migration statements run, so this read no longer holds a result on the
    // connection.
    current.finish();
    const int latest = LatestSchemaVersion();
    // A file written by a newer server is refused rather than used with a schema this code does
    // not know.
    if (version > latest)
        throw TDatabaseError(QStringLiteral("The database %1 has schema version %2, newer than this server knows (%3).")
                                 .arg(m_path)
                                 .arg(version)
                                 .arg(latest));
    // For example, with version 3 stored and 5 entries, entries at index 3 and 4 run, and the
    // stored version becomes 4 and then 5.
    for (; version < latest; ++version) {
        for (const QString &statement : Migrations().at(version))
            Exec(statement);
        Exec(QStringLiteral("UPDATE schema_version SET version = ?"), {version + 1});
    }
    transaction.Commit();
}

// ---- persons ----------------------------------------------------------------------------

static const char PersonColumns[] =
    "id, email, full_name, hnro, osasto, tyoryhma, hallinta, eman, prosuper, lman, tvaika, winauth, admin, sms, "
    "modifyw, modifyp, internet, disabled, board_message, pw_salt, pw_key, pw_iterations";

// Reads the columns in the order of PersonColumns, which every person query selects; a change to
// one needs the same change to the other. A NULL pw_salt or pw_key reads as an empty byte array.
TPerson TServerDatabase::ReadPerson(const QSqlQuery &q)
{
    TPerson p;
    int i = 0;
    p.id = q.value(i++).toInt();
    p.email = q.value(i++).toString();
    p.fullName = q.value(i++).toString();
    p.hnro = q.value(i++).toInt();
    p.osasto = q.value(i++).toInt();
    p.tyoryhma = q.value(i++).toInt();
    p.hallinta = q.value(i++).toInt();
    p.eman = q.value(i++).toInt();
    p.prosuper = q.value(i++).toInt();
    p.lman = q.value(i++).toInt();
    p.tvaika = q.value(i++).toInt();
    p.winAuth = q.value(i++).toBool();
    p.admin = q.value(i++).toBool();
    p.sms = q.value(i++).toBool();
    p.modifyw = q.value(i++).toBool();
    p.modifyp = q.value(i++).toBool();
    p.internet = q.value(i++).toBool();
    p.disabled = q.value(i++).toBool();
    p.boardMessage = q.value(i++).toString();
    p.password.salt = q.value(i++).toByteArray();
    p.password.key = q.value(i++).toByteArray();
    p.password.iterations = q.value(i++).toInt();
    return p;
}

// EXISTS stops at the first row, so the cost does not grow with the number of persons.
bool TServerDatabase::HasPersons()
{
    QSqlQuery query = Exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM persons)"));
    return query.next() && query.value(0).toBool();
}

// The email column has COLLATE NOCASE, so the lookup ignores the case of ASCII letters.
// Surrounding spaces are trimmed, as SavePerson trims them when storing.
std::optional<TPerson> TServerDatabase::PersonByEmail(const QString &email)
{
    QSqlQuery query =
        Exec(QStringLiteral("SELECT ") + QLatin1String(PersonColumns) + QStringLiteral(" FROM persons WHERE email = ?"),
             {email.trimmed()});
    if (!query.next())
        return std::nullopt;
    return ReadPerson(query);
}

std::optional<TPerson> TServerDatabase::PersonById(int id)
{
    QSqlQuery query =
        Exec(QStringLiteral("SELECT ") + QLatin1String(PersonColumns) + QStringLiteral(" FROM persons WHERE id = ?"), {id});
    if (!query.next())
        return std::nullopt;
    return ReadPerson(query);
}

// Ordered by hnro; returns an empty list when there are no persons.
QList<TPerson> TServerDatabase::Persons()
{
    QSqlQuery query =
        Exec(QStringLiteral("SELECT ") + QLatin1String(PersonColumns) + QStringLiteral(" FROM persons ORDER BY hnro"));
    QList<TPerson> persons;
    while (query.next())
        persons.append(ReadPerson(query));
    return persons;
}

// MAX on an empty table gives NULL, which reads as 0, so the first number is 1001. For example, a
// highest of 1500 gives 1501, and a highest of 12 still gives 1001.
int TServerDatabase::NextFreeHnro()
{
    QSqlQuery query = Exec(QStringLiteral("SELECT MAX(hnro) FROM persons"));
    const int highest = query.next() ? query.value(0).toInt() : 0;
    return std::max(highest + 1, 1001);
}

// Stores a new person when id is 0 and otherwise updates the row with that id, then reads the row
// back inside the same transaction. Both statements take the values in the same order, and the
// UPDATE has the id added at the end. An unset password is stored as NULL salt and key with 0
// iterations.
TPerson TServerDatabase::SavePerson(const TPerson &person)
{
    if (person.email.trimmed().isEmpty())
        throw TDatabaseError(QStringLiteral("A person needs a login name."));
    if (person.hnro <= 0)
        throw TDatabaseError(QStringLiteral("A person needs a positive person number."));
    const QVariantList values = {
        person.email.trimmed(), person.fullName, person.hnro, person.osasto, person.tyoryhma, person.hallinta,
        person.eman, person.prosuper, person.lman, person.tvaika, int(person.winAuth), int(person.admin),
        int(person.sms), int(person.modifyw), int(person.modifyp), int(person.internet), int(person.disabled),
        person.boardMessage,
        person.password.IsSet() ? QVariant(person.password.salt) : QVariant(QMetaType(QMetaType::QByteArray)),
        person.password.IsSet() ? QVariant(person.password.key) : QVariant(QMetaType(QMetaType::QByteArray)),
        person.password.IsSet() ? person.password.iterations : 0,
    };
    // Keeps the write and the read back together: if either throws, the transaction rolls back and
    // nothing is stored.
    TTransaction transaction(*this);
    int id = person.id;
    if (id == 0) {
        QSqlQuery query = Exec(QStringLiteral("INSERT INTO persons (email, full_name, hnro, osasto, tyoryhma, hallinta, eman,"
                                              " prosuper, lman, tvaika, winauth, admin, sms, modifyw, modifyp, internet,"
                                              " disabled, board_message, pw_salt, pw_key, pw_iterations)"
                                              " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                               values);
        // The id that SQLite gave the new row.
        id = query.lastInsertId().toInt();
    } else {
        QVariantList withId = values;
        withId.append(id);
        QSqlQuery query = Exec(QStringLiteral("UPDATE persons SET email = ?, full_name = ?, hnro = ?, osasto = ?, tyoryhma = ?,"
                                              " hallinta = ?, eman = ?, prosuper = ?, lman = ?, tvaika = ?, winauth = ?,"
                                              " admin = ?, sms = ?, modifyw = ?, modifyp = ?, internet = ?, disabled = ?,"
                                              " board_message = ?, pw_salt = ?, pw_key = ?, pw_iterations = ?"
                                              " WHERE id = ?"),
                               withId);
        // An id with no row updates nothing; the throw makes the transaction roll back.
        if (query.numRowsAffected() != 1)
            throw TDatabaseError(QStringLiteral("No person with id %1.").arg(id));
    }
    // Read back so the caller gets the stored form: the trimmed email and, for a new person, the
    // given id.
    std::optional<TPerson> stored = PersonById(id);
    if (!stored)
        throw TDatabaseError(QStringLiteral("The person was not stored."));
    transaction.Commit();
    return *stored;
}

// ---- configuration -----------------------------------------------------------------------

QList<QPair<QString, QString>> TServerDatabase::Config(const QString &section)
{
    // Returns the name and value pairs of one section, ordered by name; an unknown section gives
    // an empty list.
    QSqlQuery query = Exec(QStringLiteral("SELECT name, value FROM config WHERE section = ? ORDER BY name"), {section});
    QList<QPair<QString, QString>> lines;
    while (query.next())
        lines.append({query.value(0).toString(), query.value(1).toString()});
    return lines;
}

// Inserts the pair or replaces the value already stored under the same section and name.
void TServerDatabase::SetConfig(const QString &section, const QString &name, const QString &value)
{
    Exec(QStringLiteral("INSERT INTO config (section, name, value) VALUES (?, ?, ?)"
                        " ON CONFLICT (section, name) DO UPDATE SET value = excluded.value"),
         {section, name, value});
}

// Returns nullopt when no salt has been stored, which UsePasswordSalt treats differently from a
// stored empty text.
std::optional<QString> TServerDatabase::StoredPasswordSalt()
{
    QSqlQuery query = Exec(QStringLiteral("SELECT value FROM config WHERE section = ? AND name = ?"),
                           {QLatin1String(ConfigSection::Deployment), QStringLiteral("PasswordSalt")});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

// Decides the salt for this run. A stored salt wins when none is requested or the same one is
// requested. A different requested salt replaces it only when no person has a stored password.
// With nothing stored, the requested salt, or else the fallback, is stored. For example, with "A"
// stored, "B" requested and two persons with passwords, this throws; with no such persons, "B" is
// stored and returned.
QString TServerDatabase::UsePasswordSalt(const std::optional<QString> &requested, const QString &fallback)
{
    TTransaction transaction(*this);
    const std::optional<QString> stored = StoredPasswordSalt();
    if (stored && (!requested || *requested == *stored))
        return *stored;
    if (stored) {
        // A person counts as having a password only with iterations above 0 and a non-empty key,
        // the form SavePerson stores for a set password.
        QSqlQuery used = Exec(QStringLiteral("SELECT COUNT(*) FROM persons WHERE pw_iterations > 0 AND length(pw_key) > 0"));
        if (used.next() && used.value(0).toInt() > 0)
            throw TDatabaseError(
                QStringLiteral("the passwords in %1 were stored with another password salt; leave --password-salt out "
                               "or give the same text (another salt needs every password set again)")
                    .arg(m_path));
    }
    const QString salt = requested.value_or(fallback);
    SetConfig(QLatin1String(ConfigSection::Deployment), QStringLiteral("PasswordSalt"), salt);
    transaction.Commit();
    return salt;
}

// ---- workstations ------------------------------------------------------------------------

void TServerDatabase::StoreDevice(const TDeviceInfo &d)
{
    // A device is keyed by person and snro, and a second report updates the row in place. It keeps
    // its id, so Devices lists each device in the order it was first seen.
    Exec(QStringLiteral("INSERT INTO devices (person_id, snro, name, mac, ip, session_name, peer_address, seen_utc)"
                        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
                        " ON CONFLICT (person_id, snro) DO UPDATE SET name = excluded.name, mac = excluded.mac,"
                        " ip = excluded.ip, session_name = excluded.session_name,"
                        " peer_address = excluded.peer_address, seen_utc = excluded.seen_utc"),
         {d.personId, d.snro, d.name, d.mac, d.ip, d.sessionName, d.peerAddress, UtcText(d.seenUtc)});
}

// The time is read back from the text that UtcText wrote; text in another form gives an invalid
// QDateTime.
QList<TDeviceInfo> TServerDatabase::Devices(int personId)
{
    QSqlQuery query = Exec(QStringLiteral("SELECT person_id, snro, name, mac, ip, session_name, peer_address, seen_utc"
                                          " FROM devices WHERE person_id = ? ORDER BY id"),
                           {personId});
    QList<TDeviceInfo> devices;
    while (query.next()) {
        TDeviceInfo d;
        d.personId = query.value(0).toInt();
        d.snro = query.value(1).toString();
        d.name = query.value(2).toString();
        d.mac = query.value(3).toString();
        d.ip = query.value(4).toString();
        d.sessionName = query.value(5).toString();
        d.peerAddress = query.value(6).toString();
        d.seenUtc = QDateTime::fromString(query.value(7).toString(), Qt::ISODateWithMs);
        devices.append(d);
    }
    return devices;
}

// ---- port lookup -------------------------------------------------------------------------

std::optional<int> TServerDatabase::UserPort(const QString &email)
{
    // Returns nullopt when the email has no row. Port 0 is a stored value, since the CHECK allows
    // it.
    QSqlQuery query = Exec(QStringLiteral("SELECT port FROM user_ports WHERE email = ?"), {email.trimmed()});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toInt();
}

// A port outside 0 to 65535 fails the table's CHECK, and Exec throws.
void TServerDatabase::SetUserPort(const QString &email, int port)
{
    Exec(QStringLiteral("INSERT INTO user_ports (email, port) VALUES (?, ?)"
                        " ON CONFLICT (email) DO UPDATE SET port = excluded.port"),
         {email.trimmed(), port});
}

// ---- cloud lookup ------------------------------------------------------------------------

namespace {

// Reads the columns in the order that CloudRoute and CloudRoutes both select.
TCloudRoute ReadCloudRoute(const QSqlQuery &query)
{
    TCloudRoute route;
    route.email = query.value(0).toString();
    route.host = query.value(1).toString();
    route.port = query.value(2).toString();
    route.third = query.value(3).toString();
    route.answerElements = query.value(4).toInt();
    route.enabled = query.value(5).toBool();
    return route;
}

} // namespace

// The email is trimmed, and NOCASE makes the match ignore the case of ASCII letters.
std::optional<TCloudRoute> TServerDatabase::CloudRoute(const QString &email)
{
    QSqlQuery query = Exec(QStringLiteral("SELECT email, host, port, third, answer_elements, enabled FROM cloud_routes"
                                          " WHERE email = ?"),
                           {email.trimmed()});
    if (!query.next())
        return std::nullopt;
    return ReadCloudRoute(query);
}

QList<TCloudRoute> TServerDatabase::CloudRoutes()
{
    QSqlQuery query = Exec(
        QStringLiteral("SELECT email, host, port, third, answer_elements, enabled FROM cloud_routes ORDER BY email"));
    QList<TCloudRoute> routes;
    while (query.next())
        routes.append(ReadCloudRoute(query));
    return routes;
}

// An answer_elements value outside 0 to 4 fails the table's CHECK, and Exec throws. Routes are
// stored under the trimmed email.
void TServerDatabase::SaveCloudRoute(const TCloudRoute &route)
{
    if (route.email.trimmed().isEmpty())
        throw TDatabaseError(QStringLiteral("A cloud route needs an e-mail address."));
    Exec(QStringLiteral("INSERT INTO cloud_routes (email, host, port, third, answer_elements, enabled)"
                        " VALUES (?, ?, ?, ?, ?, ?)"
                        " ON CONFLICT (email) DO UPDATE SET host = excluded.host, port = excluded.port,"
                        " third = excluded.third, answer_elements = excluded.answer_elements,"
                        " enabled = excluded.enabled"),
         {route.email.trimmed(), route.host, route.port, route.third, route.answerElements, int(route.enabled)});
}

// ---- codes -------------------------------------------------------------------------------

int TServerDatabase::ProjectCodeCount()
{
    // Counts only rows whose poistettu is 0.
    QSqlQuery query = Exec(QStringLiteral("SELECT COUNT(*) FROM project_codes WHERE poistettu = 0"));
    return query.next() ? query.value(0).toInt() : 0;
}

// Ordered by field_no; returns an empty list when no fields are stored.
QList<TCodeFieldRow> TServerDatabase::CodeFields()
{
    QSqlQuery query =
        Exec(QStringLiteral("SELECT field_no, field_name, display_name, length FROM code_fields ORDER BY field_no"));
    QList<TCodeFieldRow> fields;
    while (query.next())
        fields.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                       query.value(3).toInt()});
    return fields;
}

// ---- request log -------------------------------------------------------------------------

std::optional<QJsonArray> TServerDatabase::RecordedAnswer(const QString &user, const QString &requestId,
                                                         const QString &method)
{
    // Goes through Prepared because the lookup repeats often. The handle frees the kept statement
    // when this function returns.
    TQuery query = Prepared(
        QStringLiteral("SELECT answer FROM request_log WHERE user = ? AND request_id = ? AND method = ?"),
        {user, requestId, method});
    if (!query.next())
        return std::nullopt;
    // Text that does not parse, or that holds an object instead of an array, gives an empty array
    // here.
    const QJsonDocument doc = QJsonDocument::fromJson(query.value(0).toString().toUtf8());
    return doc.array();
}

void TServerDatabase::RecordAnswer(const QString &user, const QString &requestId, const QString &method,
                                   const QJsonArray &answer, const QDateTime &nowUtc)
{
    // The primary key on user, request_id and method makes a second record of the same three fail,
    // and Prepared throws. The temporary handle frees the statement at the end of this statement.
    Prepared(QStringLiteral("INSERT INTO request_log (user, request_id, method, answer, created_utc)"
                            " VALUES (?, ?, ?, ?, ?)"),
             {user, requestId, method, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)),
              UtcText(nowUtc)});
}

// The text comparison orders by time because every created_utc was written by UtcText, and
// request_log_created serves this range.
void TServerDatabase::PruneRequestLog(const QDateTime &olderThanUtc)
{
    Exec(QStringLiteral("DELETE FROM request_log WHERE created_utc < ?"), {UtcText(olderThanUtc)});
}
