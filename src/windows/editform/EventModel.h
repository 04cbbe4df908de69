#pragma once

#include "data/DataSetModel.h"

#include <QHash>
#include <QString>

#include <functional>

// The event grid's model: the dataset model with what the stamp editing window adds: cells that
// are read-only for some rows only (a reason code on a salary row), a column that edits another
// field than it shows (the reason code's name edits KOODI), and the bold title of the column
// the list is sorted by.
class TEventModel : public TDataSetModel
{
    Q_OBJECT
public:
    using TDataSetModel::TDataSetModel;

    // Asked for every cell the dataset allows to edit; true keeps it read-only.
    void SetCellReadOnly(std::function<bool(int row, const TField &field)> readOnly) { m_readOnly = std::move(readOnly); }
    // Values given to the column of `shownField` are stored into `editedField`.
    void SetEditedField(const QString &shownField, const QString &editedField);
    // The column whose title is bold; -1 for none.
    void SetSortColumn(int column);
    int SortColumn() const { return m_sortColumn; }

    // Texts are shown left-aligned, only the field given here on the right.
    void SetRightAligned(const QString &fieldName) { m_rightAligned = fieldName; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    std::function<bool(int, const TField &)> m_readOnly;
    QHash<QString, QString> m_editedFields; // upper-case shown field -> edited field
    int m_sortColumn = -1;
    QString m_rightAligned;
};
