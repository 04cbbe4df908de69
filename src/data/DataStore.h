#pragma once

#include "data/DataTypes.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <unordered_map>
#include <vector>

// One column of a dataset's rows, stored by kind so that filters and indexes over many rows
// read plain vectors: whole numbers, Booleans and dates as 64-bit integers (dates as
// wall-clock milliseconds since 1899-12-30), floats as doubles, text and bytes as they are.
class TColumn
{
public:
    enum class TStorage { Int, Real, Text, Bytes };

    TColumn(const QString &name, TFieldType type, int size);

    const QString &Name() const { return m_name; }
    TFieldType Type() const { return m_type; }
    int Size() const { return m_size; }
    TStorage Storage() const { return m_storage; }
    int RowCount() const { return int(m_null.size()); }

    bool IsNull(int row) const { return m_null[size_t(row)] != 0; }
    // The value in the field kind's form (int, qint64, double, bool, QString, QDate, QDateTime,
    // QByteArray), or an invalid QVariant for null.
    QVariant Value(int row) const;
    // `value` must already be in the field kind's form (TField::ConvertValue) or invalid.
    void Append(const QVariant &value);
    void Set(int row, const QVariant &value);
    void Reserve(int rows);
    void Clear();

    qint64 Int(int row) const { return m_ints[size_t(row)]; }
    double Real(int row) const { return m_reals[size_t(row)]; }
    // Views of the text in place, valid until the column changes.
    QStringView Text(int row) const
    {
        const TSpan &span = m_spans[size_t(row)];
        return QStringView(m_chars.data() + span.offset, span.length);
    }
    // The text case-folded (FoldUnit), from a copy of the column made on first use.
    QStringView Folded(int row) const;
    const QByteArray &Bytes(int row) const { return m_bytes[size_t(row)]; }

    // Wall-clock milliseconds since 1899-12-30 00:00: the stored form of dates.
    static qint64 DateTimeToStamp(const QDateTime &value);
    static QDateTime StampToDateTime(qint64 stamp);
    static qint64 DateToStamp(const QDate &value);
    static QDate StampToDate(qint64 stamp);

private:
    void Store(size_t row, const QVariant &value);

    QString m_name;
    TFieldType m_type;
    int m_size;
    TStorage m_storage;
    void StoreText(size_t row, QStringView text);

    std::vector<char> m_null;
    std::vector<qint64> m_ints;
    std::vector<double> m_reals;
    std::vector<QByteArray> m_bytes;
    // Texts one after another in one buffer, so that a search over many rows reads memory
    // in order; a longer new value goes to the end and the buffer is compacted when half of
    // it is left-over space.
    struct TSpan
    {
        qsizetype offset = 0;
        qsizetype length = 0;
    };
    std::vector<char16_t> m_chars;
    std::vector<TSpan> m_spans;
    qsizetype m_garbage = 0;
    mutable std::vector<char16_t> m_folded; // lines up with m_chars when not empty
    mutable bool m_foldedValid = false;
};

struct TColumnDef
{
    QString name;
    TFieldType type = TFieldType::Text;
    int size = 0;

    bool operator==(const TColumnDef &other) const = default;
};

// Told by a store about changes of its rows; the cursors (TClientDataSet) sharing the store
// keep their views with it.
class IStoreObserver
{
public:
    virtual void StoreRowInserted(int row) = 0; // a row became visible (inserted, undeleted)
    virtual void StoreRowRemoved(int row) = 0;  // a visible row went away (deleted, insert undone)
    virtual void StoreRowChanged(int row) = 0;  // a visible row's values changed
    virtual void StoreReset() = 0;              // anything else: rebuild from scratch

protected:
    ~IStoreObserver() = default;
};

// The rows of a client dataset with their change log, shared by the dataset and its cursor
// clones. Rows have ids from 0 that never change while the store lives (bookmarks hold
// them); rows leave only by being marked absent. The natural order is the order of the
// fetch, with inserted rows where they were inserted.
class TDataStore
{
public:
    explicit TDataStore(const QList<TColumnDef> &columns);
    ~TDataStore();
    TDataStore(const TDataStore &) = delete;
    TDataStore &operator=(const TDataStore &) = delete;

    quint64 Id() const { return m_id; }
    quint64 Generation() const { return m_generation; }
    // Counts every change of rows or values, for caches built over the store.
    quint64 Version() const { return m_version; }

    int ColumnCount() const { return int(m_columns.size()); }
    const TColumn &Column(int column) const { return m_columns[size_t(column)]; }
    int ColumnIndex(const QString &name) const; // case-insensitive; -1 when absent
    QList<TColumnDef> ColumnDefs() const;

    int RowIdLimit() const { return int(m_state.size()); }
    bool IsValidRow(int row) const { return row >= 0 && row < RowIdLimit(); }
    // Part of the data (unmodified, modified or inserted): what cursors show.
    bool IsVisible(int row) const;
    TUpdateStatus Status(int row) const;
    const std::vector<int> &Order() const { return m_order; }
    int Rank(int row) const; // position in the natural order, for stable sorting

    QVariant Value(int row, int column) const { return m_columns[size_t(column)].Value(row); }
    QVariantList Values(int row) const;
    // The values the row had when fetched (or last merged): for modified and deleted rows the
    // logged original, for unmodified rows the values themselves, for inserted rows nulls.
    QVariantList OriginalValues(int row) const;
    QVariant OriginalValue(int row, int column) const;

    // Loading: unlogged, unmodified rows. `values` are in the field kinds' forms.
    void Reserve(int rows);
    int AppendLoaded(const QVariantList &values);
    // Replaces every row by `rows` (a refresh): drops the change log, invalidates bookmarks.
    void Reload(const std::vector<QVariantList> &rows);

    // Logged edits. `beforeRow` -1 appends to the natural order.
    int Insert(const QVariantList &values, int beforeRow);
    void Modify(int row, const QVariantList &values);
    void Delete(int row);

    int ChangeCount() const { return int(m_log.size()); }
    // Undoes the latest logged change; answers its row, or -1 when the log is empty.
    int UndoLastChange();
    void CancelUpdates();
    void MergeChangeLog();
    // Takes back every change of one row (inserted rows go away, deleted ones come back).
    void RevertRow(int row);
    // The rows of one status, by row id (the order they were fetched or inserted in).
    std::vector<int> ChangedRows(TUpdateStatus status) const;

    // Outcomes of an apply:
    // the provider stored the row: it leaves the change log;
    void CommitRow(int row);
    // the row takes the provider's values (`values` null: the provider has no such row);
    void RefreshRow(int row, const QVariantList *values);
    // the row stays changed with a new original and current values (merge, correct); its log
    // entries become one, whose undo returns it to `original`.
    void RebaseRow(int row, const QVariantList &original, const QVariantList &current);

    void AddObserver(IStoreObserver *observer);
    void RemoveObserver(IStoreObserver *observer);

private:
    enum class TState : quint8 { Absent, Unmodified, Modified, Inserted, Deleted };
    struct TChange
    {
        int row;
        TState previous;
        QVariantList previousValues;
    };

    void SetValues(int row, const QVariantList &values);
    void NotifyInserted(int row);
    void NotifyRemoved(int row);
    void NotifyChanged(int row);
    void NotifyReset();
    bool IsObserver(IStoreObserver *observer) const;
    void DropLogEntries(int row);
    void ApplyState(int row, TState from, TState to);
    void UndoChange(const TChange &change);
    void CompactOrder();

    quint64 m_id;
    quint64 m_generation = 0;
    quint64 m_version = 0;
    std::vector<TColumn> m_columns;
    QHash<QString, int> m_columnIndex; // case-folded name -> column
    std::vector<TState> m_state;
    std::vector<int> m_order;
    mutable std::vector<int> m_rank;
    mutable bool m_rankDirty = false;
    std::unordered_map<int, QVariantList> m_original;
    std::vector<TChange> m_log;
    std::vector<IStoreObserver *> m_observers;
    bool m_quiet = false;
};
