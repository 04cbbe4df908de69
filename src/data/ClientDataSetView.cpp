// The cursor of TClientDataSet: the rows it shows in its order and filter, navigation,
// bookmarks, searching, and keeping the view in step with the shared data.

#include "data/ClientDataSet.h"

#include "data/DataSetErrors.h"
#include "data/DataSetObserver.h"
#include "data/FilterExpression.h"
#include "data/SortKeys.h"

#include <algorithm>

// ---- Order and filter ---------------------------------------------------------------------

void TClientDataSet::CompileOrder()
{
    // Called whenever the order settings or the store change. It drops the compiled keys and marks
    // the sorted cache stale.
    m_sortKeys.reset();
    m_orderedValid = false;
    if (!m_store)
        return;
    // A named index wins over m_indexFieldNames; an unknown name throws.
    if (!m_indexName.isEmpty()) {
        const auto def = std::find_if(m_indexDefs.begin(), m_indexDefs.end(), [this](const TIndexDef &d) {
            return d.name.compare(m_indexName, Qt::CaseInsensitive) == 0;
        });
        if (def == m_indexDefs.end())
            throw EDataSetError(QStringLiteral("Index '%1' not found.").arg(m_indexName));
        m_sortKeys = TSortKeys::Compile(*this, def->fields, def->options, def->descFields, def->caseInsFields);
    } else if (!m_indexFieldNames.trimmed().isEmpty()) {
        m_sortKeys = TSortKeys::Compile(*this, m_indexFieldNames, {}, QString(), QString());
    }
    // Keys are bound to the store so they can compare its rows.
    if (m_sortKeys)
        m_sortKeys->Bind(*m_store);
}

void TClientDataSet::CompileFilter()
{
    // Binding needs both an expression and a store.
    if (m_filterExpr && m_store)
        m_filterExpr->Bind(*this);
}

// An unfiltered dataset passes every row. The expression is tested first, so OnFilterRecord runs
// only for rows it accepts. The handler runs inside a row scope, so its field reads see this row.
bool TClientDataSet::PassesFilter(int row) const
{
    if (!m_filtered)
        return true;
    if (m_filterExpr && !m_filterExpr->Matches(*this, row))
        return false;
    if (m_onFilterRecord) {
        TRowScope scope(*this, row);
        if (!m_onFilterRecord(*this))
            return false;
    }
    return true;
}

// Equal keys, or no keys at all, fall back to the store's rank. This makes the order strict, so
// binary searches find a single position.
bool TClientDataSet::RowLess(int a, int b) const
{
    if (m_sortKeys) {
        const int c = m_sortKeys->Compare(a, b);
        if (c != 0)
            return c < 0;
    }
    return m_store->Rank(a) < m_store->Rank(b);
}

// Binary search in m_ordered, which must already be sorted by RowLess. The row need not be
// present; the result is where it belongs.
int TClientDataSet::OrderedPosition(int row) const
{
    return int(std::lower_bound(m_ordered.begin(), m_ordered.end(), row,
                                [this](int a, int b) { return RowLess(a, b); })
               - m_ordered.begin());
}

// The same search in m_view, which also has to be in RowLess order.
int TClientDataSet::ViewPosition(int row) const
{
    return int(std::lower_bound(m_view.begin(), m_view.end(), row, [this](int a, int b) { return RowLess(a, b); })
               - m_view.begin());
}

void TClientDataSet::RebuildView(TKeep keep)
{
    // A placeholder under the cursor maps to -1, so no row is kept in that case.
    const int keepRow = (keep == TKeep::Row && m_cur >= 0) ? DisplayToRow(m_cur) : -1;
    const int keepIndex = m_cur;
    // Observers are told before the view is emptied and get DataSetReset afterwards, also on
    // failure.
    Notify([](IDataSetObserver *o) { o->DataSetAboutToReset(); });
    m_view.clear();
    ++m_viewVersion;
    try {
        const std::vector<int> &order = m_store->Order();
        // Without keys the cache is dropped and the view follows the store's order.
        if (!m_sortKeys) {
            m_ordered.clear();
            m_orderedValid = false;
        } else if (!m_orderedValid) {
            // Sorted once per index; edits keep it sorted, and a new filter only walks it.
            m_ordered.clear();
            m_ordered.reserve(order.size());
            for (int row : order)
                if (m_store->IsVisible(row))
                    m_ordered.push_back(row);
            m_sortKeys->Sort(m_ordered);
            m_orderedValid = true;
        }
        if (m_sortKeys && m_filtered) {
            // Test the rows in the order they are stored, which reads the columns front to
            // back, then pick the passing ones in the index's order.
            std::vector<char> passes(size_t(m_store->RowIdLimit()), 0);
            for (int row = 0; row < m_store->RowIdLimit(); ++row)
                if (m_store->IsVisible(row))
                    passes[size_t(row)] = PassesFilter(row) ? 1 : 0;
            for (int row : m_ordered)
                if (passes[size_t(row)])
                    m_view.push_back(row);
        } else if (m_sortKeys) {
            // Sorted and unfiltered: the view is the whole sorted cache.
            m_view = m_ordered;
        } else {
            m_view.reserve(order.size());
            for (int row : order)
                if (m_store->IsVisible(row) && PassesFilter(row))
                    m_view.push_back(row);
        }
    } catch (...) {
        // A filter or sort that throws leaves an empty view, with the cursor on the placeholder if
        // one is pending, else on nothing. Observers still get their reset before the exception
        // goes on.
        m_view.clear();
        m_cur = m_pendingAt >= 0 ? 0 : -1;
        if (m_pendingAt >= 0)
            m_pendingAt = 0;
        m_bof = m_eof = true;
        Notify([](IDataSetObserver *o) { o->DataSetReset(); });
        throw;
    }
    if (m_pendingAt >= 0)
        m_pendingAt = std::min(m_pendingAt, int(m_view.size()));
    const int count = DisplayCount();
    // A pending insert keeps the cursor on its placeholder. Next comes the kept row, falling back
    // to the first row if it was filtered out, then the kept index, then the first row.
    if (m_pendingAt >= 0) {
        m_cur = m_pendingAt;
    } else if (keepRow >= 0) {
        const int at = FindInView(keepRow);
        m_cur = at >= 0 ? ViewToDisplay(at) : (count > 0 ? 0 : -1);
    } else if (keep == TKeep::Index) {
        // Clamps the old index. Old 7 with 5 rows gives 4; with no rows, min(max(7,-1),-1) gives
        // -1.
        m_cur = std::min(std::max(keepIndex, count > 0 ? 0 : -1), count - 1);
    } else {
        m_cur = count > 0 ? 0 : -1;
    }
    // BOF holds on the first row or on no row; EOF only when the view is empty.
    m_bof = m_cur <= 0;
    m_eof = count == 0;
    Notify([](IDataSetObserver *o) { o->DataSetReset(); });
    Notify([this](IDataSetObserver *o) { o->DataSetCurrentChanged(m_cur); });
    NotifyDependents();
}

// ---- Display rows -------------------------------------------------------------------------

int TClientDataSet::DisplayToRow(int displayRow) const
{
    // Display rows include the placeholder at m_pendingAt. With view [10,11,12] and the
    // placeholder at 1, display 0 is 10, 1 is -1, 2 is 11 and 3 is 12.
    if (m_pendingAt >= 0) {
        if (displayRow == m_pendingAt)
            return -1;
        if (displayRow > m_pendingAt)
            --displayRow;
    }
    if (displayRow < 0 || displayRow >= int(m_view.size()))
        return -1;
    return m_view[size_t(displayRow)];
}

int TClientDataSet::ViewToDisplay(int viewIndex) const
{
    // The inverse mapping: view indexes at or after the placeholder move down by one.
    return (m_pendingAt >= 0 && viewIndex >= m_pendingAt) ? viewIndex + 1 : viewIndex;
}

int TClientDataSet::FindInView(int row) const
{
    if (row < 0)
        return -1;
    // A linear search, since rows sort by key rather than by id.
    const auto it = std::find(m_view.begin(), m_view.end(), row);
    return it == m_view.end() ? -1 : int(it - m_view.begin());
}

void TClientDataSet::InsertViewRow(int viewIndex, int row)
{
    // A row inserted at the placeholder's own view index goes above it, so it keeps that display
    // index and the placeholder moves down one.
    const int display = (m_pendingAt >= 0 && viewIndex > m_pendingAt) ? viewIndex + 1 : viewIndex;
    Notify([display](IDataSetObserver *o) { o->DataSetRowAboutToBeInserted(display); });
    m_view.insert(m_view.begin() + viewIndex, row);
    if (m_pendingAt >= 0 && viewIndex <= m_pendingAt)
        ++m_pendingAt;
    ++m_viewVersion;
    const int previous = m_cur;
    // A cursor at or below the new row moves down with its row. A cursor on no row lands on the
    // new one.
    if (m_cur >= display)
        ++m_cur;
    else if (m_cur < 0)
        m_cur = display;
    // The first row of an empty view clears BOF and EOF.
    if (DisplayCount() == 1)
        m_bof = m_eof = false;
    Notify([display](IDataSetObserver *o) { o->DataSetRowInserted(display); });
    if (previous != m_cur)
        Notify([this](IDataSetObserver *o) { o->DataSetCurrentChanged(m_cur); });
}

void TClientDataSet::RemoveViewRow(int viewIndex)
{
    const int display = ViewToDisplay(viewIndex);
    Notify([display](IDataSetObserver *o) { o->DataSetRowAboutToBeRemoved(display); });
    m_view.erase(m_view.begin() + viewIndex);
    if (m_pendingAt >= 0 && viewIndex < m_pendingAt)
        --m_pendingAt;
    ++m_viewVersion;
    const int previous = m_cur;
    // A cursor below the removed row moves up. A cursor on the removed row keeps its index, now
    // the next row, unless that is past the end, where it goes to the last row or -1.
    if (m_cur > display)
        --m_cur;
    else if (m_cur >= DisplayCount())
        m_cur = DisplayCount() - 1;
    if (DisplayCount() == 0)
        m_bof = m_eof = true;
    Notify([display](IDataSetObserver *o) { o->DataSetRowRemoved(display); });
    // Also sent when the cursor stayed at the same index on the removed row, because a different
    // row is now under it.
    if (previous != m_cur || previous == display)
        Notify([this](IDataSetObserver *o) { o->DataSetCurrentChanged(m_cur); });
}

void TClientDataSet::MoveViewRow(int from, int to)
{
    // With a placeholder, view and display indexes differ, so the move is made as a removal and an
    // insertion, which keeps the mapping right.
    if (m_pendingAt >= 0) {
        const int row = m_view[size_t(from)];
        RemoveViewRow(from);
        InsertViewRow(to, row);
        return;
    }
    Notify([from, to](IDataSetObserver *o) { o->DataSetRowAboutToBeMoved(from, to); });
    const int row = m_view[size_t(from)];
    m_view.erase(m_view.begin() + from);
    m_view.insert(m_view.begin() + to, row);
    ++m_viewVersion;
    const int previous = m_cur;
    // For a move from 1 to 3, a cursor on 2 moves up to 1 and a cursor on 1 follows the row to 3.
    if (m_cur == from)
        m_cur = to;
    else if (from < m_cur && to >= m_cur)
        --m_cur;
    else if (from > m_cur && to <= m_cur)
        ++m_cur;
    Notify([from, to](IDataSetObserver *o) { o->DataSetRowMoved(from, to); });
    if (previous != m_cur)
        Notify([this](IDataSetObserver *o) { o->DataSetCurrentChanged(m_cur); });
}

void TClientDataSet::ChangedViewRow(int viewIndex)
{
    const int display = ViewToDisplay(viewIndex);
    Notify([display](IDataSetObserver *o) { o->DataSetRowsChanged(display, display); });
}

// Puts the insert placeholder at a display index and moves the cursor onto it. The state is set
// without a state notification, which StartInsert sends later.
void TClientDataSet::AddPendingRow(int viewIndex)
{
    Notify([viewIndex](IDataSetObserver *o) { o->DataSetRowAboutToBeInserted(viewIndex); });
    m_pendingAt = viewIndex;
    m_cur = viewIndex;
    m_state = TDataSetState::Insert;
    m_bof = m_eof = false;
    Notify([viewIndex](IDataSetObserver *o) { o->DataSetRowInserted(viewIndex); });
    Notify([this](IDataSetObserver *o) { o->DataSetCurrentChanged(m_cur); });
}

void TClientDataSet::RemovePendingRow()
{
    const int display = m_pendingAt;
    if (display < 0)
        return;
    Notify([display](IDataSetObserver *o) { o->DataSetRowAboutToBeRemoved(display); });
    m_pendingAt = -1;
    if (m_cur > display)
        --m_cur;
    // Applied after the placeholder is cleared, so the count no longer includes it; an empty view
    // gives -1.
    m_cur = std::min(m_cur, DisplayCount() - 1);
    Notify([display](IDataSetObserver *o) { o->DataSetRowRemoved(display); });
}

void TClientDataSet::SetCurrent(int displayRow)
{
    const int count = DisplayCount();
    // Clamps to the rows shown. For example, 7 with 5 rows gives 4, and an empty view gives -1.
    // Nothing is sent if the cursor does not move.
    const int target = count == 0 ? -1 : std::clamp(displayRow, 0, count - 1);
    if (target == m_cur)
        return;
    m_cur = target;
    Notify([this](IDataSetObserver *o) { o->DataSetCurrentChanged(m_cur); });
}

void TClientDataSet::Scrolled()
{
    if (AfterScroll)
        AfterScroll(*this);
}

void TClientDataSet::SetState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Notify([](IDataSetObserver *o) { o->DataSetStateChanged(); });
}

// ---- The shared data changed ----------------------------------------------------------------

void TClientDataSet::StoreRowInserted(int row)
{
    if (!Active())
        return;
    // The sorted cache holds every visible row, including rows the filter rejects, so it is
    // updated first.
    if (m_sortKeys)
        m_ordered.insert(m_ordered.begin() + OrderedPosition(row), row);
    const bool posting = m_postingInsert;
    if (!PassesFilter(row)) {
        // This cursor's own posted row, rejected by its filter, is not shown; the placeholder just
        // disappears.
        if (posting)
            RemovePendingRow();
        return;
    }
    const int at = ViewPosition(row);
    if (!posting) {
        InsertViewRow(at, row);
        return;
    }
    // This cursor's own insert: the row being inserted becomes the stored row.
    if (at == m_pendingAt) {
        m_pendingAt = -1;
        m_view.insert(m_view.begin() + at, row);
        ++m_viewVersion;
        m_cur = at;
        ChangedViewRow(at);
    } else {
        RemovePendingRow();
        InsertViewRow(at, row);
        // With the placeholder gone, view and display indexes agree, so at can be used as a
        // display index.
        SetCurrent(at);
    }
}

void TClientDataSet::StoreRowRemoved(int row)
{
    if (!Active())
        return;
    // The buffer is dropped without Cancel, since the row has nothing left to restore.
    if (m_state == TDataSetState::Edit && m_editRow == row) {
        // Another cursor deleted the row this one edits: the edit has nothing left to change.
        m_buffer.clear();
        m_editRow = -1;
        m_modified = false;
        SetState(TDataSetState::Browse);
    }
    if (m_sortKeys) {
        const auto it = std::find(m_ordered.begin(), m_ordered.end(), row);
        if (it != m_ordered.end())
            m_ordered.erase(it);
    }
    const int at = FindInView(row);
    if (at >= 0)
        RemoveViewRow(at);
}

void TClientDataSet::StoreRowChanged(int row)
{
    if (!Active())
        return;
    // The row is taken out of the sorted cache and put back where its new values sort.
    if (m_sortKeys) {
        const auto it = std::find(m_ordered.begin(), m_ordered.end(), row);
        if (it != m_ordered.end())
            m_ordered.erase(it);
        m_ordered.insert(m_ordered.begin() + OrderedPosition(row), row);
    }
    const int from = FindInView(row);
    // A change can make a row leave the view, enter it, or move within it.
    if (!PassesFilter(row)) {
        if (from >= 0)
            RemoveViewRow(from);
        return;
    }
    if (from < 0) {
        InsertViewRow(ViewPosition(row), row);
        return;
    }
    // The row is taken out only to find its new position without comparing it with itself. It goes
    // back at from so that MoveViewRow makes the move with notifications. For view [a,b,c,d], if b
    // now sorts last, then to is 3 and the view becomes [a,c,d,b].
    m_view.erase(m_view.begin() + from);
    const int to = ViewPosition(row);
    m_view.insert(m_view.begin() + from, row);
    if (to == from)
        ChangedViewRow(from);
    else
        MoveViewRow(from, to);
}

void TClientDataSet::StoreReset()
{
    if (!Active())
        return;
    // A reset store drops any edit or placeholder without posting.
    if (m_state != TDataSetState::Browse) {
        m_buffer.clear();
        m_editRow = -1;
        m_modified = false;
        m_pendingAt = -1;
        SetState(TDataSetState::Browse);
    }
    m_orderedValid = false;
    // The cache is rebuilt, and the cursor keeps its index as far as the new view allows.
    RebuildView(TKeep::Index);
}

// ---- Navigation ---------------------------------------------------------------------------

void TClientDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    SetCurrent(0);
    m_bof = true;
    // On an empty view First sets both BOF and EOF.
    m_eof = DisplayCount() == 0;
    Scrolled();
}

void TClientDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    SetCurrent(DisplayCount() - 1);
    m_eof = true;
    m_bof = DisplayCount() == 0;
    Scrolled();
}

void TClientDataSet::Next()
{
    CheckActive();
    CheckBrowseMode();
    // On the last row Next only sets EOF: the cursor stays and AfterScroll is not raised.
    if (m_cur >= 0 && m_cur < DisplayCount() - 1) {
        SetCurrent(m_cur + 1);
        m_bof = m_eof = false;
        Scrolled();
    } else {
        m_eof = true;
        if (DisplayCount() == 0)
            m_bof = true;
    }
}

void TClientDataSet::Prior()
{
    CheckActive();
    CheckBrowseMode();
    if (m_cur > 0) {
        SetCurrent(m_cur - 1);
        m_bof = m_eof = false;
        Scrolled();
    } else {
        m_bof = true;
        if (DisplayCount() == 0)
            m_eof = true;
    }
}

int TClientDataSet::MoveBy(int distance)
{
    CheckActive();
    CheckBrowseMode();
    const int count = DisplayCount();
    if (count == 0 || distance == 0)
        return 0;
    // With 5 rows, the cursor on 3 and a distance of 4, the target is 4 and the move is 1, so EOF
    // is set because the move fell short. The return value is the distance actually moved.
    const int target = std::clamp(m_cur + distance, 0, count - 1);
    const int moved = target - m_cur;
    SetCurrent(target);
    m_bof = distance < 0 && moved > distance;
    m_eof = distance > 0 && moved < distance;
    if (moved != 0)
        Scrolled();
    return moved;
}

void TClientDataSet::SetRecNo(int recNo)
{
    CheckActive();
    CheckBrowseMode();
    // RecNo is 1-based. Out-of-range numbers and the current row are ignored.
    if (recNo < 1 || recNo > DisplayCount() || recNo - 1 == m_cur)
        return;
    SetCurrent(recNo - 1);
    m_bof = m_eof = false;
    Scrolled();
}

bool TClientDataSet::SetCurrentIndex(int displayRow)
{
    if (!Active() || displayRow < 0 || displayRow >= DisplayCount())
        return false;
    if (displayRow == m_cur)
        return true;
    CheckBrowseMode();
    // Checked again because posting or cancelling can change the row count, for example by
    // removing a placeholder.
    if (displayRow >= DisplayCount())
        return false;
    SetCurrent(displayRow);
    m_bof = m_eof = false;
    Scrolled();
    return true;
}

TBookmark TClientDataSet::GetBookmark() const
{
    if (!m_store || m_cur < 0)
        return TBookmark();
    const int row = DisplayToRow(m_cur);
    // A placeholder has no stored row, so it gives a null bookmark.
    if (row < 0)
        return TBookmark();
    return TBookmark{m_store->Id(), m_store->Generation(), row};
}

bool TClientDataSet::BookmarkValid(const TBookmark &bookmark) const
{
    // A bookmark fits only the store and generation it was taken in, and only while its row is
    // still visible and in this view.
    return m_store && !bookmark.IsNull() && bookmark.store == m_store->Id()
           && bookmark.generation == m_store->Generation() && m_store->IsVisible(bookmark.row)
           && FindInView(bookmark.row) >= 0;
}

void TClientDataSet::GotoBookmark(const TBookmark &bookmark)
{
    CheckActive();
    CheckBrowseMode();
    if (!BookmarkValid(bookmark))
        throw EDataSetError(QStringLiteral("%1: Record not found.").arg(m_name.isEmpty() ? QStringLiteral("Dataset") : m_name));
    SetCurrent(ViewToDisplay(FindInView(bookmark.row)));
    m_bof = m_eof = false;
    Scrolled();
}

// ---- Searching ----------------------------------------------------------------------------

bool TClientDataSet::RowMatches(int row, const QList<TField *> &fields, const QVariantList &values,
                                TLocateOptions options) const
{
    // Null matches only null. Text is compared whole, or as a prefix with PartialKey, in the case
    // mode chosen. Numbers are compared as doubles, so 2 and 2.0 match. Other types must be equal.
    const Qt::CaseSensitivity cs =
        options.testFlag(TLocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const TField &field = *fields[i];
        const QVariant have = FieldValueAtRow(field, row);
        const QVariant &want = values[i];
        if (!have.isValid() || !want.isValid()) {
            if (have.isValid() != want.isValid())
                return false;
            continue;
        }
        if (field.DataType() == TFieldType::Text || field.DataType() == TFieldType::Memo) {
            const QString text = have.toString();
            const QString wanted = want.toString();
            if (options.testFlag(TLocateOption::PartialKey) ? !text.startsWith(wanted, cs)
                                                            : text.compare(wanted, cs) != 0)
                return false;
            continue;
        }
        if (field.IsNumeric()) {
            if (have.toDouble() != want.toDouble())
                return false;
            continue;
        }
        if (have != want)
            return false;
    }
    return true;
}

int TClientDataSet::FindRow(const QString &keyFields, const QVariant &values, TLocateOptions options) const
{
    CheckActive();
    const QList<TField *> fields = FieldList(keyFields);
    // A single value is wrapped in a list, so one key field needs no list.
    QVariantList wanted = values.metaType().id() == QMetaType::QVariantList ? values.toList() : QVariantList{values};
    if (wanted.size() != fields.size())
        throw EDataSetError(QStringLiteral("%1 values given for %2 fields.").arg(wanted.size()).arg(fields.size()));
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const TFieldType type = fields[i]->DataType();
        // Text keys stay as given because RowMatches compares them as strings.
        if (type == TFieldType::Text || type == TFieldType::Memo)
            continue;
        bool ok = false;
        const QVariant converted = TField::ConvertValue(type, wanted[i], &ok);
        if (!ok)
            return -1; // no row can hold a value its field cannot take
        wanted[i] = converted;
    }
    // Returns a view index, not a display index. Only m_view is scanned, so the placeholder is
    // never found.
    for (size_t v = 0; v < m_view.size(); ++v)
        if (RowMatches(m_view[v], fields, wanted, options))
            return int(v);
    return -1;
}

bool TClientDataSet::Locate(const QString &keyFields, const QVariant &values, TLocateOptions options)
{
    CheckActive();
    CheckBrowseMode();
    const int at = FindRow(keyFields, values, options);
    if (at < 0)
        return false;
    SetCurrent(ViewToDisplay(at));
    m_bof = m_eof = false;
    Scrolled();
    return true;
}

// Unlike Locate, Lookup does not leave edit mode or move the cursor. One result field gives its
// value; several give a list.
QVariant TClientDataSet::Lookup(const QString &keyFields, const QVariant &values, const QString &resultFields) const
{
    const QList<TField *> results = FieldList(resultFields);
    const int at = FindRow(keyFields, values, {});
    if (at < 0)
        return QVariant();
    if (results.size() == 1)
        return FieldValueAtRow(*results.front(), m_view[size_t(at)]);
    QVariantList list;
    for (TField *field : results)
        list.append(FieldValueAtRow(*field, m_view[size_t(at)]));
    return list;
}

// ---- Filter and index settings --------------------------------------------------------------

void TClientDataSet::SetFilter(const QString &filter)
{
    std::shared_ptr<TFilterExpression> expression;
    if (!filter.trimmed().isEmpty()) {
        // Parsed before anything changes, so an invalid filter throws and leaves the old filter
        // and any edit untouched.
        expression = TFilterExpression::Parse(filter, m_filterOptions);
        if (m_store)
            expression->Bind(*this);
    }
    // The view is rebuilt only while filtering is on; otherwise the new text waits for
    // SetFiltered.
    if (Active() && m_filtered)
        CheckBrowseMode();
    m_filterText = filter;
    m_filterExpr = expression;
    if (Active() && m_filtered) {
        RebuildView(TKeep::First);
        Scrolled();
    }
}

void TClientDataSet::SetFilterOptions(TFilterOptions options)
{
    if (options == m_filterOptions)
        return;
    std::shared_ptr<TFilterExpression> expression;
    if (!m_filterText.trimmed().isEmpty()) {
        // The current text is parsed again with the new options, which can change how it matches.
        expression = TFilterExpression::Parse(m_filterText, options);
        if (m_store)
            expression->Bind(*this);
    }
    if (Active() && m_filtered)
        CheckBrowseMode();
    m_filterOptions = options;
    m_filterExpr = expression;
    if (Active() && m_filtered) {
        RebuildView(TKeep::First);
        Scrolled();
    }
}

void TClientDataSet::SetFiltered(bool filtered)
{
    if (filtered == m_filtered)
        return;
    if (Active()) {
        // An expression set while the dataset was closed is bound before it is used.
        if (filtered && m_filterExpr && !m_filterExpr->IsBound())
            m_filterExpr->Bind(*this);
        CheckBrowseMode();
    }
    m_filtered = filtered;
    if (Active()) {
        RebuildView(TKeep::First);
        Scrolled();
    }
}

void TClientDataSet::SetOnFilterRecord(std::function<bool(const TClientDataSet &)> accept)
{
    if (Active() && m_filtered)
        CheckBrowseMode();
    m_onFilterRecord = std::move(accept);
    if (Active() && m_filtered) {
        RebuildView(TKeep::First);
        Scrolled();
    }
}

void TClientDataSet::Refilter()
{
    if (!Active())
        return;
    CheckBrowseMode();
    // Rebuilding keeps the current row if it still passes.
    RebuildView(TKeep::Row);
}

void TClientDataSet::AddIndex(const QString &name, const QString &fields, TIndexOptions options,
                              const QString &descFields, const QString &caseInsFields)
{
    if (name.trimmed().isEmpty())
        throw EDataSetError(QStringLiteral("An index needs a name."));
    for (const TIndexDef &def : m_indexDefs)
        if (def.name.compare(name, Qt::CaseInsensitive) == 0)
            throw EDataSetError(QStringLiteral("Dataset '%1' has index '%2' already.").arg(m_name, name));
    if (m_store)
        TSortKeys::Compile(*this, fields, options, descFields, caseInsFields); // fails for unknown fields now
    m_indexDefs.append(TIndexDef{name, fields, options, descFields, caseInsFields});
}

void TClientDataSet::DeleteIndex(const QString &name)
{
    const auto it = std::find_if(m_indexDefs.begin(), m_indexDefs.end(),
                                 [&](const TIndexDef &d) { return d.name.compare(name, Qt::CaseInsensitive) == 0; });
    if (it == m_indexDefs.end())
        throw EDataSetError(QStringLiteral("Index '%1' not found.").arg(name));
    // The index in use is cleared first, so the view stops using it before it is removed.
    if (m_indexName.compare(name, Qt::CaseInsensitive) == 0)
        SetIndexName(QString());
    m_indexDefs.erase(it);
}

void TClientDataSet::SetIndexName(const QString &name)
{
    // Setting the same name returns early. Setting an empty name while field names are in use goes
    // on and clears them.
    if (name.compare(m_indexName, Qt::CaseInsensitive) == 0 && (!name.isEmpty() || m_indexFieldNames.isEmpty()))
        return;
    std::shared_ptr<TSortKeys> keys;
    if (!name.isEmpty()) {
        const auto def = std::find_if(m_indexDefs.begin(), m_indexDefs.end(), [&](const TIndexDef &d) {
            return d.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (def == m_indexDefs.end())
            throw EDataSetError(QStringLiteral("Index '%1' not found.").arg(name));
        if (m_store) {
            // Compiled and bound before any edit is posted, so an index that fails to compile
            // throws with nothing changed.
            keys = TSortKeys::Compile(*this, def->fields, def->options, def->descFields, def->caseInsFields);
            keys->Bind(*m_store);
        }
    }
    if (Active())
        CheckBrowseMode();
    m_indexName = name;
    // A named index and index field names exclude each other; setting one clears the other.
    m_indexFieldNames.clear();
    m_sortKeys = keys;
    m_orderedValid = false;
    if (Active())
        RebuildView(TKeep::Row);
}

void TClientDataSet::SetIndexFieldNames(const QString &fields)
{
    if (fields == m_indexFieldNames && m_indexName.isEmpty())
        return;
    std::shared_ptr<TSortKeys> keys;
    // Without a store only the names are kept; CompileOrder builds the keys later.
    if (!fields.trimmed().isEmpty() && m_store) {
        keys = TSortKeys::Compile(*this, fields, {}, QString(), QString());
        keys->Bind(*m_store);
    }
    if (Active())
        CheckBrowseMode();
    m_indexFieldNames = fields;
    m_indexName.clear();
    m_sortKeys = keys;
    m_orderedValid = false;
    if (Active())
        RebuildView(TKeep::Row);
}
