/*
 * An in-memory provider for the dataset tests. Fetch returns the whole table as JSON and records
 * the provider name and owner data it was sent. Apply decodes a delta and replays its inserts,
 * modifications and deletions against a copy of the table, matching rows by the value in the
 * keyField column. The copy replaces table only while the error count stays within the delta's
 * maxErrors, so a batch that fails as a whole leaves the stored rows unchanged. refuse,
 * scriptedErrors and failConnection let a test make single rows or the whole call fail.
 */
#include "FakeProvider.h"

#include "wire/WireDelta.h"
#include "wire/WireErrors.h"

TWireTable MakeTable(const QList<TWireField> &fields, const QList<QVariantList> &rows)
{
    TWireTable table;
    table.fields = fields;
    table.rows = rows;
    return table;
}

TWireFetchResult TFakeProvider::Fetch(const QString &provider, const QJsonValue &ownerData)
{
    // Checked before anything is recorded, so a broken call leaves fetchedProviders and
    // fetchOwnerData as they were.
    if (failConnection)
        throw EIdConnClosedGracefully();
    fetchedProviders.append(provider);
    fetchOwnerData.append(ownerData);
    return TWireFetchResult{table.ToJson(), fetchAnswerOwnerData};
}

int TFakeProvider::RowOf(const QVariant &key) const
{
    const int column = table.FieldIndex(keyField);
    // A linear scan that returns the first row whose key column equals the given key; with
    // duplicate keys the earlier row wins.
    for (qsizetype r = 0; r < table.rows.size(); ++r)
        if (table.rows[r].value(column) == key)
            return int(r);
    return -1;
}

QVariant TFakeProvider::Value(const QVariant &key, const QString &field) const
{
    const int row = RowOf(key);
    // An unknown key gives an invalid QVariant, which lets tests tell a removed row from a row
    // with a null value.
    return row < 0 ? QVariant() : table.rows[row].value(table.FieldIndex(field));
}

TWireApplyResult TFakeProvider::Apply(const QString &, const QJsonObject &jsonDelta, const QJsonValue &ownerData)
{
    if (failConnection)
        throw EIdConnClosedGracefully();
    deltas.append(jsonDelta);
    applyOwnerData.append(ownerData);
    // The delta and owner data are recorded first, so a test sees what was sent even though
    // scripted errors store nothing.
    if (scriptedErrors)
        return TWireApplyResult{*scriptedErrors, applyAnswerOwnerData};

    const TWireDelta delta = TWireDelta::FromJson(jsonDelta);
    const QList<TWireField> fields = TWireDelta::TableFields(delta.fields);
    // Changes go to a copy so that a batch with too many errors can be dropped whole at the end.
    TWireTable work = table;
    // The key's position among the delta's fields, matched without regard to case, so modified and
    // deleted rows can be found by their key value.
    const int keyInDelta = [&] {
        for (qsizetype i = 0; i < delta.fields.size(); ++i)
            if (delta.fields[i].name.compare(keyField, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }();
    const auto find = [&](const QVariant &key) {
        const int column = work.FieldIndex(keyField);
        for (qsizetype r = 0; r < work.rows.size(); ++r)
            if (work.rows[r].value(column) == key)
                return int(r);
        return -1;
    };
    // The stored row in the order of the delta's fields.
    const auto asDelta = [&](int r) {
        QVariantList values;
        for (const TWireDeltaField &field : delta.fields)
            values.append(work.rows[r].value(work.FieldIndex(field.name)));
        return values;
    };
    QList<TWireApplyError> errors;
    // Every error carries code 5. A stored row index sends that row back in the delta's field
    // order as the server values; -1 marks the row as missing.
    const auto fail = [&](int row, const QString &message, int storedRow) {
        TWireApplyError error;
        error.row = row;
        error.code = 5;
        error.message = message;
        if (storedRow >= 0) {
            error.current = TWireApplyError::TCurrent::Values;
            error.currentValues = asDelta(storedRow);
        } else {
            error.current = TWireApplyError::TCurrent::Missing;
        }
        errors.append(error);
    };
    // maxErrors -1 never trips. Otherwise the limit trips once the errors exceed it: maxErrors 0
    // at the first error, maxErrors 1 at the second.
    const auto tooMany = [&] { return delta.maxErrors >= 0 && errors.size() > delta.maxErrors; };

    // n numbers the delta rows across all three lists, inserts first, then modifications, then
    // deletions. With one insert, the first modification is row 1.
    int n = 0;
    for (const QVariantList &values : delta.inserted) {
        const int row = n++;
        const QString refusal = refuse ? refuse(0, values) : QString();
        if (!refusal.isEmpty()) {
            fail(row, refusal, -1);
        } else {
            QVariantList stored;
            // The stored row follows the table's column order; a column that the delta lacks is
            // stored as null.
            for (const TWireField &field : work.fields) {
                const int at = [&] {
                    for (qsizetype i = 0; i < delta.fields.size(); ++i)
                        if (delta.fields[i].name.compare(field.name, Qt::CaseInsensitive) == 0)
                            return int(i);
                    return -1;
                }();
                stored.append(at >= 0 ? values[at] : QVariant());
            }
            const int keyColumn = work.FieldIndex(keyField);
            // A key left null gets nextKey, and the counter advances, so the first such insert
            // becomes 100 and the next 101.
            if (!stored[keyColumn].isValid())
                stored[keyColumn] = nextKey++;
            if (find(stored[keyColumn]) >= 0)
                fail(row, QStringLiteral("Duplicate key."), find(stored[keyColumn]));
            else
                work.rows.append(stored);
        }
        // Inserts check the limit after each row, and the other loops check before each row.
        // Either way processing stops right after the error that exceeds the limit.
        if (tooMany())
            break;
    }
    for (const TWireDelta::TModified &pair : delta.modified) {
        if (tooMany())
            break;
        const int row = n++;
        const int stored = find(pair.original.value(keyInDelta));
        if (stored < 0) {
            fail(row, QStringLiteral("Row not found."), -1);
            continue;
        }
        bool changed = false;
        // Each inWhere column of the original is compared with the stored row. A difference
        // refuses the row and sends the stored row back; refuse is only consulted when nothing
        // differs.
        for (qsizetype i = 0; i < delta.fields.size(); ++i)
            if (delta.fields[i].inWhere && work.rows[stored].value(work.FieldIndex(delta.fields[i].name)) != pair.original[i])
                changed = true;
        const QString refusal = changed ? QStringLiteral("Row changed by another user.")
                                : refuse ? refuse(1, pair.current)
                                         : QString();
        if (!refusal.isEmpty()) {
            fail(row, refusal, stored);
            continue;
        }
        // Only inUpdate columns are written, so a column flagged out of updates keeps its stored
        // value.
        for (qsizetype i = 0; i < delta.fields.size(); ++i)
            if (delta.fields[i].inUpdate)
                work.rows[stored][work.FieldIndex(delta.fields[i].name)] = pair.current[i];
    }
    for (const QVariantList &values : delta.deleted) {
        if (tooMany())
            break;
        const int row = n++;
        const int stored = find(values.value(keyInDelta));
        // A deletion whose key is not found is reported with the row marked missing, because
        // stored is -1.
        const QString refusal = stored < 0 ? QStringLiteral("Row not found.") : refuse ? refuse(2, values) : QString();
        if (!refusal.isEmpty()) {
            fail(row, refusal, stored);
            continue;
        }
        work.rows.removeAt(stored);
    }
    // The errors are returned whether or not the copy was committed; the delta's field layout is
    // used to serialize their server values.
    if (!tooMany())
        table = work;
    return TWireApplyResult{TWireApplyError::ListToJson(errors, fields), applyAnswerOwnerData};
}
