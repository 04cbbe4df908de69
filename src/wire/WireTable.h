#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

// Kinds of a table column on the wire.
enum class TWireFieldType { Int32, Int64, Double, Bool, Text, DateTime, Blob, Memo };

struct TWireField
{
    QString name;
    TWireFieldType type = TWireFieldType::Text;
    int size = 0; // declared width of text columns; 0 when it does not apply

    bool operator==(const TWireField &other) const = default;
};

// A table value: {"$table":{"fields":[{"name","type","size"}],"rows":[[...],...]}}. Cells are
// the column kind's wire form (int64 as a decimal string, date-time as the day count, blob as
// base64, null for a missing value); TWireTable converts them to and from QVariant.
class TWireTable
{
public:
    QList<TWireField> fields;
    QList<QVariantList> rows;

    static QString TypeName(TWireFieldType type);
    static bool TypeFromName(const QString &name, TWireFieldType &type);

    // Cell conversions for one column kind. Dates come back in `spec` (wall-clock values).
    static QJsonValue CellToJson(TWireFieldType type, const QVariant &value);
    static QVariant CellFromJson(TWireFieldType type, const QJsonValue &value, bool *ok = nullptr,
                                 Qt::TimeSpec spec = Qt::LocalTime);

    QJsonObject ToJson() const; // {"$table":{...}}
    // Reads {"$table":{...}} (or its inner object). Throws EWireProtocolError on malformed
    // input: unknown column kinds, rows of the wrong width, cells of the wrong kind.
    static TWireTable FromJson(const QJsonObject &object, Qt::TimeSpec spec = Qt::LocalTime);

    int FieldIndex(const QString &name) const; // case-insensitive; -1 when absent
};
