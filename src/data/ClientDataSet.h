#pragma once

#include "data/Bookmark.h"
#include "data/DataStore.h"
#include "data/DataTypes.h"
#include "data/Field.h"
#include "data/IndexDef.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class IDataSetObserver;
class IProviderConnection;
class TFilterExpression;
class TReconcileError;
class TSortKeys;
class TWireDelta;
class TWireTable;

// A client dataset (docs/data.md): rows fetched from a provider or loaded from a table, typed
// fields, a cursor with filters and local indexes, bookmarks, a change log applied back to the
// provider with per-row errors handed to a reconcile handler.
//
// The rows live in a TDataStore shared with the cursor clones made by CloneCursor: an edit
// posted through one cursor shows in all of them, while each keeps its own position, filter
// and index. A dataset, its clones and the models over them are used by one thread at a time.
//
// Errors are thrown: EDataSetError (misuse, a required field left empty, ...), EFilterError
// (a filter that does not parse), EWireProtocolError (a malformed provider answer), and what
// the provider connection and the handlers throw. A handler that throws in a Before... event
// stops the operation (EAbort stops it silently).
class TClientDataSet final : private IStoreObserver
{
public:
    explicit TClientDataSet(const QString &name = QString());
    ~TClientDataSet();
    TClientDataSet(const TClientDataSet &) = delete;
    TClientDataSet &operator=(const TClientDataSet &) = delete;

    QString Name() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }

    // ---- Fields ------------------------------------------------------------------------
    // Defined fields fix the dataset's fields: when it opens, data fields are bound to the
    // data's columns by name (a missing column is an error; columns without a defined field
    // get hidden fields of their own). Without defined fields every column gets a visible
    // field, dropped again on close. Fields are added and removed only while inactive.
    TField &AddField(const QString &name, TFieldType type, int size = 0);
    TField &AddLookupField(const QString &name, TFieldType type, int size, const QString &keyFields,
                           TClientDataSet *lookupDataSet, const QString &lookupKeyFields, const QString &resultField);
    TField &AddCalculatedField(const QString &name, TFieldType type, int size,
                               std::function<QVariant(const TClientDataSet &)> calculate);
    void RemoveField(const QString &name);
    void ClearFields();
    int FieldCount() const { return int(m_fields.size()); }
    TField &Fields(int index) const { return *m_fields[size_t(index)]; }
    TField *FindField(const QString &name) const; // case-insensitive; nullptr when absent
    TField &FieldByName(const QString &name) const; // throws EDataSetError when absent
    QList<TField *> FieldList(const QString &names) const; // "A;B"; throws for unknown names

    // ---- Provider ----------------------------------------------------------------------
    void SetProviderConnection(IProviderConnection *connection) { m_provider = connection; }
    IProviderConnection *ProviderConnection() const { return m_provider; }
    void SetProviderName(const QString &name) { m_providerName = name; }
    QString ProviderName() const { return m_providerName; }
    // Sent with every fetch and apply (BeforeGetRecords/BeforeApplyUpdates may change it).
    void SetRequestOwnerData(const QJsonValue &ownerData) { m_requestOwnerData = ownerData; }
    QJsonValue RequestOwnerData() const { return m_requestOwnerData; }
    // What the provider returned with the last fetch or apply (null before any).
    QJsonValue OwnerData() const { return m_ownerData; }

    // ---- Opening and closing ---------------------------------------------------------------
    // Fetches from the provider. Throws EDataSetError without a provider connection and name.
    void Open();
    // Drops this cursor's hold on the data (clones keep it) and any pending edit.
    void Close();
    bool Active() const { return m_state != TDataSetState::Inactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    // An empty dataset of the defined data fields, without provider.
    void CreateDataSet();
    // Opens on a table's rows (a server method's table result, a saved packet).
    void LoadFromTable(const TWireTable &table);
    // Fetches again into the same data, so that clones see the new rows. Throws
    // EDataSetError while changes are pending (apply or cancel them first).
    void Refresh();
    // Drops every row and the change log.
    void EmptyDataSet();
    // The visible rows in the cursor's order with their current values, data fields only.
    TWireTable ToTable() const;
    // Shares `source`'s data. With `reset` the clone starts without filter and index; else
    // with `keepSettings` it keeps its own; else it takes the source's filter, index and
    // read-only flag. A clone without defined fields takes copies of the source's fields
    // (lookup and calculated ones included). The clone starts on the source's current row
    // when it shows it, else on its first row.
    void CloneCursor(TClientDataSet &source, bool reset = false, bool keepSettings = false);
    TDataSetState State() const { return m_state; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // ---- Navigation --------------------------------------------------------------------
    // Moving posts a pending edit first.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance); // answers how far it moved
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    int RecNo() const { return m_cur + 1; } // 1-based; 0 when there is no current row
    void SetRecNo(int recNo);
    int RecordCount() const { return int(m_view.size()); }
    bool IsEmpty() const { return m_view.empty() && m_pendingAt < 0; }
    // Finds the first visible row (in the cursor's order) whose fields equal `values` (one
    // value, or a QVariantList for several fields) and makes it current.
    bool Locate(const QString &keyFields, const QVariant &values, TLocateOptions options = {});
    // The same search without moving; answers the result field's value (a QVariantList for
    // several result fields), invalid when no row matches.
    QVariant Lookup(const QString &keyFields, const QVariant &values, const QString &resultFields) const;
    TBookmark GetBookmark() const;
    bool BookmarkValid(const TBookmark &bookmark) const; // the row exists and this cursor shows it
    void GotoBookmark(const TBookmark &bookmark);        // throws EDataSetError when not valid
    // While disabled, observers (views) are not told of changes; enabling tells them once.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // ---- Editing -----------------------------------------------------------------------
    void Edit();   // on an empty dataset: Insert
    void Insert(); // a new row before the current one
    void Append(); // a new row at the end
    // Runs BeforePost (its exception leaves the row in edit), checks the required fields and
    // stores the row in the data and the change log.
    void Post();
    void Cancel();
    void Delete(); // cancels a pending edit first; a row being inserted is only cancelled
    void CheckBrowseMode(); // posts a pending edit
    bool Modified() const { return m_modified; }
    TUpdateStatus UpdateStatus() const; // of the current row

    // ---- Filters -----------------------------------------------------------------------
    // The expression is checked when set: a bad one throws EFilterError and leaves the filter
    // as it was. See docs/data.md for the syntax.
    QString Filter() const { return m_filterText; }
    void SetFilter(const QString &filter);
    TFilterOptions FilterOptions() const { return m_filterOptions; }
    void SetFilterOptions(TFilterOptions options);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool filtered);
    // Rows must also pass this, with the dataset positioned on the row asked about.
    void SetOnFilterRecord(std::function<bool(const TClientDataSet &)> accept);
    // Evaluates the filter again (after what a filter callback reads has changed).
    void Refilter();

    // ---- Indexes -----------------------------------------------------------------------
    void AddIndex(const QString &name, const QString &fields, TIndexOptions options = {},
                  const QString &descFields = QString(), const QString &caseInsFields = QString());
    void DeleteIndex(const QString &name);
    QList<TIndexDef> IndexDefs() const { return m_indexDefs; }
    // Switching the order keeps the current row.
    QString IndexName() const { return m_indexName; }
    void SetIndexName(const QString &name);
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString &fields); // "A;B", ascending, case-sensitive

    // ---- Change log, delta and apply -------------------------------------------------
    int ChangeCount() const;
    bool UndoLastChange(bool followChange);
    void CancelUpdates();
    void MergeChangeLog();
    void RevertRecord(); // takes back the current row's changes
    // The delta of the pending changes (docs/protocol.md, "Provider deltas").
    TWireDelta BuildDelta(int maxErrors = -1, std::vector<int> *rows = nullptr) const;
    QJsonObject Delta(int maxErrors = -1) const;
    // Sends the changes to the provider. The provider stores them as one batch: when more
    // than `maxErrors` rows fail (-1: no limit) it stores none. Stored rows leave the change
    // log; every refused row goes to OnReconcileError (Skip without a handler). Answers the
    // number of refused rows. A failing connection or a malformed answer throws and leaves
    // the change log as it was.
    int ApplyUpdates(int maxErrors);
    std::function<TReconcileAction(TReconcileError &error)> OnReconcileError;

    // ---- Events ------------------------------------------------------------------------
    using TEvent = std::function<void(TClientDataSet &)>;
    TEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TEvent BeforeInsert, OnNewRecord, AfterInsert, BeforeEdit, AfterEdit;
    TEvent BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
    TEvent BeforeRefresh, AfterRefresh, AfterScroll;
    std::function<void(TClientDataSet &, QJsonValue &ownerData)> BeforeGetRecords, BeforeApplyUpdates;
    std::function<void(TClientDataSet &, const QJsonValue &ownerData)> AfterGetRecords, AfterApplyUpdates;

    // ---- Rows as views see them ------------------------------------------------------------
    void AddObserver(IDataSetObserver *observer);
    void RemoveObserver(IDataSetObserver *observer);
    int DisplayCount() const { return int(m_view.size()) + (m_pendingAt >= 0 ? 1 : 0); }
    int CurrentIndex() const { return m_cur; } // display row of the current row; -1 when none
    // Makes a display row current (posting a pending edit first); false when out of range.
    bool SetCurrentIndex(int displayRow);
    bool IsPendingRow(int displayRow) const { return m_pendingAt >= 0 && displayRow == m_pendingAt; }
    QVariant FieldValueAt(const TField &field, int displayRow) const;
    QString DisplayTextAt(const TField &field, int displayRow) const;
    QString EditTextAt(const TField &field, int displayRow) const;
    TUpdateStatus UpdateStatusAt(int displayRow) const;

    // Low level: the shared data (nullptr while inactive) and the rows this cursor shows.
    const TDataStore *Store() const { return m_store.get(); }
    const std::vector<int> &ViewRows() const { return m_view; }
    // Reads the fields at a data row (or the edit buffer for kBufferRow) while it lives.
    class TRowScope
    {
    public:
        TRowScope(const TClientDataSet &dataSet, int row);
        ~TRowScope();
        TRowScope(const TRowScope &) = delete;
        TRowScope &operator=(const TRowScope &) = delete;

    private:
        const TClientDataSet &m_dataSet;
        int m_previous;
    };
    static constexpr int kBufferRow = -3;
    QVariant FieldValueAtRow(const TField &field, int row) const;

private:
    friend class TField;
    friend class TFilterExpression;

    static constexpr int kNoScope = -2;

    // IStoreObserver
    void StoreRowInserted(int row) override;
    void StoreRowRemoved(int row) override;
    void StoreRowChanged(int row) override;
    void StoreReset() override;

    // Fields
    TField &AdoptField(std::unique_ptr<TField> field);
    QVariant FieldValue(const TField &field) const;
    void SetFieldValue(TField &field, const QVariant &value);
    QVariant FieldOldValue(const TField &field) const;
    int ReadRow() const;
    QVariant LookupValue(const TField &field, int row) const;
    int LookupRowFor(const QString &keyFields, const QVariantList &keys) const;
    void AddLookupDependent(TField *field);
    void RemoveLookupDependent(TField *field);
    void BindFields(const TDataStore &store);
    void DropAutoFields();
    void CheckActive() const;
    void CheckInactive(const char *what) const;
    void CheckCanModify() const;

    // Opening
    struct TLoadedRows
    {
        QList<TColumnDef> columns;
        std::vector<QVariantList> rows;
    };
    TLoadedRows ReadTable(const TWireTable &table) const;
    TWireTable FetchTable();
    void Attach(std::shared_ptr<TDataStore> store);
    void Detach();
    void Activate();
    void Deactivate();
    void NotifyDependents();

    // View
    void CompileOrder();
    void CompileFilter();
    enum class TKeep { First, Row, Index };
    void RebuildView(TKeep keep);
    bool PassesFilter(int row) const;
    bool RowLess(int a, int b) const;
    int OrderedPosition(int row) const;
    int ViewPosition(int row) const;
    int DisplayToRow(int displayRow) const;
    int ViewToDisplay(int viewIndex) const;
    int FindInView(int row) const;
    void InsertViewRow(int viewIndex, int row);
    void RemoveViewRow(int viewIndex);
    void MoveViewRow(int from, int to);
    void ChangedViewRow(int viewIndex);
    void AddPendingRow(int viewIndex);
    void RemovePendingRow();
    void SetCurrent(int displayRow);
    void Scrolled();
    void SetState(TDataSetState state);
    bool RowMatches(int row, const QList<TField *> &fields, const QVariantList &values, TLocateOptions options) const;
    int FindRow(const QString &keyFields, const QVariant &values, TLocateOptions options) const;

    // Notifications
    void Notify(const std::function<void(IDataSetObserver *)> &call);
    void NotifyAllRowsChanged();

    // Editing
    void StartInsert(bool append);
    void EndEdit();
    void ReconcileRow(TReconcileError &error, TReconcileAction action);

    QString m_name;
    std::vector<std::unique_ptr<TField>> m_fields;
    std::vector<TField *> m_lookupDependents; // fields of any dataset that look up in this one
    bool m_fieldsDefined = false;

    IProviderConnection *m_provider = nullptr;
    QString m_providerName;
    QJsonValue m_requestOwnerData;
    QJsonValue m_ownerData;

    std::shared_ptr<TDataStore> m_store;
    TDataSetState m_state = TDataSetState::Inactive;
    bool m_readOnly = false;

    // View: m_ordered holds every visible row in index order while an index is active;
    // m_view the rows that pass the filter, in order. The row being inserted shows at
    // display row m_pendingAt, before m_view[m_pendingAt].
    std::vector<int> m_ordered;
    bool m_orderedValid = false;
    std::vector<int> m_view;
    int m_pendingAt = -1;
    int m_cur = -1;
    bool m_bof = true;
    bool m_eof = true;
    quint64 m_viewVersion = 0;

    // Editing
    QVariantList m_buffer;                 // the data columns of the row being edited
    std::vector<QVariant> m_bufferExtra;   // lookup and calculated values set while editing
    std::vector<char> m_bufferExtraSet;
    int m_editRow = -1;
    int m_insertBefore = -1;
    bool m_modified = false;
    bool m_postingInsert = false; // this cursor's insert is reaching the store
    mutable int m_scopeRow = kNoScope;

    // Filter
    QString m_filterText;
    TFilterOptions m_filterOptions;
    bool m_filtered = false;
    std::shared_ptr<TFilterExpression> m_filterExpr;
    std::function<bool(const TClientDataSet &)> m_onFilterRecord;

    // Index
    QList<TIndexDef> m_indexDefs;
    QString m_indexName;
    QString m_indexFieldNames;
    std::shared_ptr<TSortKeys> m_sortKeys;

    // Lookup caches of this dataset as a lookup target: key field names -> key text -> row.
    struct TLookupCache
    {
        quint64 storeVersion = 0;
        quint64 viewVersion = 0;
        QHash<QString, int> rows;
    };
    mutable QHash<QString, TLookupCache> m_lookupCaches;

    std::vector<IDataSetObserver *> m_observers;
    int m_disableCount = 0;
    bool m_changedWhileDisabled = false;
};
