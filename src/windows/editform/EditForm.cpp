// The stamp editing window: its controls, the class functions that open it, and closing.

#include "windows/editform/EditForm.h"

#include "toolkit/MessageUtils.h"
#include "toolkit/Translations.h"
#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "data/Field.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "session/DataSnapConnection.h"
#include "windows/editform/EventGrid.h"
#include "windows/editform/EventModel.h"
#include "windows/editform/EventTexts.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace {

// The main window owns the windows the class functions open.
QWidget *MainForm()
{
    // Searches the top-level widgets by object name and answers null when none is called
    // "MainForm", so the class functions then open the window without an owner.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets)
        if (widget->objectName() == QLatin1String("MainForm"))
            return widget;
    return nullptr;
}

// Hands the exception to the database module's handler; without a module the exception is dropped
// without a word.
void Report(std::exception_ptr E)
{
    if (TDBModule *module = DBModule())
        module->HandleException(E);
}

// A right-aligned figure of the work-time group whose text can be selected with the mouse but not
// edited.
QLabel *FigureLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for "-999:59" so that the group keeps its width from day to day.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("-000:00")) + 4);
    return label;
}

} // namespace

// CreateActions has to run before CreateControls, which puts the actions on the toolbar;
// UpdateActions runs last, once the grid and model exist, to set the actions' enabled states.
TEditForm::TEditForm(QWidget *AOwner)
    : QDialog(AOwner)
{
    setObjectName(QStringLiteral("EditForm"));
    setWindowTitle(tr("Leimausten muokkaus"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setSizeGripEnabled(true);
    CreateDataSets();
    CreateActions();
    CreateControls();
    InstallFieldTexts();
    UpdateActions();
}

TEditForm::~TEditForm()
{
    // Closing the list on the way out asks nothing: the window asked when it closed.
    FClosing = true;
    // A pending single shot would otherwise call ShowFigures on a window that is being torn down.
    FTimer1->stop();
    // The grid lets go of the model before the model is freed, and the model goes before the list
    // is closed, so that closing the list updates no view.
    FGrid->setModel(nullptr);
    delete FModel;
    FModel = nullptr;
    if (FLeimaukset) {
        // Cleared so that the close below runs no handler that could ask or report; any error from
        // closing is swallowed because a destructor must not throw.
        FLeimaukset->BeforeClose = nullptr;
        try {
            FLeimaukset->Close();
        } catch (...) {
        }
    }
}

// Unlike Execute, nothing is caught here: an exception from SetHnro or exec reaches the caller,
// and AResultProc is then not called. The form lives on the stack, so it is gone when this
// returns.
void TEditForm::Open(int AHnro, const std::function<void(int)> &AResultProc)
{
    TEditForm form(MainForm());
    form.SetHnro(AHnro);
    const int result = form.exec();
    if (AResultProc)
        AResultProc(result);
}

// Answers whether the window saved anything. EAbort ends it quietly; any other exception is
// reported and the answer stays false.
bool TEditForm::Execute(int Hnro)
{
    bool saved = false;
    try {
        TEditForm form(MainForm());
        form.SetHnro(Hnro);
        form.exec();
        saved = form.Saved();
    } catch (const EAbort &) {
    } catch (...) {
        Report(std::current_exception());
    }
    return saved;
}

// The category is stored as the dynamic property "category". A hint such as "Tarve|Päivän
// tuntitarve" gives the tool tip "Tarve" and the status tip "Päivän tuntitarve"; a hint without
// '|' gives both tips the whole text, because sections 0 and -1 are then the same.
QAction *TEditForm::NewAction(const char *name, const QString &caption, const QString &category,
                              void (TEditForm::*handler)(), const QString &hint)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("category", category);
    // A hint's short part is the tool tip, its long part the status tip.
    const QString tip = hint.isEmpty() ? caption : hint;
    action->setToolTip(tip.section(QLatin1Char('|'), 0, 0));
    action->setStatusTip(tip.section(QLatin1Char('|'), -1));
    // The handler runs through Run, so its exceptions are reported instead of reaching the event
    // loop, and UpdateActions follows even when the handler failed.
    connect(action, &QAction::triggered, this, [this, handler] {
        Run([this, handler] { (this->*handler)(); });
        UpdateActions();
    });
    return action;
}

// EAbort counts as a quiet cancel and shows nothing; every other exception goes to the module's
// handler, so nothing leaves this function.
void TEditForm::Run(const std::function<void()> &work)
{
    try {
        work();
    } catch (const EAbort &) {
    } catch (...) {
        Report(std::current_exception());
    }
}

// Two categories, "Leimaus" and "Kohdennus"; ActionClose has none. Only In, Out and Close start
// enabled, and the rest wait for UpdateActions. ActionSave also gets the platform's standard Save
// key.
void TEditForm::CreateActions()
{
    const QString stamp = QStringLiteral("Leimaus");
    const QString project = QStringLiteral("Kohdennus");
    ActionIn = NewAction("ActionIn", tr("Sisään"), stamp, &TEditForm::ActionInExecute);
    ActionOut = NewAction("ActionOut", tr("Ulos"), stamp, &TEditForm::ActionOutExecute);
    ActionAbsence = NewAction("ActionAbsence", tr("Poissaolon syy"), stamp, &TEditForm::ActionAbsenceExecute);
    ActionSalaryEvent =
        NewAction("ActionSalaryEvent", tr("Lisää palkkalaji"), stamp, &TEditForm::ActionSalaryEventExecute);
    ActionNewProject =
        NewAction("ActionNewProject", tr("Lisää kohdennus"), project, &TEditForm::ActionNewProjectExecute);
    ActionEditProject = NewAction("ActionEditProject", tr("Muokkaa kohdennusta"), project,
                                  &TEditForm::ActionEditProjectExecute);
    ActionStopProject =
        NewAction("ActionStopProject", tr("Lopeta kohdennus"), project, &TEditForm::ActionStopProjectExecute);
    ActionRemoveProject = NewAction("ActionRemoveProject", tr("Poista kohdennus"), project,
                                    &TEditForm::ActionRemoveProjectExecute);
    ActionDelete = NewAction("ActionDelete", tr("Poista"), stamp, &TEditForm::ActionDeleteExecute,
                             tr("Poista tapahtuma"));
    ActionSave = NewAction("ActionSave", tr("Tallenna"), stamp, &TEditForm::ActionSaveExecute);
    ActionCancel = NewAction("ActionCancel", tr("Peruuta"), stamp, &TEditForm::ActionCancelExecute);
    ActionClose = NewAction("ActionClose", tr("Sulje"), QString(), &TEditForm::ActionCloseExecute,
                            tr("Sulje leimausten muokkaus"));
    ActionSave->setShortcut(QKeySequence::Save);
    for (QAction *action : {ActionAbsence, ActionSalaryEvent, ActionNewProject, ActionEditProject, ActionStopProject,
                            ActionRemoveProject, ActionDelete, ActionSave, ActionCancel})
        action->setEnabled(false);
}

// The toolbar sits on the left; on the right, the calendar, the work-time figures and the salary
// list form the top row above the event grid, which takes the spare height.
void TEditForm::CreateControls()
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    // The vertical toolbar of captioned buttons, all as wide as the widest.
    FToolBar = new QToolBar(this);
    FToolBar->setObjectName(QStringLiteral("ToolBar1"));
    FToolBar->setOrientation(Qt::Vertical);
    FToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FToolBar->setMovable(false);
    const QList<QList<QAction *>> groups = {
        {ActionIn, ActionOut, ActionAbsence, ActionSalaryEvent},
        {ActionNewProject, ActionEditProject, ActionStopProject, ActionRemoveProject},
        {ActionDelete},
        {ActionSave, ActionCancel},
        {ActionClose},
    };
    // A separator goes between groups but never before the first one.
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (g > 0)
            FToolBar->addSeparator();
        for (QAction *action : groups[g]) {
            FToolBar->addAction(action);
            // Expanding horizontally makes each button fill the toolbar's width, which the widest
            // button sets; the height is one text line plus 12 pixels.
            if (auto *button = qobject_cast<QToolButton *>(FToolBar->widgetForAction(action))) {
                button->setObjectName(action->objectName() + QStringLiteral("Button"));
                button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                button->setMinimumHeight(button->fontMetrics().height() + 12);
            }
        }
    }
    layout->addWidget(FToolBar);

    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    layout->addLayout(right, 1);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    right->addLayout(top);

    FCalendar = new QCalendarWidget(this);
    FCalendar->setObjectName(QStringLiteral("MonthCalendar1"));
    // Month and day names in the program's language, as in the report and shift windows.
    FCalendar->setLocale(TTranslations::Locale());
    FCalendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    FCalendar->setGridVisible(false);
    FCalendar->setFirstDayOfWeek(Qt::Monday);
    // Days later than one month from today cannot be picked.
    FCalendar->setMaximumDate(TClock::today().addMonths(1));
    FCalendar->setSelectedDate(TClock::today());
    FCalendar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The days' grid inside is what takes the focus and what a screen reader announces.
    FCalendar->setAccessibleName(tr("Kalenteri"));
    if (auto *days = FCalendar->findChild<QWidget *>(QStringLiteral("qt_calendar_calendarview")))
        days->setAccessibleName(tr("Kalenteri"));
    // The day loaded is the day the calendar highlights, however it got there: a click, the
    // arrow keys, PageUp and PageDown, a typed date. The window's own moves of the highlight
    // (ShowDay) are made with the signals blocked.
    connect(FCalendar, &QCalendarWidget::selectionChanged, this, [this] { CalendarPicked(FCalendar->selectedDate()); });
    // A click on the day already highlighted changes no selection: on the first day of a range
    // it shows that day alone.
    connect(FCalendar, &QCalendarWidget::clicked, this, [this](QDate day) {
        // A click with Shift held does not reload here.
        if (day == FDate && RangeShown() && !(QApplication::keyboardModifiers() & Qt::ShiftModifier))
            CalendarPicked(day);
    });
    top->addWidget(FCalendar, 0, Qt::AlignTop);

    FWorkTimeGroup = new QGroupBox(tr("Työaika"), this);
    FWorkTimeGroup->setObjectName(QStringLiteral("GroupBox1"));
    auto *figures = new QGridLayout(FWorkTimeGroup);
    figures->setHorizontalSpacing(12);
    // Splits a hint at '|' just as NewAction does; an empty hint leaves the caption without tips.
    const auto caption = [this](const char *name, const QString &text, const QString &hint) {
        auto *label = new QLabel(text, FWorkTimeGroup);
        label->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty()) {
            label->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
            label->setStatusTip(hint.section(QLatin1Char('|'), -1));
        }
        return label;
    };
    FTarveLabel = FigureLabel(FWorkTimeGroup, "TarveLabel");
    FTunnitLabel = FigureLabel(FWorkTimeGroup, "TunnitLabel");
    FErotusLabel = FigureLabel(FWorkTimeGroup, "ErotusLabel");
    FSaldoLabel = FigureLabel(FWorkTimeGroup, "SaldoLabel");
    // The figures carry the same tips as their captions, so pointing at either one explains the
    // row.
    FTarveLabel->setToolTip(tr("Tarve"));
    FTarveLabel->setStatusTip(tr("Päivän tuntitarve"));
    FTunnitLabel->setToolTip(tr("Tunnit"));
    FTunnitLabel->setStatusTip(tr("Toteutunut työaika"));
    figures->addWidget(caption("Label1", tr("Tarve:"), tr("Tarve|Päivän tuntitarve")), 0, 0);
    figures->addWidget(FTarveLabel, 0, 1);
    figures->addWidget(caption("Label2", tr("Tunnit:"), tr("Tunnit|Toteutunut työaika")), 1, 0);
    figures->addWidget(FTunnitLabel, 1, 1);
    figures->addWidget(caption("Label3", tr("Erotus:"), QString()), 2, 0);
    figures->addWidget(FErotusLabel, 2, 1);
    figures->addWidget(caption("Label4", tr("Saldo:"), QString()), 3, 0);
    figures->addWidget(FSaldoLabel, 3, 1);
    // The empty fifth row takes the spare height, which keeps the four figure rows together at the
    // top.
    figures->setRowStretch(4, 1);
    FWorkTimeGroup->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    top->addWidget(FWorkTimeGroup);

    FSalaryList = new QTreeWidget(this);
    FSalaryList->setAccessibleName(tr("Palkkatapahtumat"));
    FSalaryList->setObjectName(QStringLiteral("ListView1"));
    FSalaryList->setHeaderLabels({tr("Palkkalaji"), tr("Saldo")});
    FSalaryList->setRootIsDecorated(false);
    FSalaryList->setSelectionMode(QAbstractItemView::NoSelection);
    FSalaryList->setFocusPolicy(Qt::NoFocus);
    FSalaryList->header()->setStretchLastSection(false);
    FSalaryList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    FSalaryList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // The Saldo column never gets narrower than its title plus 24 pixels, and the list is wide
    // enough for a long salary kind with its balance.
    FSalaryList->header()->setMinimumSectionSize(FSalaryList->fontMetrics().horizontalAdvance(tr("Saldo")) + 24);
    FSalaryList->setMinimumWidth(FSalaryList->fontMetrics().horizontalAdvance(QStringLiteral("Kilometrikorvaus 0000,0")) + 40);
    // Capped at the calendar's height so the list never makes the top row taller than the
    // calendar.
    FSalaryList->setMaximumHeight(FCalendar->sizeHint().height());
    top->addWidget(FSalaryList, 1);

    FGrid = new TEventGrid(this);
    FGrid->setAccessibleName(tr("Leimaukset"));
    FGrid->setObjectName(QStringLiteral("DBGrid1"));
    FModel = new TEventModel(FGrid);
    FModel->SetDataSet(FLeimaukset.get());
    FModel->SetColumns({QStringLiteral("PAIVA"), QStringLiteral("TYYPPI"), QStringLiteral("SKSELITE"),
                        QStringLiteral("PRTUNNUS"), QStringLiteral("KOMMENTTI"), QStringLiteral("MAARA"),
                        QStringLiteral("LAHDE")});
    FModel->SetColumnTitle(0, tr("Aika"));
    FModel->SetColumnTitle(1, tr("Tapahtuma"));
    FModel->SetColumnTitle(2, tr("Syykoodi"));
    // The project column takes its title from the module's captions, falling back to "Kohdennus"
    // when they are empty or there is no module.
    QString projectCaptions;
    if (TDBModule *module = DBModule())
        projectCaptions = module->GetProjectCaptions();
    FModel->SetColumnTitle(3, projectCaptions.isEmpty() ? tr("Kohdennus") : projectCaptions);
    FModel->SetColumnTitle(4, tr("Kommentti"));
    FModel->SetColumnTitle(5, tr("Määrä"));
    FModel->SetColumnTitle(6, tr("Lähde"));
    FModel->SetEditedField(QStringLiteral("SKSELITE"), QStringLiteral("KOODI"));
    FModel->SetRightAligned(QStringLiteral("MAARA"));
    FGrid->SetEventModel(FModel);
    FGrid->SetPickColumn(2);
    FGrid->SetEllipsisColumn(3);

    // Widths as designed at 96 dpi, never narrower than their texts need in the current row's
    // bold face.
    QFont bold = FGrid->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // The wider of the designed width and the sample's bold width plus 16: a sample 70 pixels wide
    // against a designed 64 gives max(64, 86) = 86.
    const auto width = [&metrics](int designed, const QString &sample) {
        return std::max(designed, metrics.horizontalAdvance(sample) + 16);
    };
    QHeaderView *header = FGrid->horizontalHeader();
    header->setStretchLastSection(false);
    header->resizeSection(0, width(64, QStringLiteral("88.88. 24:00")));
    // A long salary kind's name, or the longest type of event in the user's language.
    header->resizeSection(1, std::max({width(96, QStringLiteral("Kilometrikorvaus")),
                                       width(96, TEventTexts::TypeText(4, QString())),
                                       width(96, TEventTexts::TypeText(5, QString()))}));
    header->resizeSection(2, width(128, tr("Ei syykoodia")));
    // One extra line height widens column 3, the one set as the ellipsis column.
    header->resizeSection(3, width(200, QStringLiteral("Asiakas Oy / Tietojärjestelmä")) + metrics.height());
    header->resizeSection(5, width(64, QStringLiteral("-000:00")));
    header->resizeSection(6, width(160, TEventTexts::SourceText(QStringLiteral("I"))));
    // Column 4 takes all the remaining width; with last-section stretching off, the source column
    // keeps the width set above.
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    // This minimum applies to every column, not only to Määrä.
    header->setMinimumSectionSize(metrics.horizontalAdvance(tr("Määrä")) + 16);
    right->addWidget(FGrid, 1);

    // Any move, edit, insert, removal, reset or state change of the model brings the actions'
    // enabled states up to date.
    connect(FModel, &TDataSetModel::currentRowChanged, this, [this] { UpdateActions(); });
    connect(FModel, &TDataSetModel::stateChanged, this, [this] { UpdateActions(); });
    connect(FModel, &QAbstractItemModel::dataChanged, this, [this] { UpdateActions(); });
    connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] { UpdateActions(); });
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateActions(); });
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] { UpdateActions(); });
    FModel->SetErrorHandler([this](std::exception_ptr E) { Report(E); });
    // Sorting runs through Run, so a failing sort is reported and not thrown into the header's
    // click handling.
    connect(FGrid, &TEventGrid::titleClicked, this, [this](int column) { Run([this, column] { SortByColumn(column); }); });

    FTimer1 = new QTimer(this);
    FTimer1->setObjectName(QStringLiteral("Timer1"));
    // A single shot of 500 ms: each start of a running timer restarts the wait, so a quick series
    // of starts shows the figures only once.
    FTimer1->setInterval(500);
    FTimer1->setSingleShot(true);
    connect(FTimer1, &QTimer::timeout, this, &TEditForm::ShowFigures);

    // Room for the grid's columns and the toolbar at any scale.
    int columns = 0;
    // The sum of all designed section widths, plus the comment column's title with 40 pixels to
    // spare, since that column only stretches.
    for (int c = 0; c < header->count(); ++c)
        columns += header->sectionSize(c);
    columns += metrics.horizontalAdvance(tr("Kommentti")) + 40;
    // The calendar above and a working day's dozen rows below.
    resize(FToolBar->sizeHint().width() + columns + 40,
           std::max(FToolBar->sizeHint().height(), FCalendar->sizeHint().height() + FGrid->verticalHeader()->defaultSectionSize() * 13)
               + 24);
}

void TEditForm::reject()
{
    // Once closing has been decided, as in the destructor, the window goes without asking again.
    if (FClosing) {
        QDialog::reject();
        return;
    }
    bool close = false;
    // An exception from AskToClose is reported and leaves close false, so the window stays open.
    Run([this, &close] { close = AskToClose(); });
    if (!close)
        return;
    // Set before the base reject so that a reject arriving again during the close does not ask a
    // second time.
    FClosing = true;
    FTimer1->stop();
    QDialog::reject();
}

bool TEditForm::AskToClose()
{
    // An inactive list has nothing to save and goes straight to CloseLeimaukset.
    if (FLeimaukset->Active()) {
        // ChangeCount is read only after CheckBrowseMode has run.
        FLeimaukset->CheckBrowseMode();
        if (FLeimaukset->ChangeCount() > 0) {
            const int answer =
                TMessageUtils::ShowMessage(this, tr("Tallennetaanko muutokset?"), QString(),
                                           TMessageUtils::MB_YESNOCANCEL | TMessageUtils::MB_ICONINFORMATION);
            // Cancel keeps the window open; No falls through to CloseLeimaukset without saving.
            if (answer == TMessageUtils::IDCANCEL)
                return false;
            if (answer == TMessageUtils::IDYES) {
                SaveChanges();
                // A save that did not store everything keeps the window and its changes.
                return FLeimaukset->ChangeCount() == 0;
            }
        }
    }
    CloseLeimaukset();
    return true;
}

void TEditForm::changeEvent(QEvent *event)
{
    // The base class handles the event first; only a change of window state matters after that.
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // Minimising the window minimises the whole application, and restoring restores it.
    QWidget *main = MainForm();
    // Without a main window, or when this window is the main one, there is nothing to follow.
    if (!main || main == this)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    // Only a change into or out of the minimised state acts, judged against the old state, so a
    // restore from maximised leaves the main window as it is.
    if ((windowState() & Qt::WindowMinimized) && !(change->oldState() & Qt::WindowMinimized))
        main->showMinimized();
    else if (!(windowState() & Qt::WindowMinimized) && (change->oldState() & Qt::WindowMinimized))
        main->showNormal();
}
