/*
 * Converts a provider delta, and the apply errors it draws, to and from JSON. ToJson writes each
 * column's name, kind and size, adds flags only when they differ from the defaults, and writes
 * each row as cells of its column's kind. FromJson checks the columns first: a known kind, a
 * non-empty name that is unique ignoring case, an integral size and known flags. It then builds
 * the plain table columns once and reads every row list against them, throwing EWireProtocolError
 * at the first fault with a message that names the row. ListFromJson reads apply errors against
 * the same columns and the delta's row count.
 */
#include "wire/WireDelta.h"

#include "wire/WireErrors.h"
#include "wire/WireValue.h"

#include <QSet>

#include <limits>

namespace {

// Latin-1 conversion, for the ASCII keys and flag words used below.
QString Str(const char *text)
{
    return QString::fromLatin1(text);
}

// Writes one cell per column, in column order. A row shorter than the columns gets an empty
// QVariant for each missing cell, still passed to CellToJson with that column's kind; cells past
// the last column are dropped. For example, 3 fields and a row of 2 values give 3 cells, the third
// from an empty QVariant.
QJsonArray RowToJson(const QList<TWireField> &fields, const QVariantList &row)
{
    QJsonArray cells;
    for (qsizetype i = 0; i < fields.size(); ++i)
        cells.append(TWireTable::CellToJson(fields[i].type, i < row.size() ? row[i] : QVariant()));
    return cells;
}

QVariantList RowFromJson(const QList<TWireField> &fields, const QJsonValue &value, const QString &where,
                         Qt::TimeSpec spec)
{
    const QJsonArray cells = value.toArray();
    // toArray of a non-array is empty, so without the isArray test a non-array would pass as a row
    // of a table with no columns. The width must match exactly; there is no padding on input.
    if (!value.isArray() || cells.size() != fields.size())
        throw EWireProtocolError(QStringLiteral("%1 does not have %2 cells.").arg(where).arg(fields.size()));
    QVariantList row;
    row.reserve(cells.size());
    for (qsizetype c = 0; c < cells.size(); ++c) {
        bool ok = false;
        row.append(TWireTable::CellFromJson(fields[c].type, cells[c], &ok, spec));
        // Reading stops at the first bad cell. `where` starts the message, and the column's name
        // and expected kind follow it.
        if (!ok)
            throw EWireProtocolError(QStringLiteral("%1, column \"%2\": not a %3 value.")
                                         .arg(where, fields[c].name, TWireTable::TypeName(fields[c].type)));
    }
    return row;
}

// An absent or null key reads as no rows; any other value that is not an array throws.
QJsonArray RowList(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(Str(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw EWireProtocolError(QStringLiteral("The delta's \"%1\" is not an array.").arg(Str(key)));
    return value.toArray();
}

// An integral JSON number within [low, high]; `ok` false otherwise.
qint64 IntegralNumber(const QJsonValue &value, qint64 low, qint64 high, bool &ok)
{
    // `ok` is cleared first, so every early return reports failure.
    ok = false;
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The negated comparison also rejects NaN. The range test comes before the cast, so the cast
    // never sees an out-of-range value. The cast-back test rejects fractions: 2.5 becomes 2, and
    // 2.0 != 2.5.
    if (!(d >= double(low) && d <= double(high)) || double(qint64(d)) != d)
        return 0;
    ok = true;
    return qint64(d);
}

} // namespace

// Each delta field is copied as its TWireField base, so the key, update and where flags are
// dropped.
QList<TWireField> TWireDelta::TableFields(const QList<TWireDeltaField> &fields)
{
    QList<TWireField> result;
    result.reserve(fields.size());
    for (const TWireDeltaField &field : fields)
        result.append(field);
    return result;
}

QJsonObject TWireDelta::ToJson() const
{
    // The plain columns are built once and used for every row below, since cells depend only on
    // the column kinds.
    const QList<TWireField> plain = TableFields(fields);
    QJsonArray jsonFields;
    for (const TWireDeltaField &field : fields) {
        QJsonObject jsonField{
            {Str("name"), field.name},
            {Str("type"), TWireTable::TypeName(field.type)},
            {Str("size"), field.size},
        };
        // Flags are written only when some flag differs from the defaults. When written, the list
        // holds every flag that is set, because FromJson clears all three before reading it. For
        // example, a key column that keeps update and where gives ["key","update","where"]; a
        // column with only inWhere false gives ["update"].
        if (!field.inUpdate || !field.inWhere || field.inKey) {
            QJsonArray flags;
            if (field.inKey)
                flags.append(Str("key"));
            if (field.inUpdate)
                flags.append(Str("update"));
            if (field.inWhere)
                flags.append(Str("where"));
            jsonField.insert(Str("flags"), flags);
        }
        jsonFields.append(jsonField);
    }
    QJsonArray jsonInserted;
    for (const QVariantList &row : inserted)
        jsonInserted.append(RowToJson(plain, row));
    QJsonArray jsonModified;
    for (const TModified &row : modified)
        jsonModified.append(QJsonObject{{Str("original"), RowToJson(plain, row.original)},
                                        {Str("current"), RowToJson(plain, row.current)}});
    QJsonArray jsonDeleted;
    for (const QVariantList &row : deleted)
        jsonDeleted.append(RowToJson(plain, row));
    // maxErrors is always written, -1 included; FromJson would take an absent one as -1 as well.
    return QJsonObject{
        {Str("fields"), jsonFields},     {Str("inserted"), jsonInserted}, {Str("modified"), jsonModified},
        {Str("deleted"), jsonDeleted},   {Str("maxErrors"), maxErrors},
    };
}

TWireDelta TWireDelta::FromJson(const QJsonObject &object, Qt::TimeSpec spec)
{
    if (!object.value(Str("fields")).isArray())
        throw EWireProtocolError(Str("A delta needs a \"fields\" array."));
    TWireDelta delta;
    QSet<QString> names;
    for (const QJsonValue &value : object.value(Str("fields")).toArray()) {
        const QJsonObject jsonField = value.toObject();
        TWireDeltaField field;
        field.name = jsonField.value(Str("name")).toString();
        const QString typeName = jsonField.value(Str("type")).toString();
        // A field that is not an object reads as an empty name, so it fails here too; an unknown
        // kind name fails through TypeFromName.
        if (!value.isObject() || field.name.isEmpty() || !TWireTable::TypeFromName(typeName, field.type))
            throw EWireProtocolError(
                QStringLiteral("Bad delta column \"%1\" of kind \"%2\".").arg(field.name, typeName));
        // Names are compared case-folded, so "Id" and "ID" clash.
        if (names.contains(field.name.toCaseFolded()))
            throw EWireProtocolError(QStringLiteral("The delta names column \"%1\" twice.").arg(field.name));
        names.insert(field.name.toCaseFolded());
        bool ok = true;
        // An absent size also leaves `ok` false and gives 0. Only a size that is present and not
        // an integer in [0, INT_MAX] throws at the next check, so an absent size means 0.
        field.size = int(IntegralNumber(jsonField.value(Str("size")), 0, std::numeric_limits<int>::max(), ok));
        if (jsonField.contains(Str("size")) && !ok)
            throw EWireProtocolError(QStringLiteral("Bad size of delta column \"%1\".").arg(field.name));
        const QJsonValue flags = jsonField.value(Str("flags"));
        if (!flags.isUndefined()) {
            if (!flags.isArray())
                throw EWireProtocolError(QStringLiteral("Bad flags of delta column \"%1\".").arg(field.name));
            // A present flags array replaces the defaults entirely: [] clears all three, and a
            // repeated flag changes nothing.
            field.inUpdate = field.inWhere = field.inKey = false;
            for (const QJsonValue &flag : flags.toArray()) {
                const QString text = flag.toString();
                if (text == QLatin1String("update"))
                    field.inUpdate = true;
                else if (text == QLatin1String("where"))
                    field.inWhere = true;
                else if (text == QLatin1String("key"))
                    field.inKey = true;
                else
                    throw EWireProtocolError(
                        QStringLiteral("Unknown flag of delta column \"%1\".").arg(field.name));
            }
        }
        delta.fields.append(field);
    }
    const QList<TWireField> plain = TableFields(delta.fields);

    const QJsonArray inserted = RowList(object, "inserted");
    for (qsizetype i = 0; i < inserted.size(); ++i)
        delta.inserted.append(RowFromJson(plain, inserted[i], QStringLiteral("Inserted row %1").arg(i), spec));
    const QJsonArray modified = RowList(object, "modified");
    for (qsizetype i = 0; i < modified.size(); ++i) {
        const QJsonObject pair = modified[i].toObject();
        // toObject of a non-object is empty, so the type is checked separately. Both halves must
        // have the full width.
        if (!modified[i].isObject())
            throw EWireProtocolError(QStringLiteral("Modified row %1 is not an object.").arg(i));
        TModified row;
        row.original = RowFromJson(plain, pair.value(Str("original")),
                                   QStringLiteral("Original of modified row %1").arg(i), spec);
        row.current = RowFromJson(plain, pair.value(Str("current")),
                                  QStringLiteral("Current of modified row %1").arg(i), spec);
        delta.modified.append(row);
    }
    const QJsonArray deleted = RowList(object, "deleted");
    for (qsizetype i = 0; i < deleted.size(); ++i)
        delta.deleted.append(RowFromJson(plain, deleted[i], QStringLiteral("Deleted row %1").arg(i), spec));

    const QJsonValue maxErrors = object.value(Str("maxErrors"));
    // An absent maxErrors keeps the default -1; a present one must be an integer from -1 to
    // INT_MAX.
    if (!maxErrors.isUndefined()) {
        bool ok = false;
        delta.maxErrors = int(IntegralNumber(maxErrors, -1, std::numeric_limits<int>::max(), ok));
        if (!ok)
            throw EWireProtocolError(Str("The delta's \"maxErrors\" is not an integer of -1 or more."));
    }
    return delta;
}

QJsonObject TWireApplyError::ToJson(const QList<TWireField> &fields) const
{
    QJsonObject object{{Str("row"), row}, {Str("code"), code}, {Str("message"), message}};
    // Unknown leaves out "current", Missing writes null, and Values writes cells. ListFromJson
    // reads these three forms back to the same states.
    if (current == TCurrent::Missing)
        object.insert(Str("current"), QJsonValue(QJsonValue::Null));
    else if (current == TCurrent::Values)
        object.insert(Str("current"), RowToJson(fields, currentValues));
    return object;
}

QJsonArray TWireApplyError::ListToJson(const QList<TWireApplyError> &errors, const QList<TWireField> &fields)
{
    QJsonArray result;
    for (const TWireApplyError &error : errors)
        result.append(error.ToJson(fields));
    return result;
}

QList<TWireApplyError> TWireApplyError::ListFromJson(const QJsonArray &errors, const QList<TWireField> &fields,
                                                     int rowCount, Qt::TimeSpec spec)
{
    QList<TWireApplyError> result;
    QSet<int> seen;
    for (qsizetype i = 0; i < errors.size(); ++i) {
        if (!errors[i].isObject())
            throw EWireProtocolError(QStringLiteral("Apply error %1 is not an object.").arg(i));
        const QJsonObject object = errors[i].toObject();
        TWireApplyError error;
        bool ok = false;
        // The upper bound is computed in qint64, so a rowCount of 0 gives a range of [0, -1] and
        // every row fails; rowCount 3 accepts 0, 1 and 2.
        error.row = int(IntegralNumber(object.value(Str("row")), 0, qint64(rowCount) - 1, ok));
        if (!ok)
            throw EWireProtocolError(
                QStringLiteral("Apply error %1 names no row of the %2 rows sent.").arg(i).arg(rowCount));
        // The row index refers to the combined numbering: inserted rows first, then modified, then
        // deleted. Each row may be named by one error only.
        if (seen.contains(error.row))
            throw EWireProtocolError(QStringLiteral("Apply error %1 names row %2 again.").arg(i).arg(error.row));
        seen.insert(error.row);
        // `ok` is reused; IntegralNumber resets it, and the code must fit a 32-bit signed integer.
        error.code = int(IntegralNumber(object.value(Str("code")), std::numeric_limits<qint32>::min(),
                                        std::numeric_limits<qint32>::max(), ok));
        if (!ok)
            throw EWireProtocolError(QStringLiteral("Apply error %1 has no integer code.").arg(i));
        if (!object.value(Str("message")).isString())
            throw EWireProtocolError(QStringLiteral("Apply error %1 has no message.").arg(i));
        error.message = object.value(Str("message")).toString();
        const QJsonValue current = object.value(Str("current"));
        // null means the provider has no such row. An absent value stays Unknown. Anything else
        // must be a full row of the delta's columns.
        if (current.isNull()) {
            error.current = TCurrent::Missing;
        } else if (!current.isUndefined()) {
            error.current = TCurrent::Values;
            error.currentValues =
                RowFromJson(fields, current, QStringLiteral("Current values of apply error %1").arg(i), spec);
        }
        result.append(error);
    }
    return result;
}
