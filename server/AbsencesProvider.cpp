// The provider "DSPPoissaolot": a person's absences for the absence window, and the apply that
// stores the window's added, changed and deleted absences as one batch (docs/server.md,
// "Absences").

#include "TrackingBackend.h"
#include "ApplyErrors.h"

#include "ServerDatabase.h"
#include "TimeStore.h"
#include "wire/WireDelta.h"
#include "wire/WireErrors.h"
#include "wire/WireTable.h"

#include <QLoggingCategory>
#include <QSqlQuery>

namespace {

// The provider name, used for owner checks and at the front of refusals.
const QString kProvider = QStringLiteral("DSPPoissaolot");
// The request log's name for an apply of this provider.
const QString kApplyRecord = QStringLiteral("TLeimausServerMethods.DSPPoissaolot.apply");

// A wire column's name and type; the table below fixes the order of the fetched table's fields and
// row values.
struct TColumn
{
    const char *name;
    TWireFieldType type;
};

// ID is the row's key; Kesto is worked out from the two days, never stored.
const TColumn kColumns[] = {
    {"ID", TWireFieldType::Int32},
    {"Syykoodi", TWireFieldType::Int32},
    {"Alkaa", TWireFieldType::DateTime},
    {"Loppuu", TWireFieldType::DateTime},
    {"Kesto", TWireFieldType::Int32},
};
constexpr int ColumnCount = int(std::size(kColumns));
// Indexes into kColumns; they must stay in step with its order.
constexpr int ColId = 0, ColSyykoodi = 1, ColAlkaa = 2, ColLoppuu = 3, ColKesto = 4;

// Matches a delta field to a column, ignoring case; -1 for a field this provider does not know.
int ColumnOf(const QString &name)
{
    for (int i = 0; i < ColumnCount; ++i) {
        if (name.compare(QLatin1String(kColumns[i].name), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// A stored absence as the window reads it: whole days, both ends included.
QVariantList RowOf(const QSqlQuery &q)
{
    // Reads columns by their position in the SELECTs, which list id, syykoodi, alkaa and loppuu in
    // that order.
    const QDate from = TTimeStore::ParseLocal(q.value(2).toString()).date();
    const QDate to = TTimeStore::ParseLocal(q.value(3).toString()).date();
    // Built in kColumns order; Kesto counts both ends, so day 3 to day 5 gives 2 + 1 = 3.
    return {q.value(0).toInt(), q.value(1).toInt(), from.startOfDay(), to.startOfDay(), int(from.daysTo(to)) + 1};
}

bool SameValue(int column, const QVariant &a, const QVariant &b)
{
    // Null equals only null.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    // Date columns compare by day only, ignoring the time of day.
    if (kColumns[column].type == TWireFieldType::DateTime)
        return a.toDateTime().date() == b.toDateTime().date();
    return a.toInt() == b.toInt();
}

} // namespace

TProviderFetch TTrackingBackend::FetchAbsences(TCallContext &context, const QJsonValue &ownerData)
{
    // The owner data goes through OwnerHnro; its answer is not used, and the rows come from the
    // session's person.
    OwnerHnro(context, kProvider, ownerData);
    TWireTable table;
    for (const TColumn &c : kColumns)
        table.fields.append(TWireField{QString::fromLatin1(c.name), c.type, 0});
    QSqlQuery q = m_db.Exec(QStringLiteral("SELECT id, syykoodi, alkaa, loppuu FROM absences WHERE person_id = ?"
                                           " ORDER BY alkaa, id"),
                            {context.session.personId});
    while (q.next())
        table.rows.append(RowOf(q));
    // The owner data goes back unchanged.
    return TProviderFetch{table.ToJson(), ownerData};
}

TProviderApplyResult TTrackingBackend::ApplyAbsences(TCallContext &context, const QJsonObject &deltaObject,
                                                     const QJsonValue &ownerData)
{
    // The owner check runs only when owner data is given.
    if (!ownerData.isNull() && !ownerData.isUndefined())
        OwnerHnro(context, kProvider, ownerData);

    TWireDelta delta;
    try {
        delta = TWireDelta::FromJson(deltaObject);
    } catch (const EWireProtocolError &error) {
        // A malformed delta is refused as bad parameters, with the provider's name in front.
        throw TServerError{ServerErrorCode::BadParameters, QStringLiteral("%1: %2").arg(kProvider, error.Message())};
    }
    // columnOf[i] is the column of the delta's i-th field, or -1; unknown fields keep their place,
    // so positions in delta rows stay aligned.
    QList<int> columnOf;
    for (const TWireDeltaField &field : std::as_const(delta.fields)) {
        const int column = ColumnOf(field.name);
        if (column >= 0 && field.type != kColumns[column].type)
            throw TServerError{ServerErrorCode::BadParameters,
                               QStringLiteral("%1: the column %2 has the wrong type.").arg(kProvider, field.name)};
        columnOf.append(column);
    }
    // Changed and deleted rows are found by ID; inserts need none because the INSERT names no ID.
    if (!columnOf.contains(ColId) && (!delta.modified.isEmpty() || !delta.deleted.isEmpty()))
        throw TServerError{ServerErrorCode::BadParameters, QStringLiteral("%1: the rows need ID.").arg(kProvider)};

    const QString caller = TMethodTable::CallerKey(context.session);
    const bool logged = !context.requestId.isEmpty();
    // Opened before the recorded answer is read, so the lookup and this apply share one
    // transaction.
    TServerDatabase::TTransaction transaction(m_db);
    if (logged) {
        // A repeated request gets the answer stored at its first apply, errors and then owner
        // data, without the delta being applied again.
        if (const std::optional<QJsonArray> recorded = m_db.RecordedAnswer(caller, context.requestId, kApplyRecord))
            return TProviderApplyResult{recorded->at(0).toArray(), recorded->at(1)};
    }

    const int personId = context.session.personId;
    // The window's rule kept on the server: only absences ahead are stored, changed or deleted.
    const QDate today = NowUtc().toLocalTime().date();
    const QString startRefusal = QStringLiteral("Alkupäivämäärä ei kelpaa!");
    TTimeStore store(m_db);
    TApplyErrors errors(delta.maxErrors);
    // Reads a column of a delta row through DeltaCell, which is given the columnOf map and the
    // wanted column.
    const auto cell = [&](const QVariantList &values, int column) { return DeltaCell(columnOf, values, column); };
    // The days an absence is to be stored with; a refusal's text otherwise.
    struct TDays
    {
        QDate from;
        QDate to;
        QString refusal;
    };
    // Only one refusal is kept: a missing or unknown reason skips the date checks, and the date
    // checks stop at the first failure. Reason code 0 is accepted without a lookup.
    const auto daysOf = [&](const QVariantList &values) {
        TDays days;
        const int code = cell(values, ColSyykoodi).toInt();
        if (cell(values, ColSyykoodi).isNull())
            days.refusal = QStringLiteral("Anna poissaolon syy!");
        else if (code != 0 && !store.ReasonCode(code) && !store.DoubleCodeExists(code))
            days.refusal = QStringLiteral("Tuntematon syykoodi %1.").arg(code);
        days.from = cell(values, ColAlkaa).toDateTime().date();
        days.to = cell(values, ColLoppuu).toDateTime().date();
        const QVariant length = cell(values, ColKesto);
        // Without Loppuu the last day follows from Kesto: day 10 with Kesto 3 ends on day 12; a
        // Kesto below 1 is ignored.
        if (!days.to.isValid() && days.from.isValid() && !length.isNull() && length.toInt() >= 1)
            days.to = days.from.addDays(length.toInt() - 1);
        if (!days.refusal.isEmpty())
            return days;
        // The first day must come after today, so tomorrow is the earliest; the last day may equal
        // the first.
        if (!days.from.isValid())
            days.refusal = QStringLiteral("Alkupäivämäärä puuttuu!");
        else if (days.from <= today)
            days.refusal = startRefusal;
        else if (!days.to.isValid())
            days.refusal = QStringLiteral("Anna loppupäivämäärä!");
        else if (days.to < days.from)
            days.refusal = QStringLiteral("Loppupäivämäärä ei kelpaa!");
        return days;
    };
    // The caller's absence by ID, in the delta's column order; a refusal when it is gone or
    // its compared columns no longer match the original. `storedFrom` takes its first day.
    const auto located = [&](int row, const QVariantList &original, QDate &storedFrom) {
        // Looks up by ID and the session's person, so another person's absence reads as gone.
        QSqlQuery q = m_db.Exec(QStringLiteral("SELECT id, syykoodi, alkaa, loppuu FROM absences"
                                               " WHERE id = ? AND person_id = ?"),
                                {cell(original, ColId).toLongLong(), personId});
        if (!q.next()) {
            errors.Fail(row, QStringLiteral("Poissaoloa ei enää ole."));
            errors.Last().current = TWireApplyError::TCurrent::Missing;
            return false;
        }
        const QVariantList stored = RowOf(q);
        storedFrom = stored.value(ColAlkaa).toDateTime().date();
        // Only known columns marked inWhere are compared, each value at its delta position against
        // the stored one.
        for (int at = 0; at < columnOf.size(); ++at) {
            const int column = columnOf[at];
            if (column < 0 || !delta.fields[at].inWhere)
                continue;
            if (!SameValue(column, original.value(at), stored.value(column))) {
                errors.Fail(row, QStringLiteral("Poissaoloa on muutettu toisaalla."));
                errors.Last().current = TWireApplyError::TCurrent::Values;
                // The current values go out in the delta's column order, with null for fields this
                // provider does not know.
                for (int c : std::as_const(columnOf))
                    errors.Last().currentValues.append(c < 0 ? QVariant() : stored.value(c));
                return false;
            }
        }
        return true;
    };
    // Whole days: from the start of the first to the last second of the last.
    const auto from = [](const QDate &day) { return TTimeStore::LocalText(day.startOfDay()); };
    // The last day is stored as 23:59:59 local time; RowOf reads both ends back as whole days.
    const auto to = [](const QDate &day) { return TTimeStore::LocalText(QDateTime(day, QTime(23, 59, 59))); };

    // One counter numbers rows across the three lists in order, inserted, then modified, then
    // deleted: with 2 inserts the first changed row is 2.
    int row = 0;
    for (const QVariantList &values : std::as_const(delta.inserted)) {
        // Once the error limit is passed no further rows are tried, and the whole apply rolls back
        // below.
        if (errors.OverLimit())
            break;
        const int thisRow = row++;
        const TDays days = daysOf(values);
        if (!days.refusal.isEmpty()) {
            errors.Fail(thisRow, days.refusal);
            continue;
        }
        m_db.Exec(QStringLiteral("INSERT INTO absences (person_id, syykoodi, alkaa, loppuu, created_utc)"
                                 " VALUES (?, ?, ?, ?, ?)"),
                  {personId, cell(values, ColSyykoodi).toInt(), from(days.from), to(days.to),
                   TTimeStore::UtcText(NowUtc())});
    }
    for (const TWireDelta::TModified &modified : std::as_const(delta.modified)) {
        if (errors.OverLimit())
            break;
        const int thisRow = row++;
        QDate storedFrom;
        if (!located(thisRow, modified.original, storedFrom))
            continue;
        // A change is refused once the stored absence has started, before the new values are
        // checked.
        if (storedFrom <= today) {
            errors.Fail(thisRow, startRefusal);
            continue;
        }
        const TDays days = daysOf(modified.current);
        if (!days.refusal.isEmpty()) {
            errors.Fail(thisRow, days.refusal);
            continue;
        }
        // Only the reason and the two days are written; the row was matched to the session's
        // person by the lookup.
        m_db.Exec(QStringLiteral("UPDATE absences SET syykoodi = ?, alkaa = ?, loppuu = ? WHERE id = ?"),
                  {cell(modified.current, ColSyykoodi).toInt(), from(days.from), to(days.to),
                   cell(modified.original, ColId).toLongLong()});
    }
    for (const QVariantList &values : std::as_const(delta.deleted)) {
        if (errors.OverLimit())
            break;
        const int thisRow = row++;
        QDate storedFrom;
        if (!located(thisRow, values, storedFrom))
            continue;
        // Unlike a change, a deletion is allowed for an absence starting today; only one that
        // began earlier is refused.
        if (storedFrom < today) {
            errors.Fail(thisRow, QStringLiteral("Alkanutta poissaoloa ei voi poistaa."));
            continue;
        }
        m_db.Exec(QStringLiteral("DELETE FROM absences WHERE id = ?"), {cell(values, ColId).toLongLong()});
    }

    // The errors are serialised together with the delta's field list.
    TProviderApplyResult result{TWireApplyError::ListToJson(errors.List(), TWireDelta::TableFields(delta.fields)), ownerData};
    if (errors.OverLimit())
        return result; // the transaction rolls back: nothing of the batch is stored
    // The answer is recorded in the same transaction, so it is stored only together with the
    // changes.
    if (logged)
        m_db.RecordAnswer(caller, context.requestId, kApplyRecord, QJsonArray{result.errors, result.ownerData},
                          NowUtc());
    transaction.Commit();
    return result;
}
