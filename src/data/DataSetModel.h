#pragma once

#include "data/DataSetObserver.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <exception>
#include <functional>

class TClientDataSet;
class TField;

// A table model over a client dataset or a clone, for views: one row per display row of the
// dataset (the row being inserted included), one column per visible field unless the columns
// are named. Follows the dataset through its observer interface: single-row edits, inserts,
// deletes and moves reach views as such; opening, closing, filtering and sorting reset.
//
// Editing goes through the dataset: setData moves to the row, edits, sets the field (its
// OnSetText for text) and, with auto-post on, posts. A failure (a refused value, a validation
// error of BeforePost) is handed to the error handler and setData answers false; a failed
// post leaves the row in edit, as the dataset does.
class TDataSetModel : public QAbstractTableModel, private IDataSetObserver
{
    Q_OBJECT

public:
    enum TRole {
        FieldValueRole = Qt::UserRole + 1, // the field's value as it is stored
        UpdateStatusRole,                  // TUpdateStatus of the row, as int
        FieldNameRole,                     // the column's field name (any row)
    };

    explicit TDataSetModel(QObject *parent = nullptr);
    explicit TDataSetModel(TClientDataSet *dataSet, QObject *parent = nullptr);
    ~TDataSetModel() override;

    void SetDataSet(TClientDataSet *dataSet);
    TClientDataSet *DataSet() const { return m_dataSet; }

    // Field names shown as columns, in order; empty: the visible fields.
    void SetColumns(const QStringList &fieldNames);
    QStringList Columns() const { return m_columns; }
    void SetColumnTitle(int column, const QString &title); // empty: the field's display label
    TField *FieldAt(int column) const;
    int ColumnOf(const QString &fieldName) const;

    void SetAutoPost(bool autoPost) { m_autoPost = autoPost; }
    bool AutoPost() const { return m_autoPost; }
    // Receives what setData and setCurrentRow could not do; EAbort (a silent refusal) is not
    // passed on.
    void SetErrorHandler(std::function<void(std::exception_ptr)> handler) { m_errorHandler = std::move(handler); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

public Q_SLOTS:
    // Makes a row the dataset's current row (posting a pending edit first).
    bool setCurrentRow(int row);

Q_SIGNALS:
    // The dataset's current row moved (-1: none).
    void currentRowChanged(int row);
    // The dataset's state changed (browse, edit, insert, inactive).
    void stateChanged();

protected:
    // Hands a failure to the error handler (EAbort excepted by the callers).
    void Report(std::exception_ptr error);

private:
    void DataSetAboutToReset() override;
    void DataSetReset() override;
    void DataSetRowAboutToBeInserted(int row) override;
    void DataSetRowInserted(int row) override;
    void DataSetRowAboutToBeRemoved(int row) override;
    void DataSetRowRemoved(int row) override;
    void DataSetRowAboutToBeMoved(int from, int to) override;
    void DataSetRowMoved(int from, int to) override;
    void DataSetRowsChanged(int first, int last) override;
    void DataSetCurrentChanged(int row) override;
    void DataSetStateChanged() override;
    void DataSetDestroyed() override;

    void ResolveColumns();

    TClientDataSet *m_dataSet = nullptr;
    QStringList m_explicitColumns;
    QStringList m_columns; // field names of the columns as of the last reset
    QHash<int, QString> m_titles;
    int m_rowCount = 0;
    bool m_resetting = false;
    bool m_moving = false;
    bool m_autoPost = true;
    std::function<void(std::exception_ptr)> m_errorHandler;
};
