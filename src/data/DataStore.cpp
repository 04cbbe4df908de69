/*
 * Keeps a client dataset's rows column by column, together with the change log that lets edits be
 * undone, reverted, merged or settled after an apply. Each TColumn holds one field's values in a
 * vector chosen by the field kind, with text packed into one shared buffer and a lazily built
 * case-folded copy. TDataStore gives every row a permanent id, a state, and a place in the natural
 * order, and keeps the original values of changed rows. Each logged edit pushes a TChange holding
 * the row's previous state and values, so undo replays the log backwards. Every change of
 * visibility or values reaches the observers through ApplyState or the Notify methods, unless
 * m_quiet is set during CancelUpdates.
 */
#include "data/DataStore.h"

#include "data/TextFold.h"

#include <QTime>

#include <algorithm>
#include <atomic>

namespace {

// 86,400,000 milliseconds. A stamp is whole days since the epoch times this, plus milliseconds
// since midnight.
constexpr qint64 MsPerDay = qint64(24) * 60 * 60 * 1000;

QDate Epoch()
{
    // Day 0 of every stamp.
    return QDate(1899, 12, 30);
}

// Float maps to Real, Text and Memo to Text, and Blob to Bytes. Every other kind (integers,
// AutoInc, Boolean, Date, DateTime) shares the Int vector.
TColumn::TStorage StorageOf(TFieldType type)
{
    switch (type) {
    case TFieldType::Float:
        return TColumn::TStorage::Real;
    case TFieldType::Text:
    case TFieldType::Memo:
        return TColumn::TStorage::Text;
    case TFieldType::Blob:
        return TColumn::TStorage::Bytes;
    default:
        return TColumn::TStorage::Int;
    }
}

// Each store takes the next id, starting at 1. The counter is atomic so that stores built on
// different threads still get distinct ids.
std::atomic<quint64> NextStoreId{1};

} // namespace

// ---- TColumn ------------------------------------------------------------------------------

TColumn::TColumn(const QString &name, TFieldType type, int size)
    : m_name(name)
    , m_type(type)
    , m_size(size)
    , m_storage(StorageOf(type))
{
}

// Only the date and the clock time are read; the time spec is not. Example: 1899-12-31 06:00 gives
// 1 × 86,400,000 + 21,600,000 = 108,000,000.
qint64 TColumn::DateTimeToStamp(const QDateTime &value)
{
    return Epoch().daysTo(value.date()) * MsPerDay + value.time().msecsSinceStartOfDay();
}

QDateTime TColumn::StampToDateTime(qint64 stamp)
{
    // Integer division truncates toward zero, so a stamp before the epoch leaves a negative
    // remainder.
    qint64 days = stamp / MsPerDay;
    qint64 ms = stamp % MsPerDay;
    // Moves the remainder into 0..MsPerDay-1. Example: -3,600,000 first gives days 0 and ms
    // -3,600,000, then days -1 and ms 82,800,000, which is 1899-12-29 23:00.
    if (ms < 0) {
        ms += MsPerDay;
        --days;
    }
    return QDateTime(Epoch().addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

qint64 TColumn::DateToStamp(const QDate &value)
{
    // Midnight of the date, so a Date column's stamps are always whole multiples of MsPerDay.
    return Epoch().daysTo(value) * MsPerDay;
}

QDate TColumn::StampToDate(qint64 stamp)
{
    // Goes through StampToDateTime so that negative stamps floor to the earlier day instead of
    // truncating.
    return StampToDateTime(stamp).date();
}

QVariant TColumn::Value(int row) const
{
    const size_t r = size_t(row);
    // The null flag wins over whatever lies in the storage slot, which Store sets to zero or empty
    // for nulls.
    if (m_null[r])
        return QVariant();
    switch (m_type) {
    case TFieldType::Integer:
    case TFieldType::AutoInc:
        return QVariant(int(m_ints[r]));
    case TFieldType::LargeInt:
        return QVariant(qint64(m_ints[r]));
    case TFieldType::Boolean:
        return QVariant(m_ints[r] != 0);
    case TFieldType::Date:
        return QVariant(StampToDate(m_ints[r]));
    case TFieldType::DateTime:
        return QVariant(StampToDateTime(m_ints[r]));
    case TFieldType::Float:
        return QVariant(m_reals[r]);
    case TFieldType::Text:
    case TFieldType::Memo:
        // Copies the text out of the shared buffer, because a view would be invalidated by later
        // stores and compaction.
        return QVariant(Text(row).toString());
    case TFieldType::Blob:
        return QVariant(m_bytes[r]);
    }
    return QVariant();
}

void TColumn::Store(size_t r, const QVariant &value)
{
    // A value counts as null when it is invalid or isNull().
    const bool null = !value.isValid() || value.isNull();
    // Null rows still write their storage slot below, so reading Int or Real of a null row gives
    // 0.
    m_null[r] = null ? 1 : 0;
    switch (m_storage) {
    case TStorage::Int:
        if (null)
            m_ints[r] = 0;
        else if (m_type == TFieldType::Date)
            m_ints[r] = DateToStamp(value.toDate());
        else if (m_type == TFieldType::DateTime)
            m_ints[r] = DateTimeToStamp(value.toDateTime());
        else if (m_type == TFieldType::Boolean)
            m_ints[r] = value.toBool() ? 1 : 0;
        else
            m_ints[r] = value.toLongLong();
        break;
    case TStorage::Real:
        m_reals[r] = null ? 0.0 : value.toDouble();
        break;
    case TStorage::Text:
        if (null) {
            // An empty view gives the row a zero-length span and counts its old characters as
            // garbage.
            StoreText(r, QStringView());
        } else {
            const QString text = value.toString();
            StoreText(r, text);
        }
        break;
    case TStorage::Bytes:
        m_bytes[r] = null ? QByteArray() : value.toByteArray();
        break;
    }
}

void TColumn::Append(const QVariant &value)
{
    // The new row index is the current row count. m_null and the one vector used by this storage
    // always have the same length; the other vectors stay empty.
    const size_t r = m_null.size();
    m_null.push_back(0);
    switch (m_storage) {
    case TStorage::Int:
        m_ints.push_back(0);
        break;
    case TStorage::Real:
        m_reals.push_back(0.0);
        break;
    case TStorage::Text:
        m_spans.emplace_back();
        break;
    case TStorage::Bytes:
        m_bytes.emplace_back();
        break;
    }
    // Default slot first, then Store, so that StoreText finds an existing span for the new row.
    Store(r, value);
}

void TColumn::Set(int row, const QVariant &value)
{
    Store(size_t(row), value);
}

void TColumn::Reserve(int rows)
{
    // The text buffer is not reserved, because its final length is not known from a row count.
    m_null.reserve(size_t(rows));
    switch (m_storage) {
    case TStorage::Int:
        m_ints.reserve(size_t(rows));
        break;
    case TStorage::Real:
        m_reals.reserve(size_t(rows));
        break;
    case TStorage::Text:
        m_spans.reserve(size_t(rows));
        break;
    case TStorage::Bytes:
        m_bytes.reserve(size_t(rows));
        break;
    }
}

void TColumn::Clear()
{
    // Empties every vector, not only the one this storage uses, and drops the folded copy.
    m_null.clear();
    m_ints.clear();
    m_reals.clear();
    m_bytes.clear();
    m_chars.clear();
    m_spans.clear();
    m_garbage = 0;
    m_folded.clear();
    m_foldedValid = false;
}

// Writes over the old span when the new text is non-empty and no longer than it. Otherwise the
// text is appended to the end of the buffer.
void TColumn::StoreText(size_t row, QStringView text)
{
    TSpan &span = m_spans[row];
    const qsizetype length = text.size();
    // Example: old length 10, new length 4 stays in place and adds 6 to the garbage count. New
    // length 12 adds 10 to garbage and appends 12 units.
    if (length <= span.length && length > 0) {
        // Fits where the old value was.
        m_garbage += span.length - length;
    } else {
        m_garbage += span.length;
        span.offset = qsizetype(m_chars.size());
        m_chars.resize(m_chars.size() + size_t(length));
        // Keeps the folded copy the same length as m_chars, so the refold loop below can index it
        // by the same offsets.
        if (m_foldedValid)
            m_folded.resize(m_chars.size());
    }
    span.length = length;
    std::copy(text.utf16(), text.utf16() + length, reinterpret_cast<ushort *>(m_chars.data() + span.offset));
    if (m_foldedValid)
        for (qsizetype i = 0; i < length; ++i)
            m_folded[size_t(span.offset + i)] = FoldUnit(m_chars[size_t(span.offset + i)]);
    // Compacts only when more than 4096 units and more than half of the buffer are garbage.
    // Example: 10,000 units with 5,001 garbage compacts; 6,000 garbage out of 20,000 does not.
    if (m_garbage > 4096 && m_garbage * 2 > qsizetype(m_chars.size())) {
        std::vector<char16_t> packed;
        packed.reserve(m_chars.size() - size_t(m_garbage));
        // Rebuilds the buffer in row order and rewrites every offset. Views returned by Text
        // before this point no longer point at the row's text.
        for (TSpan &each : m_spans) {
            const qsizetype offset = qsizetype(packed.size());
            packed.insert(packed.end(), m_chars.begin() + each.offset, m_chars.begin() + each.offset + each.length);
            each.offset = offset;
        }
        m_chars.swap(packed);
        m_garbage = 0;
        // The folded copy is dropped rather than rebuilt; the next call to Folded refolds the
        // whole buffer.
        m_folded.clear();
        m_foldedValid = false;
    }
}

QStringView TColumn::Folded(int row) const
{
    // Folds the whole buffer in one pass on first use, then serves each row as a view at its
    // span's offset in the copy.
    if (!m_foldedValid) {
        m_folded.resize(m_chars.size());
        for (size_t i = 0; i < m_chars.size(); ++i)
            m_folded[i] = FoldUnit(m_chars[i]);
        m_foldedValid = true;
    }
    const TSpan &span = m_spans[size_t(row)];
    return QStringView(m_folded.data() + span.offset, span.length);
}

// ---- TDataStore ---------------------------------------------------------------------------

TDataStore::TDataStore(const QList<TColumnDef> &columns)
    : m_id(NextStoreId.fetch_add(1))
{
    m_columns.reserve(size_t(columns.size()));
    for (const TColumnDef &def : columns) {
        // The index gets the position before emplace_back, which is the new column's index. With
        // duplicate folded names, the later column wins on lookup.
        m_columnIndex.insert(def.name.toCaseFolded(), int(m_columns.size()));
        m_columns.emplace_back(def.name, def.type, def.size);
    }
}

TDataStore::~TDataStore() = default;

int TDataStore::ColumnIndex(const QString &name) const
{
    // Folds the query the same way as the keys, so lookups ignore case.
    return m_columnIndex.value(name.toCaseFolded(), -1);
}

QList<TColumnDef> TDataStore::ColumnDefs() const
{
    QList<TColumnDef> defs;
    for (const TColumn &column : m_columns)
        defs.append(TColumnDef{column.Name(), column.Type(), column.Size()});
    return defs;
}

bool TDataStore::IsVisible(int row) const
{
    // Out-of-range ids answer false instead of indexing m_state.
    if (!IsValidRow(row))
        return false;
    const TState state = m_state[size_t(row)];
    // Absent and Deleted rows are hidden.
    return state == TState::Unmodified || state == TState::Modified || state == TState::Inserted;
}

TUpdateStatus TDataStore::Status(int row) const
{
    // The row must be valid. Absent rows report Deleted, the same as logged deletions.
    switch (m_state[size_t(row)]) {
    case TState::Modified:
        return TUpdateStatus::Modified;
    case TState::Inserted:
        return TUpdateStatus::Inserted;
    case TState::Deleted:
    case TState::Absent:
        return TUpdateStatus::Deleted;
    default:
        return TUpdateStatus::Unmodified;
    }
}

int TDataStore::Rank(int row) const
{
    // Rebuilds the rank table from the order when it is stale. Ids not in the order, such as
    // compacted absent rows, keep -1. Example: order [2,0,1] gives rank[2]=0, rank[0]=1 and
    // rank[1]=2.
    if (m_rankDirty) {
        m_rank.assign(m_state.size(), -1);
        for (size_t i = 0; i < m_order.size(); ++i)
            m_rank[size_t(m_order[i])] = int(i);
        m_rankDirty = false;
    }
    return m_rank[size_t(row)];
}

QVariantList TDataStore::Values(int row) const
{
    QVariantList values;
    values.reserve(qsizetype(m_columns.size()));
    for (const TColumn &column : m_columns)
        values.append(column.Value(row));
    return values;
}

QVariantList TDataStore::OriginalValues(int row) const
{
    // A logged original from a modify or delete comes first.
    const auto it = m_original.find(row);
    if (it != m_original.end())
        return it->second;
    // Rows with no fetched values get one null per column.
    if (m_state[size_t(row)] == TState::Inserted || m_state[size_t(row)] == TState::Absent) {
        QVariantList nulls;
        for (size_t i = 0; i < m_columns.size(); ++i)
            nulls.append(QVariant());
        return nulls;
    }
    return Values(row);
}

QVariant TDataStore::OriginalValue(int row, int column) const
{
    const auto it = m_original.find(row);
    // QList::value returns an invalid QVariant for a column out of range.
    if (it != m_original.end())
        return it->second.value(column);
    if (m_state[size_t(row)] == TState::Inserted || m_state[size_t(row)] == TState::Absent)
        return QVariant();
    return Value(row, column);
}

void TDataStore::Reserve(int rows)
{
    for (TColumn &column : m_columns)
        column.Reserve(rows);
    m_state.reserve(size_t(rows));
    m_order.reserve(size_t(rows));
    m_rank.reserve(size_t(rows));
}

int TDataStore::AppendLoaded(const QVariantList &values)
{
    // Loaded rows are not logged and not notified.
    const int row = int(m_state.size());
    // Missing trailing values become nulls through QList::value.
    for (size_t c = 0; c < m_columns.size(); ++c)
        m_columns[c].Append(values.value(qsizetype(c)));
    m_state.push_back(TState::Unmodified);
    m_order.push_back(row);
    // Assumes the rank table is current. If it is dirty, the next Rank call rebuilds it anyway.
    m_rank.push_back(int(m_order.size()) - 1);
    ++m_version;
    return row;
}

void TDataStore::Reload(const std::vector<QVariantList> &rows)
{
    for (TColumn &column : m_columns)
        column.Clear();
    m_state.clear();
    m_order.clear();
    m_rank.clear();
    m_rankDirty = false;
    m_original.clear();
    m_log.clear();
    // Bumping the generation lets holders of row ids from before the reload tell them apart, since
    // ids restart at 0.
    ++m_generation;
    Reserve(int(rows.size()));
    for (const QVariantList &row : rows)
        AppendLoaded(row);
    ++m_version;
    NotifyReset();
}

void TDataStore::SetValues(int row, const QVariantList &values)
{
    // Callers send the notification.
    for (size_t c = 0; c < m_columns.size(); ++c)
        m_columns[c].Set(row, values.value(qsizetype(c)));
    ++m_version;
}

int TDataStore::Insert(const QVariantList &values, int beforeRow)
{
    // A new row always gets the next id, whatever its place in the natural order.
    const int row = int(m_state.size());
    for (size_t c = 0; c < m_columns.size(); ++c)
        m_columns[c].Append(values.value(qsizetype(c)));
    m_state.push_back(TState::Inserted);
    m_rank.push_back(-1);
    // Example: order [0,1,2] with beforeRow 1 gives new id 3 and order [0,3,1,2]. A beforeRow not
    // in the order appends, like -1.
    const auto at = beforeRow >= 0 ? std::find(m_order.begin(), m_order.end(), beforeRow) : m_order.end();
    if (at == m_order.end()) {
        m_order.push_back(row);
        if (!m_rankDirty)
            m_rank[size_t(row)] = int(m_order.size()) - 1;
    } else {
        m_order.insert(at, row);
        // A middle insert shifts later positions, so the rank table is rebuilt lazily.
        m_rankDirty = true;
    }
    // Logs previous state Absent with no values, so an undo hides the row without writing values.
    m_log.push_back(TChange{row, TState::Absent, {}});
    ++m_version;
    NotifyInserted(row);
    return row;
}

void TDataStore::Modify(int row, const QVariantList &values)
{
    const TState state = m_state[size_t(row)];
    // Logs the state and values before the overwrite.
    m_log.push_back(TChange{row, state, Values(row)});
    // Only the first change of an unmodified row records its original. Modified and inserted rows
    // keep their state and earlier original.
    if (state == TState::Unmodified) {
        m_original[row] = m_log.back().previousValues;
        m_state[size_t(row)] = TState::Modified;
    }
    SetValues(row, values);
    NotifyChanged(row);
}

void TDataStore::Delete(int row)
{
    const TState state = m_state[size_t(row)];
    m_log.push_back(TChange{row, state, Values(row)});
    // An inserted row has nothing to keep, so it becomes Absent. Other rows become Deleted, and an
    // unmodified row also records its original.
    if (state == TState::Inserted) {
        m_state[size_t(row)] = TState::Absent;
    } else {
        if (state == TState::Unmodified)
            m_original[row] = m_log.back().previousValues;
        m_state[size_t(row)] = TState::Deleted;
    }
    ++m_version;
    NotifyRemoved(row);
}

void TDataStore::ApplyState(int row, TState from, TState to)
{
    m_state[size_t(row)] = to;
    // Turns a state change into one observer call. Visible to visible is a value change; invisible
    // to invisible notifies nothing.
    const bool wasVisible = from == TState::Unmodified || from == TState::Modified || from == TState::Inserted;
    const bool isVisible = to == TState::Unmodified || to == TState::Modified || to == TState::Inserted;
    ++m_version;
    if (wasVisible && isVisible)
        NotifyChanged(row);
    else if (wasVisible)
        NotifyRemoved(row);
    else if (isVisible)
        NotifyInserted(row);
}

void TDataStore::UndoChange(const TChange &change)
{
    const int row = change.row;
    const TState from = m_state[size_t(row)];
    // Insert entries carry no values, so nothing is written back for them.
    if (!change.previousValues.isEmpty())
        SetValues(row, change.previousValues);
    // Returning to Unmodified or Absent means the row no longer has an original to keep. An older
    // Modified entry keeps the original for the earlier entries.
    if (change.previous == TState::Unmodified || change.previous == TState::Absent)
        m_original.erase(row);
    ApplyState(row, from, change.previous);
}

int TDataStore::UndoLastChange()
{
    if (m_log.empty())
        return -1;
    const TChange change = m_log.back();
    m_log.pop_back();
    UndoChange(change);
    return change.row;
}

void TDataStore::CancelUpdates()
{
    if (m_log.empty())
        return;
    // Undoes every entry without per-row notifications, then compacts the order and sends one
    // reset.
    m_quiet = true;
    while (!m_log.empty()) {
        const TChange change = m_log.back();
        m_log.pop_back();
        UndoChange(change);
    }
    m_quiet = false;
    CompactOrder();
    NotifyReset();
}

// Accepts all changes: modified and inserted rows become Unmodified, and deleted rows become
// Absent. Visibility does not change, so no observer is told; only the version moves.
void TDataStore::MergeChangeLog()
{
    for (size_t row = 0; row < m_state.size(); ++row) {
        switch (m_state[row]) {
        case TState::Modified:
        case TState::Inserted:
            m_state[row] = TState::Unmodified;
            break;
        case TState::Deleted:
            m_state[row] = TState::Absent;
            break;
        default:
            break;
        }
    }
    m_original.clear();
    m_log.clear();
    CompactOrder();
    ++m_version;
}

// Ids and states stay; only the natural order, and with it the rank table, lose the rows.
void TDataStore::CompactOrder()
{
    // Absent rows can no longer come back once no log entry refers to them.
    std::vector<char> referenced(m_state.size(), 0);
    for (const TChange &change : m_log)
        referenced[size_t(change.row)] = 1;
    const auto end = std::remove_if(m_order.begin(), m_order.end(), [&](int row) {
        return m_state[size_t(row)] == TState::Absent && !referenced[size_t(row)];
    });
    if (end != m_order.end()) {
        m_order.erase(end, m_order.end());
        m_rankDirty = true;
    }
}

void TDataStore::DropLogEntries(int row)
{
    // Keeps the relative order of the other rows' entries.
    m_log.erase(std::remove_if(m_log.begin(), m_log.end(), [row](const TChange &change) { return change.row == row; }),
                m_log.end());
}

void TDataStore::RevertRow(int row)
{
    // Looks at the log as well as the state, because an inserted-then-deleted row is Absent but
    // still logged.
    const TState state = m_state[size_t(row)];
    const bool logged = std::any_of(m_log.begin(), m_log.end(), [row](const TChange &change) { return change.row == row; });
    if (!logged && state == TState::Unmodified)
        return;
    DropLogEntries(row);
    // Rows that were inserted (including inserted then deleted) go back to Absent.
    if (state == TState::Inserted || (state == TState::Absent && logged)) {
        m_original.erase(row);
        ApplyState(row, state, TState::Absent);
        return;
    }
    // Restores the fetched values if any were recorded. A deleted row becomes Unmodified and is
    // reported to observers as inserted.
    const auto it = m_original.find(row);
    if (it != m_original.end()) {
        SetValues(row, it->second);
        m_original.erase(it);
    }
    ApplyState(row, state, TState::Unmodified);
}

std::vector<int> TDataStore::ChangedRows(TUpdateStatus status) const
{
    // Absent never matches, so Deleted lists only rows whose deletion is still pending.
    TState wanted = TState::Unmodified;
    switch (status) {
    case TUpdateStatus::Modified:
        wanted = TState::Modified;
        break;
    case TUpdateStatus::Inserted:
        wanted = TState::Inserted;
        break;
    case TUpdateStatus::Deleted:
        wanted = TState::Deleted;
        break;
    case TUpdateStatus::Unmodified:
        wanted = TState::Unmodified;
        break;
    }
    std::vector<int> rows;
    // Results come in ascending id order.
    for (size_t row = 0; row < m_state.size(); ++row)
        if (m_state[row] == wanted)
            rows.push_back(int(row));
    return rows;
}

// Deleted rows become Absent and all others Unmodified. Visibility is unchanged, so no observer is
// told.
void TDataStore::CommitRow(int row)
{
    DropLogEntries(row);
    m_original.erase(row);
    TState &state = m_state[size_t(row)];
    if (state == TState::Deleted || state == TState::Absent)
        state = TState::Absent;
    else
        state = TState::Unmodified;
    ++m_version;
}

void TDataStore::RefreshRow(int row, const QVariantList *values)
{
    const TState state = m_state[size_t(row)];
    DropLogEntries(row);
    m_original.erase(row);
    // A null values pointer means the provider has no such row, so the row becomes Absent and
    // observers see a removal if it was visible.
    if (!values) {
        ApplyState(row, state, TState::Absent);
        return;
    }
    SetValues(row, *values);
    // A refreshed deleted row becomes visible again and is reported as inserted.
    ApplyState(row, state, TState::Unmodified);
}

void TDataStore::RebaseRow(int row, const QVariantList &original, const QVariantList &current)
{
    const TState state = m_state[size_t(row)];
    DropLogEntries(row);
    // An inserted row keeps one entry whose undo makes it absent. Any other row gets one entry
    // whose undo writes back the original and clears m_original.
    if (state == TState::Inserted) {
        m_log.push_back(TChange{row, TState::Absent, {}});
    } else {
        m_original[row] = original;
        m_log.push_back(TChange{row, TState::Unmodified, original});
    }
    SetValues(row, current);
    // Inserted and deleted rows keep their state; ApplyState(state, state) notifies a change only
    // for the visible inserted row.
    if (state == TState::Inserted || state == TState::Deleted)
        ApplyState(row, state, state);
    else
        ApplyState(row, state, TState::Modified);
}

void TDataStore::AddObserver(IStoreObserver *observer)
{
    // No duplicate check. Adding an observer twice makes it get each notification twice.
    m_observers.push_back(observer);
}

void TDataStore::RemoveObserver(IStoreObserver *observer)
{
    // Removes every copy of the observer.
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

bool TDataStore::IsObserver(IStoreObserver *observer) const
{
    // An observer may go away while others are told (a cursor closed by a handler).
    return std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end();
}

void TDataStore::NotifyInserted(int row)
{
    if (m_quiet)
        return;
    // Iterates a copy, so handlers that add or remove observers do not disturb the loop. Observers
    // added during the loop are told only from the next notification.
    const auto observers = m_observers;
    for (IStoreObserver *observer : observers)
        if (IsObserver(observer))
            observer->StoreRowInserted(row);
}

void TDataStore::NotifyRemoved(int row)
{
    if (m_quiet)
        return;
    const auto observers = m_observers;
    for (IStoreObserver *observer : observers)
        if (IsObserver(observer))
            observer->StoreRowRemoved(row);
}

void TDataStore::NotifyChanged(int row)
{
    if (m_quiet)
        return;
    const auto observers = m_observers;
    for (IStoreObserver *observer : observers)
        if (IsObserver(observer))
            observer->StoreRowChanged(row);
}

void TDataStore::NotifyReset()
{
    if (m_quiet)
        return;
    const auto observers = m_observers;
    for (IStoreObserver *observer : observers)
        if (IsObserver(observer))
            observer->StoreReset();
}
