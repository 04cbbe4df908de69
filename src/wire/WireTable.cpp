/*
 * Converts tables between QVariant rows and their JSON wire form. TypeNames maps each column kind
 * to its wire name for TypeName and TypeFromName. CellToJson and CellFromJson convert one cell by
 * its column kind, mostly through the TWireValue helpers. ToJson and FromJson apply these to every
 * cell. FromJson also checks the column list and every row width, and throws EWireProtocolError at
 * the first bad column, row or cell.
 */
#include "wire/WireTable.h"

#include "wire/WireErrors.h"
#include "wire/WireValue.h"

namespace {

// One column kind paired with its wire name.
struct TTypeName
{
    TWireFieldType type;
    const char *name;
};

// Both lookups search this table in order. TypeName returns an empty name for a kind absent here,
// and TypeFromName never yields that kind.
constexpr TTypeName TypeNames[] = {
    {TWireFieldType::Int32, "int32"},       {TWireFieldType::Int64, "int64"}, {TWireFieldType::Double, "double"},
    {TWireFieldType::Bool, "bool"},         {TWireFieldType::Text, "text"},   {TWireFieldType::DateTime, "datetime"},
    {TWireFieldType::Blob, "blob"},         {TWireFieldType::Memo, "memo"},
};

} // namespace

// Returns an empty QString for a kind not in TypeNames.
QString TWireTable::TypeName(TWireFieldType type)
{
    for (const auto &entry : TypeNames)
        if (entry.type == type)
            return QString::fromLatin1(entry.name);
    return QString();
}

// The name must match exactly, case included. `type` is left untouched when nothing matches.
bool TWireTable::TypeFromName(const QString &name, TWireFieldType &type)
{
    for (const auto &entry : TypeNames) {
        if (name == QLatin1String(entry.name)) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

QJsonValue TWireTable::CellToJson(TWireFieldType type, const QVariant &value)
{
    // An invalid or null variant becomes JSON null whatever the column kind.
    if (!value.isValid() || value.isNull())
        return QJsonValue(QJsonValue::Null);
    switch (type) {
    case TWireFieldType::Int32:
        return QJsonValue(value.toInt());
    case TWireFieldType::Int64:
        // FromInt64 writes a decimal string, so values above 2^53 keep every digit.
        return TWireValue::FromInt64(value.toLongLong());
    case TWireFieldType::Double:
        // FromDouble wraps NaN and infinities in a {"$double":...} object, because JSON numbers
        // cannot hold them.
        return TWireValue::FromDouble(value.toDouble());
    case TWireFieldType::Bool:
        return QJsonValue(value.toBool());
    case TWireFieldType::Text:
    case TWireFieldType::Memo:
        return QJsonValue(value.toString());
    case TWireFieldType::DateTime:
        return TWireValue::FromDateTime(value.toDateTime());
    case TWireFieldType::Blob:
        // A blob cell is a bare base64 string, not the {"$bytes":...} object that
        // TWireValue::FromBytes writes.
        return QJsonValue(QString::fromLatin1(value.toByteArray().toBase64()));
    }
    // Reached only for a kind value outside the enumerators handled above.
    return QJsonValue(QJsonValue::Null);
}

// Returns an invalid QVariant on failure. `*ok` is set only when `ok` is non-null.
QVariant TWireTable::CellFromJson(TWireFieldType type, const QJsonValue &value, bool *ok, Qt::TimeSpec spec)
{
    bool good = true;
    QVariant result;
    // Null is accepted for every kind as a missing value, with ok true.
    if (value.isNull()) {
        result = QVariant();
    } else {
        switch (type) {
        case TWireFieldType::Int32:
            result = TWireValue::ToInt32(value, &good);
            break;
        case TWireFieldType::Int64:
            result = TWireValue::ToInt64(value, &good);
            break;
        case TWireFieldType::Double:
            result = TWireValue::ToDouble(value, &good);
            break;
        case TWireFieldType::Bool:
            result = TWireValue::ToBool(value, &good);
            break;
        case TWireFieldType::Text:
        case TWireFieldType::Memo:
            result = TWireValue::ToText(value, &good);
            break;
        case TWireFieldType::DateTime:
            result = TWireValue::ToDateTime(value, spec, &good);
            break;
        case TWireFieldType::Blob: {
            // The isString check is kept separately, so a non-string cell fails even if its text
            // form would decode.
            good = value.isString();
            const auto decoded =
                QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            good = good && bool(decoded);
            result = good ? QVariant(*decoded) : QVariant();
            break;
        }
        }
    }
    if (ok)
        *ok = good;
    // A failed conversion never leaks a partial value.
    return good ? result : QVariant();
}

// Each row is written with exactly one cell per field. Example: with 3 fields, a row of 2 gets
// null as its third cell, and a row of 4 loses its last cell.
QJsonObject TWireTable::ToJson() const
{
    QJsonArray jsonFields;
    for (const TWireField &field : fields)
        jsonFields.append(QJsonObject{
            {QStringLiteral("name"), field.name},
            {QStringLiteral("type"), TypeName(field.type)},
            {QStringLiteral("size"), field.size},
        });
    QJsonArray jsonRows;
    for (const QVariantList &row : rows) {
        QJsonArray jsonRow;
        for (qsizetype i = 0; i < fields.size(); ++i)
            jsonRow.append(CellToJson(fields[i].type, i < row.size() ? row[i] : QVariant()));
        jsonRows.append(jsonRow);
    }
    return QJsonObject{{QStringLiteral("$table"),
                        QJsonObject{{QStringLiteral("fields"), jsonFields}, {QStringLiteral("rows"), jsonRows}}}};
}

TWireTable TWireTable::FromJson(const QJsonObject &object, Qt::TimeSpec spec)
{
    // Accepts both the wrapped {"$table":{...}} object and the bare inner object.
    const QJsonObject inner =
        object.contains(QStringLiteral("$table")) ? object.value(QStringLiteral("$table")).toObject() : object;
    if (!inner.value(QStringLiteral("fields")).isArray() || !inner.value(QStringLiteral("rows")).isArray())
        throw EWireProtocolError(QStringLiteral("A table needs \"fields\" and \"rows\" arrays."));
    TWireTable table;
    for (const QJsonValue &value : inner.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject jsonField = value.toObject();
        TWireField field;
        field.name = jsonField.value(QStringLiteral("name")).toString();
        const QString typeName = jsonField.value(QStringLiteral("type")).toString();
        // A column with an empty name or an unknown kind name rejects the whole table.
        if (field.name.isEmpty() || !TypeFromName(typeName, field.type))
            throw EWireProtocolError(QStringLiteral("Bad table column \"%1\" of kind \"%2\".").arg(field.name, typeName));
        // A missing or non-numeric size reads as 0.
        field.size = jsonField.value(QStringLiteral("size")).toInt();
        table.fields.append(field);
    }
    const QJsonArray jsonRows = inner.value(QStringLiteral("rows")).toArray();
    table.rows.reserve(jsonRows.size());
    for (qsizetype r = 0; r < jsonRows.size(); ++r) {
        // toArray turns a non-array into an empty one. Without the isArray check, a non-array row
        // would pass for a table of zero columns.
        const QJsonArray jsonRow = jsonRows[r].toArray();
        // Every row must have exactly one cell per column.
        if (!jsonRows[r].isArray() || jsonRow.size() != table.fields.size())
            throw EWireProtocolError(QStringLiteral("Table row %1 does not have %2 cells.").arg(r).arg(table.fields.size()));
        QVariantList row;
        row.reserve(jsonRow.size());
        for (qsizetype c = 0; c < jsonRow.size(); ++c) {
            bool ok = false;
            // `spec` is passed through so date cells come back in the caller's time spec.
            row.append(CellFromJson(table.fields[c].type, jsonRow[c], &ok, spec));
            if (!ok)
                throw EWireProtocolError(
                    QStringLiteral("Table row %1, column \"%2\": not a %3 value.")
                        .arg(r)
                        .arg(table.fields[c].name, TypeName(table.fields[c].type)));
        }
        table.rows.append(row);
    }
    return table;
}

// Returns the first match, so of two names that differ only by case the earlier one wins.
int TWireTable::FieldIndex(const QString &name) const
{
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}
