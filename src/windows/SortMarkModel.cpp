/*
 * Marks one column of a data-set model by giving its horizontal title a bold font. SetMarkedField
 * stores the field name and asks the views to refetch every horizontal title. headerData matches
 * the name without regard to case and answers only the font role itself.
 */
#include "windows/SortMarkModel.h"

#include <QFont>

void TSortMarkModel::SetMarkedField(const QString &fieldName)
{
    if (FMarked == fieldName)
        return;
    FMarked = fieldName;
    if (columnCount() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QVariant TSortMarkModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::FontRole && orientation == Qt::Horizontal && !FMarked.isEmpty()
        && headerData(section, orientation, FieldNameRole).toString().compare(FMarked, Qt::CaseInsensitive) == 0) {
        QFont font;
        font.setBold(true);
        return font;
    }
    return TDataSetModel::headerData(section, orientation, role);
}
