// The server's behaviour in-process: database, logins, sessions and the remote methods,
// called the way the network core calls them.

#include "Checkpointer.h"
#include "DemoData.h"
#include "PasswordHasher.h"
#include "PortLookupBackend.h"
#include "ServerDatabase.h"
#include "TrackingBackend.h"

#include "TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Few rounds: the tests exercise the logic, not the cost.
constexpr int TestIterations = 1000;
// Fixed so that the seeded shifts and their first start time come out the same on every run;
// demoSeedingIdempotent expects the shifts to begin on the Monday two days before it.
const QDate SeedDay(2026, 12, 9); // a Wednesday

// Default server options with only the password rounds lowered to TestIterations, the same count
// init() seeds the demo passwords with. Each backend built here starts from this and changes
// single fields on the copy.
TServerOptions TestOptions()
{
    TServerOptions options;
    options.passwordIterations = TestIterations;
    return options;
}

// What a client sends in place of a person's password: a digest over the wire's fixed salt and the
// password. Person logins in these tests pass this, while the service account's rows pass the
// plain password, and each is refused in the other's form.
QString Digest(const QString &password)
{
    return TPasswordHasher::ClientDigest(QString::fromLatin1(WireDefaults::PasswordSalt), password);
}

// A backend answer or the error code it threw.
struct TOutcome
{
    // What the handler returned; left empty when the call threw or the method was not found.
    QJsonArray answer;
    // Stays 0 on success, so tests can compare it against 0 for a normal answer.
    int errorCode = 0;
    // Only filled from a thrown TServerError; empty for an unknown method.
    QString message;
};

// Dispatches a call by its full "Class.Method" name. An unknown name gives UnknownMethod with an
// empty answer and message. Otherwise it calls the handler with a context built from the session
// and request id. Only TServerError is caught; any other exception leaves this function and fails
// the test that made the call.
TOutcome Invoke(TServerBackend &backend, TServerSession &session, const QString &method, const QJsonArray &params,
                const QString &requestId = {})
{
    TOutcome outcome;
    const std::optional<TMethodHandler> handler = backend.FindMethod(method);
    if (!handler) {
        outcome.errorCode = ServerErrorCode::UnknownMethod;
        return outcome;
    }
    // The request id is what repeated calls are matched by: in setDeviceInfoStoredAndReplayed a
    // second call with the same id is answered from request_log instead of being run again.
    TCallContext context{session, requestId};
    try {
        outcome.answer = (*handler)(context, params);
    } catch (const TServerError &error) {
        outcome.errorCode = error.code;
        outcome.message = error.message;
    }
    return outcome;
}

// About `pages` pages of the log in one transaction: rows of a page each.
void WriteLogPages(TServerDatabase &db, int pages, int batch)
{
    // Each row holds 3500 characters, so one row takes about one database page, and "batch-i"
    // names keep rows from different calls distinct, so none overwrites another. For example,
    // WriteLogPages(db, 100, 3) writes the names 3-0 to 3-99. Everything goes in as one committed
    // transaction.
    TServerDatabase::TTransaction transaction(db);
    for (int i = 0; i < pages; ++i)
        db.SetConfig(QStringLiteral("Log"), QStringLiteral("%1-%2").arg(batch).arg(i), QString(3500, QLatin1Char('x')));
    transaction.Commit();
}

// The pages in the write-ahead log now, as a passive checkpoint (which copies them) tells.
int LogPages(TServerDatabase &db)
{
    // SQLite's wal_checkpoint answers one row of (busy, frames in the log, frames checkpointed);
    // column 1 is the log's length in pages. A passive checkpoint copies pages without resetting
    // the log, so measuring does not shorten what is measured. It returns -1 if no row comes back.
    QSqlQuery query = db.Exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    return query.next() ? query.value(1).toInt() : -1;
}

// 0 when the login is accepted, otherwise the code of the TServerError thrown; any other exception
// propagates.
int LoginCode(TServerBackend &backend, TServerSession &session, const QString &user, const QString &password)
{
    try {
        backend.Authenticate(session, user, password);
    } catch (const TServerError &error) {
        return error.code;
    }
    return 0;
}

} // namespace

// Each test slot runs between init() and cleanup(), so each one starts from a freshly seeded
// database in its own temporary directory.
class TestServerBackend : public QObject
{
    Q_OBJECT

private:
    // Recreated by init() for every test slot; must outlive m_db, which keeps its file inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Reset before m_dir in cleanup() so the connection is closed before its directory is removed.
    std::unique_ptr<TServerDatabase> m_db;

    // Lets a test open a second connection to the same file or reopen it after resetting m_db.
    QString DbPath() const { return m_dir->filePath(QStringLiteral("server.sqlite")); }

    // Logs a person in with the client digest and returns the filled session. A refused login
    // throws out of the calling test rather than returning a half-filled session. The defaults are
    // the seeded demo account.
    TServerSession PersonSession(TTrackingBackend &backend, const QString &email = QStringLiteral("demo@tikla.example"),
                                 const QString &password = QStringLiteral("demo"))
    {
        TServerSession session;
        session.sessionId = QStringLiteral("test");
        backend.Authenticate(session, email, Digest(password));
        return session;
    }

private Q_SLOTS:
    // SeedIfEmpty must report that it seeded, since the file is new. Hashing with TestIterations
    // keeps setup fast and gives the stored records the iteration count passwordStorage checks
    // for.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<TServerDatabase>(DbPath());
        const TPasswordHasher hasher(TestIterations);
        QVERIFY(TDemoData::SeedIfEmpty(*m_db, hasher, QString::fromLatin1(WireDefaults::PasswordSalt), SeedDay));
    }

    // Order matters: the database closes before its directory is deleted.
    void cleanup()
    {
        m_db.reset();
        m_dir.reset();
    }

    // The path's subdirectory does not exist yet, so opening must create it. The inner scope
    // closes the first connection before the file is opened again.
    void schemaOnFreshFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/fresh.sqlite"));
        {
            TServerDatabase db(path);
            // A new file gets the latest schema directly and, not being seeded, has no persons.
            QCOMPARE(db.SchemaVersion(), TServerDatabase::LatestSchemaVersion());
            QVERIFY(!db.HasPersons());
            // Opening switches the file to write-ahead logging, which the checkpointer tests below
            // depend on.
            QSqlQuery mode = db.Exec(QStringLiteral("PRAGMA journal_mode"));
            QVERIFY(mode.next());
            QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
            for (const char *table : {"persons", "devices", "config", "user_ports", "reason_codes", "double_codes",
                                      "code_fields", "project_codes", "projects", "project_parts", "salary_kinds",
                                      "shifts", "events", "absences", "work_time", "balances", "request_log"}) {
                // Each listed table must exist exactly once; the name is bound, not pasted into
                // the SQL.
                QSqlQuery q = db.Exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                                      {QString::fromLatin1(table)});
                QVERIFY(q.next());
                QVERIFY2(q.value(0).toInt() == 1, table);
            }
        }
        // Opening again keeps the version and the data.
        TServerDatabase again(path);
        QCOMPARE(again.SchemaVersion(), TServerDatabase::LatestSchemaVersion());
    }

    // A reason or double code is stored only when it fits in the lists' low byte.
    void codesFitInEightBits_data()
    {
        // Two tables with seven codes each make fourteen rows; only 0, 1 and 255 fall within 0 to
        // 255 and are stored.
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("stored");
        for (const char *table : {"reason_codes", "double_codes"}) {
            for (const auto &[code, stored] : {std::pair{-1, false}, {0, true}, {1, true}, {255, true}, {256, false},
                                               {300, false}, {0x8001, false}})
                QTest::addRow("%s %d", table, code) << QString::fromLatin1(table) << code << stored;
        }
    }

    // The exec helper turns TDatabaseError into false, so a refusal becomes a compared value
    // instead of ending the test. The table is emptied first so count() sees only this row. The
    // second half checks the update path on its own: with code 256, the insert fails and the count
    // is 0, then the row with 77 is inserted, its update to 256 fails, and the count is still 0.
    void codesFitInEightBits()
    {
        QFETCH(QString, table);
        QFETCH(int, code);
        QFETCH(bool, stored);
        const auto count = [&] {
            // The table name comes only from the fixed data rows; the code is bound.
            QSqlQuery q = m_db->Exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE koodi = ?").arg(table), {code});
            return q.next() ? q.value(0).toInt() : -1;
        };
        const auto exec = [&](const QString &sql, const QVariantList &values) {
            try {
                m_db->Exec(sql, values);
                return true;
            } catch (const TDatabaseError &) {
                return false;
            }
        };
        QVERIFY(exec(QStringLiteral("DELETE FROM %1").arg(table), {}));
        QCOMPARE(exec(QStringLiteral("INSERT INTO %1 (koodi, nimi) VALUES (?, 'Koe')").arg(table), {code}), stored);
        QCOMPARE(count(), stored ? 1 : 0);
        // Nor is a stored code changed into one that does not fit.
        QVERIFY(exec(QStringLiteral("DELETE FROM %1 WHERE koodi = ?").arg(table), {code}));
        // 77 is within the range and outside the data rows, so this insert always succeeds and
        // only the update is being tested.
        QVERIFY(exec(QStringLiteral("INSERT INTO %1 (koodi, nimi) VALUES (77, 'Toinen')").arg(table), {}));
        QCOMPARE(exec(QStringLiteral("UPDATE %1 SET koodi = ? WHERE koodi = 77").arg(table), {code}), stored);
        QCOMPARE(count(), stored ? 1 : 0);
    }

    // A database made before the rule keeps the codes it has, and takes no new ones.
    void codeRuleMigratesOlderDatabase()
    {
        // Back to schema version 3: what the later versions made goes.
        for (const char *trigger : {"reason_codes_koodi_insert", "reason_codes_koodi_update", "double_codes_koodi_insert",
                                    "double_codes_koodi_update"})
            m_db->Exec(QStringLiteral("DROP TRIGGER %1").arg(QString::fromLatin1(trigger)));
        // The triggers and this table are what the later schema versions add; dropping them and
        // setting the version to 3 leaves a file shaped like an older one.
        m_db->Exec(QStringLiteral("DROP TABLE renewal_requests"));
        // Accepted now because the triggers are gone, as an older database could already hold such
        // a code.
        m_db->Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi) VALUES (300, 'Vanha')"));
        m_db->Exec(QStringLiteral("UPDATE schema_version SET version = 3"));
        // The connection is closed and reopened so the migration runs on open; afterwards the old
        // out-of-range code remains, but a new one is refused.
        m_db.reset();
        m_db = std::make_unique<TServerDatabase>(DbPath());
        QCOMPARE(m_db->SchemaVersion(), TServerDatabase::LatestSchemaVersion());
        QSqlQuery kept = m_db->Exec(QStringLiteral("SELECT nimi FROM reason_codes WHERE koodi = 300"));
        QVERIFY(kept.next());
        QVERIFY_THROWS_EXCEPTION(TDatabaseError,
                                 m_db->Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi) VALUES (301, 'Uusi')")));
    }

    void newerSchemaRefused()
    {
        // One version past the newest known; opening the file must then throw rather than use or
        // change it.
        m_db->Exec(QStringLiteral("UPDATE schema_version SET version = ?"), {TServerDatabase::LatestSchemaVersion() + 1});
        m_db.reset();
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, TServerDatabase{DbPath()});
    }

    // A file of one repeated byte is not an SQLite database. Opening must throw and leave the
    // file's bytes exactly as written, which the final compare checks.
    void notADatabaseRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("garbage.sqlite"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x7f'));
        file.close();
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, TServerDatabase{path});
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray(4096, '\x7f')); // left as it was
    }

    // Prepared statements are looked up again by their SQL text. Reusing one while its rows are
    // still being read must not reset the outer reader. Because the nested query asks for hnro at
    // or above the outer's current value in the same order, its first row is that value, so both
    // lists must equal the full list.
    void preparedStatementsNest()
    {
        // The same statement again while its rows are still being read: the reader keeps its
        // place.
        const QString sql = QStringLiteral("SELECT hnro FROM persons WHERE hnro >= ? ORDER BY hnro");
        QList<int> all;
        {
            auto q = m_db->Prepared(sql, {0});
            while (q.next())
                all.append(q.value(0).toInt());
        }
        // At least two rows are needed so the outer reader still has rows left when the nested one
        // runs.
        QVERIFY(all.size() >= 2);
        QList<int> outer, inner;
        {
            auto q = m_db->Prepared(sql, {0});
            while (q.next()) {
                outer.append(q.value(0).toInt());
                auto nested = m_db->Prepared(sql, {q.value(0).toInt()});
                QVERIFY(nested.next());
                inner.append(nested.value(0).toInt());
            }
        }
        QCOMPARE(outer, all);
        QCOMPARE(inner, all);
        // And once more, kept, with other values.
        auto again = m_db->Prepared(sql, {all.last()});
        QVERIFY(again.next());
        QCOMPARE(again.value(0).toInt(), all.last());
        QVERIFY(!again.next());
    }

    // In write-ahead mode an unfinished read holds its snapshot. This test reads one row and drops
    // the handle, then checks that a change made through a second connection is visible and that
    // this connection can still write.
    void preparedStatementLeavesNoReadOpen()
    {
        // A statement whose handle is gone must not hold its read open: another connection's
        // change would otherwise stay unseen, and this one could no longer write.
        const QString sql = QStringLiteral("SELECT id FROM persons ORDER BY id");
        {
            auto q = m_db->Prepared(sql);
            QVERIFY(q.next()); // more rows follow, unread
        }
        // A second connection to the same file; its write must be visible to m_db below.
        TServerDatabase other(DbPath());
        other.SetConfig(QStringLiteral("Test"), QStringLiteral("seen"), QStringLiteral("yes"));
        {
            auto q = m_db->Prepared(QStringLiteral("SELECT value FROM config WHERE section = 'Test'"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("yes"));
        }
        TServerDatabase::TTransaction transaction(*m_db);
        m_db->Prepared(QStringLiteral("INSERT INTO config (section, name, value) VALUES ('Test', 'written', ?)"), {1});
        transaction.Commit();
        QSqlQuery written = other.Exec(QStringLiteral("SELECT COUNT(*) FROM config WHERE section = 'Test'"));
        QVERIFY(written.next());
        // Two rows: the one written through the other connection and the one written here.
        QCOMPARE(written.value(0).toInt(), 2);
    }

    // With two placeholders, one value must throw both from Prepared and from Exec. If the earlier
    // 1000000 were kept for the second value, {0} would instead count persons. The last run with
    // {0, 0} counts only hnro 0 and finds none.
    void preparedStatementCountsItsValues()
    {
        // A value left out is an error, as with a statement prepared afresh, not the value of
        // the statement's last run.
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM persons WHERE hnro >= ? AND hnro <= ?");
        {
            auto q = m_db->Prepared(sql, {0, 1000000});
            QVERIFY(q.next());
            QVERIFY(q.value(0).toInt() > 0);
        }
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, m_db->Prepared(sql, {0}));
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, m_db->Exec(sql, {0}));
        auto q = m_db->Prepared(sql, {0, 0});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // The second insert repeats section and name and is refused; the same statement must then
    // still work with new values.
    void preparedStatementAfterFailure()
    {
        const QString insert = QStringLiteral("INSERT INTO config (section, name, value) VALUES (?, ?, ?)");
        m_db->Prepared(insert, {QStringLiteral("Test"), QStringLiteral("a"), QStringLiteral("1")});
        QVERIFY_THROWS_EXCEPTION(TDatabaseError,
                                 m_db->Prepared(insert, {QStringLiteral("Test"), QStringLiteral("a"), QStringLiteral("2")}));
        // Still usable, with new values; a null text is stored as an empty one, like Exec does.
        m_db->Prepared(insert, {QStringLiteral("Test"), QStringLiteral("b"), QString()});
        auto q = m_db->Prepared(QStringLiteral("SELECT name, value FROM config WHERE section = ? ORDER BY name"),
                                {QStringLiteral("Test")});
        QVERIFY(q.next());
        // Still "1": the refused insert of "2" changed nothing.
        QCOMPARE(q.value(1).toString(), QStringLiteral("1"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("b"));
        // Stored as empty text, not SQL NULL.
        QVERIFY(!q.value(1).isNull());
        QCOMPARE(q.value(1).toString(), QString());
        QVERIFY(!q.next());
    }

    void writerLeavesCheckpointsToTheThread_data()
    {
        QTest::addColumn<bool>("prepared");
        QTest::newRow("prepared writer") << true;
        QTest::newRow("plain connection") << false;
    }

    // 12 calls of 100 pages put about 1200 pages in the log. After PrepareWriter the connection
    // never checkpoints by itself, so the passive count sees at least 1200. Without it, SQLite's
    // own checkpointing keeps the count below 1000.
    void writerLeavesCheckpointsToTheThread()
    {
        QFETCH(bool, prepared);
        QTemporaryDir dir;
        TServerDatabase db(dir.filePath(QStringLiteral("log.sqlite")));
        if (prepared)
            TCheckpointer::PrepareWriter(db);
        // Well past the thousand pages at which a connection checkpoints by itself.
        for (int i = 0; i < 12; ++i)
            WriteLogPages(db, 100, i);
        const int logPages = LogPages(db);
        if (prepared)
            QVERIFY2(logPages >= 1200, qPrintable(QString::number(logPages)));
        else
            QVERIFY2(logPages < 1000, qPrintable(QString::number(logPages)));
    }

    // restartBytes is 1 MiB. 30 pages stay under it, so the pass only copies. 300 more pass it, so
    // the next pass also restarts the log and reports at least 300 pages. After that, 2 new pages
    // start the log from its beginning. The second connection must then see 30 + 300 + 2 = 332
    // rows.
    void checkpointerRestartsALongLog()
    {
        QTemporaryDir dir;
        TServerDatabase db(dir.filePath(QStringLiteral("log.sqlite")));
        TCheckpointer::PrepareWriter(db);
        TCheckpointer::TOptions options;
        options.restartBytes = 1024 * 1024;
        TCheckpointer checkpointer(db, options);
        WriteLogPages(db, 30, 0);
        TCheckpointer::TPass pass = checkpointer.RunOnce();
        QVERIFY(pass.done);
        QVERIFY(!pass.restarted);
        QVERIFY(LogPages(db) > 0); // copied, but the log goes on where it was
        WriteLogPages(db, 300, 1);
        pass = checkpointer.RunOnce();
        QVERIFY(pass.done);
        QVERIFY(pass.restarted);
        QVERIFY(pass.logPages >= 300);
        // The next write starts the log at its beginning.
        WriteLogPages(db, 2, 2);
        QVERIFY2(LogPages(db) < 10, qPrintable(QString::number(LogPages(db))));
        // Nothing lost on the way.
        TServerDatabase other(db.Path());
        QSqlQuery rows = other.Exec(QStringLiteral("SELECT COUNT(*) FROM config WHERE section = 'Log'"));
        QVERIFY(rows.next());
        QCOMPARE(rows.value(0).toInt(), 332);
    }

    // keptFileBytes is 256 KiB, quietBytes 64 KiB and quietPasses 3. 100 pages grow the log file
    // past 256 KiB. Truncation needs three short passes in a row: two are not enough, one long
    // pass in between starts the count again, and only the third short pass after it truncates the
    // file to size 0.
    void checkpointerGivesTheFileBackWhenQuiet()
    {
        QTemporaryDir dir;
        TServerDatabase db(dir.filePath(QStringLiteral("log.sqlite")));
        TCheckpointer::PrepareWriter(db);
        TCheckpointer::TOptions options;
        options.keptFileBytes = 256 * 1024;
        options.quietBytes = 64 * 1024;
        options.quietPasses = 3;
        TCheckpointer checkpointer(db, options);
        // SQLite keeps the write-ahead log in the database's path with "-wal" appended.
        const QString logFile = db.Path() + QStringLiteral("-wal");
        WriteLogPages(db, 100, 0);
        // Busy: the log is long, the file stays.
        TCheckpointer::TPass pass = checkpointer.RunOnce();
        QVERIFY(pass.done);
        QVERIFY(!pass.truncated);
        QVERIFY(QFileInfo(logFile).size() > options.keptFileBytes);
        // The next write starts the log again at its beginning: a short log in a long file, but
        // one short log is no quiet yet (it is what a restart under load looks like).
        for (int i = 0; i < options.quietPasses - 1; ++i) {
            WriteLogPages(db, 2, i + 1);
            pass = checkpointer.RunOnce();
            QVERIFY(pass.done);
            QVERIFY(!pass.truncated);
        }
        // A busy pass in between starts the count again.
        WriteLogPages(db, 100, 10);
        QVERIFY(!checkpointer.RunOnce().truncated);
        for (int i = 0; i < options.quietPasses - 1; ++i) {
            WriteLogPages(db, 2, i + 20);
            QVERIFY(!checkpointer.RunOnce().truncated);
        }
        WriteLogPages(db, 2, 30);
        pass = checkpointer.RunOnce();
        QVERIFY(pass.done);
        QVERIFY(pass.truncated);
        QCOMPARE(QFileInfo(logFile).size(), 0);
    }

    // Seeding an already seeded database must return false and leave every listed table's row
    // count unchanged. The number of persons must match the demo account list, and the first shift
    // must start at eight on the Monday two days before SeedDay.
    void demoSeedingIdempotent()
    {
        const auto counts = [this] {
            QStringList result;
            for (const char *table : {"persons", "reason_codes", "double_codes", "projects", "salary_kinds", "shifts",
                                      "config"}) {
                // Table names come only from the fixed list above.
                QSqlQuery q = m_db->Exec(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table));
                q.next();
                result.append(QLatin1String(table) + QLatin1Char('=') + q.value(0).toString());
            }
            return result;
        };
        const QStringList before = counts();
        QVERIFY(!TDemoData::SeedIfEmpty(*m_db, TPasswordHasher(TestIterations),
                                        QString::fromLatin1(WireDefaults::PasswordSalt), SeedDay));
        QCOMPARE(counts(), before);
        QCOMPARE(m_db->Persons().size(), TDemoData::Accounts().size());
        // Three active people, five working days a week for six weeks.
        QVERIFY(before.contains(QStringLiteral("shifts=90")));
        // Shifts start on the Monday of the seeding week.
        QSqlQuery first = m_db->Exec(QStringLiteral("SELECT MIN(alkaa) FROM shifts"));
        QVERIFY(first.next());
        QCOMPARE(first.value(0).toString(), QStringLiteral("2026-12-07T08:00:00"));
    }

    // The digests are pinned so that the client's computation stays fixed. The stored record must
    // use TestIterations and the hasher's salt and key sizes. The row scan looks for the demo
    // digest both as hex text and as raw bytes. Verify must accept the digest in upper case,
    // refuse a password differing only in case, and refuse anything against an empty record.
    void passwordStorage()
    {
        // The digest the client sends, for the salt alone and with a password.
        QCOMPARE(Digest(QString()), QStringLiteral("02fb5045309ec64745826f4b9817c0ff"));
        QCOMPARE(Digest(QStringLiteral("demo")), QStringLiteral("30bec6b61c049c8666267b09444405da"));
        QCOMPARE(Digest(QStringLiteral("pääsy")), QStringLiteral("68caca612bfe9d67c6abbcf03ba604e3"));

        const std::optional<TPerson> person = m_db->PersonByEmail(QStringLiteral("demo@tikla.example"));
        QVERIFY(person);
        const TPasswordRecord &stored = person->password;
        QCOMPARE(stored.iterations, TestIterations);
        QCOMPARE(stored.salt.size(), TPasswordHasher::SaltBytes);
        QCOMPARE(stored.key.size(), TPasswordHasher::KeyBytes);
        // Neither the digest nor the password is kept anywhere in the row.
        QSqlQuery row = m_db->Exec(QStringLiteral("SELECT * FROM persons WHERE id = ?"), {person->id});
        QVERIFY(row.next());
        for (int i = 0; i < row.record().count(); ++i) {
            const QByteArray value = row.value(i).toByteArray();
            QVERIFY(!value.contains("30bec6b61c049c8666267b09444405da"));
            QVERIFY(!value.contains(QByteArray::fromHex("30bec6b61c049c8666267b09444405da")));
        }
        // Salts differ per person, even for the same password.
        const std::optional<TPerson> other = m_db->PersonByEmail(QStringLiteral("poistunut@tikla.example"));
        QVERIFY(other && other->password.salt != stored.salt);

        const TPasswordHasher hasher(TestIterations);
        QVERIFY(hasher.Verify(stored, Digest(QStringLiteral("demo"))));
        QVERIFY(hasher.Verify(stored, Digest(QStringLiteral("demo")).toUpper()));
        QVERIFY(!hasher.Verify(stored, Digest(QStringLiteral("Demo"))));
        QVERIFY(!hasher.Verify(TPasswordRecord{}, Digest(QString())));
    }

    // Code 0 means accepted, 12 a refused login, 113 a disabled account. A disabled person with a
    // wrong password gets 12, so the account state only shows after the password matches. The
    // login is trimmed and its case ignored. A very long password is refused like any other wrong
    // one. The service account takes its plain password and no hnro.
    void authenticate_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("service");
        QTest::addColumn<int>("hnro");

        const QString demo = Digest(QStringLiteral("demo"));
        QTest::newRow("person") << "demo@tikla.example" << demo << 0 << false << 1001;
        QTest::newRow("login name without regard to case") << " Demo@Tikla.Example " << demo << 0 << false << 1001;
        QTest::newRow("wrong password") << "demo@tikla.example" << Digest(QStringLiteral("väärä")) << 12 << false << 0;
        QTest::newRow("plain password instead of digest") << "demo@tikla.example" << "demo" << 12 << false << 0;
        QTest::newRow("huge password") << "demo@tikla.example" << QString(100000, QLatin1Char('a')) << 12 << false << 0;
        QTest::newRow("unknown user") << "nobody@tikla.example" << demo << 12 << false << 0;
        QTest::newRow("empty user") << "" << Digest(QString()) << 12 << false << 0;
        QTest::newRow("disabled person") << "poistunut@tikla.example" << demo << 113 << false << 0;
        QTest::newRow("disabled person, wrong password") << "poistunut@tikla.example" << Digest(QStringLiteral("x"))
                                                         << 12 << false << 0;
        QTest::newRow("service account") << "vilo" << "pm4t" << 0 << true << 0;
        QTest::newRow("service account, wrong password") << "vilo" << "pm4T" << 12 << false << 0;
        QTest::newRow("service account, digest") << "vilo" << Digest(QStringLiteral("pm4t")) << 12 << false << 0;
    }

    // The session name must not contain '=' or '"': it is sent after "Session=" in the texts
    // pushed to clients in secondLoginNotifiesFirstSession.
    void authenticate()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, code);
        QFETCH(bool, service);
        QFETCH(int, hnro);

        TTrackingBackend backend(*m_db, TestOptions());
        TServerSession session;
        QCOMPARE(LoginCode(backend, session, user, password), code);
        if (code != 0)
            return;
        QCOMPARE(session.service, service);
        QCOMPARE(session.hnro, hnro);
        QVERIFY(!session.sessionName.isEmpty());
        QVERIFY(!session.sessionName.contains(QLatin1Char('=')) && !session.sessionName.contains(QLatin1Char('"')));
    }

    // Every person login has a slow part, even for an unknown user, while the service account has
    // none.
    void loginInTwoSteps_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<int>("code");

        const QString demo = Digest(QStringLiteral("demo"));
        QTest::newRow("person") << "demo@tikla.example" << demo << true << 0;
        QTest::newRow("wrong password") << "demo@tikla.example" << Digest(QStringLiteral("x")) << true << 12;
        QTest::newRow("unknown user, the same work") << "nobody@tikla.example" << demo << true << 12;
        QTest::newRow("disabled person") << "poistunut@tikla.example" << demo << true << 113;
        QTest::newRow("service account, nothing slow") << "vilo" << "pm4t" << false << 0;
    }

    // BeginLogin splits the login: the slow part runs on a worker thread, and finish then fills
    // the session or throws on this thread. A success must leave exactly this one session open for
    // the person; a failure must leave none for person ids 0 and 1.
    void loginInTwoSteps()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, slow);
        QFETCH(int, code);

        // As the core does it: the hashing on a worker thread, the rest on this one.
        TTrackingBackend backend(*m_db, TestOptions());
        TLoginWork work = backend.BeginLogin(user, password);
        // slow is empty when there is no hashing to do, which the service row checks.
        QCOMPARE(bool(work.slow), slow);
        if (work.slow) {
            std::unique_ptr<QThread> worker(QThread::create(work.slow));
            worker->start();
            QVERIFY(worker->wait(30000));
        }
        TServerSession session;
        int answered = 0;
        try {
            work.finish(session);
        } catch (const TServerError &error) {
            answered = error.code;
        }
        QCOMPARE(answered, code);
        if (code == 0) {
            QVERIFY(!session.sessionName.isEmpty());
            QCOMPARE(backend.OpenSessions(session.personId), QStringList{session.sessionName});
        } else {
            QVERIFY(backend.OpenSessions(0).isEmpty() && backend.OpenSessions(1).isEmpty());
        }
    }

    // The texts shown to users are pinned: one for a wrong login and another for a disabled
    // account. QFAIL runs only if Authenticate returns without throwing.
    void errorTexts()
    {
        TTrackingBackend backend(*m_db, TestOptions());
        TServerSession session;
        try {
            backend.Authenticate(session, QStringLiteral("demo@tikla.example"), Digest(QStringLiteral("x")));
            QFAIL("login accepted");
        } catch (const TServerError &error) {
            QCOMPARE(error.message, QStringLiteral("Käyttäjätunnus tai salasana ei kelpaa."));
        }
        try {
            backend.Authenticate(session, QStringLiteral("poistunut@tikla.example"), Digest(QStringLiteral("demo")));
            QFAIL("login accepted");
        } catch (const TServerError &error) {
            QCOMPARE(error.message, QStringLiteral("Ei käyttöoikeutta."));
        }
    }

    // Each expected array is what the seeded database and the demo login give; the product version
    // row depends on methodAnswers setting productVersion.
    void methodAnswers_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonArray>("expected");

        QTest::newRow("GetProsuperCfg")
            << "TServerMethods1.GetProsuperCfg"
            << QJsonArray{"OmienTapahtumienMuokkausAika=7\r\nProjektiVaiheValinta=0\r\nSijainninTarkkuus=0"};
        QTest::newRow("GetLoginFinfo") << "TServerMethods1.GetLoginFinfo" << QJsonArray{"TyoaikaPankki=1"};
        QTest::newRow("product version") << "TServerMethods1.GetVersion" << QJsonArray{"7.1.2.3"};
        QTest::newRow("interface version") << "TLeimausServerMethods.GetVersion" << QJsonArray{30};
        QTest::newRow("GetLoginInfo")
            << "TLeimausServerMethods.GetLoginInfo"
            << QJsonArray{"demo@tikla.example", "Demo Käyttäjä", 1, 1001, 10, 1, 0, 0, 0, 0, 0,
                          false, false, true, true, true, true, true};
        QTest::newRow("GetCodeCount") << "TLeimausServerMethods.GetCodeCount" << QJsonArray{14};
        QTest::newRow("GetCodesCfg")
            << "TLeimausServerMethods.GetCodesCfg"
            << QJsonArray{"Total=3\r\nfield1=Asiakas\r\nfield1 name=Asiakas\r\nfield1 length=3\r\n"
                          "field2=Projekti\r\nfield2 name=Projekti\r\nfield2 length=3\r\n"
                          "field3=Vaihe\r\nfield3 name=Vaihe\r\nfield3 length=2\r\nId length=6"};
    }

    // productVersion is set here so that the product version row can expect a known value.
    void methodAnswers()
    {
        QFETCH(QString, method);
        QFETCH(QJsonArray, expected);

        TServerOptions options = TestOptions();
        options.productVersion = QStringLiteral("7.1.2.3");
        TTrackingBackend backend(*m_db, options);
        TServerSession session = PersonSession(backend);
        const TOutcome outcome = Invoke(backend, session, method, {});
        QCOMPARE(outcome.errorCode, 0);
        QCOMPARE(outcome.answer, expected);
        // JSON compares 1 and 1.0 alike; the kinds must match as well.
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(outcome.answer[i].type(), expected[i].type());
    }

    // GetSessionName answers the calling session's name, and each login, even of the same person,
    // gets a new one.
    void sessionName()
    {
        TTrackingBackend backend(*m_db, TestOptions());
        TServerSession session = PersonSession(backend);
        QCOMPARE(Invoke(backend, session, QStringLiteral("TServerMethods1.GetSessionName"), {}).answer,
                 QJsonArray{session.sessionName});
        TServerSession other = PersonSession(backend);
        QVERIFY(other.sessionName != session.sessionName);
    }

    void interfaceVersion_data()
    {
        QTest::addColumn<int>("version");
        for (int version : {3, 15, 16, 19, 20, 29, 30})
            QTest::addRow("%d", version) << version;
    }

    // The configured interface version is given back unchanged for each listed value.
    void interfaceVersion()
    {
        QFETCH(int, version);
        TServerOptions options = TestOptions();
        options.interfaceVersion = version;
        TTrackingBackend backend(*m_db, options);
        TServerSession session = PersonSession(backend);
        QCOMPARE(Invoke(backend, session, QStringLiteral("TLeimausServerMethods.GetVersion"), {}).answer,
                 QJsonArray{version});
    }

    // A service session may ask for its session name and the versions; methods bound to a person
    // answer 113.
    void serviceSession_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("code");
        QTest::newRow("session name") << "TServerMethods1.GetSessionName" << 0;
        QTest::newRow("interface version") << "TLeimausServerMethods.GetVersion" << 0;
        QTest::newRow("product version") << "TServerMethods1.GetVersion" << 0;
        QTest::newRow("login info") << "TLeimausServerMethods.GetLoginInfo" << 113;
        QTest::newRow("code count") << "TLeimausServerMethods.GetCodeCount" << 113;
        QTest::newRow("codes configuration") << "TLeimausServerMethods.GetCodesCfg" << 113;
    }

    void serviceSession()
    {
        QFETCH(QString, method);
        QFETCH(int, code);
        TTrackingBackend backend(*m_db, TestOptions());
        TServerSession session;
        backend.Authenticate(session, QStringLiteral("vilo"), QStringLiteral("pm4t"));
        QCOMPARE(Invoke(backend, session, method, {}).errorCode, code);
    }

    // A service session may not store anything: SetDeviceInfo is refused and writes no devices
    // row, and Fetch throws as well.
    void serviceSessionCannotStore()
    {
        TTrackingBackend backend(*m_db, TestOptions());
        TServerSession session;
        backend.Authenticate(session, QStringLiteral("vilo"), QStringLiteral("pm4t"));
        const TOutcome outcome = Invoke(backend, session, QStringLiteral("TLeimausServerMethods.SetDeviceInfo"),
                                        {"guid", "name", "mac", "ip"}, QStringLiteral("r"));
        QCOMPARE(outcome.errorCode, 113);
        QSqlQuery q = m_db->Exec(QStringLiteral("SELECT COUNT(*) FROM devices"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        TCallContext context{session, QString()};
        QVERIFY_THROWS_EXCEPTION(TServerError, backend.Fetch(context, QStringLiteral("DSPSyykoodit"), {}));
    }

    // The clock is fixed so that seenUtc can be compared exactly. The steps below check that
    // values are trimmed, that a retry with the same id is answered from request_log without
    // writing, that the same id from another person is a separate request, that a new id updates
    // the workstation's row, that a refused call leaves no record, and that pruning removes old
    // ones.
    void setDeviceInfoStoredAndReplayed()
    {
        TTrackingBackend backend(*m_db, TestOptions());
        backend.SetClock([] { return QDateTime(QDate(2026, 12, 9), QTime(10, 0), Qt::UTC); });
        TServerSession session = PersonSession(backend);
        session.peerAddress = QStringLiteral("192.0.2.7");
        const QString method = QStringLiteral("TLeimausServerMethods.SetDeviceInfo");

        // The spaces around the GUID and the IP are trimmed away before storing.
        TOutcome first = Invoke(backend, session, method, {" {GUID-1} ", "WS-1", "00-11-22-33-44-55", "10.0.0.5 "},
                                QStringLiteral("req-1"));
        QCOMPARE(first.errorCode, 0);
        QCOMPARE(first.answer, QJsonArray{});
        QList<TDeviceInfo> devices = m_db->Devices(session.personId);
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].snro, QStringLiteral("{GUID-1}"));
        QCOMPARE(devices[0].name, QStringLiteral("WS-1"));
        QCOMPARE(devices[0].mac, QStringLiteral("00-11-22-33-44-55"));
        QCOMPARE(devices[0].ip, QStringLiteral("10.0.0.5"));
        QCOMPARE(devices[0].sessionName, session.sessionName);
        QCOMPARE(devices[0].peerAddress, QStringLiteral("192.0.2.7"));
        QCOMPARE(devices[0].seenUtc, QDateTime(QDate(2026, 12, 9), QTime(10, 0), Qt::UTC));

        // A retry of the same operation is answered from the record and changes nothing.
        TOutcome retry = Invoke(backend, session, method, {"{GUID-1}", "WS-RENAMED", "", ""}, QStringLiteral("req-1"));
        QCOMPARE(retry.errorCode, 0);
        QCOMPARE(retry.answer, first.answer);
        QCOMPARE(m_db->Devices(session.personId)[0].name, QStringLiteral("WS-1"));
        QSqlQuery log = m_db->Exec(QStringLiteral("SELECT COUNT(*) FROM request_log"));
        QVERIFY(log.next());
        QCOMPARE(log.value(0).toInt(), 1);

        // Another operation with the same request id, from another person, is its own request.
        TServerSession maija = PersonSession(backend, QStringLiteral("maija@tikla.example"), QStringLiteral("maija"));
        QCOMPARE(Invoke(backend, maija, method, {"{GUID-2}", "WS-2", "", ""}, QStringLiteral("req-1")).errorCode, 0);
        QCOMPARE(m_db->Devices(maija.personId).size(), 1);

        // A new operation updates the same workstation's row.
        QCOMPARE(Invoke(backend, session, method, {"{GUID-1}", "WS-RENAMED", "", ""}, QStringLiteral("req-2")).errorCode, 0);
        devices = m_db->Devices(session.personId);
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].name, QStringLiteral("WS-RENAMED"));

        // A refused call leaves no record behind: its retry is checked again.
        QCOMPARE(Invoke(backend, session, method, {"{GUID-1}", 5, "", ""}, QStringLiteral("req-3")).errorCode, 41);
        QCOMPARE(Invoke(backend, session, method, {"{GUID-1}", "WS-3", "", ""}, QStringLiteral("req-3")).errorCode, 0);
        QCOMPARE(m_db->Devices(session.personId)[0].name, QStringLiteral("WS-3"));

        // Old records are pruned.
        m_db->PruneRequestLog(QDateTime(QDate(2026, 12, 10), QTime(0, 0), Qt::UTC));
        QSqlQuery pruned = m_db->Exec(QStringLiteral("SELECT COUNT(*) FROM request_log"));
        QVERIFY(pruned.next());
        QCOMPARE(pruned.value(0).toInt(), 0);
    }

    // Wrong kinds or counts give 41, with a message naming the signature, the count or the
    // parameter. GetLoginInfo's 17 out positions accept null, but a value at index 3 is refused
    // and names Hnro. Unknown methods and classes give 40. An empty "mentions" matches any
    // message, since every string contains the empty one.
    void parameterValidation_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonArray>("params");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("mentions");

        const QString device = QStringLiteral("TLeimausServerMethods.SetDeviceInfo");
        QTest::newRow("too few") << device << QJsonArray{"a", "b", "c"} << 41 << "Snro text, Name text, MAC text, IP text";
        QTest::newRow("too many") << device << QJsonArray{"a", "b", "c", "d", "e"} << 41 << "got 5";
        QTest::newRow("number for text") << device << QJsonArray{"a", 2, "c", "d"} << 41 << "Name";
        QTest::newRow("null for text") << device << QJsonArray{"a", "b", QJsonValue(), "d"} << 41 << "MAC";
        QTest::newRow("object for text") << device << QJsonArray{"a", "b", "c", QJsonObject{{"x", 1}}} << 41 << "IP";
        QTest::newRow("fine") << device << QJsonArray{"a", "b", "c", "d"} << 0 << "";
        QTest::newRow("extra for none") << "TLeimausServerMethods.GetVersion" << QJsonArray{1} << 41 << "no parameters";
        const QString login = QStringLiteral("TLeimausServerMethods.GetLoginInfo");
        QJsonArray outs;
        for (int i = 0; i < 17; ++i)
            outs.append(QJsonValue());
        QTest::newRow("out positions as null") << login << outs << 0 << "";
        QJsonArray filledOuts = outs;
        filledOuts[3] = 12;
        QTest::newRow("value in an out position") << login << filledOuts << 41 << "Hnro";
        QTest::newRow("unknown method") << "TLeimausServerMethods.NoSuchMethod" << QJsonArray{} << 40 << "";
        QTest::newRow("unknown class") << "TNoSuchClass.GetVersion" << QJsonArray{} << 40 << "";
    }

    // Besides the code, the message of any error must be empty or name the method that was called.
    void parameterValidation()
    {
        QFETCH(QString, method);
        QFETCH(QJsonArray, params);
        QFETCH(int, code);
        QFETCH(QString, mentions);
        TTrackingBackend backend(*m_db, TestOptions());
        TServerSession session = PersonSession(backend);
        const TOutcome outcome = Invoke(backend, session, method, params, QStringLiteral("v"));
        QCOMPARE(outcome.errorCode, code);
        QVERIFY2(outcome.message.contains(mentions), qPrintable(outcome.message));
        if (code != 0)
            QVERIFY(outcome.message.isEmpty() || outcome.message.contains(method));
    }

    // Int32 refuses values past 2147483647, fractions and text. Int64 also takes decimal text,
    // which keeps digits a JSON number beyond 2^53 would lose. A double NaN comes as a "$double"
    // object with exact spelling. Boolean is not taken from a number. A date-time is a number,
    // even a negative fraction, not text. An array is not taken from an object.
    void valueKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("fits");
        const auto row = [](const char *name, TParamKind kind, const QJsonValue &value, bool fits) {
            QTest::newRow(name) << int(kind) << value << fits;
        };
        row("int32", TParamKind::Int32, 12, true);
        row("int32 max", TParamKind::Int32, 2147483647, true);
        row("int32 overflow", TParamKind::Int32, 2147483648.0, false);
        row("int32 fraction", TParamKind::Int32, 1.5, false);
        row("int32 text", TParamKind::Int32, "12", false);
        row("int64 text beyond 2^53", TParamKind::Int64, "9007199254740993", true);
        row("int64 negative text", TParamKind::Int64, "-5", true);
        row("int64 not a number", TParamKind::Int64, "12a", false);
        row("int64 integral number", TParamKind::Int64, 42, true);
        row("double", TParamKind::Double, 1.25, true);
        row("double NaN", TParamKind::Double, QJsonObject{{"$double", "NaN"}}, true);
        row("double bad form", TParamKind::Double, QJsonObject{{"$double", "nan"}}, false);
        row("Boolean", TParamKind::Boolean, false, true);
        row("Boolean as number", TParamKind::Boolean, 0, false);
        row("date-time", TParamKind::DateTime, -1.25, true);
        row("date-time as text", TParamKind::DateTime, "2026-12-09", false);
        row("JSON array", TParamKind::JsonArray, QJsonArray{1, 2}, true);
        row("JSON array as object", TParamKind::JsonArray, QJsonObject{}, false);
    }

    void valueKinds()
    {
        QFETCH(int, kind);
        QFETCH(QJsonValue, value);
        QFETCH(bool, fits);
        // Check returns an empty text when the value fits the kind, and a message otherwise.
        QCOMPARE(TMethodParams::Check(value, TParamKind(kind)).isEmpty(), fits);
    }

    // A second login of the same person pushes "Session=" with the name of the earlier session.
    // Logins of the service account and of another person push nothing. After SessionClosed, only
    // the remaining session is named. NotifyShutdown pushes one fixed text.
    void secondLoginNotifiesFirstSession()
    {
        TTrackingBackend backend(*m_db, TestOptions());
        QStringList pushed;
        backend.SetNotifier([&pushed](const QString &text) { pushed.append(text); });

        TServerSession first = PersonSession(backend);
        TServerSession service;
        backend.Authenticate(service, QStringLiteral("vilo"), QStringLiteral("pm4t"));
        PersonSession(backend, QStringLiteral("maija@tikla.example"), QStringLiteral("maija"));
        QCOMPARE(pushed, QStringList{});

        TServerSession second = PersonSession(backend);
        QCOMPARE(pushed, QStringList{QStringLiteral("Session=") + first.sessionName});

        // Once the first session has gone, only the second one is named.
        pushed.clear();
        backend.SessionClosed(first);
        PersonSession(backend);
        QCOMPARE(pushed, QStringList{QStringLiteral("Session=") + second.sessionName});

        pushed.clear();
        backend.NotifyShutdown();
        QCOMPARE(pushed, QStringList{QStringLiteral("ViloServiceShutdown=1")});
    }

    // An unknown provider name is refused with the same code as an unknown method.
    void providersNotYetServed()
    {
        TTrackingBackend backend(*m_db, TestOptions());
        TServerSession session = PersonSession(backend);
        TCallContext context{session, QString()};
        try {
            backend.Fetch(context, QStringLiteral("DSPNoSuchProvider"), {});
            QFAIL("fetch answered");
        } catch (const TServerError &error) {
            QCOMPARE(error.code, int(ServerErrorCode::UnknownMethod));
        }
    }

    void portLookup_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<int>("port");
        QTest::newRow("own server") << "maija@tikla.example" << 4100;
        QTest::newRow("own server, other case") << "MAIJA@tikla.example" << 4100;
        QTest::newRow("no own server") << "demo@tikla.example" << 3999;
        QTest::newRow("unknown user") << "nobody@tikla.example" << 3999;
    }

    // The port lookup backend accepts only the service account: the demo person is refused with
    // 12. It answers a user's own port regardless of case, or mainPort when the user has none or
    // is unknown, and it serves no tracking methods.
    void portLookup()
    {
        QFETCH(QString, username);
        QFETCH(int, port);
        m_db->SetUserPort(QStringLiteral("maija@tikla.example"), 4100);
        TServerOptions options = TestOptions();
        options.mainPort = 3999;
        TPortLookupBackend lookup(*m_db, options);

        TServerSession person;
        QCOMPARE(LoginCode(lookup, person, QStringLiteral("demo@tikla.example"), Digest(QStringLiteral("demo"))), 12);
        TServerSession session;
        QCOMPARE(LoginCode(lookup, session, QStringLiteral("vilo"), QStringLiteral("pm4t")), 0);
        const TOutcome outcome = Invoke(lookup, session, QStringLiteral("TServerMethods2.FindUserDataSnapPort"), {username});
        QCOMPARE(outcome.errorCode, 0);
        QCOMPARE(outcome.answer, QJsonArray{port});
        QVERIFY(!lookup.FindMethod(QStringLiteral("TLeimausServerMethods.GetVersion")));
    }

    // The lambda captures by reference, which holds because wait() returns before backend, session
    // and outcome go out of scope; the device row must then be visible from this thread.
    void usedFromAnotherThread()
    {
        // The network core may run the backend on a thread of its own.
        TTrackingBackend backend(*m_db, TestOptions());
        TServerSession session = PersonSession(backend);
        TOutcome outcome;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            outcome = Invoke(backend, session, QStringLiteral("TLeimausServerMethods.SetDeviceInfo"),
                             {"{GUID-T}", "WS-T", "", ""}, QStringLiteral("thread"));
        }));
        thread->start();
        QVERIFY(thread->wait(30000));
        QCOMPARE(outcome.errorCode, 0);
        QCOMPARE(m_db->Devices(session.personId).size(), 1);
    }
};

// Runs the tests with a core application only. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestServerBackend)
#include "tst_serverbackend.moc"
