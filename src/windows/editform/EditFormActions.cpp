// The stamp editing window's toolbar actions, the rules that enable them, sorting the grid and
// the comment prompt.

#include "windows/editform/EditForm.h"

#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "toolkit/WaitCursor.h"
#include "windows/editform/EventGrid.h"
#include "windows/editform/EventModel.h"
#include "windows/BrowseCodeDlg.h"
#include "windows/SearchBarcodesDlg.h"
#include "windows/SelectCodeDlg.h"
#include "windows/SelectSalaryDlg.h"

#include <QAction>
#include <QInputDialog>
#include <QScopeGuard>

namespace {

// DBModule's Pid, or 0 when there is no module, so the rows stored below get 0 in HNRO then.
int Pid()
{
    return DBModule() ? DBModule()->Pid() : 0;
}

// Cancels the row being edited or inserted when the work fails, and lets the failure go on.
template<typename TWork>
void OrCancel(TClientDataSet &dataSet, TWork &&work)
{
    // The original failure is thrown on after Cancel so that Run hands it to the exception
    // handler; a failure of Cancel itself is swallowed so that it cannot replace the first one.
    try {
        work();
    } catch (...) {
        try {
            dataSet.Cancel();
        } catch (...) {
        }
        throw;
    }
}

} // namespace

// ---- Enabling rules ---------------------------------------------------------------------------

void TEditForm::UpdateActions()
{
    // Nothing to enable before CreateActions has made the actions.
    if (!ActionIn)
        return;
    const TClientDataSet &ds = *FLeimaukset;
    const bool active = ds.Active();
    const bool open = active && DayOpen();
    const bool editing = active && (ds.State() == TDataSetState::Edit || ds.State() == TDataSetState::Insert);
    // A current row exists only on an open, non-empty dataset with a valid index; without one
    // every row-based rule below stays off.
    const bool hasRow = active && !ds.IsEmpty() && ds.CurrentIndex() >= 0;
    QVariant type;
    bool hasProject = false;
    bool salaryEditable = true;
    if (hasRow) {
        type = ds.FieldByName(QStringLiteral("TYYPPI")).Value();
        hasProject = !ds.FieldByName(QStringLiteral("PRTUNNUS")).IsNull();
        // Rows of type 2 are the salary events that ActionSalaryEventExecute stores; their
        // PLMUOKKAUS flag decides whether they may be deleted, while other types always may.
        if (type.isValid() && type.toInt() == 2)
            salaryEditable = ds.FieldByName(QStringLiteral("PLMUOKKAUS")).AsBoolean();
    }
    // -1 when there is no row, so none of the kind tests below can match.
    const int kind = type.isValid() ? type.toInt() : -1;

    ActionIn->setEnabled(open);
    ActionOut->setEnabled(open);
    // What opens a picker first is off on a day that may not be edited, instead of refusing
    // after the choice; the comment prompt follows the allocation's editing.
    const bool editable = open && LimitReason().isEmpty();
    ActionAbsence->setEnabled(FAbsenceEnabled && editable);
    ActionNewProject->setEnabled(FPallowed && open);
    ActionStopProject->setEnabled(FPallowed && open);
    // Kind 1 is an in-stamp (AddStamp(1)) and kind 3 an allocation row from ActionNewProject or
    // ActionStopProject; these are the same types ActionEditProjectExecute accepts.
    ActionEditProject->setEnabled(FPallowed && editable && hasRow && (hasProject || kind == 1 || kind == 3));
    ActionRemoveProject->setEnabled(FPallowed && open && hasRow && hasProject && kind == 1);
    // A row carrying an allocation may be deleted only by a person allowed to allocate.
    ActionDelete->setEnabled(open && hasRow && (FPallowed || !hasProject) && salaryEditable);
    ActionSalaryEvent->setEnabled(open && DBModule() && DBModule()->SalaryCodesEnabled());
    // Posted changes wait in the change log, and a row still being edited or inserted counts as a
    // change too, so Save and Cancel are on for either.
    const bool changes = active && (ds.ChangeCount() > 0 || editing);
    ActionSave->setEnabled(changes);
    ActionCancel->setEnabled(changes);
}

void TEditForm::UpdateRowStates()
{
    // What a cell of the current row allows is asked per cell by the grid; repaint so that the
    // highlight and the ellipsis button follow the row.
    FGrid->viewport()->update();
}

// ---- Actions ----------------------------------------------------------------------------------

void TEditForm::AddStamp(int Type)
{
    TClientDataSet &ds = *FLeimaukset;
    // The fields are set only when Append really left the dataset inserting; a failure while
    // setting or posting cancels the new row.
    ds.Append();
    OrCancel(ds, [&] {
        if (ds.State() == TDataSetState::Insert) {
            ds.FieldByName(QStringLiteral("HNRO")).SetAsInteger(Pid());
            ds.FieldByName(QStringLiteral("TYYPPI")).SetAsInteger(Type);
            ds.FieldByName(QStringLiteral("LAHDE")).SetAsString(QStringLiteral("N"));
            // Midnight of the selected day; GoToColumn then puts the user on the time to type it.
            ds.FieldByName(QStringLiteral("PAIVA")).SetAsDateTime(DayAt(QTime(0, 0)));
            ds.FieldByName(QStringLiteral("AIKAKAAVIO")).SetAsInteger(FTimechart);
            ds.FieldByName(QStringLiteral("KOODI")).SetAsInteger(0);
            ds.Post();
        }
    });
    // The user types the time next.
    GoToColumn(QStringLiteral("PAIVA"));
}

void TEditForm::ActionInExecute()
{
    // Type 1 is in and type 0 is out, as ActionOutExecute shows.
    AddStamp(1);
}

void TEditForm::ActionOutExecute()
{
    AddStamp(0);
}

int TEditForm::ChooseProject(QString &Description)
{
    QString barCode;
    QString code;
    Description.clear();
    // Selector 0 searches by barcode and 1 browses codes; any other value, or no module, answers
    // 0, which every caller takes as nothing chosen.
    switch (DBModule() ? DBModule()->ProjectSelector() : -1) {
    case 0:
        return TSearchBarcodesDlg::Execute(this, barCode, code, Description);
    case 1:
        return TBrowseCodeDlg::Execute(this, barCode, code, Description);
    default:
        return 0;
    }
}

void TEditForm::ActionNewProjectExecute()
{
    QString description;
    const int id = ChooseProjectFor(ActionNewProject, description);
    if (id <= 0)
        return;
    TClientDataSet &ds = *FLeimaukset;
    // Append when the current row is the last one or there is none (e.g. RecordCount 5, RecNo 5);
    // otherwise Insert puts the new row before the current one.
    if (ds.IsEmpty() || ds.RecNo() >= ds.RecordCount())
        ds.Append();
    else
        ds.Insert();
    OrCancel(ds, [&] {
        ds.FieldByName(QStringLiteral("HNRO")).SetAsInteger(Pid());
        ds.FieldByName(QStringLiteral("LAHDE")).SetAsString(QStringLiteral("N"));
        ds.FieldByName(QStringLiteral("TYYPPI")).SetAsInteger(3);
        ds.FieldByName(QStringLiteral("PAIVA")).SetAsDateTime(DayAt(QTime(0, 0)));
        ds.FieldByName(QStringLiteral("PRTUNNUS")).SetAsInteger(id);
        ds.FieldByName(QStringLiteral("PRSELITE")).SetAsString(description);
        ds.Post();
    });
    GoToColumn(QStringLiteral("PAIVA"));
}

int TEditForm::ChooseProjectFor(QAction *Action, QString &Description)
{
    // Switching the action off keeps it from being offered again to a person who may not allocate.
    if (!FPallowed) {
        Action->setEnabled(false);
        return 0;
    }
    const int id = ChooseProject(Description);
    // Zero or a negative id is passed back unchanged, and every caller stops on it.
    if (id <= 0)
        return id;
    // The allocations' list read again, so that the new one has its name: a server call the
    // user waits for.
    TWaitCursor wait;
    // Refresh when the list is already open, Open otherwise.
    if (FTunnisteet->Active())
        FTunnisteet->Refresh();
    else
        FTunnisteet->Open();
    return id;
}

void TEditForm::ActionEditProjectExecute()
{
    QString description;
    const int id = ChooseProjectFor(ActionEditProject, description);
    if (id <= 0)
        return;
    TClientDataSet &ds = *FLeimaukset;
    if (ds.IsEmpty())
        return;
    const int type = ds.FieldByName(QStringLiteral("TYYPPI")).AsInteger();
    // The same row types that the enabling rule for ActionEditProject accepts.
    if (type != 1 && type != 3)
        return;
    ds.Edit();
    OrCancel(ds, [&] {
        ds.FieldByName(QStringLiteral("HNRO")).SetAsInteger(Pid());
        // "C" instead of the "N" that new rows get, since this changes an existing row.
        ds.FieldByName(QStringLiteral("LAHDE")).SetAsString(QStringLiteral("C"));
        ds.FieldByName(QStringLiteral("PRTUNNUS")).SetAsInteger(id);
        ds.FieldByName(QStringLiteral("PRSELITE")).SetAsString(description);
        ds.Post();
    });
    GoToColumn(QStringLiteral("PRTUNNUS"));
}

void TEditForm::ActionStopProjectExecute()
{
    if (!FPallowed) {
        ActionStopProject->setEnabled(false);
        return;
    }
    TClientDataSet &ds = *FLeimaukset;
    // Posts a pending edit first, so that the PAIVA read next is the value the user typed.
    ds.CheckBrowseMode();
    // The allocation ends at the moment of the current row (the start of the day without one).
    const TField &time = ds.FieldByName(QStringLiteral("PAIVA"));
    FPrevDt = (ds.IsEmpty() || time.IsNull()) ? DayAt(QTime(0, 0)) : time.AsDateTime();
    if (ds.IsEmpty() || ds.RecNo() >= ds.RecordCount())
        ds.Append();
    else
        ds.Insert();
    OrCancel(ds, [&] {
        ds.FieldByName(QStringLiteral("HNRO")).SetAsInteger(Pid());
        ds.FieldByName(QStringLiteral("TYYPPI")).SetAsInteger(3);
        // A kind-3 row with allocation 0 at the current row's moment is what ends the running
        // allocation.
        ds.FieldByName(QStringLiteral("PRTUNNUS")).SetAsInteger(0);
        ds.FieldByName(QStringLiteral("PAIVA")).SetAsDateTime(FPrevDt);
        ds.FieldByName(QStringLiteral("LAHDE")).SetAsString(QStringLiteral("N"));
        ds.Post();
    });
}

void TEditForm::ActionRemoveProjectExecute()
{
    if (!FPallowed) {
        ActionRemoveProject->setEnabled(false);
        return;
    }
    TClientDataSet &ds = *FLeimaukset;
    if (ds.IsEmpty())
        return;
    // Edit only from browsing; a row already being edited or inserted takes the cleared field as
    // it is.
    if (ds.State() == TDataSetState::Browse)
        ds.Edit();
    OrCancel(ds, [&] {
        ds.FieldByName(QStringLiteral("PRTUNNUS")).Clear();
        ds.Post();
    });
}

void TEditForm::ActionSalaryEventExecute()
{
    TClientDataSet &ds = *FLeimaukset;
    ds.CheckBrowseMode();
    TSelectSalaryDlg dialog(this);
    // The dialog lists a clone of the salary kinds filtered on their Muokkaus field, leaving the
    // form's own list and its cursor untouched.
    TClientDataSet &kinds = dialog.cdsPalkkalajitClone();
    kinds.CloneCursor(*FPalkkalajit);
    kinds.SetFilter(QStringLiteral("[Muokkaus]"));
    kinds.SetFiltered(true);
    kinds.First();
    // The row is appended before the dialog opens because the dialog writes the chosen kind
    // straight into this row's PLAJI field.
    ds.Append();
    OrCancel(ds, [&] {
        ds.FieldByName(QStringLiteral("HNRO")).SetAsInteger(Pid());
        ds.FieldByName(QStringLiteral("TYYPPI")).SetAsInteger(2);
        ds.FieldByName(QStringLiteral("MAARA")).SetAsFloat(0);
        ds.FieldByName(QStringLiteral("PAIVA")).SetAsDateTime(DayAt(QTime(0, 0)));
        dialog.SetTargetField(&ds.FieldByName(QStringLiteral("PLAJI")));
        // Stored only when the dialog was accepted and a kind was really set; otherwise the new
        // row is dropped and the return skips moving to the amount column.
        if (dialog.exec() == QDialog::Accepted && !ds.FieldByName(QStringLiteral("PLAJI")).IsNull()) {
            ds.Post();
        } else {
            ds.Cancel();
            return;
        }
        GoToColumn(QStringLiteral("MAARA"));
    });
}

void TEditForm::ActionAbsenceExecute()
{
    // Cancelling the dialog, or a negative code, changes nothing.
    int code = -1;
    if (!TSelectCodeDlg::Select(this, code) || code < 0)
        return;
    TClientDataSet &ds = *FLeimaukset;
    ds.CheckBrowseMode();
    // The walk below moves the cursor; the bookmark brings the user back to the row they were on.
    const TBookmark place = ds.GetBookmark();
    {
        // The grid would follow each step of the walk; the scope guard turns it back on even when
        // OrCancel throws out of the loop.
        ds.DisableControls();
        const auto enable = qScopeGuard([&ds] { ds.EnableControls(); });
        const TField &autoField = ds.FieldByName(QStringLiteral("AUTO"));
        // Every row marked AUTO gets the chosen code, each posted separately and so each a change
        // of its own in the log.
        for (ds.First(); !ds.Eof(); ds.Next()) {
            if (!autoField.AsBoolean())
                continue;
            ds.Edit();
            OrCancel(ds, [&] {
                ds.FieldByName(QStringLiteral("KOODI")).SetAsInteger(code);
                ds.Post();
            });
        }
        if (ds.BookmarkValid(place))
            ds.GotoBookmark(place);
    }
    // Runs after the guard has turned the controls on again, so the grid shows the restored
    // current row.
    FGrid->FollowCurrentRow();
}

void TEditForm::ActionDeleteExecute()
{
    DeleteRow();
}

void TEditForm::ActionSaveExecute()
{
    SaveChanges();
}

void TEditForm::ActionCancelExecute()
{
    TClientDataSet &ds = *FLeimaukset;
    if (!ds.Active())
        return;
    if (ds.State() == TDataSetState::Browse) {
        // Each UndoLastChange takes back one logged change; with nothing logged there is nothing
        // to take back.
        if (ds.ChangeCount() > 0 && ds.UndoLastChange(true)) {
            // A deletion goes with the marking that came just before it: taking back only the
            // deletion would leave the row marked deleted, and the next save would delete it.
            const TField &deleted = ds.FieldByName(QStringLiteral("POISTETTU"));
            // The row now reads deleted while its old value did not, so the marking was made in
            // this window and is undone too, provided a change is still logged.
            if (!ds.IsEmpty() && deleted.AsBoolean() && !deleted.OldValue().toBool() && ds.ChangeCount() > 0)
                ds.UndoLastChange(true);
        }
    } else {
        // An edited or inserted row that has not been posted is simply dropped; the change log is
        // left as it was.
        ds.Cancel();
    }
    FGrid->FollowCurrentRow();
    UpdateRowStates();
}

void TEditForm::ActionCloseExecute()
{
    close();
}

// ---- Grid helpers ------------------------------------------------------------------------------

void TEditForm::GoToColumn(const QString &FieldName)
{
    // The column is found from the field name, so the caller need not know the grid's column
    // order.
    FGrid->FollowCurrentRow(FModel->ColumnOf(FieldName));
    FGrid->setFocus();
}

void TEditForm::EditComment()
{
    TClientDataSet &ds = *FLeimaukset;
    if (ds.IsEmpty())
        return;
    // The prompt opens with the row's current comment; cancelling it leaves the row untouched.
    QInputDialog prompt(this);
    prompt.setObjectName(QStringLiteral("CommentPrompt"));
    prompt.setWindowTitle(tr("Kommentti"));
    prompt.setLabelText(tr("Kirjoita kommentti:"));
    prompt.setTextValue(ds.FieldByName(QStringLiteral("KOMMENTTI")).AsString());
    prompt.setOkButtonText(QStringLiteral("OK"));
    prompt.setCancelButtonText(tr("Peruuta"));
    if (prompt.exec() != QDialog::Accepted)
        return;
    if (ds.State() == TDataSetState::Browse)
        ds.Edit();
    OrCancel(ds, [&] {
        ds.FieldByName(QStringLiteral("KOMMENTTI")).SetAsString(prompt.textValue());
        ds.Post();
    });
}

void TEditForm::SortByColumn(int Column)
{
    const TField *shown = FModel->FieldAt(Column);
    // Columns without a field of their own do not sort.
    if (!shown)
        return;
    TClientDataSet &ds = *FLeimaukset;
    ds.CheckBrowseMode();
    // The reason code's column sorts by the code; the others by their own field.
    const QString field = shown->FieldName();
    const QString key = field.compare(QLatin1String("SKSELITE"), Qt::CaseInsensitive) == 0 ? QStringLiteral("KOODI") : field;
    const TField *keyField = ds.FindField(key);
    // Only stored data fields can key an index; lookup or calculated fields are left unsorted.
    if (!keyField || keyField->FieldKind() != TFieldKind::Data)
        return;
    // Clicking the sorted column again flips the direction and another column starts ascending: a
    // column clicked twice goes ascending, then descending.
    FAsc = Column == FCol ? !FAsc : true;
    // The name follows the shown field, not the key (e.g. "SKSELITE_Index__Asc" keyed on KOODI),
    // so each column and direction is added as an index once and reused on later clicks.
    const QString name = field + QStringLiteral("_Index_") + (FAsc ? QStringLiteral("_Asc") : QStringLiteral("_Desc"));
    bool known = false;
    for (const TIndexDef &index : ds.IndexDefs())
        known = known || index.name == name;
    if (!known)
        ds.AddIndex(name, key, FAsc ? TIndexOptions() : TIndexOptions(TIndexOption::Descending));
    ds.SetIndexName(name);
    FCol = Column;
    FModel->SetSortColumn(Column);
    FGrid->FollowCurrentRow();
}
