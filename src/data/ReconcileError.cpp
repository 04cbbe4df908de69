#include "data/ReconcileError.h"

#include "data/ClientDataSet.h"
#include "data/DataSetErrors.h"

TReconcileError::TReconcileError(TClientDataSet &dataSet, int row, TUpdateKind kind, int code, const QString &message)
    : m_dataSet(dataSet)
    , m_row(row)
    , m_kind(kind)
    , m_code(code)
    , m_message(message)
{
    const TDataStore &store = *dataSet.Store();
    m_newValues = store.Values(row);
    m_oldValues = store.OriginalValues(row);
}

TBookmark TReconcileError::Bookmark() const
{
    const TDataStore *store = m_dataSet.Store();
    return TBookmark{store->Id(), store->Generation(), m_row};
}

int TReconcileError::Column(const QString &field) const
{
    const int column = m_dataSet.Store()->ColumnIndex(field);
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
    return m_serverState == TServerState::Values ? m_serverValues.value(column) : QVariant();
}

void TReconcileError::SetNewValue(const QString &field, const QVariant &value)
{
    const int column = Column(field);
    bool ok = false;
    const QVariant converted = TField::ConvertValue(m_dataSet.Store()->Column(column).Type(), value, &ok);
    if (!ok)
        throw EDataSetError(QStringLiteral("'%1' is not a valid value for field '%2'.").arg(value.toString(), field));
    m_newValues[column] = converted;
    m_corrected = true;
}
