/*
 * Presents a TClientDataSet as a flat Qt table model whose columns are field names, either set
 * explicitly or taken from the dataset's visible fields. The model registers as the dataset's
 * observer and turns its notifications into Qt's paired begin/end reset, insert, remove and move
 * calls. It keeps its own m_rowCount, changed only inside those pairs. Edits go through the
 * dataset's current record: setData moves the cursor, enters edit, writes the field and optionally
 * posts. Failures other than EAbort go to the error handler.
 */
#include "data/DataSetModel.h"

#include "data/ClientDataSet.h"
#include "data/DataSetErrors.h"

TDataSetModel::TDataSetModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

TDataSetModel::TDataSetModel(TClientDataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent)
{
    SetDataSet(dataSet);
}

TDataSetModel::~TDataSetModel()
{
    // Unregisters so the dataset stops notifying a model that no longer exists.
    if (m_dataSet)
        m_dataSet->RemoveObserver(this);
}

void TDataSetModel::SetDataSet(TClientDataSet *dataSet)
{
    // Rebinding the same dataset returns early, which avoids a needless reset.
    if (dataSet == m_dataSet)
        return;
    // The reset brackets the observer swap and column resolution, so views never read a mix of the
    // old and new datasets.
    beginResetModel();
    if (m_dataSet)
        m_dataSet->RemoveObserver(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->AddObserver(this);
    ResolveColumns();
    // An inactive dataset gives zero rows; DisplayCount is read only when it is active.
    m_rowCount = m_dataSet && m_dataSet->Active() ? m_dataSet->DisplayCount() : 0;
    endResetModel();
}

void TDataSetModel::SetColumns(const QStringList &fieldNames)
{
    beginResetModel();
    // An empty list falls back to the dataset's visible fields in ResolveColumns.
    m_explicitColumns = fieldNames;
    ResolveColumns();
    endResetModel();
}

void TDataSetModel::SetColumnTitle(int column, const QString &title)
{
    // An empty title drops the override, so the header goes back to the field's display label.
    if (title.isEmpty())
        m_titles.remove(column);
    else
        m_titles.insert(column, title);
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void TDataSetModel::ResolveColumns()
{
    m_columns.clear();
    // Explicit names win even without a dataset and are not checked against its fields; FieldAt
    // later yields null for any name it lacks.
    if (!m_explicitColumns.isEmpty()) {
        m_columns = m_explicitColumns;
        return;
    }
    if (!m_dataSet)
        return;
    for (int i = 0; i < m_dataSet->FieldCount(); ++i)
        if (m_dataSet->Fields(i).Visible())
            m_columns.append(m_dataSet->Fields(i).FieldName());
}

TField *TDataSetModel::FieldAt(int column) const
{
    if (!m_dataSet || column < 0 || column >= m_columns.size())
        return nullptr;
    // Columns store names, so the field is looked up by name on each call. A name the dataset does
    // not have gives null, and that cell stays empty.
    return m_dataSet->FindField(m_columns[column]);
}

int TDataSetModel::ColumnOf(const QString &fieldName) const
{
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    // Both bounds are checked because m_rowCount can differ from DisplayCount between an about-to
    // notification and its completion.
    if (!index.isValid() || !m_dataSet || index.row() >= m_rowCount || index.row() >= m_dataSet->DisplayCount())
        return QVariant();
    const TField *field = FieldAt(index.column());
    if (!field)
        return QVariant();
    const int row = index.row();
    try {
        switch (role) {
        case Qt::DisplayRole:
            // A boolean with no text handler has no display text and shows only as a check box
            // through CheckStateRole.
            if (field->DataType() == TFieldType::Boolean && !field->OnGetText)
                return QVariant();
            return m_dataSet->DisplayTextAt(*field, row);
        case Qt::EditRole:
            // With a text handler, the editor gets the handler's edit text, which matches the
            // SetText path in setData.
            if (field->OnGetText)
                return m_dataSet->EditTextAt(*field, row);
            return m_dataSet->FieldValueAt(*field, row);
        case Qt::CheckStateRole:
            if (field->DataType() != TFieldType::Boolean || field->OnGetText)
                return QVariant();
            return m_dataSet->FieldValueAt(*field, row).toBool() ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            if (field->IsNumeric())
                return QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
            return QVariant();
        case FieldValueRole:
            return m_dataSet->FieldValueAt(*field, row);
        case UpdateStatusRole:
            return int(m_dataSet->UpdateStatusAt(row));
        case FieldNameRole:
            return field->FieldName();
        default:
            return QVariant();
        }
    } catch (const std::exception &) {
        // A lookup or a text handler that fails shows nothing rather than ending the program.
        return QVariant();
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole)
            return section + 1;
        return QVariant();
    }
    if (section < 0 || section >= m_columns.size())
        return QVariant();
    if (role == FieldNameRole)
        return m_columns[section];
    if (role != Qt::DisplayRole)
        return QVariant();
    // A title set with SetColumnTitle takes precedence over the field's display label.
    if (m_titles.contains(section))
        return m_titles.value(section);
    const TField *field = FieldAt(section);
    return field ? field->DisplayLabel() : m_columns[section];
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TField *field = FieldAt(index.column());
    if (!field || !m_dataSet || m_dataSet->ReadOnly() || field->ReadOnly())
        return result;
    // A calculated field is editable only through a set-text handler.
    if (field->FieldKind() == TFieldKind::Calculated && !field->OnSetText)
        return result;
    if (field->DataType() == TFieldType::Boolean && !field->OnSetText)
        return result | Qt::ItemIsUserCheckable;
    return result | Qt::ItemIsEditable;
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !m_dataSet || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    TField *field = FieldAt(index.column());
    if (!field)
        return false;
    try {
        // Edits act on the current record, so the cursor moves to the row first, and a refused
        // move ends the edit.
        if (!m_dataSet->SetCurrentIndex(index.row()))
            return false;
        m_dataSet->Edit();
        if (role == Qt::CheckStateRole)
            field->SetValue(value.toInt() == Qt::Checked);
        else if (value.metaType().id() == QMetaType::QString
                 && (field->OnSetText || (field->DataType() != TFieldType::Text && field->DataType() != TFieldType::Memo)))
            field->SetText(value.toString());
        else
            field->SetValue(value);
        // Without auto-post, the record stays in edit state after this returns.
        if (m_autoPost)
            m_dataSet->Post();
        return true;
    } catch (const EAbort &) {
        return false;
    } catch (...) {
        Report(std::current_exception());
        return false;
    }
}

bool TDataSetModel::setCurrentRow(int row)
{
    if (!m_dataSet)
        return false;
    try {
        return m_dataSet->SetCurrentIndex(row);
    } catch (const EAbort &) {
        return false;
    } catch (...) {
        Report(std::current_exception());
        return false;
    }
}

void TDataSetModel::Report(std::exception_ptr error)
{
    // Without a handler, errors are swallowed and only the false return remains.
    if (m_errorHandler)
        m_errorHandler(error);
}

// ---- The dataset's notifications ------------------------------------------------------------

void TDataSetModel::DataSetAboutToReset()
{
    // Ignores a nested about-to-reset, since each beginResetModel must pair with exactly one
    // endResetModel.
    if (m_resetting)
        return;
    m_resetting = true;
    beginResetModel();
}

void TDataSetModel::DataSetReset()
{
    // A reset that arrives without its about-to notification still opens one here, so
    // endResetModel always has a begin.
    if (!m_resetting)
        beginResetModel();
    ResolveColumns();
    m_rowCount = m_dataSet && m_dataSet->Active() ? m_dataSet->DisplayCount() : 0;
    m_resetting = false;
    endResetModel();
}

void TDataSetModel::DataSetRowAboutToBeInserted(int row)
{
    beginInsertRows(QModelIndex(), row, row);
}

void TDataSetModel::DataSetRowInserted(int)
{
    // The count rises only when the insert completes, so the model reports the old count inside
    // the bracket.
    ++m_rowCount;
    endInsertRows();
}

void TDataSetModel::DataSetRowAboutToBeRemoved(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
}

void TDataSetModel::DataSetRowRemoved(int)
{
    --m_rowCount;
    endRemoveRows();
}

void TDataSetModel::DataSetRowAboutToBeMoved(int from, int to)
{
    // Qt wants the row the moved one goes before, counted before the move.
    m_moving = beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
}

void TDataSetModel::DataSetRowMoved(int, int)
{
    // Closes only a move Qt accepted; a refused one, such as a row onto itself, is left unpaired.
    if (m_moving)
        endMoveRows();
    m_moving = false;
}

void TDataSetModel::DataSetRowsChanged(int first, int last)
{
    // Changes are dropped when there are no columns or the first row lies past the known rows. The
    // last row is clamped, so rows 3..10 of 5 emit 3..4.
    if (m_columns.isEmpty() || first > last || first >= m_rowCount)
        return;
    Q_EMIT dataChanged(index(first, 0), index(std::min(last, m_rowCount - 1), int(m_columns.size()) - 1));
}

void TDataSetModel::DataSetCurrentChanged(int row)
{
    Q_EMIT currentRowChanged(row);
}

void TDataSetModel::DataSetStateChanged()
{
    Q_EMIT stateChanged();
}

void TDataSetModel::DataSetDestroyed()
{
    // The dataset is already gone, so RemoveObserver is not called, and the nulled pointer also
    // makes the destructor skip it.
    beginResetModel();
    m_dataSet = nullptr;
    m_columns.clear();
    m_rowCount = 0;
    endResetModel();
}
