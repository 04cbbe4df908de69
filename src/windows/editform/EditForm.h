#pragma once

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QJsonObject>

#include <exception>
#include <functional>
#include <memory>

class QAction;
class QCalendarWidget;
class QGroupBox;
class QLabel;
class QTimer;
class QToolBar;
class QTreeWidget;
class TClientDataSet;
class TDSProviderConnection;
class TEventGrid;
class TEventModel;
class TField;
class TReconcileError;
enum class TReconcileAction;

// "Leimausten muokkaus": the logged-in person looks at his own events of a day (or, read-only,
// of a range of days) and corrects them: stamps in and out, their times and reason codes,
// allocations, salary events, comments, deletions. Changes stay in the dataset's change log
// until "Tallenna" sends them in one batch; a row the server refuses comes back through the
// reconcile dialog with its reason. Above the grid the server's figures of the day and the
// salary-kind balances. See docs/editform.md.
//
// Everything runs on the user-interface thread. Failures of the actions go to the main window's
// exception handler through DBModule()->HandleException.
class TEditForm : public QDialog
{
    Q_OBJECT
public:
    explicit TEditForm(QWidget *AOwner = nullptr);
    ~TEditForm() override;

    // Creates the window owned by the main window, loads `AHnro`'s events of today, shows it
    // modally and hands the modal result to AResultProc (may be empty). A failure to load is
    // thrown before the window shows.
    static void Open(int AHnro, const std::function<void(int)> &AResultProc = {});
    // The main window's "Leimausten muokkaus": Open with failures passed to the exception
    // handler; answers whether anything was stored.
    static bool Execute(int Hnro);

    int Hnro() const { return FHnro; }
    // Loads another person (today's events); nothing when unchanged. Throws when the events
    // cannot be loaded.
    void SetHnro(int Value);

    // Selects a day as a click in the calendar does (a day after today means today).
    void SelectDay(const QDate &Day);
    // Shows the events of `From` to `To` (at most 31 days) for reading only, as a shift-click in
    // the calendar does.
    void SelectRange(const QDate &From, const QDate &To);

    // The loaded and selected days, the editing limits of the loaded data, whether allocations
    // may be edited, and whether any change reached the server while the window was open.
    QDate From() const { return FFrom; }
    int Days() const { return FDays; }
    QDate Date() const { return FDate; }
    QDate ApprovedFrom() const { return FApprovedFrom; }
    QDate ValidFrom() const { return FValidFrom; }
    bool Pallowed() const { return FPallowed; }
    bool Saved() const { return FSaved; }

    TClientDataSet &Leimaukset() const { return *FLeimaukset; }
    TClientDataSet &Syykoodit() const { return *FSyykoodit; }
    TClientDataSet &Tunnisteet() const { return *FTunnisteet; }
    TClientDataSet &Palkkalajit() const { return *FPalkkalajit; }
    TEventGrid *Grid() const { return FGrid; }

    // The field texts of the grid (also for tests and the benchmark).
    QString CellText(int row, const QString &fieldName) const;

Q_SIGNALS:
    // The figures of the selected day have been asked for: shown, or left empty on failure.
    void FiguresShown();

protected:
    // Closing (also the close button and Esc) asks about unsaved changes.
    void reject() override;
    void changeEvent(QEvent *event) override;

private:
    // ---- construction (EditForm.cpp) ----
    void CreateActions();
    void CreateControls();
    void CreateDataSets();
    QAction *NewAction(const char *name, const QString &caption, const QString &category,
                       void (TEditForm::*handler)(), const QString &hint = QString());
    // Runs an action's work; a failure goes to the exception handler.
    void Run(const std::function<void()> &work);
    bool AskToClose();

    // ---- data, loading, limits, saving (EditFormData.cpp) ----
    void BindConnections();
    void OpenWithAttempts(int Attempts);
    void OpenLookupLists();
    void LeimauksetBeforeGetRecords(QJsonValue &OwnerData);
    void LeimauksetAfterGetRecords(const QJsonValue &OwnerData);
    void LeimauksetBeforeEditOrInsert(bool Editing);
    void LeimauksetNewRecord();
    void LeimauksetBeforePost();
    void LeimauksetBeforeClose();
    TReconcileAction LeimauksetReconcileError(TReconcileError &E);
    // The editing limits of the selected day: false (after the message) when editing must not begin.
    bool CheckLimits();
    // Why the day shown may not be edited (approved, balances locked, too far back); empty when
    // it may.
    QString LimitReason() const;
    // For an action that stores an allocation: the one the user chooses (0 when none, or when
    // the person may not allocate, which turns the action off), with the allocations' list read
    // again from the server under the hourglass.
    int ChooseProjectFor(QAction *Action, QString &Description);
    void CloseLeimaukset();
    void ShowDay(const QDate &Day, int Days);
    // The calendar's highlight moved to `Day` (by the user): that day, or with Shift the range
    // to it, is loaded.
    void CalendarPicked(const QDate &Day);
    void WalkRows();
    void AddAutomaticRow(int Type);
    void DeleteRow();
    void ShowFigures();
    void ClearFigures();
    void SaveChanges();
    QDateTime DayAt(const QTime &Time) const;
    bool DayOpen() const;
    bool RangeShown() const { return FDays > 1; }

    // ---- actions and their rules (EditFormActions.cpp) ----
    void UpdateActions();
    void UpdateRowStates();
    void ActionInExecute();
    void ActionOutExecute();
    void ActionAbsenceExecute();
    void ActionDeleteExecute();
    void ActionSaveExecute();
    void ActionCancelExecute();
    void ActionNewProjectExecute();
    void ActionEditProjectExecute();
    void ActionStopProjectExecute();
    void ActionRemoveProjectExecute();
    void ActionSalaryEventExecute();
    void ActionCloseExecute();
    void AddStamp(int Type);
    int ChooseProject(QString &Description);
    void GoToColumn(const QString &FieldName);
    void EditComment();
    void SortByColumn(int Column);

    // ---- field texts and typed values (EditFormTexts.cpp) ----
    void InstallFieldTexts();
    bool IsTimeKind() const;
    // A value of a field as the grid would show it (for the refused-row dialog).
    QString ValueText(const TField &Field, const QVariant &Value) const;
    QString TimeSeparator() const;

    // The window's state.
    int FHnro = 0;
    QDate FFrom;         // the loaded day; invalid before the first load
    int FDays = 1;       // days loaded from FFrom (more than one: a range, read only)
    QDate FDate;         // the selected day
    QDate FApprovedFrom; // events approved up to and including this day (invalid: none)
    QDate FValidFrom;    // balances locked up to and including this day (invalid: none)
    bool FPallowed = false;
    int FTimechart = 0;
    int FPrevious = 0;
    QDateTime FPrevDt;
    bool FAsc = true;
    int FCol = -1;
    TField *FMPlaji = nullptr;
    TField *FPLMAARA = nullptr;
    bool FSaved = false;
    bool FClosing = false;
    bool FAbsenceEnabled = false;
    // The batch of the last save whose answer never came, and the request id it went with: the
    // same batch sent again carries the same id, so the server stores it once.
    QJsonObject FUnansweredDelta;
    QString FUnansweredId;
    int FChangesSent = 0;

    std::unique_ptr<TDSProviderConnection> FDSProviderConnection1;
    std::unique_ptr<TClientDataSet> FLeimaukset;
    std::unique_ptr<TClientDataSet> FSyykoodit;
    std::unique_ptr<TClientDataSet> FTunnisteet;
    std::unique_ptr<TClientDataSet> FPalkkalajit;
    std::unique_ptr<TClientDataSet> FClientDataSet1; // figures of the day
    std::unique_ptr<TClientDataSet> FClientDataSet2; // salary balances

    QToolBar *FToolBar = nullptr;
    QCalendarWidget *FCalendar = nullptr;
    QGroupBox *FWorkTimeGroup = nullptr;
    QLabel *FTarveLabel = nullptr;
    QLabel *FTunnitLabel = nullptr;
    QLabel *FErotusLabel = nullptr;
    QLabel *FSaldoLabel = nullptr;
    QTreeWidget *FSalaryList = nullptr;
    TEventGrid *FGrid = nullptr;
    TEventModel *FModel = nullptr;
    QTimer *FTimer1 = nullptr;

    QAction *ActionIn = nullptr;
    QAction *ActionOut = nullptr;
    QAction *ActionAbsence = nullptr;
    QAction *ActionSalaryEvent = nullptr;
    QAction *ActionNewProject = nullptr;
    QAction *ActionEditProject = nullptr;
    QAction *ActionStopProject = nullptr;
    QAction *ActionRemoveProject = nullptr;
    QAction *ActionDelete = nullptr;
    QAction *ActionSave = nullptr;
    QAction *ActionCancel = nullptr;
    QAction *ActionClose = nullptr;
};
