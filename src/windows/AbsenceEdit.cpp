/*
 * Edits one person's absences in a grid over a client dataset, with two read-only code lists that
 * supply the names of the reason codes. SetHnro opens the absences through the data module. The
 * AfterOpen and AfterRefresh hooks then open or refresh the code lists, so names always come with
 * the rows. Grid edits go through TAbsenceModel into the dataset, and its BeforePost fills in and
 * checks the dates and the duration. Save posts the row in edit and applies all changes as one
 * batch under a request id that is reused while the same batch stays unanswered. FMax keeps the
 * latest day known so that a new row starts after it.
 */
#include "windows/AbsenceEdit.h"

#include "toolkit/BaseForm.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/WaitCursor.h"
#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "data/Field.h"
#include "data/FrozenControls.h"
#include "data/ReconcileError.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "session/DataSnapConnection.h"
#include "session/RequestScope.h"
#include "windows/editform/EventGrid.h"
#include "windows/editform/EventModel.h"
#include "windows/ReconcileErrorForm.h"
#include "wire/WireErrors.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemEditorFactory>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString NoConnection()
{
    return QCoreApplication::translate("TAbsenceEdit", "Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.");
}

// The caption of code 0, in the list and in the grid.
QString NoCode()
{
    return QCoreApplication::translate("TAbsenceEdit", "Ei syykoodia");
}

// This is the minimum width in pixels of each date column; the measured width in CreateControls
// may be larger.
constexpr int kDateColumnWidth = 100;

QLocale Finnish()
{
    // The Finnish locale is used whatever the workstation's locale; it serves the dialog and the
    // date pickers.
    return QLocale(QLocale::Finnish, QLocale::Finland);
}

bool Editing(const TClientDataSet &ds)
{
    // Insert also counts, for a row that has been appended but not yet posted.
    return ds.State() == TDataSetState::Edit || ds.State() == TDataSetState::Insert;
}

} // namespace

// The grid's model: a value the editor leaves as it was is no edit, so that merely leaving a
// picker does not put a row that may not change any more into edit.
class TAbsenceModel : public TEventModel
{
public:
    using TEventModel::TEventModel;

    // Days in the Finnish short form, whatever the workstation's language.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const TField *field = FieldAt(index.column());
        if (role == Qt::DisplayRole && field && field->DataType() == TFieldType::Date) {
            const QDate day = TEventModel::data(index, Qt::EditRole).toDate();
            // Dates show day.month.year without leading zeros. A null or invalid date shows empty;
            // other columns and roles get the base model's answer.
            return day.isValid() ? day.toString(QStringLiteral("d.M.yyyy")) : QString();
        }
        return TEventModel::data(index, role);
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // The value is compared with the cell's current edit value. An equal value returns true
        // without calling the base model, so the row is never put into edit.
        if (role == Qt::EditRole && value == data(index, Qt::EditRole))
            return true;
        return TEventModel::setData(index, value, role);
    }
};

// The in-place date pickers: a date editor with its calendar, in the Finnish short form,
// named after the column it edits.
class TAbsenceDateEditors : public QItemEditorFactory
{
public:
    explicit TAbsenceDateEditors(TAbsenceEdit *form)
        : m_form(form)
    {
    }

    QWidget *createEditor(int userType, QWidget *parent) const override
    {
        // Types other than dates get Qt's default editors; only dates get this picker.
        if (userType != QMetaType::QDate)
            return QItemEditorFactory::defaultFactory()->createEditor(userType, parent);
        auto *editor = new QDateEdit(parent);
        // The column comes from the grid's current index, because the factory is not given the
        // cell. This relies on the editor being created for the current cell.
        const int column = m_form->Grid()->currentIndex().column();
        const QString field = m_form->FModel->FieldAt(column) ? m_form->FModel->FieldAt(column)->FieldName() : QString();
        // The Alkaa column's picker is named TODBDateTimePicker1, and every other date column's
        // picker TODBDateTimePicker2.
        editor->setObjectName(field == QLatin1String("Alkaa") ? QStringLiteral("TODBDateTimePicker1")
                                                               : QStringLiteral("TODBDateTimePicker2"));
        editor->setLocale(Finnish());
        editor->setDisplayFormat(QStringLiteral("d.M.yyyy"));
        editor->setCalendarPopup(true);
        editor->setFrame(false);
        return editor;
    }

    QByteArray valuePropertyName(int userType) const override
    {
        // The delegate reads and writes the cell's value through the QDateEdit's "date" property.
        if (userType == QMetaType::QDate)
            return QByteArrayLiteral("date");
        return QItemEditorFactory::defaultFactory()->valuePropertyName(userType);
    }

private:
    TAbsenceEdit *m_form;
};

TAbsenceEdit::TAbsenceEdit(QWidget *AOwner)
    : QDialog(AOwner)
{
    setObjectName(QStringLiteral("AbsenceEdit"));
    setWindowTitle(tr("Poissaolot"));
    setLocale(Finnish());
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    // FMax starts at today, so before any rows are read, a new row begins tomorrow.
    FMax = TClock::today();
    // The datasets come before the controls because the model binds to FPoissaolot. The two
    // updates need the actions that CreateControls makes.
    CreateDataSets();
    CreateControls();
    UpdateChangeActions();
    UpdateRowState();
}

TAbsenceEdit::~TAbsenceEdit()
{
    // The grid goes with its model before the datasets it reads.
    delete FDBGrid1;
    FDBGrid1 = nullptr;
    // The model is deleted after the grid that shows it, and both pointers are cleared. The
    // datasets, held in unique_ptr members, are destroyed only after this body.
    delete FModel;
    FModel = nullptr;
}

bool TAbsenceEdit::Execute(int AHnro)
{
    // The unique_ptr frees the dialog when Execute returns, also when exec throws. Only an
    // accepted dialog answers true.
    std::unique_ptr<TAbsenceEdit> form(new TAbsenceEdit(ApplicationMainForm()));
    form->SetHnro(AHnro);
    return form->exec() == QDialog::Accepted;
}

void TAbsenceEdit::CreateDataSets()
{
    // Whenever the absences are read, the code lists their names come from are read with
    // them: at the first open, in the same retried attempt, and after every save.
    const auto readLists = [this](TClientDataSet &) { OpenLists(); };
    // The three datasets share this one provider connection; its SQL connection is bound later in
    // BindConnections.
    FDSProviderConnection1 = std::make_unique<TDSProviderConnection>(QStringLiteral("TLeimausServerMethods"));

    FSyykoodit = std::make_unique<TClientDataSet>(QStringLiteral("Syykoodit"));
    FSyykoodit->AddField(QStringLiteral("KOODI"), TFieldType::Integer).SetReadOnly(true);
    FSyykoodit->AddField(QStringLiteral("NIMI"), TFieldType::Text, 50).SetReadOnly(true);
    FSyykoodit->AddField(QStringLiteral("LTAPA"), TFieldType::Integer).SetReadOnly(true);
    FSyykoodit->AddField(QStringLiteral("PALUU"), TFieldType::Boolean).SetReadOnly(true);
    FSyykoodit->SetReadOnly(true);
    FSyykoodit->SetProviderConnection(FDSProviderConnection1.get());
    FSyykoodit->SetProviderName(QStringLiteral("DSPSyykoodit"));
    // Every code, of both directions.
    FSyykoodit->SetRequestOwnerData(0);

    FJatkuvat = std::make_unique<TClientDataSet>(QStringLiteral("Jatkuvat"));
    FJatkuvat->AddField(QStringLiteral("KOODI"), TFieldType::Integer);
    FJatkuvat->AddField(QStringLiteral("NIMI"), TFieldType::Text, 50);
    FJatkuvat->AddField(QStringLiteral("LTAPA"), TFieldType::Integer);
    FJatkuvat->AddField(QStringLiteral("PALUU"), TFieldType::Boolean);
    FJatkuvat->AddField(QStringLiteral("SUUNTA"), TFieldType::Integer).SetReadOnly(true);
    // FJatkuvat is read-only; it only feeds the pick list and the Selite lookup.
    FJatkuvat->SetReadOnly(true);
    FJatkuvat->SetProviderConnection(FDSProviderConnection1.get());
    FJatkuvat->SetProviderName(QStringLiteral("DSPJatkuvat"));

    FPoissaolot = std::make_unique<TClientDataSet>(QStringLiteral("Poissaolot"));
    TClientDataSet &ds = *FPoissaolot;
    ds.AfterOpen = readLists;
    ds.AfterRefresh = readLists;
    // The row's key on the server: a change or a deletion finds exactly this absence.
    TField &id = ds.AddField(QStringLiteral("ID"), TFieldType::Integer);
    id.SetVisible(false);
    id.SetReadOnly(true);
    // InWhere and InKey make ID the key by which the server finds the row. The field is hidden and
    // read-only, so the user never sees or alters it.
    id.SetProviderFlags(TProviderFlag::InWhere | TProviderFlag::InKey);
    TField &code = ds.AddField(QStringLiteral("Syykoodi"), TFieldType::Integer);
    code.SetDisplayLabel(tr("Syy"));
    // The column titles and the names in the refused-row dialog are the user's; the field
    // names are the provider's.
    TField &alkaa = ds.AddField(QStringLiteral("Alkaa"), TFieldType::Date);
    // The dates carry only InUpdate, so unlike ID they take no part in finding the row.
    alkaa.SetProviderFlags(TProviderFlag::InUpdate);
    alkaa.SetDisplayLabel(tr("Alkaa"));
    TField &loppuu = ds.AddField(QStringLiteral("Loppuu"), TFieldType::Date);
    loppuu.SetProviderFlags(TProviderFlag::InUpdate);
    loppuu.SetDisplayLabel(tr("Loppuu"));
    ds.AddField(QStringLiteral("Kesto"), TFieldType::Integer).SetDisplayLabel(tr("Kesto"));
    // Selite looks up the code's NIMI in FJatkuvat; Kaikki looks up the same code in FSyykoodit.
    // Both are hidden as fields, but Selite is the grid's first column, where Syykoodi is edited.
    TField &selite = ds.AddLookupField(QStringLiteral("Selite"), TFieldType::Text, 20, QStringLiteral("Syykoodi"),
                                       FJatkuvat.get(), QStringLiteral("KOODI"), QStringLiteral("NIMI"));
    selite.SetDisplayLabel(tr("Syykoodi"));
    selite.SetVisible(false);
    ds.AddLookupField(QStringLiteral("Kaikki"), TFieldType::Text, 255, QStringLiteral("Syykoodi"), FSyykoodit.get(),
                      QStringLiteral("KOODI"), QStringLiteral("NIMI"))
        .SetVisible(false);

    // A null code is refused when the value is validated; 0 is allowed and stands for no code.
    code.OnValidate = [](TField &, const QVariant &value) {
        if (!value.isValid())
            throw EValidateError(tr("Anna poissaolon syy!"));
    };
    // A null code shows empty and code 0 shows NoCode. Any other code shows Selite's stored text.
    code.OnGetText = [this](const TField &field, bool) {
        if (field.IsNull())
            return QString();
        if (field.AsInteger() == 0)
            return NoCode();
        return FPoissaolot->FieldByName(QStringLiteral("Selite")).AsString();
    };
    // The name from the full list, else from the list of double codes; a row without a code
    // says so.
    selite.OnGetText = [this](const TField &field, bool) {
        const QString all = FPoissaolot->FieldByName(QStringLiteral("Kaikki")).AsString();
        if (!all.isEmpty())
            return all;
        const QString own = field.AsString();
        if (!own.isEmpty())
            return own;
        // With both names empty, the code's own display text is used: NoCode for code 0, empty for
        // a null code.
        return FPoissaolot->FieldByName(QStringLiteral("Syykoodi")).DisplayText();
    };

    // The person's number comes from the data module, or 0 without one. It is sent both when
    // reading rows and when applying changes.
    const auto ownerData = [](TClientDataSet &, QJsonValue &data) { data = DBModule() ? DBModule()->Hnro() : 0; };
    ds.BeforeGetRecords = ownerData;
    ds.BeforeApplyUpdates = ownerData;
    ds.SetProviderConnection(FDSProviderConnection1.get());
    ds.SetProviderName(QStringLiteral("DSPPoissaolot"));
    ds.OnNewRecord = [this](TClientDataSet &) { PoissaolotNewRecord(); };
    ds.BeforePost = [this](TClientDataSet &) { PoissaolotBeforePost(); };
    // After a move or a cancel, the state of the current row is refreshed. After a post or a
    // delete, Save and Cancel follow the change count.
    ds.AfterScroll = [this](TClientDataSet &) { UpdateRowState(); };
    ds.AfterCancel = [this](TClientDataSet &) { UpdateRowState(); };
    ds.AfterPost = [this](TClientDataSet &) { UpdateChangeActions(); };
    ds.AfterDelete = [this](TClientDataSet &) { UpdateChangeActions(); };
    ds.OnReconcileError = [this](TReconcileError &E) { return PoissaolotReconcileError(E); };
    // The filter is in place before the first open, so the list starts with only the absences
    // ahead. FShowAllChb is still null here, so ApplyFilter turns filtering on.
    ApplyFilter();
}

void TAbsenceEdit::CreateControls()
{
    AddAction = NewAction("AddAction", tr("Lisää"), &TAbsenceEdit::AddActionExecute);
    DeleteAction = NewAction("DeleteAction", tr("Poista"), &TAbsenceEdit::DeleteActionExecute);
    SaveAction = NewAction("SaveAction", tr("Tallenna"), &TAbsenceEdit::SaveActionExecute);
    CancelAction = NewAction("CancelAction", tr("Peruuta"), &TAbsenceEdit::CancelActionExecute);
    AddAction->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    DeleteAction->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    SaveAction->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    CancelAction->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    SaveAction->setShortcut(QKeySequence::Save);

    FToolBar = new QToolBar(this);
    FToolBar->setObjectName(QStringLiteral("ToolBar1"));
    FToolBar->setMovable(false);
    FToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Each toolbar button is named after its action, for example SaveActionButton.
    for (QAction *action : {AddAction, DeleteAction, SaveAction, CancelAction}) {
        FToolBar->addAction(action);
        if (auto *button = qobject_cast<QToolButton *>(FToolBar->widgetForAction(action)))
            button->setObjectName(action->objectName() + QStringLiteral("Button"));
    }

    auto *grid = new TEventGrid(this);
    grid->setAccessibleName(tr("Poissaolot"));
    FDBGrid1 = grid;
    grid->setObjectName(QStringLiteral("DBGrid1"));
    auto *model = new TAbsenceModel(this);
    FModel = model;
    model->SetDataSet(FPoissaolot.get());
    model->SetColumns({QStringLiteral("Selite"), QStringLiteral("Alkaa"), QStringLiteral("Loppuu")});
    model->SetEditedField(QStringLiteral("Selite"), QStringLiteral("Syykoodi"));
    // The pickers of the days that have come are off: an absence is changed only ahead.
    model->SetCellReadOnly([this](int row, const TField &field) { return !CellEditable(row, field.FieldName()); });
    model->SetErrorHandler([this](std::exception_ptr E) {
        // A value the row refused leaves it in edit; it cannot be saved as it is.
        SaveAction->setEnabled(false);
        ReportError(E);
    });
    grid->SetEventModel(model);
    grid->SetPickColumn(0);
    // The pick list has code 0 first, then each code of FJatkuvat in its order. The codes are read
    // through a cloned cursor, so the list's current row never moves. An unopened list yields only
    // the 0 entry.
    grid->PickList = [this] {
        QList<std::pair<QString, int>> list{{NoCode(), 0}};
        if (!FJatkuvat->Active())
            return list;
        TClientDataSet walk;
        walk.CloneCursor(*FJatkuvat, true);
        const TField &koodi = walk.FieldByName(QStringLiteral("KOODI"));
        const TField &nimi = walk.FieldByName(QStringLiteral("NIMI"));
        for (walk.First(); !walk.Eof(); walk.Next())
            list.append({nimi.AsString(), koodi.AsInteger()});
        return list;
    };
    grid->PickedCode = [this](const QModelIndex &index) {
        // The code is read from the row by its index, not from the current record, so any row's
        // pick shows its own code.
        return FPoissaolot->FieldValueAt(FPoissaolot->FieldByName(QStringLiteral("Syykoodi")), index.row()).toInt();
    };
    // When the grid asks for its pending row to be posted, a refused post is reported through Run
    // instead of reaching the event loop.
    grid->OnPostPending = [this] { Run([this] { FPoissaolot->CheckBrowseMode(); }); };
    auto *delegate = qobject_cast<QStyledItemDelegate *>(grid->itemDelegate());
    FDateEditors = std::make_unique<TAbsenceDateEditors>(this);
    // Only when the grid's delegate is a QStyledItemDelegate do date cells get the Finnish
    // pickers; otherwise Qt's defaults stay.
    if (delegate)
        delegate->setItemEditorFactory(FDateEditors.get());
    QHeaderView *header = grid->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Wide enough for the longest day and the picker's button.
    const int dateWidth = std::max(kDateColumnWidth, grid->fontMetrics().horizontalAdvance(QStringLiteral("30.12.2025"))
                                                         + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24);
    for (int column : {1, 2}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, dateWidth);
    }

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Panel1"));
    FShowAllChb = new QCheckBox(tr("Näytä kaikki poissaolot"), bottom);
    FShowAllChb->setObjectName(QStringLiteral("ShowAllChb"));
    // clicked fires only for the user's own click, not for setChecked, so ShowAllChbClick's
    // resetting of the box cannot start it again.
    connect(FShowAllChb, &QCheckBox::clicked, this, [this] { Run([this] { ShowAllChbClick(); }); });
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(8, 4, 8, 8);
    bottomLayout->addWidget(FShowAllChb);
    bottomLayout->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FToolBar);
    auto *middle = new QVBoxLayout;
    middle->setContentsMargins(8, 4, 8, 4);
    middle->addWidget(grid);
    layout->addLayout(middle, 1);
    layout->addWidget(bottom);

    // Save and Cancel follow the model's state changes, so they light up as soon as a row enters
    // edit, before any post.
    connect(model, &TDataSetModel::stateChanged, this, [this] { UpdateStateActions(); });
    // With 'x' 7 pixels wide and date columns of 110, the width is 210 + 220 + 40 = 470; the
    // dialog is never narrower than 460.
    const int width = grid->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 30 + 2 * dateWidth + 40;
    resize(std::max(width, 460), 360);
}

QAction *TAbsenceEdit::NewAction(const char *Name, const QString &Caption, void (TAbsenceEdit::*Handler)())
{
    auto *action = new QAction(Caption, this);
    action->setObjectName(QString::fromLatin1(Name));
    // Each action runs inside Run, so a failure is reported and an EAbort ends the action
    // silently.
    connect(action, &QAction::triggered, this, [this, Handler] { Run([this, Handler] { (this->*Handler)(); }); });
    return action;
}

void TAbsenceEdit::Run(const std::function<void()> &Work)
{
    try {
        Work();
    } catch (const EAbort &) {
    } catch (...) {
        ReportError(std::current_exception());
    }
}

void TAbsenceEdit::ReportError(std::exception_ptr E)
{
    // The data module's own handler is used when there is one; otherwise a plain error box is
    // shown.
    if (TDBModule *module = DBModule()) {
        module->HandleException(E);
        return;
    }
    TMessageUtils::ShowMessage(ExceptionMessage(E), QApplication::applicationDisplayName(),
                               TMessageUtils::MB_OK | TMessageUtils::MB_ICONERROR);
}

// ---- Loading ---------------------------------------------------------------------------------

void TAbsenceEdit::BindConnections()
{
    FDSProviderConnection1->SetSqlConnection(DBModule() ? DBModule()->DBConnection() : nullptr);
}

void TAbsenceEdit::SetHnro(int Value)
{
    TDBModule *module = DBModule();
    // Without a data module, or for the same person again, nothing happens.
    if (!module || Value == FHnro)
        return;
    // If closing fails, the module is disconnected, errors from that are swallowed, and the switch
    // to the new person still goes on.
    try {
        FPoissaolot->Close();
    } catch (...) {
        try {
            module->Disconnect();
        } catch (...) {
        }
    }
    FHnro = Value;
    // Person 0 leaves the list closed.
    if (FHnro == 0)
        return;
    TWaitCursor wait;
    {
        TFrozen frozen(*FPoissaolot);
        ApplyFilter();
        // The code lists are opened by the list's own open (AfterOpen), inside the retries.
        module->OpenOwnDataSet(*FDSProviderConnection1, *FPoissaolot, 2);
    }
    // Once the rows are in, FMax is taken from them and the actions follow the new list.
    UpdateMax();
    UpdateRowState();
    UpdateChangeActions();
}

void TAbsenceEdit::OpenLists()
{
    for (TClientDataSet *list : {FSyykoodit.get(), FJatkuvat.get()}) {
        // An open list is refreshed and a closed one opened, so each read of the absences brings
        // current names.
        if (list->Active())
            list->Refresh();
        else
            list->Open();
    }
}

void TAbsenceEdit::ApplyFilter()
{
    // Ahead: begins or ends after today.
    const QString today = TClock::today().toString(Qt::ISODate);
    // For example, with today's ISO date in both places, an absence whose last day is today is
    // hidden.
    const QString filter = QStringLiteral("Alkaa > '%1' OR Loppuu > '%1'").arg(today);
    // The filter is reset only when its text differs, which happens when the day has changed while
    // the dialog was open.
    if (FPoissaolot->Filter() != filter)
        FPoissaolot->SetFilter(filter);
    // The list is filtered unless the box exists and is checked, so before the controls exist it
    // is always filtered.
    FPoissaolot->SetFiltered(!FShowAllChb || !FShowAllChb->isChecked());
}

void TAbsenceEdit::UpdateMax()
{
    // FMax starts from today and rises to the latest Alkaa or Loppuu that the cloned cursor walks.
    // RaiseMax then also counts the current row.
    FMax = TClock::today();
    if (!FPoissaolot->Active())
        return;
    TClientDataSet walk;
    walk.CloneCursor(*FPoissaolot);
    const TField &alkaa = walk.FieldByName(QStringLiteral("Alkaa"));
    const TField &loppuu = walk.FieldByName(QStringLiteral("Loppuu"));
    for (walk.First(); !walk.Eof(); walk.Next()) {
        for (const TField *field : {&alkaa, &loppuu}) {
            if (!field->IsNull() && field->AsDate() > FMax)
                FMax = field->AsDate();
        }
    }
    RaiseMax();
}

void TAbsenceEdit::RaiseMax()
{
    // RaiseMax only ever raises FMax, never lowers it; after a post it lets the new row's days
    // push FMax on.
    if (!FPoissaolot->Active() || FPoissaolot->IsEmpty())
        return;
    for (const char *name : {"Alkaa", "Loppuu"}) {
        const TField &field = FPoissaolot->FieldByName(QString::fromLatin1(name));
        if (!field.IsNull() && field.AsDate() > FMax)
            FMax = field.AsDate();
    }
}

// ---- Row state and actions --------------------------------------------------------------------

bool TAbsenceEdit::CellEditable(int Row, const QString &FieldName) const
{
    const TClientDataSet &ds = *FPoissaolot;
    // With the dataset closed, or for a row outside those displayed, the cell is read-only.
    if (!ds.Active() || Row < 0 || Row >= ds.DisplayCount())
        return false;
    const QDate today = TClock::today();
    const auto after = [&](const char *name) {
        const QVariant value = ds.FieldValueAt(ds.FieldByName(QString::fromLatin1(name)), Row);
        return value.isValid() && value.toDate() > today;
    };
    // A date cell can be edited only while its own date is after today; every other column can
    // always be edited.
    if (FieldName.compare(QLatin1String("Alkaa"), Qt::CaseInsensitive) == 0)
        return after("Alkaa");
    if (FieldName.compare(QLatin1String("Loppuu"), Qt::CaseInsensitive) == 0)
        return after("Loppuu");
    return true;
}

void TAbsenceEdit::UpdateRowState()
{
    TClientDataSet &ds = *FPoissaolot;
    const bool any = ds.Active() && !ds.IsEmpty();
    const QDate today = TClock::today();
    const QDate from = any ? ds.FieldByName(QStringLiteral("Alkaa")).AsDate() : QDate();
    const QDate to = any ? ds.FieldByName(QStringLiteral("Loppuu")).AsDate() : QDate();
    // Kesto can be edited only while the end is still ahead.
    if (ds.Active())
        ds.FieldByName(QStringLiteral("Kesto")).SetReadOnly(!(to.isValid() && to > today));
    // A row can be deleted only when it starts today or later; DeleteActionExecute checks the same
    // rule.
    DeleteAction->setEnabled(from.isValid() && from >= today);
}

void TAbsenceEdit::UpdateStateActions()
{
    // Unlike UpdateChangeActions, this also counts a row in edit that has not been posted yet.
    const bool pending = FPoissaolot->Active() && (Editing(*FPoissaolot) || FPoissaolot->ChangeCount() > 0);
    SaveAction->setEnabled(pending);
    CancelAction->setEnabled(pending);
}

void TAbsenceEdit::UpdateChangeActions()
{
    const bool pending = FPoissaolot->Active() && FPoissaolot->ChangeCount() > 0;
    SaveAction->setEnabled(pending);
    CancelAction->setEnabled(pending);
    RaiseMax();
}

QString TAbsenceEdit::CellText(int Row, const QString &FieldName) const
{
    // A column the grid shows is read through the model, so the text matches the grid; other
    // fields come from the dataset.
    const int column = FModel->ColumnOf(FieldName);
    if (column >= 0)
        return FModel->index(Row, column).data(Qt::DisplayRole).toString();
    return FPoissaolot->DisplayTextAt(FPoissaolot->FieldByName(FieldName), Row);
}

void TAbsenceEdit::SetCode(int Code)
{
    // The code is set through the model, so its same-value rule and its error handler apply as for
    // a pick.
    const int row = FPoissaolot->CurrentIndex();
    if (row >= 0)
        FModel->setData(FModel->index(row, FModel->ColumnOf(QStringLiteral("Selite"))), Code, Qt::EditRole);
}

// ---- Rules of rows ----------------------------------------------------------------------------

void TAbsenceEdit::PoissaolotNewRecord()
{
    TClientDataSet &ds = *FPoissaolot;
    // The day after the latest day known.
    const QDate from = FMax.addDays(1);
    ds.FieldByName(QStringLiteral("Alkaa")).SetValue(from);
    ds.FieldByName(QStringLiteral("Loppuu")).SetValue(from);
    UpdateRowState();
}

void TAbsenceEdit::PoissaolotBeforePost()
{
    TClientDataSet &ds = *FPoissaolot;
    TField &alkaa = ds.FieldByName(QStringLiteral("Alkaa"));
    TField &loppuu = ds.FieldByName(QStringLiteral("Loppuu"));
    TField &kesto = ds.FieldByName(QStringLiteral("Kesto"));
    if (alkaa.IsNull())
        throw EValidateError(tr("Alkupäivämäärä puuttuu!"));
    const QDate from = alkaa.AsDate();
    // The start must be tomorrow or later.
    if (from < TClock::today().addDays(1))
        throw EValidateError(tr("Alkupäivämäärä ei kelpaa!"));
    if (loppuu.IsNull() && kesto.IsNull())
        throw EValidateError(tr("Anna loppupäivämäärä!"));
    // With only a duration, the end is the start plus the duration minus 1: 3 days from D end on D
    // + 2.
    if (loppuu.IsNull()) {
        loppuu.SetValue(from.addDays(kesto.AsInteger() - 1));
        return;
    }
    const QDate to = loppuu.AsDate();
    if (to < from)
        throw EValidateError(tr("Loppupäivämäärä ei kelpaa!"));
    // An absence starting and ending on the same day lasts 1 day.
    const QVariant days = int(from.daysTo(to)) + 1;
    if (kesto.Value() != days) {
        // Whole days, both ends included, however the field's flag stands.
        const bool readOnly = kesto.ReadOnly();
        kesto.SetReadOnly(false);
        kesto.SetValue(days);
        kesto.SetReadOnly(readOnly);
    }
}

// ---- Actions ----------------------------------------------------------------------------------

void TAbsenceEdit::AddActionExecute()
{
    FDBGrid1->setFocus();
    TClientDataSet &ds = *FPoissaolot;
    if (!ds.Active())
        return;
    // Any row in edit is posted first; if the post is refused, the error reaches Run and nothing
    // is appended.
    ds.CheckBrowseMode();
    ds.Append();
    // A new row starts with code 0, so the code's validation passes until the user picks a code.
    ds.FieldByName(QStringLiteral("Syykoodi")).SetValue(0);
    UpdateStateActions();
}

void TAbsenceEdit::DeleteActionExecute()
{
    FDBGrid1->setFocus();
    TClientDataSet &ds = *FPoissaolot;
    if (!ds.Active())
        return;
    ds.CheckBrowseMode();
    if (!ds.IsEmpty()) {
        const QDate from = ds.FieldByName(QStringLiteral("Alkaa")).AsDate();
        // A row that started before today cannot be deleted and only beeps.
        if (from.isValid() && from >= TClock::today())
            ds.Delete();
        else
            QApplication::beep();
    }
    UpdateMax();
    UpdateRowState();
}

void TAbsenceEdit::SaveActionExecute()
{
    Save();
}

bool TAbsenceEdit::Save()
{
    FDBGrid1->setFocus();
    // The connections are bound first, and again after a reconnect, because the module may hand
    // out a new connection.
    BindConnections();
    TWaitCursor wait;
    TClientDataSet &ds = *FPoissaolot;
    // This runs on every way out, throws included: the focus returns to the grid, and the actions,
    // FMax and the row state are recomputed.
    const auto after = qScopeGuard([this] {
        if (FDBGrid1->isVisible())
            FDBGrid1->setFocus();
        UpdateChangeActions();
        UpdateMax();
        UpdateRowState();
    });
    TDBModule *module = DBModule();
    if (!module)
        throw TException(NoConnection());
    if (!module->Connected()) {
        try {
            module->Connect();
        } catch (...) {
            throw TException(NoConnection());
        }
        BindConnections();
    }
    if (!ds.Active())
        return true;
    // The row in edit is posted first, so that its change is in the batch.
    ds.CheckBrowseMode();
    if (ds.ChangeCount() == 0)
        return true;
    // The batch that went unanswered last time goes again with its id, so that the server
    // answers it from its record if it stored it.
    const QJsonObject delta = ds.Delta(0);
    // A new id is made when the batch differs from the unanswered one or no id is held. Retrying
    // the same batch after a broken connection keeps its id.
    if (delta != FUnansweredDelta || FUnansweredId.isEmpty()) {
        FUnansweredDelta = delta;
        FUnansweredId = TRequestScope::NewId();
    }
    int refused = 0;
    try {
        TRequestScope scope(FUnansweredId);
        refused = ds.ApplyUpdates(0);
    } catch (const TDBXError &) {
        throw; // the server's own answer, shown as it is
    } catch (...) {
        // The connection broke on the way: the changes wait in the window.
        try {
            module->Disconnect();
        } catch (...) {
        }
        throw TException(NoConnection());
    }
    // Answered: a later batch that happens to look the same is a new one.
    FUnansweredDelta = QJsonObject();
    FUnansweredId.clear();
    // The list is refreshed only when every change was accepted; through AfterRefresh the code
    // lists are reread with it.
    if (refused == 0 && ds.ChangeCount() == 0) {
        TFrozen frozen(ds);
        ds.Refresh();
    }
    // Save answers true only when no changes remain; rows that were refused and kept make it
    // false.
    return ds.ChangeCount() == 0;
}

TReconcileAction TAbsenceEdit::PoissaolotReconcileError(TReconcileError &E)
{
    // Some servers report a lost database connection per row.
    if (E.Message().startsWith(QLatin1String("Connection failure")) || E.Message().startsWith(QLatin1String("[DBNETLIB]")))
        throw TException(NoConnection());
    return TReconcileErrorForm::HandleReconcileError(this, E);
}

void TAbsenceEdit::CancelActionExecute()
{
    FDBGrid1->setFocus();
    TClientDataSet &ds = *FPoissaolot;
    if (!ds.Active())
        return;
    // Cancel drops the row in edit; otherwise each click undoes only the last posted change.
    if (Editing(ds))
        ds.Cancel();
    else if (ds.ChangeCount() > 0)
        ds.UndoLastChange(true);
    UpdateChangeActions();
    UpdateRowState();
    UpdateMax();
}

void TAbsenceEdit::ShowAllChbClick()
{
    try {
        FPoissaolot->CheckBrowseMode();
    } catch (...) {
        // The row in edit could not be posted: the filter stays as it was, and so does the
        // box, which says what the list shows.
        const QSignalBlocker quiet(FShowAllChb);
        // The box is put back to match the dataset: checked when the list is not filtered.
        FShowAllChb->setChecked(!FPoissaolot->Filtered());
        throw;
    }
    ApplyFilter();
    UpdateMax();
    UpdateRowState();
}

// ---- Closing ----------------------------------------------------------------------------------

bool TAbsenceEdit::CanClose()
{
    TClientDataSet &ds = *FPoissaolot;
    // A row in edit counts only if it was modified, so an untouched appended row closes without
    // asking.
    const bool pending = ds.Active() && (ds.ChangeCount() > 0 || (Editing(ds) && ds.Modified()));
    if (!pending)
        return true;
    const int answer = TMessageUtils::ShowMessage(this, tr("Tallennetaanko muutokset?"), QString(),
                                                  TMessageUtils::MB_YESNOCANCEL | TMessageUtils::MB_ICONINFORMATION);
    if (answer == TMessageUtils::IDYES) {
        bool saved = false;
        // The save runs through Run, so a failure is shown and closing is refused, because saved
        // stays false.
        Run([this, &saved] { saved = Save(); });
        return saved;
    }
    // No closes and drops the changes; Cancel keeps the dialog open.
    return answer == TMessageUtils::IDNO;
}

void TAbsenceEdit::reject()
{
    if (!CanClose())
        return;
    FPoissaolot->DisableControls();
    QDialog::reject();
}
