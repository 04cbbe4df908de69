#pragma once

#include "data/DataSetModel.h"

// The grid model of the code dialogs: the column the rows are sorted by has a bold title,
// every other title is plain.
class TSortMarkModel : public TDataSetModel
{
    Q_OBJECT
public:
    using TDataSetModel::TDataSetModel;

    // The field whose column is marked; empty marks none.
    void SetMarkedField(const QString &fieldName);
    QString MarkedField() const { return FMarked; }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString FMarked;
};
