#pragma once

#include "wire/WireTable.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

// A column of a delta: a table column plus how the provider may use it when it stores a
// change. The defaults (update and where, not key) are left out of the JSON, so a delta's
// columns read like a table's.
struct TWireDeltaField : TWireField
{
    bool inUpdate = true; // written by inserts and updates
    bool inWhere = true;  // compared with the original value to find the row
    bool inKey = false;   // part of the row's key

    bool operator==(const TWireDeltaField &other) const = default;
};

// The changes of a client dataset sent with "apply" (docs/protocol.md, "Provider deltas"):
// {"fields":[...],"inserted":[[cells]...],"modified":[{"original":[cells],"current":[cells]}...],
//  "deleted":[[cells]...],"maxErrors":n}. Cells take the table cell forms of their column.
// Rows are numbered for errors: the inserted rows, then the modified, then the deleted, from 0.
class TWireDelta
{
public:
    struct TModified
    {
        QVariantList original;
        QVariantList current;
    };

    QList<TWireDeltaField> fields;
    QList<QVariantList> inserted;
    QList<TModified> modified;
    QList<QVariantList> deleted; // the rows' original values
    // How many failing rows the provider accepts before it stores nothing: -1 without limit,
    // 0 to store nothing once a row fails.
    int maxErrors = -1;

    int RowCount() const { return int(inserted.size() + modified.size() + deleted.size()); }
    bool IsEmpty() const { return RowCount() == 0; }

    QJsonObject ToJson() const;
    // Throws EWireProtocolError on malformed input (unknown column kinds, rows of the wrong
    // width, cells of the wrong kind, a bad maxErrors). Missing row lists are empty.
    static TWireDelta FromJson(const QJsonObject &object, Qt::TimeSpec spec = Qt::LocalTime);

    static QList<TWireField> TableFields(const QList<TWireDeltaField> &fields);
};

// One row a provider refused while applying a delta:
// {"row":n,"code":c,"message":"...","current":[cells] | null}.
// `current` is optional: the row as the provider now holds it (for a reconcile's merge or
// refresh), null when the provider has no such row; absent when the provider does not say.
struct TWireApplyError
{
    enum class TCurrent { Unknown, Missing, Values };

    int row = -1;
    int code = 0;
    QString message;
    TCurrent current = TCurrent::Unknown;
    QVariantList currentValues; // in the order of the delta's fields when current is Values

    QJsonObject ToJson(const QList<TWireField> &fields) const;
    // Reads the "errors" of an apply answer for a delta of `rowCount` rows with `fields`.
    // Throws EWireProtocolError for anything malformed: entries that are not objects, a row
    // outside the delta or named twice, a code that is not an integer, a message that is not
    // text, current values of the wrong width or kind.
    static QList<TWireApplyError> ListFromJson(const QJsonArray &errors, const QList<TWireField> &fields, int rowCount,
                                               Qt::TimeSpec spec = Qt::LocalTime);
    static QJsonArray ListToJson(const QList<TWireApplyError> &errors, const QList<TWireField> &fields);
};
