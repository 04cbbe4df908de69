// The providers of TLeimausServerMethods that the client's code lists fetch (reason, double
// and quick codes, project identifiers, the person's projects, salary kinds, shifts), those of
// the code browsing and barcode search dialogs, and the method that makes a project identifier
// from chosen codes (docs/server.md, "Providers").

#include "TrackingBackend.h"

#include "MethodParams.h"
#include "ServerDatabase.h"
#include "TimeStore.h"
#include "wire/WireDefaults.h"
#include "wire/WireTable.h"
#include "wire/WireValue.h"

#include <QHash>
#include <QSqlQuery>

#include <cmath>

namespace {

// From this interface version on, project identifiers carry their validity.
constexpr int ValidityVersion = 20;
// From this interface version on, salary kinds tell amounts from durations.
constexpr int SalaryKindVersion = 16;

// Throws a BadParameters error that names the provider and the expected shape; being [[noreturn]],
// it can serve as a guard with no return after it.
[[noreturn]] void BadOwnerData(const QString &provider, const QString &expected)
{
    throw TServerError{ServerErrorCode::BadParameters,
                       QStringLiteral("%1: the owner data must be %2.").arg(provider, expected)};
}

// Field names are Latin-1 literals; a size of 0 is left for the types that carry no length (all
// but Text here).
TWireField Field(const char *name, TWireFieldType type, int size = 0)
{
    return TWireField{QString::fromLatin1(name), type, size};
}

// Keeps an SQL NULL as a null cell instead of letting toInt turn it into 0, so a code with no
// direction reads as null on the wire.
QVariant NullableInt(const QVariant &value)
{
    return value.isNull() ? QVariant() : QVariant(value.toInt());
}

// Stored times are text parsed by TTimeStore::ParseLocal; both a NULL and text that does not parse
// become a null cell, never an invalid date-time.
QVariant LocalTime(const QVariant &value)
{
    if (value.isNull())
        return QVariant();
    const QDateTime time = TTimeStore::ParseLocal(value.toString());
    return time.isValid() ? QVariant(time) : QVariant();
}

// Each provider chooses its own owner data to send back with the table: the direction, [hnro], the
// request as given, or nothing.
TProviderFetch Answer(const TWireTable &table, const QJsonValue &ownerData)
{
    return TProviderFetch{table.ToJson(), ownerData};
}

} // namespace

// Takes the first line of the Codes section whose name matches IdLengthName (any case) and whose
// trimmed value is a whole number from 1 to 18, e.g. " 12 " gives 12.
int TTrackingBackend::ProjectIdLength()
{
    // Up to 18 digits, so that a barcode stays a number the table can count on.
    constexpr int MaxIdLength = 18;
    for (const auto &line : m_db.Config(QLatin1String(ConfigSection::Codes))) {
        if (line.first.compare(QLatin1String(IdLengthName), Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const int length = line.second.trimmed().toInt(&ok);
        // A matching line with 0, 19 or non-numeric text is skipped and the scan goes on, so a
        // later matching line can still supply the length.
        if (ok && length >= 1 && length <= MaxIdLength)
            return length;
    }
    // Reached when no line qualifies, including an empty section.
    return WireDefaults::ProjectIdLength;
}

// Accepts [12] or a bare 12; [] or [1, 2], text, and fractional numbers such as 12.5 are rejected
// with BadOwnerData. The number also passes RequireOwnHnro before it is returned.
int TTrackingBackend::OwnerHnro(const TCallContext &context, const QString &provider, const QJsonValue &ownerData)
{
    // [Hnro], as the session sends it; a bare number is taken too.
    QJsonValue value = ownerData;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.size() != 1)
            BadOwnerData(provider, QStringLiteral("[Hnro]"));
        value = array.first();
    }
    // A fractional number fails the comparison because toInt does not give back the same value.
    if (!value.isDouble() || value.toDouble() != double(value.toInt()))
        BadOwnerData(provider, QStringLiteral("[Hnro]"));
    const int hnro = value.toInt();
    RequireOwnHnro(context, hnro);
    return hnro;
}

// Dispatches on the provider name. Each inline branch declares its fields, runs one query and
// appends one cell per field in that order; the rest delegate to their own methods. A name not
// matched here ends in an UnknownMethod error.
TProviderFetch TTrackingBackend::FetchProvider(TCallContext &context, const QString &provider,
                                               const QJsonValue &ownerData)
{
    // The client's interface version decides whether some providers send extra columns.
    const int version = m_options.interfaceVersion;
    const int personId = context.session.personId;

    if (provider == QLatin1String("DSPSyykoodit")) {
        // The direction asked for; 0 lists every code with its direction (the quick codes).
        if (!ownerData.isDouble() || ownerData.toDouble() != double(ownerData.toInt()) || ownerData.toInt() < 0)
            BadOwnerData(provider, QStringLiteral("a direction (0, 1 or 2)"));
        // Direction 0 takes the first query (every active code, whatever its direction); e.g. 1
        // takes the active codes whose suunta is NULL, 0 or 1. Negative and fractional values were
        // refused above.
        const int direction = ownerData.toInt();
        TWireTable table;
        table.fields = {Field("KOODI", TWireFieldType::Int32), Field("NIMI", TWireFieldType::Text, 50),
                        Field("LTAPA", TWireFieldType::Int32), Field("PALUU", TWireFieldType::Bool),
                        Field("SUUNTA", TWireFieldType::Int32)};
        // A code without a direction (null or 0) serves both directions.
        QSqlQuery q = direction == 0
                          ? m_db.Exec(QStringLiteral("SELECT koodi, nimi, ltapa, paluu, suunta FROM reason_codes"
                                                     " WHERE active = 1 ORDER BY koodi"))
                          : m_db.Exec(QStringLiteral("SELECT koodi, nimi, ltapa, paluu, suunta FROM reason_codes"
                                                     " WHERE active = 1 AND (suunta IS NULL OR suunta = 0 OR suunta = ?)"
                                                     " ORDER BY koodi"),
                                      {direction});
        // The cells follow the five fields in order; suunta goes through NullableInt so a code
        // without a direction stays null.
        while (q.next())
            table.rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toBool(),
                               NullableInt(q.value(4))});
        // The direction is echoed as a bare number, not in an array.
        return Answer(table, direction);
    }

    if (provider == QLatin1String("DSPLeimaukset"))
        return FetchDayEvents(context, ownerData);

    if (provider == QLatin1String("DSPPoissaolot"))
        return FetchAbsences(context, ownerData);

    // Same five columns as the reason codes, but no direction filter and no owner data is read.
    if (provider == QLatin1String("DSPJatkuvat")) {
        TWireTable table;
        table.fields = {Field("KOODI", TWireFieldType::Int32), Field("NIMI", TWireFieldType::Text, 50),
                        Field("LTAPA", TWireFieldType::Int32), Field("PALUU", TWireFieldType::Bool),
                        Field("SUUNTA", TWireFieldType::Int32)};
        QSqlQuery q = m_db.Exec(QStringLiteral(
            "SELECT koodi, nimi, ltapa, paluu, suunta FROM double_codes WHERE active = 1 ORDER BY koodi"));
        while (q.next())
            table.rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toBool(),
                               NullableInt(q.value(4))});
        return Answer(table, QJsonValue());
    }

    // The owner data must name the person as [Hnro]; with interface version 20 or later two
    // validity columns follow the five base ones, so version 16 gets five columns and 20 gets
    // seven.
    if (provider == QLatin1String("DSPProjektitunnukset")) {
        const int hnro = OwnerHnro(context, provider, ownerData);
        const bool validity = version >= ValidityVersion;
        TWireTable table;
        table.fields = {Field("ID", TWireFieldType::Int32), Field("Viivakoodi", TWireFieldType::Text, 50),
                        Field("Projektikoodi", TWireFieldType::Text, 300), Field("Selite", TWireFieldType::Text, 1535),
                        Field("Kaytossa", TWireFieldType::Bool)};
        if (validity)
            table.fields += {Field("Alkaa", TWireFieldType::DateTime), Field("Paattyy", TWireFieldType::DateTime)};
        // The validity columns are always selected; for older clients they are simply not copied
        // into the row.
        QSqlQuery q = m_db.Exec(QStringLiteral("SELECT id, viivakoodi, projektikoodi, selite, kaytossa, alkaa, paattyy"
                                               " FROM projects ORDER BY viivakoodi"));
        while (q.next()) {
            QVariantList row{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                             q.value(4).toBool()};
            // The row grows exactly when the field list did, so each cell stays under its own
            // column.
            if (validity)
                row += {LocalTime(q.value(5)), LocalTime(q.value(6))};
            table.rows.append(row);
        }
        // Answers the checked person number as [hnro].
        return Answer(table, QJsonArray{hnro});
    }

    // The hnro from the owner data is only checked and echoed; the query itself uses the session's
    // personId.
    if (provider == QLatin1String("DSPProjektit")) {
        const int hnro = OwnerHnro(context, provider, ownerData);
        TWireTable table;
        table.fields = {Field("Id", TWireFieldType::Int32),         Field("Viivakoodi", TWireFieldType::Text, 50),
                        Field("Alkoi", TWireFieldType::DateTime),   Field("Viimeksi", TWireFieldType::DateTime),
                        Field("Leimauksia", TWireFieldType::Int32), Field("Projektikoodi", TWireFieldType::Text, 300),
                        Field("Selite", TWireFieldType::Text, 1535)};
        // The projects the person has allocated to, the latest first.
        QSqlQuery q = m_db.Exec(
            QStringLiteral("SELECT p.id, p.viivakoodi, MIN(e.paiva), MAX(e.paiva), COUNT(*), p.projektikoodi, p.selite"
                           " FROM events e JOIN projects p ON p.id = e.prtunnus"
                           " WHERE e.person_id = ? AND e.tyyppi = ? AND e.poistettu = 0"
                           " GROUP BY p.id ORDER BY MAX(e.paiva) DESC"),
            {personId, EventType::Allocation});
        while (q.next())
            table.rows.append({q.value(0).toInt(), q.value(1).toString(), LocalTime(q.value(2)), LocalTime(q.value(3)),
                               q.value(4).toInt(), q.value(5).toString(), q.value(6).toString()});
        return Answer(table, QJsonArray{hnro});
    }

    // MaaraPlaji is added to the fields and to each row only for interface version 16 or later.
    if (provider == QLatin1String("DSPPalkkalajit")) {
        const int hnro = OwnerHnro(context, provider, ownerData);
        const bool kinds = version >= SalaryKindVersion;
        TWireTable table;
        table.fields = {Field("ID", TWireFieldType::Int32), Field("Nro", TWireFieldType::Int32),
                        Field("Nimi", TWireFieldType::Text, 255), Field("Muokkaus", TWireFieldType::Bool)};
        if (kinds)
            table.fields += Field("MaaraPlaji", TWireFieldType::Bool);
        QSqlQuery q =
            m_db.Exec(QStringLiteral("SELECT id, nro, nimi, muokkaus, maara_plaji FROM salary_kinds ORDER BY nro"));
        while (q.next()) {
            QVariantList row{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toBool()};
            if (kinds)
                row += q.value(4).toBool();
            table.rows.append(row);
        }
        return Answer(table, QJsonArray{hnro});
    }

    // Every shift of the session's person, ordered by start; the owner data is not read and
    // nothing is echoed.
    if (provider == QLatin1String("DSPTyovuorot")) {
        TWireTable table;
        table.fields = {Field("ID", TWireFieldType::Int32),       Field("Nimi", TWireFieldType::Text, 100),
                        Field("Alkaa", TWireFieldType::DateTime), Field("Paattyy", TWireFieldType::DateTime),
                        Field("Syykoodi", TWireFieldType::Int32), Field("Info", TWireFieldType::Text, 255),
                        Field("Tarve", TWireFieldType::Int32)};
        QSqlQuery q = m_db.Exec(QStringLiteral("SELECT id, nimi, alkaa, paattyy, syykoodi, info, tarve FROM shifts"
                                               " WHERE person_id = ? ORDER BY alkaa"),
                                {personId});
        while (q.next())
            table.rows.append({q.value(0).toInt(), q.value(1).toString(), LocalTime(q.value(2)), LocalTime(q.value(3)),
                               q.value(4).toInt(), q.value(5).toString(), q.value(6).toInt()});
        return Answer(table, QJsonValue());
    }

    if (provider == QLatin1String("DSPTyovuorolista"))
        return FetchShiftList(context, ownerData);

    // ordered by field, then code, with id as the tie-break so equal codes keep a fixed order.
    if (provider == QLatin1String("DSPProjektikoodit")) {
        // Every code of every code field, for browsing step by step; deleted ones flagged.
        TWireTable table;
        table.fields = {Field("ID", TWireFieldType::Int32),       Field("Koodi", TWireFieldType::Text, 50),
                        Field("Kentta", TWireFieldType::Int32),   Field("Selite", TWireFieldType::Text, 255),
                        Field("Lisatty", TWireFieldType::DateTime), Field("Poistettu", TWireFieldType::Bool)};
        QSqlQuery q = m_db.Exec(QStringLiteral("SELECT id, koodi, kentta, selite, lisatty, poistettu FROM project_codes"
                                               " ORDER BY kentta, koodi, id"));
        while (q.next())
            table.rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toString(),
                               LocalTime(q.value(4)), q.value(5).toBool()});
        return Answer(table, QJsonValue());
    }

    // Takes no owner data; FetchBarcodes answers with none.
    if (provider == QLatin1String("DSPViivakoodit"))
        return FetchBarcodes();

    // The same error code that an unknown method gets.
    throw TServerError{ServerErrorCode::UnknownMethod, QStringLiteral("Unknown provider: %1").arg(provider)};
}

// Owner data is [Hnro, from, to], with from and to as day numbers that TWireValue::DaysToDateTime
// turns into date-times. They are compared as local text with the stored start times, both ends
// included, so from == to selects shifts starting at that one instant.
TProviderFetch TTrackingBackend::FetchShiftList(TCallContext &context, const QJsonValue &ownerData)
{
    // [Hnro, the first day, the last day] (date-times): the person's shifts starting in that
    // period, both ends included, in the order they start.
    const QString provider = QStringLiteral("DSPTyovuorolista");
    const QString expected = QStringLiteral("[Hnro, from, to]");
    // toArray yields an empty array for a non-array, but the isArray test below refuses that case
    // first anyway.
    const QJsonArray array = ownerData.toArray();
    if (!ownerData.isArray() || array.size() != 3 || !array[1].isDouble() || !array[2].isDouble())
        BadOwnerData(provider, expected);
    // Re-wrapped as [Hnro] so OwnerHnro checks it the same way as elsewhere; its result is not
    // needed.
    OwnerHnro(context, provider, QJsonArray{array[0]});
    const double from = array[1].toDouble();
    const double to = array[2].toDouble();
    // A period the size of a few years at most keeps one fetch bounded.
    constexpr double MaxDays = 400;
    // Refuses infinite or NaN bounds, a reversed period and a span over 400 days; e.g. a span of
    // 30 passes, a span of 401 fails.
    if (!std::isfinite(from) || !std::isfinite(to) || to < from || to - from > MaxDays)
        BadOwnerData(provider, expected);

    TWireTable table;
    table.fields = {Field("Nimi", TWireFieldType::Text, 50),    Field("Alkaa", TWireFieldType::DateTime),
                    Field("Paattyy", TWireFieldType::DateTime), Field("Syykoodi", TWireFieldType::Int32),
                    Field("Info", TWireFieldType::Text, 30),    Field("Tarve", TWireFieldType::Int32)};
    QSqlQuery q = m_db.Exec(QStringLiteral("SELECT nimi, alkaa, paattyy, syykoodi, info, tarve FROM shifts"
                                           " WHERE person_id = ? AND alkaa >= ? AND alkaa <= ? ORDER BY alkaa, id"),
                            {context.session.personId, TTimeStore::LocalText(TWireValue::DaysToDateTime(from)),
                             TTimeStore::LocalText(TWireValue::DaysToDateTime(to))});
    // Names and infos are cut to 50 and 30 characters so each cell fits the size its field
    // declares.
    while (q.next())
        table.rows.append({q.value(0).toString().left(50), LocalTime(q.value(1)), LocalTime(q.value(2)),
                           q.value(3).toInt(), q.value(4).toString().left(30), q.value(5).toInt()});
    // Echoes the request unchanged as owner data.
    return Answer(table, ownerData);
}

// Works in two passes: first every project's parts are gathered into a list indexed by position,
// then each project in use gets one row whose Koodi1..6 and Text1..6 cells are read from that
// list.
TProviderFetch TTrackingBackend::FetchBarcodes()
{
    // Every project identifier with its codes and their captions cut into the code fields
    // (at most six), and its validity; the client filters by validity itself.
    constexpr int MaxFields = 6;
    TWireTable table;
    table.fields = {Field("Id", TWireFieldType::Int32), Field("viivakoodi", TWireFieldType::Text, 50)};
    for (int n = 1; n <= MaxFields; ++n)
        table.fields.append(TWireField{QStringLiteral("Koodi%1").arg(n), TWireFieldType::Text, 50});
    for (int n = 1; n <= MaxFields; ++n)
        table.fields.append(TWireField{QStringLiteral("Text%1").arg(n), TWireFieldType::Text, 255});
    table.fields += {Field("Alkaa", TWireFieldType::DateTime), Field("Paattyy", TWireFieldType::DateTime)};

    QHash<int, QList<std::pair<QString, QString>>> parts; // project id -> (code, caption) by position
    {
        QSqlQuery q = m_db.Exec(QStringLiteral("SELECT pp.project_id, pp.position, c.koodi, c.selite"
                                               " FROM project_parts pp JOIN project_codes c ON c.id = pp.code_id"
                                               " ORDER BY pp.project_id, pp.position"));
        while (q.next()) {
            auto &list = parts[q.value(0).toInt()];
            const int position = q.value(1).toInt();
            // Pads the list with empty pairs up to `position`, so index position - 1 exists. Parts
            // at positions 1 and 3 give three entries, the middle one empty text rather than null.
            // A position below 1 pads nothing and is skipped.
            while (list.size() < position)
                list.append(std::pair<QString, QString>());
            if (position >= 1)
                list[position - 1] = {q.value(2).toString(), q.value(3).toString()};
        }
    }
    // Only projects in use are listed; one with no parts gets the default empty list, so all
    // twelve code and caption cells are null.
    QSqlQuery q = m_db.Exec(QStringLiteral("SELECT id, viivakoodi, alkaa, paattyy FROM projects"
                                           " WHERE kaytossa = 1 ORDER BY id"));
    while (q.next()) {
        const int id = q.value(0).toInt();
        const QList<std::pair<QString, QString>> codes = parts.value(id);
        QVariantList row{id, q.value(1).toString()};
        // Positions past the sixth are kept in the list but never sent.
        for (int n = 0; n < MaxFields; ++n)
            row.append(n < codes.size() ? QVariant(codes[n].first) : QVariant());
        for (int n = 0; n < MaxFields; ++n)
            row.append(n < codes.size() ? QVariant(codes[n].second) : QVariant());
        row += {LocalTime(q.value(2)), LocalTime(q.value(3))};
        table.rows.append(row);
    }
    return Answer(table, QJsonValue());
}

// Nine providers are listed; DSPLeimaukset and DSPPoissaolot, also served by FetchProvider, are
// not among them.
bool TTrackingBackend::IsReadOnlyProvider(const QString &provider)
{
    static const QStringList names = {QStringLiteral("DSPSyykoodit"),        QStringLiteral("DSPJatkuvat"),
                                      QStringLiteral("DSPProjektitunnukset"), QStringLiteral("DSPProjektit"),
                                      QStringLiteral("DSPPalkkalajit"),      QStringLiteral("DSPTyovuorot"),
                                      QStringLiteral("DSPProjektikoodit"),   QStringLiteral("DSPViivakoodit"),
                                      QStringLiteral("DSPTyovuorolista")};
    return names.contains(provider);
}

void TTrackingBackend::RegisterProjectMethods()
{
    // Codes: the ids of the chosen project codes, one per code field in field order. Finds
    // the identifier made of exactly these codes, or makes one; answers its barcode and id.
    m_methods.Add(
        {QStringLiteral("TLeimausServerMethods.AddProjectID"), TMethodAccess::Person, true,
         {TParamSpec{QStringLiteral("Codes"), TParamKind::JsonArray, false},
          TParamSpec{QStringLiteral("BarCode"), TParamKind::Text, true}},
         [this](TCallContext &, const TMethodParams &p) {
             const QString method = QStringLiteral("AddProjectID");
             const QJsonArray codes = p.JsonArray(QStringLiteral("Codes"));
             const QList<TCodeFieldRow> fields = m_db.CodeFields();
             // One code per field is required, and a setup with no code fields refuses every call;
             // e.g. three fields and two codes gives an error naming 3.
             if (fields.isEmpty() || codes.size() != fields.size())
                 throw TServerError{ServerErrorCode::BadParameters,
                                    QStringLiteral("%1: one code per code field (%2) is needed.")
                                        .arg(method)
                                        .arg(fields.size())};
             // Commit is reached only on the two successful paths; each throw leaves the scope
             // without it.
             TServerDatabase::TTransaction transaction(m_db);
             QList<int> ids;
             QString projectCode;
             QStringList captions;
             for (int i = 0; i < codes.size(); ++i) {
                 const QJsonValue value = codes.at(i);
                 if (!value.isDouble() || value.toDouble() != double(value.toInt()))
                     throw TServerError{ServerErrorCode::BadParameters,
                                        QStringLiteral("%1: the codes must be integers.").arg(method)};
                 // Code i must belong to field i + 1 and not be deleted; otherwise a ServerMessage
                 // error is raised, whose text the user sees as is.
                 QSqlQuery q = m_db.Exec(QStringLiteral("SELECT koodi, selite FROM project_codes"
                                                        " WHERE id = ? AND kentta = ? AND poistettu = 0"),
                                         {value.toInt(), i + 1});
                 if (!q.next())
                     throw TServerError{ServerErrorCode::ServerMessage,
                                        QStringLiteral("Kelvoton koodi: %1").arg(value.toInt())};
                 ids.append(value.toInt());
                 // Each code is padded with leading zeros to its field's length and, with
                 // truncation on, cut to it: "7" with length 3 gives "007", "12345" gives "123".
                 projectCode += q.value(0).toString().rightJustified(fields[i].length, QLatin1Char('0'), true);
                 captions.append(q.value(1).toString());
             }

             // An identifier of the same codes already there.
             QString where;
             QVariantList values;
             // One EXISTS clause per chosen code binds its position and code id; e.g. codes [5, 9]
             // bind (1, 5) and (2, 9).
             for (int i = 0; i < ids.size(); ++i) {
                 where += QStringLiteral(" AND EXISTS (SELECT 1 FROM project_parts pp WHERE pp.project_id = p.id"
                                         " AND pp.position = ? AND pp.code_id = ?)");
                 values += {i + 1, ids[i]};
             }
             // The final parameter is the part count, so a project that has these codes plus more
             // parts does not match.
             values.append(ids.size());
             QSqlQuery found = m_db.Exec(QStringLiteral("SELECT p.id, p.viivakoodi, p.kaytossa FROM projects p WHERE 1")
                                             + where
                                             + QStringLiteral(" AND (SELECT COUNT(*) FROM project_parts pp"
                                                              " WHERE pp.project_id = p.id) = ?"),
                                         values);
             // A match is answered without writing anything; one not in use answers its barcode
             // with id 0.
             if (found.next()) {
                 const int id = found.value(0).toInt();
                 const QString barcode = found.value(1).toString();
                 transaction.Commit();
                 // One not in use gives no usable identifier.
                 return QJsonArray{barcode, found.value(2).toBool() ? id : 0};
             }

             // A new barcode is the largest numeric barcode plus one, zero-padded to the
             // configured length: with "000042" as the highest and length 6, the next is "000043".
             // With no barcode starting with a digit, COALESCE gives 1, i.e. "000001".
             const int idLength = ProjectIdLength();
             QSqlQuery next = m_db.Exec(QStringLiteral("SELECT COALESCE(MAX(CAST(viivakoodi AS INTEGER)), 0) + 1"
                                                       " FROM projects WHERE viivakoodi GLOB '[0-9]*'"));
             // Falls back to 1 should the query return no row.
             const qint64 number = next.next() ? next.value(0).toLongLong() : 1;
             // Without truncation a number longer than the configured length is kept whole.
             const QString barcode = QString::number(number).rightJustified(idLength, QLatin1Char('0'));
             // The new identifier is in use from the start; its caption is the chosen codes'
             // captions joined with " / ".
             const qint64 id = m_db.Exec(QStringLiteral("INSERT INTO projects (viivakoodi, projektikoodi, selite, kaytossa)"
                                                        " VALUES (?, ?, ?, 1)"),
                                         {barcode, projectCode, captions.join(QStringLiteral(" / "))})
                                   .lastInsertId()
                                   .toLongLong();
             // Parts are stored with positions from 1, which is what the lookup above matches, so
             // the same codes later find this project.
             for (int i = 0; i < ids.size(); ++i)
                 m_db.Exec(QStringLiteral("INSERT INTO project_parts (project_id, position, code_id) VALUES (?, ?, ?)"),
                           {id, i + 1, ids[i]});
             transaction.Commit();
             return QJsonArray{barcode, int(id)};
         }});
}
