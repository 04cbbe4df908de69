#pragma once

#include "data/Bookmark.h"
#include "data/DataTypes.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

class TClientDataSet;
class TDataStore;

// A row the provider refused while applying, as a reconcile handler sees it: the server's
// code and message, what the row tried to do, its values and, when the provider sent them,
// the values the server holds now. A handler answering Correct sets the corrected values
// here with SetNewValue; they replace the row's values and stay in the change log for the
// next apply.
class TReconcileError
{
public:
    TReconcileError(TClientDataSet &dataSet, std::shared_ptr<const TDataStore> store, int row, TUpdateKind kind,
                    int code, const QString &message);

    TClientDataSet &DataSet() const { return m_dataSet; }
    int ErrorCode() const { return m_code; }
    QString Message() const { return m_message; }
    TUpdateKind UpdateKind() const { return m_kind; }
    TBookmark Bookmark() const;
    // The position of the row among the rows the apply sent (inserted, modified, deleted).
    int DeltaRow() const { return m_deltaRow; }

    // The row's values as sent (for an insert or modification) and as fetched (for a
    // modification or deletion). Data fields only; throws EDataSetError for other names.
    QVariant NewValue(const QString &field) const;
    QVariant OldValue(const QString &field) const;
    // The server's current row: present, missing (the server has no such row), or not told.
    bool HasServerValues() const { return m_serverState == TServerState::Values; }
    bool ServerRowMissing() const { return m_serverState == TServerState::Missing; }
    QVariant ServerValue(const QString &field) const;

    void SetNewValue(const QString &field, const QVariant &value);
    bool Corrected() const { return m_corrected; }

private:
    friend class TClientDataSet;
    enum class TServerState { Unknown, Missing, Values };

    int Column(const QString &field) const;

    TClientDataSet &m_dataSet;
    std::shared_ptr<const TDataStore> m_store; // the rows, also should the handler close the dataset
    int m_row;
    int m_deltaRow = -1;
    TUpdateKind m_kind;
    int m_code;
    QString m_message;
    QVariantList m_newValues;
    QVariantList m_oldValues;
    QVariantList m_serverValues;
    TServerState m_serverState = TServerState::Unknown;
    bool m_corrected = false;
};
