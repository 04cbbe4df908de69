/*
 * Extends the dataset model with per-row read-only cells, columns that write a different field
 * from the one they show, left or right text alignment, and a bold title for the sorted column.
 * The edited-field map is keyed by upper-cased names, so flags and setData match a column's field
 * name in any case. flags decides writability from the target field and then asks the read-only
 * hook. setData moves the dataset to the row before writing the target field.
 */
#include "windows/editform/EventModel.h"

#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "platform/Exception.h"

#include <QFont>

void TEventModel::SetEditedField(const QString &shownField, const QString &editedField)
{
    // A second mapping for the same shown field replaces the first.
    m_editedFields.insert(shownField.toUpper(), editedField);
}

void TEventModel::SetSortColumn(int column)
{
    const int previous = m_sortColumn;
    m_sortColumn = column;
    // Both titles are signalled, so the old one loses its bold and the new one gains it. A value
    // of -1 is skipped.
    if (previous >= 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, previous, previous);
    if (column >= 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

QVariant TEventModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole) {
        // Every column shows a text made of its value (a type, a project, a time), not a number.
        const TField *field = FieldAt(index.column());
        const bool right = field && field->FieldName().compare(m_rightAligned, Qt::CaseInsensitive) == 0;
        return QVariant(int((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    return TDataSetModel::data(index, role);
}

QVariant TEventModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::FontRole && orientation == Qt::Horizontal) {
        QFont font;
        font.setBold(section == m_sortColumn);
        return font;
    }
    return TDataSetModel::headerData(section, orientation, role);
}

Qt::ItemFlags TEventModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = TDataSetModel::flags(index);
    const TField *field = FieldAt(index.column());
    if (!field)
        return result;
    // A shown field that edits another is as writable as that one.
    const QString edited = m_editedFields.value(field->FieldName().toUpper());
    // The target field's and the dataset's read-only state can only add the editable flag, never
    // clear the base one. The hook below then sees the target field instead of the shown one.
    if (!edited.isEmpty()) {
        const TField *target = DataSet() ? DataSet()->FindField(edited) : nullptr;
        if (target && !target->ReadOnly() && !DataSet()->ReadOnly())
            result |= Qt::ItemIsEditable;
        field = target ? target : field;
    }
    // The hook is consulted only for cells that are otherwise editable.
    if ((result & Qt::ItemIsEditable) && m_readOnly && m_readOnly(index.row(), *field))
        result &= ~Qt::ItemIsEditable;
    return result;
}

bool TEventModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const TField *field = FieldAt(index.column());
    const QString edited = field ? m_editedFields.value(field->FieldName().toUpper()) : QString();
    // Other roles, and fields without a mapping, keep the base behaviour.
    if (edited.isEmpty() || role != Qt::EditRole)
        return TDataSetModel::setData(index, value, role);
    TClientDataSet *dataSet = DataSet();
    if (!dataSet)
        return false;
    try {
        // The dataset is moved to the edited row first. If it refuses, the write fails.
        if (!dataSet->SetCurrentIndex(index.row()))
            return false;
        dataSet->Edit();
        dataSet->FieldByName(edited).SetValue(value);
        // Without AutoPost, the record stays in edit state after the value is set.
        if (AutoPost())
            dataSet->Post();
        return true;
    } catch (const EAbort &) {
        return false;
    } catch (...) {
        Report(std::current_exception());
        return false;
    }
}
