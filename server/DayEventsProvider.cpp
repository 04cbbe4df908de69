// The provider "DSPLeimaukset": a person's events of one day for the stamp editing window,
// the days up to which they are approved and balances locked, and the apply that stores the
// window's corrections row by row (docs/server.md, "Day events").

#include "TrackingBackend.h"
#include "ApplyErrors.h"

#include "ServerDatabase.h"
#include "TimeStore.h"
#include "wire/WireDelta.h"
#include "wire/WireErrors.h"
#include "wire/WireValue.h"

#include <QLoggingCategory>
#include <QSqlQuery>

#include <cmath>

namespace {

const QString kProvider = QStringLiteral("DSPLeimaukset");
// The request log's name for an apply of this provider.
const QString kApplyRecord = QStringLiteral("TLeimausServerMethods.DSPLeimaukset.apply");
// The longest span of days one fetch may ask for.
constexpr double MaxDays = 31;

// A column of the provider's table and the events column behind it.
struct TColumn
{
    const char *name;
    TWireFieldType type;
    int size;
    const char *column;
};

const TColumn kColumns[] = {
    {"RIVI", TWireFieldType::Int32, 0, "rivi"},
    {"HNRO", TWireFieldType::Int32, 0, "person_id"},
    {"TYYPPI", TWireFieldType::Int32, 0, "tyyppi"},
    {"PAIVA", TWireFieldType::DateTime, 0, "paiva"},
    {"AUTO", TWireFieldType::Bool, 0, "auto"},
    {"KOODI", TWireFieldType::Int32, 0, "koodi"},
    {"AIKAKAAVIO", TWireFieldType::Int32, 0, "aikakaavio"},
    {"LAHDE", TWireFieldType::Text, 50, "lahde"},
    {"POISTETTU", TWireFieldType::Bool, 0, "poistettu"},
    {"PRTUNNUS", TWireFieldType::Int32, 0, "prtunnus"},
    {"KOMMENTTI", TWireFieldType::Text, 255, "kommentti"},
    {"MAARA", TWireFieldType::Double, 0, "maara"},
    {"LAITE", TWireFieldType::Int32, 0, "laite"},
    {"PLAJI", TWireFieldType::Int32, 0, "plaji"},
};
constexpr int ColumnCount = int(std::size(kColumns));
constexpr int ColRivi = 0, ColHnro = 1, ColTyyppi = 2, ColPaiva = 3, ColPrtunnus = 9, ColMaara = 11, ColPlaji = 13;

int ColumnOf(const QString &name)
{
    for (int i = 0; i < ColumnCount; ++i) {
        if (name.compare(QLatin1String(kColumns[i].name), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString SelectList()
{
    QStringList names;
    for (const TColumn &c : kColumns)
        names.append(QString::fromLatin1(c.column));
    return names.join(QStringLiteral(", "));
}

// A stored value in the column's wire form; HNRO is answered as the person's id, the value
// the window puts into the rows it adds.
QVariant Stored(const QSqlQuery &q, int column)
{
    const QVariant value = q.value(column);
    switch (kColumns[column].type) {
    case TWireFieldType::Int32:
        return value.toInt();
    case TWireFieldType::Bool:
        return value.toInt() != 0;
    case TWireFieldType::Double:
        return value.toDouble();
    case TWireFieldType::DateTime: {
        const QDateTime time = TTimeStore::ParseLocal(value.toString());
        return time.isValid() ? QVariant(time) : QVariant();
    }
    default:
        return value.toString();
    }
}

// A stored row as the window reads it: the columns that do not apply to the row's type are
// null, not the zero the table keeps (an allocation of 0 is a closed allocation, a stamp
// with 0 has none; an amount of 0 is one only for a salary event).
QVariantList Shown(QVariantList row)
{
    const int type = row.value(ColTyyppi).toInt();
    if (type != EventType::Allocation && row.value(ColPrtunnus).toInt() == 0)
        row[ColPrtunnus] = QVariant();
    if (type != EventType::Salary && row.value(ColPlaji).toInt() == 0)
        row[ColPlaji] = QVariant();
    if (type != EventType::Salary && row.value(ColMaara).toDouble() == 0)
        row[ColMaara] = QVariant();
    return row;
}

// Values compare as the column's type; null reads as the column's default, as stored rows
// never hold null.
bool SameValue(int column, const QVariant &a, const QVariant &b)
{
    switch (kColumns[column].type) {
    case TWireFieldType::Int32:
        return a.toInt() == b.toInt();
    case TWireFieldType::Bool:
        return a.toBool() == b.toBool();
    case TWireFieldType::Double:
        return std::abs(a.toDouble() - b.toDouble()) < 1e-9;
    case TWireFieldType::DateTime:
        return a.toDateTime().toMSecsSinceEpoch() == b.toDateTime().toMSecsSinceEpoch()
               && a.isNull() == b.isNull();
    default:
        return a.toString() == b.toString();
    }
}

QVariant DbValue(int column, const QVariant &value)
{
    switch (kColumns[column].type) {
    case TWireFieldType::Int32:
        return value.toInt();
    case TWireFieldType::Bool:
        return value.toBool() ? 1 : 0;
    case TWireFieldType::Double:
        return value.toDouble();
    case TWireFieldType::DateTime:
        return TTimeStore::LocalText(value.toDateTime());
    default:
        return value.toString();
    }
}

QString ShortDate(const QDate &day)
{
    return day.toString(QStringLiteral("d.M.yyyy"));
}

QDate DateOf(const QString &stored)
{
    return stored.isEmpty() ? QDate() : TTimeStore::ParseLocal(stored).date();
}

struct TLimits
{
    QDate approvedTo; // invalid: none
    QDate validFrom;  // invalid: none
};

// The refusal of a change on `day`, empty when the day may be changed.
QString LimitRefusal(const TLimits &limits, const QDate &day)
{
    if (limits.approvedTo.isValid() && day <= limits.approvedTo)
        return QStringLiteral("Tapahtumien muokkaus estetty. Tapahtumat hyväksytty %1 saakka.")
            .arg(ShortDate(limits.approvedTo));
    if (limits.validFrom.isValid() && day <= limits.validFrom)
        return QStringLiteral("Tapahtumien muokkaus estetty. Saldot lukittu %1 saakka.").arg(ShortDate(limits.validFrom));
    return QString();
}

} // namespace

namespace {

// The fetch's owner data: [Hnro, the day as a date-time, the next day as a plain number].
void CheckFetchShape(const QJsonValue &ownerData)
{
    const QJsonArray array = ownerData.toArray();
    if (!ownerData.isArray() || array.size() != 3 || !array[1].isDouble() || !array[2].isDouble())
        throw TServerError{ServerErrorCode::BadParameters,
                           QStringLiteral("%1: the owner data must be [Hnro, day, next day].").arg(kProvider)};
}

} // namespace

TProviderFetch TTrackingBackend::FetchDayEvents(TCallContext &context, const QJsonValue &ownerData)
{
    CheckFetchShape(ownerData);
    const QJsonArray array = ownerData.toArray();
    OwnerHnro(context, kProvider, QJsonArray{array[0]});
    const double from = array[1].toDouble();
    const double to = array[2].toDouble();
    if (!std::isfinite(from) || !std::isfinite(to) || to <= from || to - from > MaxDays)
        throw TServerError{ServerErrorCode::BadParameters,
                           QStringLiteral("%1: the days must run forwards, at most %2 of them.").arg(kProvider).arg(MaxDays)};

    TWireTable table;
    for (const TColumn &c : kColumns)
        table.fields.append(TWireField{QString::fromLatin1(c.name), c.type, c.size});
    QSqlQuery q = m_db.Exec(QStringLiteral("SELECT ") + SelectList()
                                + QStringLiteral(" FROM events WHERE person_id = ? AND poistettu = 0"
                                                 " AND paiva >= ? AND paiva < ? ORDER BY paiva, rivi"),
                            {context.session.personId, TTimeStore::LocalText(TWireValue::DaysToDateTime(from)),
                             TTimeStore::LocalText(TWireValue::DaysToDateTime(to))});
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < ColumnCount; ++i)
            row.append(Stored(q, i));
        table.rows.append(Shown(row));
    }
    return TProviderFetch{table.ToJson(), DayEventLimits(context.session.personId)};
}

QJsonValue TTrackingBackend::DayEventLimits(int personId)
{
    QSqlQuery q = m_db.Exec(QStringLiteral("SELECT approved_to, valid_from FROM persons WHERE id = ?"), {personId});
    const auto day = [](const QVariant &value) {
        const QDate date = DateOf(value.toString());
        return date.isValid() ? TWireValue::FromDateTime(date.startOfDay()) : QJsonValue(0);
    };
    if (!q.next())
        return QJsonArray{0, 0};
    return QJsonArray{day(q.value(0)), day(q.value(1))};
}

TProviderApplyResult TTrackingBackend::ApplyDayEvents(TCallContext &context, const QJsonObject &deltaObject,
                                                      const QJsonValue &ownerData)
{
    // None, [Hnro] or the fetch's [Hnro, day, next day]; the person named must be the caller.
    // Any other shape is refused before anything is stored, as the fetch and the absences do.
    if (!ownerData.isNull() && !ownerData.isUndefined()) {
        if (ownerData.toArray().size() != 1)
            CheckFetchShape(ownerData);
        OwnerHnro(context, kProvider, QJsonArray{ownerData.toArray().first()});
    }

    TWireDelta delta;
    try {
        delta = TWireDelta::FromJson(deltaObject);
    } catch (const EWireProtocolError &error) {
        throw TServerError{ServerErrorCode::BadParameters, QStringLiteral("%1: %2").arg(kProvider, error.Message())};
    }
    // Where each delta column lies among the provider's; -1 for a column it does not have.
    QList<int> columnOf;
    int riviAt = -1;
    for (const TWireDeltaField &field : std::as_const(delta.fields)) {
        const int column = ColumnOf(field.name);
        if (column >= 0 && field.type != kColumns[column].type)
            throw TServerError{ServerErrorCode::BadParameters,
                               QStringLiteral("%1: the column %2 has the wrong type.").arg(kProvider, field.name)};
        if (column == ColRivi)
            riviAt = int(columnOf.size());
        columnOf.append(column);
    }
    if (riviAt < 0 && (!delta.modified.isEmpty() || !delta.deleted.isEmpty()))
        throw TServerError{ServerErrorCode::BadParameters, QStringLiteral("%1: the rows need RIVI.").arg(kProvider)};

    // Only a person who may correct his own events stores any (GetLoginInfo's modifyw).
    if (const std::optional<TPerson> person = m_db.PersonById(context.session.personId); !person || !person->modifyw)
        throw TServerError{ServerErrorCode::NoAccess, NoAccessText()};

    const QString caller = TMethodTable::CallerKey(context.session);
    const bool logged = !context.requestId.isEmpty();
    TServerDatabase::TTransaction transaction(m_db);
    if (logged) {
        if (const std::optional<QJsonArray> recorded = m_db.RecordedAnswer(caller, context.requestId, kApplyRecord))
            return TProviderApplyResult{recorded->at(0).toArray(), recorded->at(1)};
    }

    const int personId = context.session.personId;
    TLimits limits;
    {
        QSqlQuery q = m_db.Exec(QStringLiteral("SELECT approved_to, valid_from FROM persons WHERE id = ?"), {personId});
        if (q.next()) {
            limits.approvedTo = DateOf(q.value(0).toString());
            limits.validFrom = DateOf(q.value(1).toString());
        }
    }
    TTimeStore store(m_db);
    const QList<TWireField> tableFields = TWireDelta::TableFields(delta.fields);

    TApplyErrors errors(delta.maxErrors);
    int stored = 0;
    const auto cell = [&](const QVariantList &values, int column) { return DeltaCell(columnOf, values, column); };
    // The caller's row by RIVI, not deleted; the row in the delta's column order.
    struct TStoredRow
    {
        bool found = false;
        QVariantList byColumn; // in the provider's column order
        QVariantList byDelta;  // in the delta's column order, null for unknown columns
    };
    const auto storedRow = [&](const QVariant &rivi) {
        TStoredRow result;
        QSqlQuery q = m_db.Exec(QStringLiteral("SELECT ") + SelectList()
                                    + QStringLiteral(" FROM events WHERE rivi = ? AND person_id = ? AND poistettu = 0"),
                                {rivi.toLongLong(), personId});
        if (!q.next())
            return result;
        result.found = true;
        for (int i = 0; i < ColumnCount; ++i)
            result.byColumn.append(Stored(q, i));
        result.byColumn = Shown(result.byColumn);
        for (int column : std::as_const(columnOf))
            result.byDelta.append(column < 0 ? QVariant() : result.byColumn.value(column));
        return result;
    };
    // The window's own person in HNRO: the person's id (as it adds rows) or his number.
    const auto ownPerson = [&](const QVariant &hnro) {
        return hnro.isNull() || hnro.toInt() == personId || hnro.toInt() == context.session.hnro;
    };
    // The rules of the provider for a row's values as they are to be stored.
    const auto rowRefusal = [&](const QVariantList &values) -> QString {
        if (!ownPerson(cell(values, ColHnro)))
            return QStringLiteral("Toisen henkilön tapahtumia ei voi muokata.");
        const int type = cell(values, ColTyyppi).toInt();
        if (cell(values, ColTyyppi).isNull() || type < EventType::Out || type > EventType::Allocation)
            return QStringLiteral("Tuntematon tapahtumalaji: %1").arg(cell(values, ColTyyppi).toString());
        const QDateTime time = cell(values, ColPaiva).toDateTime();
        if (!time.isValid())
            return QStringLiteral("Tapahtuman aika puuttuu.");
        if (type == EventType::Salary) {
            bool known = false;
            for (const TSalaryKind &kind : store.SalaryKinds())
                known = known || kind.nro == cell(values, ColPlaji).toInt();
            if (!known)
                return QStringLiteral("Tuntematon palkkalaji: %1").arg(cell(values, ColPlaji).toInt());
        }
        if (type == EventType::Allocation) {
            const int project = cell(values, ColPrtunnus).toInt();
            if (project != 0 && !store.ProjectById(project))
                return QStringLiteral("Tuntematon kohdennus: %1").arg(project);
        }
        return LimitRefusal(limits, time.date());
    };
    // A stored row the delta's original no longer matches: refused with the row as it is now.
    const auto located = [&](int row, const QVariantList &original, TStoredRow &current) {
        current = storedRow(cell(original, ColRivi));
        if (!current.found) {
            errors.Fail(row, QStringLiteral("Tapahtumaa ei enää ole."));
            errors.Last().current = TWireApplyError::TCurrent::Missing;
            return false;
        }
        for (int at = 0; at < columnOf.size(); ++at) {
            const int column = columnOf[at];
            if (column < 0 || column == ColHnro || !delta.fields[at].inWhere)
                continue;
            if (!SameValue(column, original.value(at), current.byColumn.value(column))) {
                errors.Fail(row, QStringLiteral("Tapahtumaa on muutettu toisaalla."));
                errors.Last().current = TWireApplyError::TCurrent::Values;
                errors.Last().currentValues = current.byDelta;
                return false;
            }
        }
        if (const QString refusal = LimitRefusal(limits, current.byColumn.value(ColPaiva).toDateTime().date());
            !refusal.isEmpty()) {
            errors.Fail(row, refusal);
            return false;
        }
        return true;
    };

    int row = 0;
    for (const QVariantList &values : std::as_const(delta.inserted)) {
        if (errors.OverLimit())
            break;
        const int thisRow = row++;
        if (const QString refusal = rowRefusal(values); !refusal.isEmpty()) {
            errors.Fail(thisRow, refusal);
            continue;
        }
        QStringList names{QStringLiteral("person_id")};
        QVariantList bound{personId};
        for (int column = 0; column < ColumnCount; ++column) {
            if (column == ColRivi || column == ColHnro || columnOf.indexOf(column) < 0)
                continue;
            const QVariant value = cell(values, column);
            if (value.isNull() && column != ColPaiva)
                continue; // the column's default
            names.append(QString::fromLatin1(kColumns[column].column));
            bound.append(DbValue(column, value));
        }
        m_db.Exec(QStringLiteral("INSERT INTO events (%1) VALUES (%2)")
                      .arg(names.join(QStringLiteral(", ")), QStringList(names.size(), QStringLiteral("?")).join(u',')),
                  bound);
        ++stored;
    }

    for (const TWireDelta::TModified &modified : std::as_const(delta.modified)) {
        if (errors.OverLimit())
            break;
        const int thisRow = row++;
        TStoredRow current;
        if (!located(thisRow, modified.original, current))
            continue;
        if (const QString refusal = rowRefusal(modified.current); !refusal.isEmpty()) {
            errors.Fail(thisRow, refusal);
            continue;
        }
        QStringList sets;
        QVariantList bound;
        for (int at = 0; at < columnOf.size(); ++at) {
            const int column = columnOf[at];
            if (column < 0 || column == ColRivi || column == ColHnro || !delta.fields[at].inUpdate)
                continue;
            sets.append(QString::fromLatin1(kColumns[column].column) + QStringLiteral(" = ?"));
            bound.append(DbValue(column, modified.current.value(at)));
        }
        if (!sets.isEmpty()) {
            bound.append(current.byColumn.value(ColRivi));
            m_db.Exec(QStringLiteral("UPDATE events SET %1 WHERE rivi = ?").arg(sets.join(QStringLiteral(", "))), bound);
        }
        ++stored;
    }

    for (const QVariantList &values : std::as_const(delta.deleted)) {
        if (errors.OverLimit())
            break;
        const int thisRow = row++;
        TStoredRow current;
        if (!located(thisRow, values, current))
            continue;
        // Kept and marked, so that what was stamped stays on record; a row added by hand
        // keeps its source, any other becomes a corrected one.
        m_db.Exec(QStringLiteral("UPDATE events SET poistettu = 1,"
                                 " lahde = CASE WHEN lahde = 'N' THEN lahde ELSE 'C' END WHERE rivi = ?"),
                  {current.byColumn.value(ColRivi)});
        ++stored;
    }

    TProviderApplyResult result{TWireApplyError::ListToJson(errors.List(), tableFields), DayEventLimits(personId)};
    if (errors.OverLimit())
        return result; // the transaction rolls back: nothing of the batch is stored
    if (logged)
        m_db.RecordAnswer(caller, context.requestId, kApplyRecord, QJsonArray{result.errors, result.ownerData},
                          NowUtc());
    transaction.Commit();
    if (stored > 0)
        NotifyPerson(context);
    return result;
}
