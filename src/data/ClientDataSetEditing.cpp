// Editing, the change log, the delta and applying it through the provider, with reconcile.

#include "data/ClientDataSet.h"

#include "data/DataSetErrors.h"
#include "data/DataSetObserver.h"
#include "data/ProviderConnection.h"
#include "data/ReconcileError.h"
#include "wire/WireDelta.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace {

// Maps each field type to the type the delta declares for its column. Integer and AutoInc share
// Int32, and Date and DateTime both travel as DateTime, which is why WireValues widens Date
// values.
TWireFieldType WireTypeOf(TFieldType type)
{
    switch (type) {
    case TFieldType::Integer:
    case TFieldType::AutoInc:
        return TWireFieldType::Int32;
    case TFieldType::LargeInt:
        return TWireFieldType::Int64;
    case TFieldType::Float:
        return TWireFieldType::Double;
    case TFieldType::Boolean:
        return TWireFieldType::Bool;
    case TFieldType::Text:
        return TWireFieldType::Text;
    case TFieldType::Memo:
        return TWireFieldType::Memo;
    case TFieldType::Date:
    case TFieldType::DateTime:
        return TWireFieldType::DateTime;
    case TFieldType::Blob:
        return TWireFieldType::Blob;
    }
    // Reached only for an enum value the switch does not list; such columns are declared as Text.
    return TWireFieldType::Text;
}

// Dates travel as date-times at midnight.
QVariantList WireValues(const TDataStore &store, QVariantList values)
{
    // The list is taken by value, so only this copy is rewritten. Only valid values in Date
    // columns are widened; a null date stays invalid and goes out as null.
    for (qsizetype c = 0; c < values.size(); ++c)
        if (store.Column(int(c)).Type() == TFieldType::Date && values[c].isValid())
            values[c] = QDateTime(values[c].toDate(), QTime(0, 0));
    return values;
}

// Turns a wire row back into one value per store column, converted to that column's type.
// wire.value(c) yields an invalid QVariant past the end of a short row, so missing columns become
// nulls rather than reading out of range.
QVariantList StoreValues(const TDataStore &store, const QVariantList &wire)
{
    QVariantList values;
    for (int c = 0; c < store.ColumnCount(); ++c) {
        bool ok = false;
        values.append(TField::ConvertValue(store.Column(c).Type(), wire.value(c), &ok));
    }
    return values;
}

} // namespace

// Guard used before Edit, Insert, Append and Delete: it throws if the dataset is closed or marked
// read-only.
void TClientDataSet::CheckCanModify() const
{
    CheckActive();
    if (m_readOnly)
        throw EDataSetError(QStringLiteral("Cannot modify a read-only dataset ('%1').").arg(m_name));
}

// In Insert state the row is the cursor's placeholder, which is not yet in the store, so it
// reports Inserted. A current display row on the placeholder maps to -1 and gets the same answer.
TUpdateStatus TClientDataSet::UpdateStatus() const
{
    if (m_state == TDataSetState::Insert)
        return TUpdateStatus::Inserted;
    if (!m_store || m_cur < 0)
        return TUpdateStatus::Unmodified;
    const int row = DisplayToRow(m_cur);
    return row < 0 ? TUpdateStatus::Inserted : m_store->Status(row);
}

// ---- Editing ------------------------------------------------------------------------------

void TClientDataSet::Edit()
{
    CheckActive();
    // Already editing or inserting: return without reloading the buffer, so values typed so far
    // are kept.
    if (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert)
        return;
    // With no rows to edit, Edit starts an insert instead.
    if (m_view.empty()) {
        Insert();
        return;
    }
    CheckCanModify();
    if (BeforeEdit)
        BeforeEdit(*this);
    const int row = DisplayToRow(m_cur);
    if (row < 0)
        throw EDataSetError(QStringLiteral("Dataset '%1' has no current row to edit.").arg(m_name));
    // The buffer starts as a copy of the stored row. Non-data fields get empty slots with their
    // 'set' flags cleared.
    m_buffer = m_store->Values(row);
    m_bufferExtra.assign(m_fields.size(), QVariant());
    m_bufferExtraSet.assign(m_fields.size(), 0);
    m_editRow = row;
    // Starting unmodified lets CheckBrowseMode cancel an edit nobody changed instead of posting
    // it.
    m_modified = false;
    SetState(TDataSetState::Edit);
    if (AfterEdit)
        AfterEdit(*this);
}

void TClientDataSet::Insert()
{
    StartInsert(false);
}

void TClientDataSet::Append()
{
    StartInsert(true);
}

void TClientDataSet::StartInsert(bool append)
{
    CheckActive();
    // Posts or cancels any edit in progress before the new row is started.
    CheckBrowseMode();
    CheckCanModify();
    if (BeforeInsert)
        BeforeInsert(*this);
    // The store row the new row will be placed before; -1 (place at the end) for Append or when
    // there is no current row.
    m_insertBefore = (!append && m_cur >= 0) ? DisplayToRow(m_cur) : -1;
    // Display position of the placeholder. With 5 rows and the cursor on display row 2, Insert
    // puts it at 2 above the current row, while Append puts it at 5.
    const int at = append || m_cur < 0 ? int(m_view.size()) : m_cur;
    m_buffer.clear();
    for (int c = 0; c < m_store->ColumnCount(); ++c)
        m_buffer.append(QVariant());
    m_bufferExtra.assign(m_fields.size(), QVariant());
    m_bufferExtraSet.assign(m_fields.size(), 0);
    m_editRow = -1;
    AddPendingRow(at); // enters the insert state

    try {
        if (OnNewRecord)
            OnNewRecord(*this);
    } catch (...) {
        // A failing OnNewRecord removes the placeholder before the exception goes on, so no
        // half-made insert is left behind.
        Cancel();
        throw;
    }
    // Defaults of OnNewRecord alone do not make the row worth keeping (CheckBrowseMode).
    m_modified = false;
    Notify([](IDataSetObserver *o) { o->DataSetStateChanged(); });
    if (AfterInsert)
        AfterInsert(*this);
    Scrolled();
}

// Checks run in a fixed order (read scope, state, read-only, conversion, text rules, OnValidate),
// and all of them run before the buffer is touched, so a rejected value leaves the record as it
// was.
void TClientDataSet::SetFieldValue(TField &field, const QVariant &value)
{
    // Writes are refused while another row is being read, for example during OnFilterRecord.
    if (m_scopeRow != kNoScope)
        throw EDataSetError(QStringLiteral("Field '%1' cannot be set while rows are being read.").arg(field.FieldName()));
    if (m_state != TDataSetState::Edit && m_state != TDataSetState::Insert)
        throw EDataSetError(QStringLiteral("Dataset '%1' is not in edit or insert mode.").arg(m_name));
    if (field.m_readOnly)
        throw EDataSetError(
            QCoreApplication::translate("TClientDataSet", "Field '%1' cannot be modified.").arg(field.DisplayLabel()));
    bool ok = false;
    QVariant converted = TField::ConvertValue(field.m_type, value, &ok);
    if (!ok)
        throw EDataSetError(
            QCoreApplication::translate("TClientDataSet", "'%1' is not a valid %2 value for field '%3'.")
                .arg(value.toString(), TField::TypeName(field.m_type), field.DisplayLabel()));
    // Text longer than a positive size is cut. With size 5, "abcdefg" is stored as "abcde".
    if (field.m_type == TFieldType::Text || field.m_type == TFieldType::Memo) {
        const QString text = converted.toString();
        // As on the platform the windows were written for, empty text is no value.
        if (text.isEmpty())
            converted = QVariant();
        else if (field.m_size > 0 && text.size() > field.m_size)
            converted = QVariant(text.left(field.m_size));
    }
    // OnValidate sees the converted value and can throw to reject it before it is stored.
    if (field.OnValidate)
        field.OnValidate(field, converted);
    // Data fields write their store column slot. Every other kind goes to the extra buffer,
    // flagged as set by hand.
    if (field.m_kind == TFieldKind::Data) {
        if (field.m_column < 0)
            throw EDataSetError(QStringLiteral("Field '%1' is not bound to data.").arg(field.FieldName()));
        m_buffer[field.m_column] = converted;
        // Lookup values set by hand give way to what the new key finds.
        for (const auto &other : m_fields)
            if (other->m_kind == TFieldKind::Lookup
                && other->m_keyFields.split(QLatin1Char(';')).contains(field.FieldName(), Qt::CaseInsensitive))
                m_bufferExtraSet[size_t(other->m_index)] = 0;
    } else {
        m_bufferExtra[size_t(field.m_index)] = converted;
        m_bufferExtraSet[size_t(field.m_index)] = 1;
    }
    // Set even when the value is unchanged; Post compares with the stored row before writing.
    m_modified = true;
    if (m_cur >= 0)
        Notify([this](IDataSetObserver *o) { o->DataSetRowsChanged(m_cur, m_cur); });
    if (field.OnChange)
        field.OnChange(field);
}

// Clears only the buffers and edit bookkeeping. Callers set the state themselves afterwards.
void TClientDataSet::EndEdit()
{
    m_buffer.clear();
    m_bufferExtra.clear();
    m_bufferExtraSet.clear();
    m_editRow = -1;
    m_insertBefore = -1;
    m_modified = false;
}

void TClientDataSet::Post()
{
    CheckActive();
    if (m_state == TDataSetState::Browse)
        return;
    if (BeforePost)
        BeforePost(*this);
    // Only bound data fields are checked, and AutoInc fields are exempt from the required check.
    for (const auto &field : m_fields) {
        if (!field->m_required || field->m_kind != TFieldKind::Data || field->m_column < 0
            || field->m_type == TFieldType::AutoInc)
            continue;
        if (!m_buffer.value(field->m_column).isValid())
            throw EDataSetError(QCoreApplication::translate("TClientDataSet", "Field '%1' must have a value.")
                                    .arg(field->DisplayLabel()));
    }
    // Copied because EndEdit clears m_buffer before the store is written.
    const QVariantList values = m_buffer;
    if (m_state == TDataSetState::Edit) {
        const int row = m_editRow;
        // A row typed back to its stored values counts as unchanged: nothing is written and no
        // change log entry is made. Only its display row is repainted.
        const bool changed = m_modified && values != m_store->Values(row);
        EndEdit();
        // The cursor is back in Browse before the store is written, so the notifications the store
        // raises find no edit in progress.
        m_state = TDataSetState::Browse;
        if (changed) {
            m_store->Modify(row, values);
        } else {
            const int at = FindInView(row);
            if (at >= 0)
                ChangedViewRow(at);
        }
    } else {
        const int before = m_insertBefore;
        EndEdit();
        m_state = TDataSetState::Browse;
        // Tells StoreRowInserted that the row arriving from the store replaces this cursor's
        // placeholder.
        m_postingInsert = true;
        try {
            m_store->Insert(values, before);
        } catch (...) {
            m_postingInsert = false;
            throw;
        }
        m_postingInsert = false;
    }
    // One state notification for the whole post, sent after the store and the view agree.
    Notify([](IDataSetObserver *o) { o->DataSetStateChanged(); });
    if (AfterPost)
        AfterPost(*this);
}

void TClientDataSet::Cancel()
{
    CheckActive();
    if (m_state == TDataSetState::Browse)
        return;
    if (BeforeCancel)
        BeforeCancel(*this);
    const bool inserting = m_state == TDataSetState::Insert;
    // Captured before EndEdit resets m_editRow.
    const int row = m_editRow;
    EndEdit();
    m_state = TDataSetState::Browse;
    if (inserting) {
        // Inserting: drop the placeholder. Editing: repaint the stored row so the buffered values
        // disappear from view.
        RemovePendingRow();
    } else {
        const int at = FindInView(row);
        if (at >= 0)
            ChangedViewRow(at);
    }
    Notify([](IDataSetObserver *o) { o->DataSetStateChanged(); });
    if (AfterCancel)
        AfterCancel(*this);
    // Only a cancelled insert moves the cursor, so only then is AfterScroll raised.
    if (inserting)
        Scrolled();
}

// Leaves edit or insert mode before navigation and similar calls. A changed record is posted, and
// Post can throw, for example on a required field. An untouched one is cancelled.
void TClientDataSet::CheckBrowseMode()
{
    if (!Active() || m_state == TDataSetState::Browse)
        return;
    if (m_modified)
        Post();
    else
        Cancel();
}

void TClientDataSet::Delete()
{
    CheckActive();
    // Deleting an unposted insert just discards the placeholder.
    if (m_state == TDataSetState::Insert) {
        Cancel();
        return;
    }
    if (m_state == TDataSetState::Edit)
        Cancel();
    CheckCanModify();
    if (m_view.empty() || m_cur < 0)
        throw EDataSetError(QStringLiteral("Cannot perform this operation on an empty dataset ('%1').").arg(m_name));
    if (BeforeDelete)
        BeforeDelete(*this);
    // The view follows through the store's removal notification (StoreRowRemoved).
    m_store->Delete(DisplayToRow(m_cur));
    if (AfterDelete)
        AfterDelete(*this);
    Scrolled();
}

// ---- Change log ---------------------------------------------------------------------------

int TClientDataSet::ChangeCount() const
{
    // A closed dataset with no store reports no changes.
    return m_store ? m_store->ChangeCount() : 0;
}

bool TClientDataSet::UndoLastChange(bool followChange)
{
    CheckActive();
    if (m_state != TDataSetState::Browse)
        Cancel();
    // The store returns the row it restored, or a negative value when there was nothing to undo.
    const int row = m_store->UndoLastChange();
    if (row < 0)
        return false;
    if (followChange) {
        const int at = FindInView(row);
        // The cursor follows only if the restored row is in this view; it may be filtered out.
        if (at >= 0) {
            SetCurrent(ViewToDisplay(at));
            m_bof = m_eof = false;
            Scrolled();
        }
    }
    return true;
}

void TClientDataSet::CancelUpdates()
{
    CheckActive();
    if (m_state != TDataSetState::Browse)
        Cancel();
    m_store->CancelUpdates();
}

void TClientDataSet::MergeChangeLog()
{
    CheckActive();
    // Posts a changed record first, so it is merged with the rest.
    CheckBrowseMode();
    m_store->MergeChangeLog();
}

void TClientDataSet::RevertRecord()
{
    CheckActive();
    // In edit or insert mode, reverting means only dropping the buffered values.
    if (m_state != TDataSetState::Browse) {
        Cancel();
        return;
    }
    const int row = m_cur >= 0 ? DisplayToRow(m_cur) : -1;
    if (row >= 0)
        m_store->RevertRow(row);
}

// ---- Delta and apply ----------------------------------------------------------------------

TWireDelta TClientDataSet::BuildDelta(int maxErrors, std::vector<int> *rows) const
{
    CheckActive();
    TWireDelta delta;
    delta.maxErrors = maxErrors;
    // One delta field per store column, in store order. Provider flags come only from a data field
    // found by the column's name; other columns keep the defaults of TWireDeltaField.
    for (int c = 0; c < m_store->ColumnCount(); ++c) {
        const TColumn &column = m_store->Column(c);
        TWireDeltaField field;
        field.name = column.Name();
        field.type = WireTypeOf(column.Type());
        field.size = column.Size();
        if (const TField *defined = FindField(column.Name()); defined && defined->m_kind == TFieldKind::Data) {
            field.inUpdate = defined->m_providerFlags.testFlag(TProviderFlag::InUpdate);
            field.inWhere = defined->m_providerFlags.testFlag(TProviderFlag::InWhere);
            field.inKey = defined->m_providerFlags.testFlag(TProviderFlag::InKey);
        }
        delta.fields.append(field);
    }
    // rows[k] is the store row of delta row k. Delta rows are counted over inserted, then
    // modified, then deleted rows. ApplyUpdates relies on this order to map errors back to rows.
    // With 2 inserts, 3 modifications and 1 deletion, delta rows 0-1 are inserts, 2-4
    // modifications and 5 the deletion.
    if (rows)
        rows->clear();
    for (int row : m_store->ChangedRows(TUpdateStatus::Inserted)) {
        delta.inserted.append(WireValues(*m_store, m_store->Values(row)));
        if (rows)
            rows->push_back(row);
    }
    for (int row : m_store->ChangedRows(TUpdateStatus::Modified)) {
        // A modification carries both the original and the current values, so the provider can
        // find the row and set its new values.
        delta.modified.append(TWireDelta::TModified{WireValues(*m_store, m_store->OriginalValues(row)),
                                                    WireValues(*m_store, m_store->Values(row))});
        if (rows)
            rows->push_back(row);
    }
    for (int row : m_store->ChangedRows(TUpdateStatus::Deleted)) {
        delta.deleted.append(WireValues(*m_store, m_store->OriginalValues(row)));
        if (rows)
            rows->push_back(row);
    }
    return delta;
}

QJsonObject TClientDataSet::Delta(int maxErrors) const
{
    // The same delta as JSON, without the row mapping.
    return BuildDelta(maxErrors).ToJson();
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    CheckActive();
    // Posts any changed record so it is part of the batch.
    CheckBrowseMode();
    // Every value below -1 means the same as -1: no limit on errors.
    if (maxErrors < -1)
        maxErrors = -1;
    if (ChangeCount() == 0)
        return 0;
    std::vector<int> rows;
    const TWireDelta delta = BuildDelta(maxErrors, &rows);
    if (delta.IsEmpty()) {
        // Only rows inserted and deleted again: nothing to send.
        m_store->MergeChangeLog();
        return 0;
    }
    if (!m_provider || m_providerName.isEmpty())
        throw EDataSetError(QStringLiteral("Dataset '%1' has no provider.").arg(m_name));
    // A local copy is what the handler gets and what is sent, so m_requestOwnerData itself is not
    // changed here.
    QJsonValue ownerData = m_requestOwnerData;
    if (BeforeApplyUpdates)
        BeforeApplyUpdates(*this, ownerData);
    const TWireApplyResult answer = m_provider->Apply(m_providerName, delta.ToJson(), ownerData);
    // A malformed answer throws here, before anything changes.
    const QList<TWireApplyError> errors =
        TWireApplyError::ListFromJson(answer.errors, TWireDelta::TableFields(delta.fields), delta.RowCount());
    m_ownerData = answer.ownerData;

    // The provider stored the batch unless more rows failed than allowed.
    const bool stored = maxErrors < 0 || errors.size() <= maxErrors;
    if (stored) {
        QSet<int> refused;
        for (const TWireApplyError &error : errors)
            refused.insert(error.row);
        // Each delta row that was not refused has its store row committed. Refused rows keep their
        // change log entries for reconciling.
        for (int k = 0; k < int(rows.size()); ++k)
            if (!refused.contains(k))
                m_store->CommitRow(rows[size_t(k)]);
        // Rows inserted and deleted again were never sent; they go with the batch.
        if (refused.isEmpty())
            m_store->MergeChangeLog();
    }
    if (AfterApplyUpdates)
        AfterApplyUpdates(*this, m_ownerData);

    // Counts used to tell an error's kind from its delta row number.
    const int inserted = int(delta.inserted.size());
    const int modified = int(delta.modified.size());
    // Holds the store so a handler that replaces it can be detected, and keeps this store alive
    // for the error info.
    const std::shared_ptr<TDataStore> store = m_store;
    for (const TWireApplyError &error : errors) {
        // A handler that closed or reopened the dataset ends the reconciling.
        if (m_store != store)
            break;
        const int row = rows[size_t(error.row)];
        // With 2 inserts and 3 modifications, error row 3 is a Modify and error row 5 a Delete.
        const TUpdateKind kind = error.row < inserted              ? TUpdateKind::Insert
                                 : error.row < inserted + modified ? TUpdateKind::Modify
                                                                   : TUpdateKind::Delete;
        TReconcileError info(*this, store, row, kind, error.code, error.message);
        info.m_deltaRow = error.row;
        if (error.current == TWireApplyError::TCurrent::Missing) {
            info.m_serverState = TReconcileError::TServerState::Missing;
        } else if (error.current == TWireApplyError::TCurrent::Values) {
            info.m_serverState = TReconcileError::TServerState::Values;
            // Server values arrive in wire form and are converted to store types first.
            info.m_serverValues = StoreValues(*m_store, error.currentValues);
        }
        // Without a handler, each error is skipped and its row is left as it was.
        const TReconcileAction action = OnReconcileError ? OnReconcileError(info) : TReconcileAction::Skip;
        // Abort stops the remaining errors. The return value still counts all of them.
        if (action == TReconcileAction::Abort || m_store != store)
            break;
        ReconcileRow(info, action);
    }
    return int(errors.size());
}

void TClientDataSet::ReconcileRow(TReconcileError &error, TReconcileAction action)
{
    const int row = error.m_row;
    // The row may be gone already, for example deleted by a handler.
    if (!m_store->IsValidRow(row))
        return;
    switch (action) {
    case TReconcileAction::Skip:
    case TReconcileAction::Abort:
        break;
    case TReconcileAction::Cancel:
        // Cancel puts the row back to its original values.
        m_store->RevertRow(row);
        break;
    case TReconcileAction::Refresh:
        // Refresh takes the server's state: a missing server row, the server's values, or, when
        // the server reported nothing, the row's own original values.
        if (error.ServerRowMissing())
            m_store->RefreshRow(row, nullptr);
        else if (error.HasServerValues())
            m_store->RefreshRow(row, &error.m_serverValues);
        else
            m_store->RevertRow(row);
        break;
    case TReconcileAction::Merge:
        // Merge needs the server's values and does nothing without them.
        if (!error.HasServerValues())
            break;
        if (error.m_kind == TUpdateKind::Modify) {
            // The server's row with this row's own changes on top.
            const QVariantList original = m_store->OriginalValues(row);
            const QVariantList current = m_store->Values(row);
            QVariantList merged = error.m_serverValues;
            // Columns changed here win over the server's. For original {1,a,10}, current {1,b,10}
            // and server {1,a,20}, merged is {1,b,20}. The server's row is passed as the original.
            for (qsizetype c = 0; c < merged.size(); ++c)
                if (current.value(c) != original.value(c))
                    merged[c] = current.value(c);
            m_store->RebaseRow(row, error.m_serverValues, merged);
        } else if (error.m_kind == TUpdateKind::Delete) {
            // A refused delete is rebased on the server's row as both original and current values.
            // An insert is left unchanged.
            m_store->RebaseRow(row, error.m_serverValues, error.m_serverValues);
        }
        break;
    case TReconcileAction::Correct:
        // Correct applies only values a handler supplied, and never to a delete. The original
        // stays and the current values are replaced.
        if (error.Corrected() && error.m_kind != TUpdateKind::Delete)
            m_store->RebaseRow(row, m_store->OriginalValues(row), error.m_newValues);
        break;
    }
}
