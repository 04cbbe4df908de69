#pragma once

#include <QDate>
#include <QDialog>
#include <QJsonObject>

#include <functional>
#include <memory>

class QAction;
class QItemEditorFactory;
class QCheckBox;
class QTableView;
class QToolBar;
class TClientDataSet;
class TDataSetModel;
class TDSProviderConnection;
class TReconcileError;
enum class TReconcileAction;

// "Poissaolot": the logged-in person's absences that lie ahead. The user adds, changes and
// deletes them; the changes stay in the dataset's change log until "Tallenna" sends them in
// one batch. A row the server refuses comes back through the reconcile dialog.
//
// Everything runs on the user-interface thread. Failures of the actions go to the main
// window's exception handler through DBModule()->HandleException.
class TAbsenceEdit : public QDialog
{
    Q_OBJECT
public:
    explicit TAbsenceEdit(QWidget *AOwner = nullptr);
    ~TAbsenceEdit() override;

    // Creates the window owned by the main window, loads AHnro's absences, shows it modally
    // and frees it. A failure to load is thrown before the window shows. True when it closed
    // with OK, which it has no button for.
    static bool Execute(int AHnro);

    int Hnro() const { return FHnro; }
    // Loads the absences of another person; nothing when unchanged. Throws when they cannot
    // be loaded.
    void SetHnro(int Value);

    // The latest day met in the list, never before today: new rows start the day after it.
    QDate Max() const { return FMax; }

    TClientDataSet &Poissaolot() const { return *FPoissaolot; }
    TClientDataSet &Syykoodit() const { return *FSyykoodit; }
    TClientDataSet &Jatkuvat() const { return *FJatkuvat; }
    QTableView *Grid() const { return FDBGrid1; }
    // The text a grid cell shows.
    QString CellText(int Row, const QString &FieldName) const;
    // Whether a cell of the grid can be edited (the in-place pickers of the rows ahead).
    bool CellEditable(int Row, const QString &FieldName) const;
    // Sets the reason code of the current row as picking it in the grid does.
    void SetCode(int Code);

protected:
    // Closing (also the close button and Esc) asks about unsaved changes.
    void reject() override;

private:
    friend class TAbsenceDateEditors;
    friend class TAbsenceModel;

    void CreateDataSets();
    void CreateControls();
    QAction *NewAction(const char *Name, const QString &Caption, void (TAbsenceEdit::*Handler)());
    // Runs an action's work; a failure goes to the exception handler.
    void Run(const std::function<void()> &Work);
    void ReportError(std::exception_ptr E);

    void BindConnections();
    void OpenLists();
    void ApplyFilter();
    void UpdateMax();
    void RaiseMax();
    void UpdateRowState();
    void UpdateStateActions();
    void UpdateChangeActions();

    void PoissaolotNewRecord();
    void PoissaolotBeforePost();
    TReconcileAction PoissaolotReconcileError(TReconcileError &E);

    void AddActionExecute();
    void DeleteActionExecute();
    void SaveActionExecute();
    void CancelActionExecute();
    void ShowAllChbClick();
    bool Save();
    // Answers whether the window may close: asks about pending changes.
    bool CanClose();

    int FHnro = 0;
    QDate FMax;
    // The batch of the last save whose answer never came and the request id it went with: the
    // same batch sent again carries the same id, so the server stores it once.
    QJsonObject FUnansweredDelta;
    QString FUnansweredId;

    std::unique_ptr<TDSProviderConnection> FDSProviderConnection1;
    std::unique_ptr<TClientDataSet> FSyykoodit;
    std::unique_ptr<TClientDataSet> FJatkuvat;
    std::unique_ptr<TClientDataSet> FPoissaolot;

    QToolBar *FToolBar = nullptr;
    QTableView *FDBGrid1 = nullptr;
    TDataSetModel *FModel = nullptr;
    std::unique_ptr<QItemEditorFactory> FDateEditors;
    QCheckBox *FShowAllChb = nullptr;
    QAction *AddAction = nullptr;
    QAction *DeleteAction = nullptr;
    QAction *SaveAction = nullptr;
    QAction *CancelAction = nullptr;
};
