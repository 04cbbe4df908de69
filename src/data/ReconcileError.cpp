/*
 * Copies a refused row's current and original values from the shared store when built, then
 * answers lookups by field name through Column, which maps a name to a store column or throws.
 * SetNewValue edits only that copy and marks the error corrected.
 */
#include "data/ReconcileError.h"

#include "data/ClientDataSet.h"
#include "data/DataSetErrors.h"
#include "data/DataStore.h"

TReconcileError::TReconcileError(TClientDataSet &dataSet, std::shared_ptr<const TDataStore> store, int row,
                                 TUpdateKind kind, int code, const QString &message)
    : m_dataSet(dataSet)
    , m_store(std::move(store))
    , m_row(row)
    , m_kind(kind)
    , m_code(code)
    , m_message(message)
{
    // Copies are taken now; later SetNewValue calls change these lists, not the store.
    m_newValues = m_store->Values(row);
    m_oldValues = m_store->OriginalValues(row);
}

TBookmark TReconcileError::Bookmark() const
{
    return TBookmark{m_store->Id(), m_store->Generation(), m_row};
}

int TReconcileError::Column(const QString &field) const
{
    const int column = m_store->ColumnIndex(field);
    if (column < 0)
        throw EDataSetError(QStringLiteral("Field '%1' not found.").arg(field));
    return column;
}

QVariant TReconcileError::NewValue(const QString &field) const
{
    return m_newValues.value(Column(field));
}

QVariant TReconcileError::OldValue(const QString &field) const
{
    return m_oldValues.value(Column(field));
}

QVariant TReconcileError::ServerValue(const QString &field) const
{
    const int column = Column(field);
    // The name is checked first, so an unknown field throws even when the server sent no values.
    return m_serverState == TServerState::Values ? m_serverValues.value(column) : QVariant();
}

void TReconcileError::SetNewValue(const QString &field, const QVariant &value)
{
    const int column = Column(field);
    bool ok = false;
    // Converted to the column's type so that a corrected value takes the same form as stored ones.
    const QVariant converted = TField::ConvertValue(m_store->Column(column).Type(), value, &ok);
    if (!ok)
        throw EDataSetError(QStringLiteral("'%1' is not a valid value for field '%2'.").arg(value.toString(), field));
    m_newValues[column] = converted;
    m_corrected = true;
}
