#pragma once

#include <QtGlobal>

// Told by a client dataset how its rows, as it shows them, change: the item model of views
// (TDataSetModel) follows a dataset through this. Rows are the dataset's display rows: the
// visible rows in order, with the row being inserted among them (TClientDataSet::DisplayCount).
// "About to" calls come before the change, the others after it.
class IDataSetObserver
{
public:
    virtual void DataSetAboutToReset() = 0;
    virtual void DataSetReset() = 0;
    virtual void DataSetRowAboutToBeInserted(int row) = 0;
    virtual void DataSetRowInserted(int row) = 0;
    virtual void DataSetRowAboutToBeRemoved(int row) = 0;
    virtual void DataSetRowRemoved(int row) = 0;
    // `to` is the row's index after the move.
    virtual void DataSetRowAboutToBeMoved(int from, int to) = 0;
    virtual void DataSetRowMoved(int from, int to) = 0;
    virtual void DataSetRowsChanged(int first, int last) = 0;
    virtual void DataSetCurrentChanged(int row) { Q_UNUSED(row); }
    virtual void DataSetStateChanged() {}
    // The dataset is being destroyed; forget it.
    virtual void DataSetDestroyed() = 0;

protected:
    ~IDataSetObserver() = default;
};
