// Fields, values, opening and closing, clones and lookups of TClientDataSet. The cursor and
// its view are in ClientDataSetView.cpp, editing and the change log in ClientDataSetEditing.cpp.

#include "data/ClientDataSet.h"

#include "data/DataSetErrors.h"
#include "data/DataSetObserver.h"
#include "data/FilterExpression.h"
#include "data/ProviderConnection.h"
#include "data/SortKeys.h"
#include "wire/WireTable.h"

#include <algorithm>

namespace {

// Gives the field kind a store column takes when no defined field says otherwise. A value outside
// the listed kinds becomes Text.
TFieldType FieldTypeOf(TWireFieldType type)
{
    switch (type) {
    case TWireFieldType::Int32:
        return TFieldType::Integer;
    case TWireFieldType::Int64:
        return TFieldType::LargeInt;
    case TWireFieldType::Double:
        return TFieldType::Float;
    case TWireFieldType::Bool:
        return TFieldType::Boolean;
    case TWireFieldType::Text:
        return TFieldType::Text;
    case TWireFieldType::Memo:
        return TFieldType::Memo;
    case TWireFieldType::DateTime:
        return TFieldType::DateTime;
    case TWireFieldType::Blob:
        return TFieldType::Blob;
    }
    return TFieldType::Text;
}

// Whether a defined field of kind `field` can hold a column of kind `column`.
bool Compatible(TFieldType field, TWireFieldType column)
{
    // Numeric fields accept any numeric column, so a defined Float can take Int32 data and an
    // Integer can take Double data. Date fields take DateTime columns. A mismatch makes ReadTable
    // throw.
    switch (field) {
    case TFieldType::Integer:
    case TFieldType::AutoInc:
    case TFieldType::LargeInt:
    case TFieldType::Float:
        return column == TWireFieldType::Int32 || column == TWireFieldType::Int64 || column == TWireFieldType::Double;
    case TFieldType::Boolean:
        return column == TWireFieldType::Bool;
    case TFieldType::Text:
    case TFieldType::Memo:
        return column == TWireFieldType::Text || column == TWireFieldType::Memo;
    case TFieldType::Date:
    case TFieldType::DateTime:
        return column == TWireFieldType::DateTime;
    case TFieldType::Blob:
        return column == TWireFieldType::Blob;
    }
    return false;
}

// A cell already in the form its column stores, as the wire's cells of the same kind are:
// taken as it is, which saves a conversion per cell when many rows arrive. Date-times
// of any time spec qualify: the column keeps their date and time as they stand.
bool NativeCell(TFieldType type, const QVariant &cell)
{
    // A null cell counts as native, so nulls are stored as they come without a conversion attempt.
    if (!cell.isValid())
        return true;
    switch (type) {
    case TFieldType::Integer:
    case TFieldType::AutoInc:
        return cell.metaType().id() == QMetaType::Int;
    case TFieldType::LargeInt:
        return cell.metaType().id() == QMetaType::LongLong;
    case TFieldType::Float:
        return cell.metaType().id() == QMetaType::Double;
    case TFieldType::Boolean:
        return cell.metaType().id() == QMetaType::Bool;
    case TFieldType::Text:
    case TFieldType::Memo:
        return cell.metaType().id() == QMetaType::QString;
    case TFieldType::DateTime:
        // An invalid date-time is not native; it goes through the conversion, whose outcome
        // decides.
        return cell.metaType().id() == QMetaType::QDateTime && cell.toDateTime().isValid();
    case TFieldType::Blob:
        return cell.metaType().id() == QMetaType::QByteArray;
    // Date columns are always converted, since the wire carries only date-times.
    case TFieldType::Date:
        return false;
    }
    return false;
}

// Builds a row's lookup key. Each value is converted with its field's type, and the values are
// joined by a separator code point. A null value adds one marker and a value that fails conversion
// adds another, so those two cases never give the same key as each other. For example, values 5
// and "A" give the default text of 5, the separator, then "A".
QString KeyText(const QList<TField *> &fields, const QVariantList &values)
{
    QString key;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i)
            key.append(QChar(0x1f));
        bool ok = false;
        const QVariant value = TField::ConvertValue(fields[i]->DataType(), values.value(i), &ok);
        if (!value.isValid())
            key.append(ok ? QChar(0x1e) : QChar(0x1d));
        else
            key.append(TField::DefaultText(fields[i]->DataType(), value));
    }
    return key;
}

} // namespace

TClientDataSet::TClientDataSet(const QString &name)
    : m_name(name)
{
}

TClientDataSet::~TClientDataSet()
{
    // Iterates over a copy, because an observer told of the destruction may remove itself from
    // m_observers during the call.
    const auto observers = m_observers;
    for (IDataSetObserver *observer : observers)
        observer->DataSetDestroyed();
    m_observers.clear();
    // This dataset's own lookup fields unregister from their targets. Fields of other datasets
    // that look up into this one lose their pointer, so none of them keeps a target that no longer
    // exists.
    for (const auto &field : m_fields)
        field->SetLookupDataSet(nullptr);
    for (TField *dependent : m_lookupDependents)
        dependent->m_lookupDataSet = nullptr;
    m_lookupDependents.clear();
    // Detach stops the shared store from notifying this object.
    Detach();
}

// ---- Fields ---------------------------------------------------------------------------------

void TClientDataSet::CheckInactive(const char *what) const
{
    if (Active())
        throw EDataSetError(QStringLiteral("Cannot %1 while dataset '%2' is open.").arg(QLatin1String(what), m_name));
}

void TClientDataSet::CheckActive() const
{
    if (!Active())
        throw EDataSetError(QStringLiteral("Dataset '%1' is not open.").arg(m_name));
}

TField &TClientDataSet::AdoptField(std::unique_ptr<TField> field)
{
    // A field needs a non-empty name that is unique among this dataset's fields. FindField
    // compares names case-insensitively.
    if (field->FieldName().isEmpty())
        throw EDataSetError(QStringLiteral("A field of dataset '%1' needs a name.").arg(m_name));
    if (FindField(field->FieldName()))
        throw EDataSetError(QStringLiteral("Dataset '%1' has field '%2' already.").arg(m_name, field->FieldName()));
    field->m_dataSet = this;
    // m_index is the field's position in m_fields. RemoveField and DropAutoFields renumber after
    // an erase, so the index stays equal to the position.
    field->m_index = int(m_fields.size());
    m_fields.push_back(std::move(field));
    // m_fieldsDefined becomes true once any field that was not created automatically exists.
    // BindFields and CloneCursor act on it.
    if (!m_fields.back()->m_autoCreated)
        m_fieldsDefined = true;
    return *m_fields.back();
}

TField &TClientDataSet::AddField(const QString &name, TFieldType type, int size)
{
    CheckInactive("add fields");
    // All the Add methods require a closed dataset, because fields are bound to the store's
    // columns when it opens.
    return AdoptField(std::make_unique<TField>(name, type, size, TFieldKind::Data));
}

TField &TClientDataSet::AddLookupField(const QString &name, TFieldType type, int size, const QString &keyFields,
                                       TClientDataSet *lookupDataSet, const QString &lookupKeyFields,
                                       const QString &resultField)
{
    CheckInactive("add fields");
    TField &field = AdoptField(std::make_unique<TField>(name, type, size, TFieldKind::Lookup));
    // SetLookup records the key fields, the target and the result field that LookupValue later
    // uses.
    field.SetLookup(keyFields, lookupDataSet, lookupKeyFields, resultField);
    return field;
}

TField &TClientDataSet::AddCalculatedField(const QString &name, TFieldType type, int size,
                                           std::function<QVariant(const TClientDataSet &)> calculate)
{
    CheckInactive("add fields");
    TField &field = AdoptField(std::make_unique<TField>(name, type, size, TFieldKind::Calculated));
    // OnCalculate runs on every read of the field, inside a TRowScope for the row being read.
    field.OnCalculate = std::move(calculate);
    return field;
}

void TClientDataSet::RemoveField(const QString &name)
{
    CheckInactive("remove fields");
    TField *field = FindField(name);
    if (!field)
        throw EDataSetError(QStringLiteral("Field '%1' not found.").arg(name));
    // Unregisters any lookup before the erase destroys the field.
    field->SetLookupDataSet(nullptr);
    m_fields.erase(m_fields.begin() + field->m_index);
    // Recomputed from the remaining fields, so removing the last defined field returns the dataset
    // to automatic fields.
    m_fieldsDefined = false;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        m_fields[i]->m_index = int(i);
        if (!m_fields[i]->m_autoCreated)
            m_fieldsDefined = true;
    }
}

void TClientDataSet::ClearFields()
{
    CheckInactive("remove fields");
    for (const auto &field : m_fields)
        field->SetLookupDataSet(nullptr);
    m_fields.clear();
    m_fieldsDefined = false;
}

TField *TClientDataSet::FindField(const QString &name) const
{
    // A linear, case-insensitive search where the first match wins; AdoptField's uniqueness check
    // keeps that match unambiguous.
    for (const auto &field : m_fields)
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

TField &TClientDataSet::FieldByName(const QString &name) const
{
    TField *field = FindField(name);
    if (!field)
        throw EDataSetError(QStringLiteral("%1: Field '%2' not found.").arg(m_name.isEmpty() ? QStringLiteral("Dataset") : m_name, name));
    return *field;
}

QList<TField *> TClientDataSet::FieldList(const QString &names) const
{
    QList<TField *> fields;
    // Names are separated by ";" and trimmed, so "Id; Name;" gives Id and Name. A name that does
    // not exist throws through FieldByName, and a list with no names at all throws.
    for (const QString &name : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            fields.append(&FieldByName(trimmed));
    }
    if (fields.isEmpty())
        throw EDataSetError(QStringLiteral("No field names given."));
    return fields;
}

void TClientDataSet::BindFields(const TDataStore &store)
{
    // Data fields are matched to store columns by name. Lookup and calculated fields get -1, since
    // they have no column.
    for (const auto &field : m_fields)
        field->m_column = field->m_kind == TFieldKind::Data ? store.ColumnIndex(field->FieldName()) : -1;
    // Every store column without a field gets an automatically created one, appended after the
    // existing fields.
    for (int column = 0; column < store.ColumnCount(); ++column) {
        const TColumn &data = store.Column(column);
        TField *field = FindField(data.Name());
        if (field)
            continue;
        auto created = std::make_unique<TField>(data.Name(), data.Type(), data.Size(), TFieldKind::Data);
        created->m_autoCreated = true;
        // With defined fields the defined ones are the view; further columns stay reachable.
        created->m_visible = !m_fieldsDefined;
        created->m_column = column;
        AdoptField(std::move(created));
    }
}

void TClientDataSet::DropAutoFields()
{
    // Lookup registrations of automatic fields are undone before those fields are erased.
    for (const auto &field : m_fields)
        if (field->m_autoCreated)
            field->SetLookupDataSet(nullptr);
    m_fields.erase(std::remove_if(m_fields.begin(), m_fields.end(), [](const auto &field) { return field->m_autoCreated; }),
                   m_fields.end());
    for (size_t i = 0; i < m_fields.size(); ++i) {
        m_fields[i]->m_index = int(i);
        // With no store attached, no field has a column; BindFields assigns them again on the next
        // open.
        m_fields[i]->m_column = -1;
    }
}

// ---- Values -------------------------------------------------------------------------------

TClientDataSet::TRowScope::TRowScope(const TClientDataSet &dataSet, int row)
    : m_dataSet(dataSet)
    , m_previous(dataSet.m_scopeRow)
{
    // The previous scope row is kept so that the destructor can put it back. Scopes therefore
    // nest: a calculated field read inside DisplayTextAt's scope restores the outer row when its
    // own scope ends.
    dataSet.m_scopeRow = row;
}

TClientDataSet::TRowScope::~TRowScope()
{
    m_dataSet.m_scopeRow = m_previous;
}

int TClientDataSet::ReadRow() const
{
    // The order of precedence is an explicit row scope, then the edit buffer while editing or
    // inserting, then the current display row mapped to a store row. With no current row the
    // result is -1.
    if (m_scopeRow != kNoScope)
        return m_scopeRow;
    if (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert)
        return kBufferRow;
    if (m_cur < 0)
        return -1;
    return DisplayToRow(m_cur);
}

QVariant TClientDataSet::FieldValue(const TField &field) const
{
    return FieldValueAtRow(field, ReadRow());
}

QVariant TClientDataSet::FieldValueAtRow(const TField &field, int row) const
{
    // No store, no row, or the no-scope marker all read as null.
    if (!m_store || row == -1 || row == kNoScope)
        return QVariant();
    if (field.m_kind == TFieldKind::Data) {
        if (field.m_column < 0)
            return QVariant();
        // While editing, data fields read the unsaved buffer, indexed by column.
        if (row == kBufferRow)
            return m_buffer.value(field.m_column);
        return m_store->Value(row, field.m_column);
    }
    // A lookup or calculated value set in the edit buffer overrides computing it. The set flags
    // decide this, not whether the value is null.
    if (row == kBufferRow && size_t(field.m_index) < m_bufferExtraSet.size() && m_bufferExtraSet[size_t(field.m_index)])
        return m_bufferExtra[size_t(field.m_index)];
    if (field.m_kind == TFieldKind::Lookup)
        return LookupValue(field, row);
    if (!field.OnCalculate)
        return QVariant();
    // While the scope lives, reads the callback makes through FieldValue resolve to `row`. A
    // result the field's type cannot take becomes null.
    TRowScope scope(*this, row);
    bool ok = false;
    const QVariant value = TField::ConvertValue(field.m_type, field.OnCalculate(*this), &ok);
    return ok ? value : QVariant();
}

QVariant TClientDataSet::FieldOldValue(const TField &field) const
{
    // For non-data fields, unbound fields, or when there is no store, the current value stands in
    // for the old one.
    if (field.m_kind != TFieldKind::Data || field.m_column < 0 || !m_store)
        return FieldValue(field);
    int row = ReadRow();
    // In Edit the buffer stands for m_editRow, whose original value is returned. In Insert there
    // is no stored row, so the result is null.
    if (row == kBufferRow)
        row = m_state == TDataSetState::Edit ? m_editRow : -1;
    if (row < 0)
        return QVariant();
    return m_store->OriginalValue(row, field.m_column);
}

QVariant TClientDataSet::LookupValue(const TField &field, int row) const
{
    const TClientDataSet *target = field.m_lookupDataSet;
    // A missing or closed target gives null, not an error.
    if (!target || !target->Active())
        return QVariant();
    QVariantList keys;
    // Every key value is read at `row`. One null key makes the result null, so no lookup runs with
    // a partial key.
    for (TField *key : FieldList(field.m_keyFields)) {
        const QVariant value = FieldValueAtRow(*key, row);
        if (!value.isValid())
            return QVariant();
        keys.append(value);
    }
    // Keys are matched only against rows in the target's view, so rows the target's filter hides
    // are not found.
    const int targetRow = target->LookupRowFor(field.m_lookupKeyFields, keys);
    if (targetRow < 0)
        return QVariant();
    const TField *result = target->FindField(field.m_lookupResultField);
    // A result field the target does not have is a definition error and throws.
    if (!result)
        throw EDataSetError(QStringLiteral("Lookup field '%1': field '%2' not found in '%3'.")
                                .arg(field.FieldName(), field.m_lookupResultField, target->m_name));
    bool ok = false;
    QVariant value = TField::ConvertValue(field.m_type, target->FieldValueAtRow(*result, targetRow), &ok);
    if (!ok)
        return QVariant();
    // Text and memo results longer than the field's size are cut. With size 10, a 14-character
    // caption keeps its first 10 characters.
    if ((field.m_type == TFieldType::Text || field.m_type == TFieldType::Memo) && field.m_size > 0
        && value.toString().size() > field.m_size)
        value = QVariant(value.toString().left(field.m_size));
    return value;
}

int TClientDataSet::LookupRowFor(const QString &keyFields, const QVariantList &keys) const
{
    if (!m_store)
        return -1;
    // One cache per key field list, named case-insensitively, so "Id" and "ID" share a cache.
    const QList<TField *> fields = FieldList(keyFields);
    TLookupCache &cache = m_lookupCaches[keyFields.toCaseFolded()];
    // Rebuilt when it is empty, or when the store's data or this cursor's view has changed since
    // it was built. An empty view therefore rebuilds it on every call.
    if (cache.rows.isEmpty() || cache.storeVersion != m_store->Version() || cache.viewVersion != m_viewVersion) {
        cache.rows.clear();
        cache.rows.reserve(qsizetype(m_view.size()));
        QVariantList values;
        for (int row : m_view) {
            values.clear();
            for (TField *field : fields)
                values.append(FieldValueAtRow(*field, row));
            // The first row in the cursor's order wins, as a search from the first row would.
            const QString key = KeyText(fields, values);
            if (!cache.rows.contains(key))
                cache.rows.insert(key, row);
        }
        // Stamped with both versions, so the next call can tell whether the cache is still
        // current.
        cache.storeVersion = m_store->Version();
        cache.viewVersion = m_viewVersion;
    }
    // A key that is not present gives -1.
    return cache.rows.value(KeyText(fields, keys), -1);
}

void TClientDataSet::AddLookupDependent(TField *field)
{
    // Called by a lookup field of another dataset that targets this one. Duplicates are not
    // checked here.
    m_lookupDependents.push_back(field);
}

void TClientDataSet::RemoveLookupDependent(TField *field)
{
    m_lookupDependents.erase(std::remove(m_lookupDependents.begin(), m_lookupDependents.end(), field),
                             m_lookupDependents.end());
}

void TClientDataSet::NotifyDependents()
{
    std::vector<TClientDataSet *> dataSets;
    // Each other dataset with a lookup field here is collected once, even if several of its fields
    // point here. This dataset itself is skipped.
    for (TField *field : m_lookupDependents)
        if (field->m_dataSet && field->m_dataSet != this
            && std::find(dataSets.begin(), dataSets.end(), field->m_dataSet) == dataSets.end())
            dataSets.push_back(field->m_dataSet);
    // Lookup values in those datasets read this data, so all of their rows are reported as
    // changed.
    for (TClientDataSet *dataSet : dataSets)
        dataSet->NotifyAllRowsChanged();
}

// ---- Opening and closing ----------------------------------------------------------------------

TClientDataSet::TLoadedRows TClientDataSet::ReadTable(const TWireTable &table) const
{
    // Builds column definitions and converted rows without touching the open state. Any error
    // throws before the caller attaches anything.
    TLoadedRows loaded;
    for (const TWireField &column : table.fields) {
        // Column names must be unique regardless of case, since FindField matches them that way.
        for (const TColumnDef &seen : loaded.columns)
            if (seen.name.compare(column.name, Qt::CaseInsensitive) == 0)
                throw EDataSetError(QStringLiteral("The data of '%1' has column '%2' twice.").arg(m_name, column.name));
        TColumnDef def{column.name, FieldTypeOf(column.type), column.size};
        const TField *field = FindField(column.name);
        // Only a defined data field shapes its column: its name spelling, its type, and its size
        // when positive override the wire's. Automatic fields and non-data fields with that name
        // leave the wire's definition as it is.
        if (field && !field->m_autoCreated && field->m_kind == TFieldKind::Data) {
            if (!Compatible(field->m_type, column.type))
                throw EDataSetError(QStringLiteral("Field '%1' of '%2' is %3 but the data holds %4.")
                                        .arg(column.name, m_name, TField::TypeName(field->m_type),
                                             TWireTable::TypeName(column.type)));
            def.name = field->FieldName();
            def.type = field->m_type;
            if (field->m_size > 0)
                def.size = field->m_size;
        }
        loaded.columns.append(def);
    }
    // Each defined data field must be present in the data. Automatic, lookup and calculated fields
    // need not be.
    for (const auto &field : m_fields) {
        if (field->m_autoCreated || field->m_kind != TFieldKind::Data)
            continue;
        if (table.FieldIndex(field->FieldName()) < 0)
            throw EDataSetError(QStringLiteral("Field '%1' not found in the data of '%2'.").arg(field->FieldName(), m_name));
    }
    loaded.rows.reserve(size_t(table.rows.size()));
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QVariantList &cells = table.rows[r];
        QVariantList row;
        row.reserve(loaded.columns.size());
        for (qsizetype c = 0; c < loaded.columns.size(); ++c) {
            // value(c) gives a null for a row shorter than the column list, so missing cells
            // become nulls.
            const QVariant &cell = cells.value(c);
            if (NativeCell(loaded.columns[c].type, cell)) {
                row.append(cell);
                continue;
            }
            bool ok = false;
            // A failed conversion throws with the 0-based row number, the cell's text and the
            // field name.
            row.append(TField::ConvertValue(loaded.columns[c].type, cell, &ok));
            if (!ok)
                throw EDataSetError(QStringLiteral("Row %1 of '%2': '%3' is not a valid %4 value for field '%5'.")
                                        .arg(r)
                                        .arg(m_name, cell.toString(), TField::TypeName(loaded.columns[c].type),
                                             loaded.columns[c].name));
        }
        loaded.rows.push_back(std::move(row));
    }
    return loaded;
}

TWireTable TClientDataSet::FetchTable()
{
    if (!m_provider || m_providerName.isEmpty())
        throw EDataSetError(QStringLiteral("Dataset '%1' has no provider.").arg(m_name));
    // The request owner data is copied. BeforeGetRecords may change the copy for this fetch only,
    // and m_requestOwnerData stays as it was.
    QJsonValue ownerData = m_requestOwnerData;
    if (BeforeGetRecords)
        BeforeGetRecords(*this, ownerData);
    const TWireFetchResult result = m_provider->Fetch(m_providerName, ownerData);
    // Read as UTC: the same wall-clock dates and times, without a time-zone lookup per cell.
    TWireTable table = TWireTable::FromJson(result.table, Qt::UTC);
    // Kept for AfterGetRecords, which Open and Refresh call after the data is in place.
    m_ownerData = result.ownerData;
    return table;
}

void TClientDataSet::Attach(std::shared_ptr<TDataStore> store)
{
    // The old store, which clones may still share, is let go before the new one is taken. From
    // here on the new store notifies this dataset.
    Detach();
    m_store = std::move(store);
    m_store->AddObserver(this);
}

void TClientDataSet::Detach()
{
    if (m_store)
        m_store->RemoveObserver(this);
    m_store.reset();
}

void TClientDataSet::Activate()
{
    // If binding fields or compiling the order or the filter throws, Deactivate returns the
    // dataset to the closed state before the error goes on, so a failed open leaves no half-open
    // cursor.
    try {
        BindFields(*m_store);
        m_state = TDataSetState::Browse;
        m_buffer.clear();
        m_pendingAt = -1;
        m_editRow = -1;
        m_modified = false;
        CompileOrder();
        CompileFilter();
    } catch (...) {
        Deactivate();
        throw;
    }
    // The view is built only after every step above has succeeded; observers then learn of the
    // state change.
    RebuildView(TKeep::First);
    Notify([](IDataSetObserver *o) { o->DataSetStateChanged(); });
}

void TClientDataSet::Deactivate()
{
    // The store is released first. If it is shared, the other clones keep their data.
    Detach();
    m_state = TDataSetState::Inactive;
    m_view.clear();
    m_ordered.clear();
    m_orderedValid = false;
    m_cur = -1;
    m_bof = m_eof = true;
    m_pendingAt = -1;
    m_buffer.clear();
    m_bufferExtra.clear();
    m_bufferExtraSet.clear();
    m_editRow = -1;
    m_modified = false;
    // Raised so that any cache stamped with the old view version no longer matches.
    ++m_viewVersion;
    m_lookupCaches.clear();
    m_sortKeys.reset();
    // Automatic fields belong to the data just closed; defined fields stay.
    DropAutoFields();
}

void TClientDataSet::Open()
{
    // Opening a dataset that is already open does nothing.
    if (Active())
        return;
    // Also checked before BeforeOpen, so the hook does not run when there is nothing to fetch
    // from.
    if (!m_provider || m_providerName.isEmpty())
        throw EDataSetError(QStringLiteral("Dataset '%1' has no provider.").arg(m_name));
    if (BeforeOpen)
        BeforeOpen(*this);
    // Fetching and conversion come before attaching. If either throws, the dataset stays closed
    // and no observer has been told anything.
    const TWireTable table = FetchTable();
    TLoadedRows loaded = ReadTable(table);
    auto store = std::make_shared<TDataStore>(loaded.columns);
    store->Reserve(int(loaded.rows.size()));
    for (const QVariantList &row : loaded.rows)
        store->AppendLoaded(row);
    Attach(std::move(store));
    Activate();
    if (AfterGetRecords)
        AfterGetRecords(*this, m_ownerData);
    if (AfterOpen)
        AfterOpen(*this);
    Scrolled();
}

void TClientDataSet::LoadFromTable(const TWireTable &table)
{
    // Unlike in Open, BeforeOpen here runs after the table has been read. A ReadTable error leaves
    // the dataset closed without running BeforeOpen.
    Close();
    TLoadedRows loaded = ReadTable(table);
    auto store = std::make_shared<TDataStore>(loaded.columns);
    store->Reserve(int(loaded.rows.size()));
    for (const QVariantList &row : loaded.rows)
        store->AppendLoaded(row);
    if (BeforeOpen)
        BeforeOpen(*this);
    Attach(std::move(store));
    Activate();
    if (AfterOpen)
        AfterOpen(*this);
    Scrolled();
}

void TClientDataSet::CreateDataSet()
{
    Close();
    QList<TColumnDef> columns;
    // Only data fields become columns, in field order; lookup and calculated fields are computed
    // and need no column.
    for (const auto &field : m_fields)
        if (field->m_kind == TFieldKind::Data)
            columns.append(TColumnDef{field->FieldName(), field->m_type, field->m_size});
    if (columns.isEmpty())
        throw EDataSetError(QStringLiteral("Dataset '%1' has no data fields to create.").arg(m_name));
    if (BeforeOpen)
        BeforeOpen(*this);
    Attach(std::make_shared<TDataStore>(columns));
    Activate();
    if (AfterOpen)
        AfterOpen(*this);
    Scrolled();
}

void TClientDataSet::Close()
{
    // Closing a closed dataset does nothing and runs no hooks.
    if (!Active())
        return;
    if (BeforeClose)
        BeforeClose(*this);
    // Observers hear AboutToReset while the rows are still there, then Reset and the state change
    // once the dataset is closed.
    Notify([](IDataSetObserver *o) { o->DataSetAboutToReset(); });
    Deactivate();
    Notify([](IDataSetObserver *o) { o->DataSetReset(); });
    Notify([](IDataSetObserver *o) { o->DataSetStateChanged(); });
    // Datasets with lookup fields into this one are told their rows changed, since their lookups
    // now read null.
    NotifyDependents();
    if (AfterClose)
        AfterClose(*this);
}

void TClientDataSet::Refresh()
{
    CheckActive();
    // Refresh needs an open dataset in browse mode with no logged changes, because the fetched
    // rows replace the data those changes refer to.
    CheckBrowseMode();
    if (ChangeCount() > 0)
        throw EDataSetError(QStringLiteral("Must apply updates before refreshing data of '%1'.").arg(m_name));
    if (BeforeRefresh)
        BeforeRefresh(*this);
    const TWireTable table = FetchTable();
    TLoadedRows loaded = ReadTable(table);
    // The comparison covers every column definition, so a single difference in type or size takes
    // the other branch.
    if (loaded.columns == m_store->ColumnDefs()) {
        // Same columns: refill the shared data, so that every clone shows the new rows.
        m_store->Reload(loaded.rows);
    } else {
        // Different columns: this cursor takes new data of its own.
        const int recNo = m_cur;
        auto store = std::make_shared<TDataStore>(loaded.columns);
        store->Reserve(int(loaded.rows.size()));
        for (const QVariantList &row : loaded.rows)
            store->AppendLoaded(row);
        // Drops the automatic fields bound to the old columns, so that Activate creates them from
        // the new ones.
        DropAutoFields();
        Attach(std::move(store));
        Activate();
        // Keeps the old row number as far as the new data allows. Position 7 with 5 new rows
        // becomes 4; with no rows, min gives -1.
        SetCurrent(std::min(recNo, DisplayCount() - 1));
    }
    if (AfterGetRecords)
        AfterGetRecords(*this, m_ownerData);
    if (AfterRefresh)
        AfterRefresh(*this);
    Scrolled();
}

void TClientDataSet::EmptyDataSet()
{
    CheckActive();
    // A pending edit or insert is cancelled first, so the buffer does not refer to a row that is
    // about to vanish.
    if (m_state != TDataSetState::Browse)
        Cancel();
    // The store is shared, so clones attached to it become empty too.
    m_store->Reload({});
}

TWireTable TClientDataSet::ToTable() const
{
    TWireTable table;
    // Without a store, the table has no fields and no rows.
    if (!m_store)
        return table;
    for (int c = 0; c < m_store->ColumnCount(); ++c) {
        const TColumn &column = m_store->Column(c);
        TWireField field;
        field.name = column.Name();
        field.size = column.Size();
        // Date and DateTime both go out as DateTime, the only date kind on the wire, and
        // FieldTypeOf reads that kind back as DateTime.
        switch (column.Type()) {
        case TFieldType::Integer:
        case TFieldType::AutoInc:
            field.type = TWireFieldType::Int32;
            break;
        case TFieldType::LargeInt:
            field.type = TWireFieldType::Int64;
            break;
        case TFieldType::Float:
            field.type = TWireFieldType::Double;
            break;
        case TFieldType::Boolean:
            field.type = TWireFieldType::Bool;
            break;
        case TFieldType::Text:
            field.type = TWireFieldType::Text;
            break;
        case TFieldType::Memo:
            field.type = TWireFieldType::Memo;
            break;
        case TFieldType::Date:
        case TFieldType::DateTime:
            field.type = TWireFieldType::DateTime;
            break;
        case TFieldType::Blob:
            field.type = TWireFieldType::Blob;
            break;
        }
        table.fields.append(field);
    }
    // Rows follow this cursor's view: filtered-out rows are left out and the current sort order is
    // kept.
    for (int row : m_view) {
        QVariantList values = m_store->Values(row);
        // Date values become date-times at midnight to match the column's wire kind; null dates
        // stay null.
        for (qsizetype c = 0; c < values.size(); ++c)
            if (m_store->Column(int(c)).Type() == TFieldType::Date && values[c].isValid())
                values[c] = QDateTime(values[c].toDate(), QTime(0, 0));
        table.rows.append(values);
    }
    return table;
}

void TClientDataSet::CloneCursor(TClientDataSet &source, bool reset, bool keepSettings)
{
    if (&source == this)
        throw EDataSetError(QStringLiteral("Dataset '%1' cannot clone itself.").arg(m_name));
    source.CheckActive();
    Close();
    // Without defined fields, this dataset takes a copy of the source's field definitions, events
    // included. The copies are marked automatic, so Close drops them again and the next clone
    // copies afresh.
    if (!m_fieldsDefined) {
        ClearFields();
        for (const auto &original : source.m_fields) {
            auto copy = std::make_unique<TField>(original->FieldName(), original->m_type, original->m_size,
                                                 original->m_kind);
            copy->m_readOnly = original->m_readOnly;
            copy->m_visible = original->m_visible;
            copy->m_required = original->m_required;
            copy->m_displayLabel = original->m_displayLabel;
            copy->m_displayWidth = original->m_displayWidth;
            copy->m_providerFlags = original->m_providerFlags;
            copy->OnValidate = original->OnValidate;
            copy->OnChange = original->OnChange;
            copy->OnGetText = original->OnGetText;
            copy->OnSetText = original->OnSetText;
            copy->OnCalculate = original->OnCalculate;
            copy->m_autoCreated = true;
            TField &added = AdoptField(std::move(copy));
            // Lookups are set through SetLookup, so the copy registers with the target just as the
            // original did.
            if (original->m_kind == TFieldKind::Lookup)
                added.SetLookup(original->m_keyFields, original->m_lookupDataSet, original->m_lookupKeyFields,
                                original->m_lookupResultField);
        }
    }
    // reset clears the filter and index settings. Without reset or keepSettings, this dataset
    // takes the source's settings; with keepSettings, its own settings stay.
    if (reset) {
        m_filterText.clear();
        m_filterExpr.reset();
        m_filtered = false;
        m_onFilterRecord = nullptr;
        m_indexName.clear();
        m_indexFieldNames.clear();
    } else if (!keepSettings) {
        m_filterText = source.m_filterText;
        m_filterOptions = source.m_filterOptions;
        // The filter is parsed again from its text, so the clone has a compiled expression of its
        // own.
        m_filterExpr = m_filterText.trimmed().isEmpty() ? nullptr : TFilterExpression::Parse(m_filterText, m_filterOptions);
        m_filtered = source.m_filtered;
        m_onFilterRecord = source.m_onFilterRecord;
        m_indexDefs = source.m_indexDefs;
        m_indexName = source.m_indexName;
        m_indexFieldNames = source.m_indexFieldNames;
        m_readOnly = source.m_readOnly;
    }
    if (BeforeOpen)
        BeforeOpen(*this);
    // Both cursors now share one store, so edits and Refresh reloads made through either one are
    // seen by the other.
    Attach(source.m_store);
    Activate();
    // The clone starts on the source's current row when that row is in its own view; otherwise it
    // stays where Activate left it.
    if (source.m_state == TDataSetState::Browse && source.m_cur >= 0) {
        const int at = FindInView(source.DisplayToRow(source.m_cur));
        if (at >= 0)
            SetCurrent(ViewToDisplay(at));
    }
    if (AfterOpen)
        AfterOpen(*this);
    Scrolled();
}

// ---- Observers -----------------------------------------------------------------------------

void TClientDataSet::AddObserver(IDataSetObserver *observer)
{
    // Adding an observer twice has no effect, so each observer is called once per notification.
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void TClientDataSet::RemoveObserver(IDataSetObserver *observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void TClientDataSet::Notify(const std::function<void(IDataSetObserver *)> &call)
{
    // While controls are disabled, notifications are not sent, only remembered. EnableControls
    // makes up for them with one full reset.
    if (m_disableCount > 0) {
        m_changedWhileDisabled = true;
        return;
    }
    // Walks a copy and checks before each call that the observer is still registered, so an
    // observer removed by an earlier call in the same round is not called.
    const auto observers = m_observers;
    for (IDataSetObserver *observer : observers)
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            call(observer);
}

void TClientDataSet::NotifyAllRowsChanged()
{
    // An empty cursor sends nothing; otherwise one change covers display rows 0 through the last.
    if (DisplayCount() > 0)
        Notify([last = DisplayCount() - 1](IDataSetObserver *o) { o->DataSetRowsChanged(0, last); });
}

void TClientDataSet::DisableControls()
{
    ++m_disableCount;
}

void TClientDataSet::EnableControls()
{
    // An enable without a matching disable is ignored, so the counter never goes below zero.
    if (m_disableCount == 0)
        return;
    // Only the outermost EnableControls acts, and only if something was held back. Observers then
    // get a reset and the current row in place of the individual notifications.
    if (--m_disableCount > 0 || !m_changedWhileDisabled)
        return;
    m_changedWhileDisabled = false;
    Notify([](IDataSetObserver *o) { o->DataSetAboutToReset(); });
    Notify([](IDataSetObserver *o) { o->DataSetReset(); });
    Notify([this](IDataSetObserver *o) { o->DataSetCurrentChanged(m_cur); });
}

QVariant TClientDataSet::FieldValueAt(const TField &field, int displayRow) const
{
    if (displayRow < 0 || displayRow >= DisplayCount())
        return QVariant();
    // While editing or inserting, the current row reads from the edit buffer so that unsaved
    // values show; other rows read their stored values.
    const int row = (displayRow == m_cur && (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert))
                        ? kBufferRow
                        : DisplayToRow(displayRow);
    return FieldValueAtRow(field, row);
}

QString TClientDataSet::DisplayTextAt(const TField &field, int displayRow) const
{
    if (displayRow < 0 || displayRow >= DisplayCount())
        return QString();
    const int row = (displayRow == m_cur && (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert))
                        ? kBufferRow
                        : DisplayToRow(displayRow);
    // field.DisplayText reads through ReadRow, which the scope points at `row`. The scope ends on
    // return and restores the previous row.
    TRowScope scope(*this, row);
    return field.DisplayText();
}

QString TClientDataSet::EditTextAt(const TField &field, int displayRow) const
{
    if (displayRow < 0 || displayRow >= DisplayCount())
        return QString();
    const int row = (displayRow == m_cur && (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert))
                        ? kBufferRow
                        : DisplayToRow(displayRow);
    // Works as DisplayTextAt does, but returns the edit text.
    TRowScope scope(*this, row);
    return field.Text();
}

TUpdateStatus TClientDataSet::UpdateStatusAt(int displayRow) const
{
    if (displayRow < 0 || displayRow >= DisplayCount())
        return TUpdateStatus::Unmodified;
    const int row = DisplayToRow(displayRow);
    // A display row with no store row behind it counts as inserted; any other row reports the
    // store's status.
    if (row < 0)
        return TUpdateStatus::Inserted;
    return m_store->Status(row);
}
