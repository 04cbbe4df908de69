// The day-events provider "DSPLeimaukset" against the real tikla-server, through a client
// dataset as the stamp editing window binds it: a day's events with the editing limits as
// owner data, and apply with per-row errors, the batch contract and retries stored once.

#include "SessionFixture.h"
#include "ServerDatabase.h"
#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "data/Field.h"
#include "data/ReconcileError.h"
#include "session/DataSnapConnection.h"
#include "session/RequestScope.h"
#include "wire/WireErrors.h"
#include "wire/WireValue.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QTest>

#include <memory>

// Lets TReconcileAction be a data-driven column, in staleOriginal_data through QTest::addColumn
// and in staleOriginal through QFETCH; QTest needs the type registered as a metatype for both.
Q_DECLARE_METATYPE(TReconcileAction)

namespace {

// The day every test works on; init puts three listed events on it and decoy events on it and on
// the days next to it.
const QDate kDay(2024, 3, 12);
const QString kProvider = QStringLiteral("DSPLeimaukset");

// Formats a local date and time as the text the events table stores in paiva, e.g. Local(kDay, 7,
// 45) gives "2024-03-12T07:45:00.000"; tests compare raw column text with it, so the format must
// match what the server writes.
QString Local(const QDate &day, int hour, int minute = 0)
{
    return QDateTime(day, QTime(hour, minute)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Counts days from midnight on the wire's date-time scale; DayEvents sends Days(day) + 1 as the
// range end, and the refusal data builds ranges that go backwards or are too long from it.
double Days(const QDate &day)
{
    return TWireValue::DateTimeToDays(day.startOfDay());
}

} // namespace

// Runs every test through one logged-in session; init clears the events before each test, so a
// test may change rows freely, but the second person and the salary kind from initTestCase stay
// for the whole run.
class TestDayEvents : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;
    // Direct handle on the server's database file: seeds rows and reads back what an apply stored,
    // without going through the provider.
    std::unique_ptr<TServerDatabase> m_db;
    // Returned by reference from the fixture's NewModule, so it is not deleted here; init binds
    // its connection to m_connection before each test.
    TDBModule *m_module = nullptr;
    std::unique_ptr<TDSProviderConnection> m_connection;
    // The logged-in user's person id, read after Login; the HNRO field fetched for the user's own
    // events is compared with it.
    int m_personId = 0;
    // The second person, whose hnro is the literal 2002 that the refusal data uses for another
    // person's Hnro.
    int m_otherId = 0;
    // Row ids that init sets: a type-1 event at 8:00 with koodi 1, a type-0 event at 16:00 with
    // koodi 10, and a type-2 event at 12:00 with plaji 101 and maara 42.5.
    qint64 m_in = 0, m_out = 0, m_salary = 0;

    QSqlQuery Query(const QString &sql, const QVariantList &values = {}) { return m_db->Exec(sql, values); }
    // Returns the first column of the first row, or an invalid QVariant when there is no row,
    // which toInt() turns into 0.
    QVariant Value(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q = Query(sql, values);
        return q.next() ? q.value(0) : QVariant();
    }
    // Returns the new row id from lastInsertId; that id is the RIVI the dataset shows later. koodi
    // defaults to 0 and lahde to "I", which fetchDayWithLimits reads back as LAHDE.
    qint64 AddEvent(int personId, int type, const QString &paiva, int koodi = 0, const QString &lahde = QStringLiteral("I"))
    {
        return Query(QStringLiteral("INSERT INTO events (person_id, tyyppi, paiva, koodi, lahde) VALUES (?, ?, ?, ?, ?)"),
                     {personId, type, paiva, koodi, lahde})
            .lastInsertId()
            .toLongLong();
    }
    // Writes the user's approved_to and valid_from as midnight text; an invalid QDate writes NULL,
    // which is how init and tests clear a limit.
    void SetLimits(const QDate &approvedTo, const QDate &validFrom)
    {
        Query(QStringLiteral("UPDATE persons SET approved_to = ?, valid_from = ? WHERE id = ?"),
              {approvedTo.isValid() ? QVariant(Local(approvedTo, 0)) : QVariant(),
               validFrom.isValid() ? QVariant(Local(validFrom, 0)) : QVariant(), m_personId});
    }

    // The window's dataset of the day's events, with its field definitions and flags.
    std::unique_ptr<TClientDataSet> DayEvents(const QDate &day, int hnro = TSessionFixture::UserHnro)
    {
        auto ds = std::make_unique<TClientDataSet>(QStringLiteral("Leimaukset"));
        // RIVI is read-only on the client because the server assigns it; AddEvent's lastInsertId
        // and the fetched RIVI are the same id.
        TField &rivi = ds->AddField(QStringLiteral("RIVI"), TFieldType::AutoInc);
        rivi.SetReadOnly(true);
        // RIVI alone carries InWhere and InKey, so it is the column the provider uses to find the
        // stored row of a modify or delete.
        rivi.SetProviderFlags(TProviderFlag::InWhere | TProviderFlag::InKey);
        ds->AddField(QStringLiteral("HNRO"), TFieldType::Integer);
        ds->AddField(QStringLiteral("TYYPPI"), TFieldType::Integer);
        // PAIVA gets only InUpdate, unlike RIVI; storedRowOnApprovedDay shows that the server
        // still judges a moved row by the day it has stored.
        ds->AddField(QStringLiteral("PAIVA"), TFieldType::DateTime).SetProviderFlags(TProviderFlag::InUpdate);
        ds->AddField(QStringLiteral("AUTO"), TFieldType::Boolean);
        ds->AddField(QStringLiteral("KOODI"), TFieldType::Integer);
        ds->AddField(QStringLiteral("AIKAKAAVIO"), TFieldType::Integer);
        ds->AddField(QStringLiteral("LAHDE"), TFieldType::Text, 50);
        ds->AddField(QStringLiteral("POISTETTU"), TFieldType::Boolean);
        ds->AddField(QStringLiteral("PRTUNNUS"), TFieldType::Integer);
        ds->AddField(QStringLiteral("KOMMENTTI"), TFieldType::Text, 255);
        ds->AddField(QStringLiteral("MAARA"), TFieldType::Float);
        ds->AddField(QStringLiteral("LAITE"), TFieldType::Integer);
        ds->AddField(QStringLiteral("PLAJI"), TFieldType::Integer);
        // Every dataset fetches and applies through the one shared connection, so it uses the
        // session that init bound.
        ds->SetProviderConnection(m_connection.get());
        ds->SetProviderName(kProvider);
        // [Hnro, the day as a date-time, the next day as a plain number].
        ds->SetRequestOwnerData(QJsonArray{hnro, TWireValue::FromDateTime(day.startOfDay()), Days(day) + 1});
        // Keeps the rows in PAIVA order, the order fetchDayWithLimits checks: 8:00, 12:00, 16:00.
        ds->SetIndexFieldNames(QStringLiteral("PAIVA"));
        // Open fetches at once, so limits that should appear in OwnerData must be set before
        // DayEvents is called; storedRowOnApprovedDay sets them afterwards so the refusal comes
        // from the apply.
        ds->Open();
        return ds;
    }

    // Appends a row as the window does for a new stamp.
    static void InsertRow(TClientDataSet &ds, const QDateTime &time, int type = 1, const QVariant &hnro = QVariant())
    {
        ds.Append();
        ds.FieldByName(QStringLiteral("HNRO")).SetValue(hnro);
        ds.FieldByName(QStringLiteral("TYYPPI")).SetAsInteger(type);
        ds.FieldByName(QStringLiteral("PAIVA")).SetAsDateTime(time);
        ds.FieldByName(QStringLiteral("AUTO")).SetAsBoolean(false);
        ds.FieldByName(QStringLiteral("KOODI")).SetAsInteger(0);
        ds.FieldByName(QStringLiteral("LAHDE")).SetAsString(QStringLiteral("N"));
        ds.Post();
    }

    // Marks a change the way the window does, with LAHDE set to "C". QVERIFY returns only from
    // this helper, so a failed Locate marks the test as failed while the caller keeps running.
    void EditKoodi(TClientDataSet &ds, qint64 rivi, int koodi)
    {
        QVERIFY(ds.Locate(QStringLiteral("RIVI"), int(rivi)));
        ds.Edit();
        ds.FieldByName(QStringLiteral("KOODI")).SetAsInteger(koodi);
        ds.FieldByName(QStringLiteral("LAHDE")).SetAsString(QStringLiteral("C"));
        ds.Post();
    }

private Q_SLOTS:
    // Order matters: the server must run before its DbPath is opened and before the settings are
    // written, and Login must succeed before Pid is read. m_connection gets no SQL connection
    // here; init binds it before each test.
    void initTestCase()
    {
        // Stops before anything else starts when the server executable cannot be found.
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
        TSessionFixture::InitOnce();
        f = std::make_unique<TSessionFixture>();
        QVERIFY(f->StartServer());
        m_db = std::make_unique<TServerDatabase>(f->Server().DbPath());
        QVERIFY(f->WriteSettings());
        m_module = &f->NewModule();
        QVERIFY(m_module->Login());
        m_personId = m_module->Pid();
        QVERIFY(m_personId > 0);
        Query(QStringLiteral("INSERT INTO persons (email, full_name, hnro) VALUES ('toinen@tikla.example', 'Toinen', 2002)"));
        m_otherId = Value(QStringLiteral("SELECT id FROM persons WHERE hnro = 2002")).toInt();
        // Salary kind nro 101 is the plaji that init gives m_salary and that fetchDayWithLimits
        // reads back as PLAJI.
        Query(QStringLiteral("INSERT INTO salary_kinds (id, nro, nimi, muokkaus, maara_plaji) VALUES (1, 101, 'Km', 1, 1)"));
        m_connection = std::make_unique<TDSProviderConnection>(QStringLiteral("TLeimausServerMethods"));
    }

    void init()
    {
        // Binds the module's connection to the provider connection again before each test.
        m_connection->SetSqlConnection(m_module->GetConnection());
        // Starts every test from the same seven events: the day's three listed rows and four
        // decoys.
        Query(QStringLiteral("DELETE FROM events"));
        SetLimits(QDate(), QDate());
        m_in = AddEvent(m_personId, 1, Local(kDay, 8), 1);
        m_out = AddEvent(m_personId, 0, Local(kDay, 16), 10);
        m_salary = AddEvent(m_personId, 2, Local(kDay, 12));
        Query(QStringLiteral("UPDATE events SET plaji = 101, maara = 42.5 WHERE rivi = ?"), {m_salary});
        // Not of this day, deleted, or another person's: never listed.
        AddEvent(m_personId, 1, Local(kDay.addDays(1), 0));
        // 23:59 on the previous day tests the lower edge of the range, as 00:00 on the next day
        // tests the upper edge.
        AddEvent(m_personId, 1, Local(kDay.addDays(-1), 23, 59));
        // The deleted row lies inside the day at 9:00, so only poistettu keeps it out of the list.
        Query(QStringLiteral("UPDATE events SET poistettu = 1 WHERE rivi = ?"), {AddEvent(m_personId, 1, Local(kDay, 9))});
        // A row of another person at 10:00 on the same day shows that the fetch filters by person,
        // not only by day.
        AddEvent(m_otherId, 1, Local(kDay, 10));
    }

    void cleanupTestCase()
    {
        // The connection and the database handle are released before the fixture that owns the
        // server they refer to.
        m_connection.reset();
        m_db.reset();
        f.reset();
    }

    // Seven events exist; only the user's three undeleted rows on kDay come back. The reply's
    // owner data is [approved_to, valid_from] as wire date-times.
    void fetchDayWithLimits()
    {
        // Both limits are earlier than kDay, so here they only appear in OwnerData and nothing is
        // refused.
        SetLimits(QDate(2024, 2, 29), QDate(2024, 1, 31));
        auto ds = DayEvents(kDay);
        QCOMPARE(ds->RecordCount(), 3);
        QList<qint64> rows;
        for (ds->First(); !ds->Eof(); ds->Next())
            rows.append(ds->FieldByName(QStringLiteral("RIVI")).AsInteger());
        // PAIVA order: m_in at 8:00, m_salary at 12:00, m_out at 16:00.
        QCOMPARE(rows, (QList<qint64>{m_in, m_salary, m_out}));
        QVERIFY(ds->Locate(QStringLiteral("RIVI"), int(m_salary)));
        QCOMPARE(ds->FieldByName(QStringLiteral("HNRO")).AsInteger(), m_personId);
        QCOMPARE(ds->FieldByName(QStringLiteral("TYYPPI")).AsInteger(), 2);
        QCOMPARE(ds->FieldByName(QStringLiteral("PAIVA")).Value().toDateTime(), QDateTime(kDay, QTime(12, 0)));
        QCOMPARE(ds->FieldByName(QStringLiteral("PLAJI")).AsInteger(), 101);
        QCOMPARE(ds->FieldByName(QStringLiteral("MAARA")).Value().toDouble(), 42.5);
        QCOMPARE(ds->FieldByName(QStringLiteral("POISTETTU")).Value().toBool(), false);
        QCOMPARE(ds->FieldByName(QStringLiteral("LAHDE")).Value().toString(), QStringLiteral("I"));
        const QJsonArray limits = ds->OwnerData().toArray();
        QCOMPARE(limits.size(), 2);
        QCOMPARE(TWireValue::ToDateTime(limits[0]), QDate(2024, 2, 29).startOfDay());
        QCOMPARE(TWireValue::ToDateTime(limits[1]), QDate(2024, 1, 31).startOfDay());

        // Without limits both are 0.
        SetLimits(QDate(), QDate());
        // Refresh fetches again with the same request owner data and replaces OwnerData with the
        // new reply.
        ds->Refresh();
        QCOMPARE(ds->OwnerData(), QJsonValue(QJsonArray{0, 0}));
    }

    // Each row is owner data the fetch must refuse, with the expected error code: 113 only for
    // another person's Hnro, 41 for every malformed shape or range.
    void fetchRefusals_data()
    {
        QTest::addColumn<QJsonValue>("ownerData");
        QTest::addColumn<int>("code");
        const double day = Days(kDay);
        QTest::newRow("another person") << QJsonValue(QJsonArray{2002, day, day + 1}) << 113;
        QTest::newRow("Hnro only") << QJsonValue(QJsonArray{TSessionFixture::UserHnro}) << 41;
        // The day is sent as text instead of a wire number, so it is refused even though the date
        // is right.
        QTest::newRow("day as text") << QJsonValue(QJsonArray{TSessionFixture::UserHnro, "2024-03-12", day + 1}) << 41;
        // The end lies before the start.
        QTest::newRow("backwards") << QJsonValue(QJsonArray{TSessionFixture::UserHnro, day, day - 1}) << 41;
        // A range of 366 days is refused, while the one-day range in fetchDayWithLimits is
        // accepted.
        QTest::newRow("a year") << QJsonValue(QJsonArray{TSessionFixture::UserHnro, day, day + 366}) << 41;
        QTest::newRow("null") << QJsonValue() << 41;
    }

    // Calls the connection directly instead of going through a dataset, so the owner data reaches
    // the server exactly as given; any answer fails the test.
    void fetchRefusals()
    {
        QFETCH(QJsonValue, ownerData);
        QFETCH(int, code);
        try {
            m_connection->Fetch(kProvider, ownerData);
            QFAIL("the provider answered");
        } catch (const TDBXError &e) {
            QCOMPARE(e.ErrorCode(), code);
        }
    }

    // A modify, an insert and a delete go in one apply with no errors tolerated; the reconcile
    // callback only records whether it was called.
    void editInsertDeleteStored()
    {
        auto ds = DayEvents(kDay);
        // A stamp moved and given a reason code; PAIVA is written though not compared.
        QVERIFY(ds->Locate(QStringLiteral("RIVI"), int(m_in)));
        ds->Edit();
        ds->FieldByName(QStringLiteral("PAIVA")).SetAsDateTime(QDateTime(kDay, QTime(7, 45)));
        ds->FieldByName(QStringLiteral("KOODI")).SetAsInteger(11);
        ds->FieldByName(QStringLiteral("LAHDE")).SetAsString(QStringLiteral("C"));
        ds->Post();
        // The new row names the user's person id in HNRO explicitly and is type 0.
        InsertRow(*ds, QDateTime(kDay, QTime(11, 30)), 0, m_personId);
        QVERIFY(ds->Locate(QStringLiteral("RIVI"), int(m_salary)));
        ds->Delete();
        bool reconciled = false;
        ds->OnReconcileError = [&](TReconcileError &) {
            reconciled = true;
            return TReconcileAction::Skip;
        };

        // ApplyUpdates returns the error count; 0 here, and ChangeCount 0 shows that the change
        // log was merged.
        QCOMPARE(ds->ApplyUpdates(0), 0);
        QVERIFY(!reconciled);
        QCOMPARE(ds->ChangeCount(), 0);

        QSqlQuery in = Query(QStringLiteral("SELECT paiva, koodi, lahde FROM events WHERE rivi = ?"), {m_in});
        QVERIFY(in.next());
        QCOMPARE(in.value(0).toString(), Local(kDay, 7, 45));
        QCOMPARE(in.value(1).toInt(), 11);
        QCOMPARE(in.value(2).toString(), QStringLiteral("C"));
        QSqlQuery added = Query(QStringLiteral("SELECT person_id, tyyppi, lahde FROM events WHERE paiva = ?"),
                                {Local(kDay, 11, 30)});
        QVERIFY(added.next());
        QCOMPARE(added.value(0).toInt(), m_personId);
        QCOMPARE(added.value(1).toInt(), 0);
        QCOMPARE(added.value(2).toString(), QStringLiteral("N"));
        // Deleting keeps the row, marked and corrected.
        QSqlQuery deleted = Query(QStringLiteral("SELECT poistettu, lahde FROM events WHERE rivi = ?"), {m_salary});
        QVERIFY(deleted.next());
        QCOMPARE(deleted.value(0).toInt(), 1);
        QCOMPARE(deleted.value(1).toString(), QStringLiteral("C"));

        // Still three rows after Refresh: the new 11:30 row takes the place of the deleted salary
        // row, giving m_in, the new row and m_out.
        ds->Refresh();
        QCOMPARE(ds->RecordCount(), 3);
        QVERIFY(!ds->Locate(QStringLiteral("RIVI"), int(m_salary)));
    }

    // One refused row among good ones: with no limit on errors the others are stored, with
    // none tolerated nothing is.
    void refusedRow_data()
    {
        QTest::addColumn<QDate>("approvedTo");
        QTest::addColumn<QDate>("validFrom");
        QTest::addColumn<int>("hnro");
        QTest::addColumn<int>("type");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("maxErrors");
        QTest::addColumn<QString>("message");

        const QDate before = kDay.addDays(-1);
        const QString approved = QStringLiteral("Tapahtumien muokkaus estetty. Tapahtumat hyväksytty 11.3.2024 saakka.");
        const QString locked = QStringLiteral("Tapahtumien muokkaus estetty. Saldot lukittu 11.3.2024 saakka.");
        const QString other = QStringLiteral("Toisen henkilön tapahtumia ei voi muokata.");
        for (int maxErrors : {-1, 0, 1}) {
            QTest::addRow("on the approved day / maxErrors %d", maxErrors)
                << before << QDate() << m_personId << 1 << before << maxErrors << approved;
            // Both limit rows date the refused insert on the limit day itself, so approved_to and
            // valid_from refuse their own day too.
            QTest::addRow("on a locked day / maxErrors %d", maxErrors) << QDate() << before << m_personId << 1 << before << maxErrors << locked;
            QTest::addRow("another person / maxErrors %d", maxErrors) << QDate() << QDate() << m_otherId << 1 << kDay << maxErrors << other;
            // Type 4 is refused; types 0, 1 and 2 appear in stored rows elsewhere in this file.
            QTest::addRow("unknown type / maxErrors %d", maxErrors)
                << QDate() << QDate() << m_personId << 4 << kDay << maxErrors << QStringLiteral("Tuntematon tapahtumalaji: 4");
        }
        // Approval wins over the lock when both hold.
        QTest::newRow("approved and locked") << before << before << m_personId << 1 << before << -1 << approved;
    }

    // Three changes: m_out's koodi goes to 12, the refused insert at 13:00, and a good insert at
    // 17:00. With maxErrors 1, one error does not exceed the limit and the good rows are stored;
    // with 0 the single error rolls all three back; with -1 there is no limit.
    void refusedRow()
    {
        QFETCH(QDate, approvedTo);
        QFETCH(QDate, validFrom);
        QFETCH(int, hnro);
        QFETCH(int, type);
        QFETCH(QDate, day);
        QFETCH(int, maxErrors);
        QFETCH(QString, message);
        SetLimits(approvedTo, validFrom);
        // The limits are set before the fetch, so this dataset's owner data already carries them.
        auto ds = DayEvents(kDay);
        EditKoodi(*ds, m_out, 12);
        InsertRow(*ds, QDateTime(day, QTime(13, 0)), type, hnro);
        InsertRow(*ds, QDateTime(kDay, QTime(17, 0)), 1);
        QStringList messages;
        QList<TUpdateKind> kinds;
        ds->OnReconcileError = [&](TReconcileError &error) {
            messages.append(error.Message());
            kinds.append(error.UpdateKind());
            return TReconcileAction::Skip;
        };

        QCOMPARE(ds->ApplyUpdates(maxErrors), 1);
        QCOMPARE(messages, QStringList{message});
        QCOMPARE(kinds, QList<TUpdateKind>{TUpdateKind::Insert});
        const bool stored = maxErrors != 0;
        QCOMPARE(Value(QStringLiteral("SELECT koodi FROM events WHERE rivi = ?"), {m_out}).toInt(), stored ? 12 : 10);
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*) FROM events WHERE paiva = ?"), {Local(kDay, 17)}).toInt(),
                 stored ? 1 : 0);
        // The refused row is never stored, whatever maxErrors is.
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*) FROM events WHERE paiva = ?"), {Local(day, 13)}).toInt(), 0);
        // The refused row stays pending; so do the others when nothing was stored.
        QCOMPARE(ds->ChangeCount(), stored ? 1 : 3);
    }

    // Changing or deleting a row of an approved day is refused by the row's stored day, also
    // when the change would move it out of the approved days.
    void storedRowOnApprovedDay()
    {
        // Fetched before SetLimits, so the dataset knows no limits and the refusal can only come
        // from the apply. approved_to is kDay, hence 12.3.2024 in the message.
        auto ds = DayEvents(kDay);
        SetLimits(kDay, QDate());
        QVERIFY(ds->Locate(QStringLiteral("RIVI"), int(m_in)));
        ds->Edit();
        ds->FieldByName(QStringLiteral("PAIVA")).SetAsDateTime(QDateTime(kDay.addDays(1), QTime(8, 0)));
        ds->Post();
        QVERIFY(ds->Locate(QStringLiteral("RIVI"), int(m_out)));
        ds->Delete();
        QStringList messages;
        ds->OnReconcileError = [&](TReconcileError &error) {
            messages.append(error.Message());
            return TReconcileAction::Skip;
        };
        // Both the move to the next day and the delete are refused, one message each, and the
        // database keeps m_in at 8:00 with m_out not deleted.
        QCOMPARE(ds->ApplyUpdates(-1), 2);
        const QString approved = QStringLiteral("Tapahtumien muokkaus estetty. Tapahtumat hyväksytty 12.3.2024 saakka.");
        QCOMPARE(messages, (QStringList{approved, approved}));
        QCOMPARE(Value(QStringLiteral("SELECT paiva FROM events WHERE rivi = ?"), {m_in}).toString(), Local(kDay, 8));
        QCOMPARE(Value(QStringLiteral("SELECT poistettu FROM events WHERE rivi = ?"), {m_out}).toInt(), 0);
    }

    // A row changed elsewhere since the fetch: refused with the server's row, which the
    // reconcile action takes.
    void staleOriginal_data()
    {
        // Traces: refresh takes the server's row, koodi 1 with the comment and nothing pending, so
        // the second apply stores nothing new. Merge keeps koodi 11 over the server's comment and
        // leaves one change that now matches, so it is stored. Skip keeps the stale original, so
        // it is refused again.
        QTest::addColumn<TReconcileAction>("action");
        QTest::addColumn<int>("koodiAfter");      // in the dataset after the apply
        QTest::addColumn<QString>("commentAfter"); // in the dataset after the apply
        QTest::addColumn<int>("changesAfter");
        QTest::addColumn<int>("storedKoodi");     // after a second apply
        QTest::addColumn<QString>("storedComment");

        const QString elsewhere = QStringLiteral("muutettu muualla");
        QTest::newRow("refresh") << TReconcileAction::Refresh << 1 << elsewhere << 0 << 1 << elsewhere;
        QTest::newRow("merge") << TReconcileAction::Merge << 11 << elsewhere << 1 << 11 << elsewhere;
        QTest::newRow("skip") << TReconcileAction::Skip << 11 << QString() << 1 << 1 << elsewhere;
    }

    void staleOriginal()
    {
        QFETCH(TReconcileAction, action);
        QFETCH(int, koodiAfter);
        QFETCH(QString, commentAfter);
        QFETCH(int, changesAfter);
        QFETCH(int, storedKoodi);
        QFETCH(QString, storedComment);
        auto ds = DayEvents(kDay);
        // Changed after the fetch, so the dataset's original KOMMENTTI for m_in is empty; the
        // refusal shows that KOMMENTTI is among the fields compared.
        Query(QStringLiteral("UPDATE events SET kommentti = 'muutettu muualla' WHERE rivi = ?"), {m_in});
        EditKoodi(*ds, m_in, 11);
        EditKoodi(*ds, m_out, 12);
        bool hadServerRow = false;
        QVariant serverComment;
        ds->OnReconcileError = [&](TReconcileError &error) {
            hadServerRow = error.HasServerValues();
            serverComment = error.ServerValue(QStringLiteral("KOMMENTTI"));
            return action;
        };

        // Only m_in is refused; m_out's change is stored whatever the reconcile action is.
        QCOMPARE(ds->ApplyUpdates(-1), 1);
        QVERIFY(hadServerRow);
        QCOMPARE(serverComment.toString(), QStringLiteral("muutettu muualla"));
        QCOMPARE(Value(QStringLiteral("SELECT koodi FROM events WHERE rivi = ?"), {m_out}).toInt(), 12);
        QVERIFY(ds->Locate(QStringLiteral("RIVI"), int(m_in)));
        QCOMPARE(ds->FieldByName(QStringLiteral("KOODI")).AsInteger(), koodiAfter);
        QCOMPARE(ds->FieldByName(QStringLiteral("KOMMENTTI")).Value().toString(), commentAfter);
        QCOMPARE(ds->ChangeCount(), changesAfter);

        // Merged, the next apply goes through; skipped, it is refused again.
        ds->ApplyUpdates(-1);
        QSqlQuery stored = Query(QStringLiteral("SELECT koodi, kommentti FROM events WHERE rivi = ?"), {m_in});
        QVERIFY(stored.next());
        QCOMPARE(stored.value(0).toInt(), storedKoodi);
        QCOMPARE(stored.value(1).toString(), storedComment);
    }

    // A row deleted elsewhere: refused as missing; refreshing it takes it away.
    void rowGoneMeanwhile()
    {
        auto ds = DayEvents(kDay);
        // Setting poistettu is enough for the server to report the row as missing instead of as
        // changed.
        Query(QStringLiteral("UPDATE events SET poistettu = 1 WHERE rivi = ?"), {m_out});
        EditKoodi(*ds, m_out, 12);
        bool missing = false;
        ds->OnReconcileError = [&](TReconcileError &error) {
            missing = error.ServerRowMissing();
            return TReconcileAction::Refresh;
        };
        QCOMPARE(ds->ApplyUpdates(-1), 1);
        QVERIFY(missing);
        // Refresh on a missing row removes it from the dataset; the stored koodi stays at 10.
        QVERIFY(!ds->Locate(QStringLiteral("RIVI"), int(m_out)));
        QCOMPARE(Value(QStringLiteral("SELECT koodi FROM events WHERE rivi = ?"), {m_out}).toInt(), 10);
    }

    // A retried apply (the same request id) is answered from the server's record.
    void retriedApplyStoredOnce()
    {
        auto ds = DayEvents(kDay);
        InsertRow(*ds, QDateTime(kDay, QTime(18, 0)), 1);
        EditKoodi(*ds, m_out, 12);
        // The pending changes in wire form; the same delta is sent twice unchanged.
        const QJsonObject delta = ds->Delta(0);
        // The scope lives until the end of the test, so both direct applies and ApplyUpdates share
        // one request id.
        TRequestScope scope;
        const TWireApplyResult first = m_connection->Apply(kProvider, delta, ds->RequestOwnerData());
        // Changed meanwhile: a second run would now refuse the modification.
        Query(QStringLiteral("UPDATE events SET koodi = 13 WHERE rivi = ?"), {m_out});
        const TWireApplyResult again = m_connection->Apply(kProvider, delta, ds->RequestOwnerData());
        QCOMPARE(again.errors, first.errors);
        QVERIFY(first.errors.isEmpty());
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*) FROM events WHERE paiva = ?"), {Local(kDay, 18)}).toInt(), 1);
        // The dataset's own apply in the same operation is a retry too: answered, not stored.
        QCOMPARE(ds->ApplyUpdates(0), 0);
        QCOMPARE(ds->ChangeCount(), 0);
        QCOMPARE(Value(QStringLiteral("SELECT COUNT(*) FROM events WHERE paiva = ?"), {Local(kDay, 18)}).toInt(), 1);
    }

    // Owner data of any shape but none, [Hnro] or the fetch's own is refused, and the rows of
    // its batch are not stored.
    void applyOwnerDataShapes_data()
    {
        // Code 0 means the apply is accepted; any other code refuses the whole batch, so the 18:00
        // insert must not be stored.
        QTest::addColumn<QJsonValue>("ownerData");
        QTest::addColumn<int>("code");
        const int hnro = TSessionFixture::UserHnro;
        const double day = Days(kDay);
        QTest::newRow("none") << QJsonValue() << 0;
        QTest::newRow("[Hnro]") << QJsonValue(QJsonArray{hnro}) << 0;
        QTest::newRow("[Hnro, day, next day]") << QJsonValue(QJsonArray{hnro, day, day + 1}) << 0;
        // Only null or an array of numbers in the accepted lengths (one or three) passes; a bare
        // number, text, an object or an empty array does not.
        QTest::newRow("bare number") << QJsonValue(hnro) << 41;
        QTest::newRow("number as text") << QJsonValue(QString::number(hnro)) << 41;
        QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("Hnro"), hnro}}) << 41;
        QTest::newRow("empty array") << QJsonValue(QJsonArray{}) << 41;
        QTest::newRow("[text]") << QJsonValue(QJsonArray{QString::number(hnro)}) << 41;
        QTest::newRow("two numbers") << QJsonValue(QJsonArray{hnro, day}) << 41;
        QTest::newRow("another person's [Hnro]") << QJsonValue(QJsonArray{2002}) << 113;
    }

    // The code stays 0 when Apply returns; a thrown TDBXError records its code, and the stored row
    // count must agree with it.
    void applyOwnerDataShapes()
    {
        QFETCH(QJsonValue, ownerData);
        QFETCH(int, code);
        auto ds = DayEvents(kDay);
        InsertRow(*ds, QDateTime(kDay, QTime(18, 0)), 1);
        const auto storedAt18 = [this] {
            return Value(QStringLiteral("SELECT COUNT(*) FROM events WHERE paiva = ?"), {Local(kDay, 18)}).toInt();
        };
        int answered = 0;
        try {
            QVERIFY(m_connection->Apply(kProvider, ds->Delta(0), ownerData).errors.isEmpty());
        } catch (const TDBXError &e) {
            answered = e.ErrorCode();
        }
        QCOMPARE(answered, code);
        QCOMPARE(storedAt18(), code == 0 ? 1 : 0);
    }

    // Deltas are built by hand in the wire format: a "fields" array of name, type and size
    // objects, and "modified" entries with "original" and "current" value arrays.
    void applyRefusals_data()
    {
        QTest::addColumn<QJsonValue>("ownerData");
        QTest::addColumn<QJsonObject>("delta");
        QTest::addColumn<int>("code");
        const QJsonArray field{QJsonObject{{"name", "RIVI"}, {"type", "int32"}, {"size", 0}}};
        // Another person's owner data is refused with 113 even though the delta has no rows.
        QTest::newRow("another person's owner data")
            << QJsonValue(QJsonArray{2002}) << QJsonObject{{"fields", field}} << 113;
        QTest::newRow("malformed delta") << QJsonValue() << QJsonObject{{"fields", "RIVI"}} << 41;
        QTest::newRow("column of the wrong type")
            << QJsonValue()
            << QJsonObject{{"fields", QJsonArray{QJsonObject{{"name", "RIVI"}, {"type", "text"}, {"size", 10}}}}} << 41;
        // A modified row whose fields lack RIVI, the key column, refuses the whole batch with 41.
        QTest::newRow("modified without RIVI")
            << QJsonValue()
            << QJsonObject{{"fields", QJsonArray{QJsonObject{{"name", "KOODI"}, {"type", "int32"}, {"size", 0}}}},
                           {"modified", QJsonArray{QJsonObject{{"original", QJsonArray{1}}, {"current", QJsonArray{2}}}}}}
            << 41;
    }

    // Sends the hand-built delta straight through the connection; any answer fails the test, and a
    // thrown TDBXError must carry the expected code.
    void applyRefusals()
    {
        QFETCH(QJsonValue, ownerData);
        QFETCH(QJsonObject, delta);
        QFETCH(int, code);
        try {
            m_connection->Apply(kProvider, delta, ownerData);
            QFAIL("the provider answered");
        } catch (const TDBXError &e) {
            QCOMPARE(e.ErrorCode(), code);
        }
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestDayEvents)
#include "tst_dayevents.moc"
