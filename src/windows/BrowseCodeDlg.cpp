/*
 * Picks a code in several steps, one per configured field, then asks the server for the project ID
 * those codes make. Each step shows the code dataset filtered to the current field and to codes
 * not deleted, narrowed by a LIKE search on Koodi and Selite, and sorted by one of six orders.
 * NextStep records the chosen row's ID and description, stores the search texts and sort for that
 * field, and advances or finishes; PriorStep takes back the last choice and finds its row again.
 * The per-field settings live in FIni's section and are merged into the settings file on the way
 * out.
 */
#include "windows/BrowseCodeDlg.h"

#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "data/Field.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "session/DataSnapConnection.h"
#include "windows/CodeSearch.h"
#include "windows/SortMarkModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

QString NoConnection()
{
    return QCoreApplication::translate("TBrowseCodeDlg", "Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.");
}

const QString kSection = QStringLiteral("TBrowseCodeDlg");
// Passed to the module's OpenOwnDataSet when the list is opened.
constexpr int Attempts = 5;

// One sort choice: its caption, the index name, the semicolon-separated fields it sorts on, its
// direction and the column marked in the header.
struct TSortOrder
{
    const char *caption;
    const char *index;
    const char *fields;
    bool descending;
    const char *marked;
};

// The entries of the sort list, in order.
constexpr TSortOrder SortOrders[] = {
    {QT_TRANSLATE_NOOP("TBrowseCodeDlg", "Uusimmat"), "Koodit_Index_Desc", "Lisatty;ID", true, "Lisatty"},
    {QT_TRANSLATE_NOOP("TBrowseCodeDlg", "Vanhimmat"), "Koodi_Index_Asc", "Lisatty;ID", false, "Lisatty"},
    {QT_TRANSLATE_NOOP("TBrowseCodeDlg", "Koodi (A->Z)"), "Koodit_Index_Koodi_Asc", "Koodi", false, "Koodi"},
    {QT_TRANSLATE_NOOP("TBrowseCodeDlg", "Koodi (Z->A)"), "Koodit_Index_Koodi_Desc", "Koodi", true, "Koodi"},
    {QT_TRANSLATE_NOOP("TBrowseCodeDlg", "Selite (A->Z)"), "Koodit_Index_Selite_Asc", "Selite", false, "Selite"},
    {QT_TRANSLATE_NOOP("TBrowseCodeDlg", "Selite (Z->A)"), "Koodit_Index_Selite_Desc", "Selite", true, "Selite"},
};
constexpr int SortOrderCount = int(std::size(SortOrders));

// Builds per-field setting names: "Field" with 2 gives "Field2".
QString Key(const char *name, int field)
{
    return QString::fromLatin1(name) + QString::number(field);
}

} // namespace

TBrowseCodeDlg::TBrowseCodeDlg(QWidget *AOwner)
    : QDialog(AOwner)
    , FConnection(std::make_unique<TDSProviderConnection>(QStringLiteral("TLeimausServerMethods")))
    , FKoodit(std::make_unique<TClientDataSet>(QStringLiteral("Koodit")))
    , FIni(TDBModule::SettingsFileName())
{
    setObjectName(QStringLiteral("BrowseCodeDlg"));
    FIni.Load();

    TClientDataSet &ds = *FKoodit;
    // Hidden, but NextStep collects it and ShowStep locates it after PriorStep.
    ds.AddField(QStringLiteral("ID"), TFieldType::AutoInc).SetVisible(false);
    TField &koodi = ds.AddField(QStringLiteral("Koodi"), TFieldType::Text, 50);
    koodi.SetDisplayWidth(95);
    koodi.SetDisplayLabel(tr("Koodi"));
    // These references to the dataset's own fields are captured by the filter below.
    const TField &kentta = ds.AddField(QStringLiteral("Kentta"), TFieldType::Integer);
    ds.FieldByName(QStringLiteral("Kentta")).SetVisible(false);
    TField &selite = ds.AddField(QStringLiteral("Selite"), TFieldType::Text, 255);
    selite.SetDisplayWidth(373);
    selite.SetDisplayLabel(tr("Selite"));
    TField &added = ds.AddField(QStringLiteral("Lisatty"), TFieldType::DateTime);
    added.SetDisplayLabel(tr("Lisätty"));
    // Shows only the day, month and year; an empty value shows as nothing.
    added.OnGetText = [](const TField &field, bool) {
        return field.IsNull() ? QString() : field.AsDateTime().toString(QStringLiteral("d.M.yyyy"));
    };
    const TField &deleted = ds.AddField(QStringLiteral("Poistettu"), TFieldType::Boolean);
    ds.FieldByName(QStringLiteral("Poistettu")).SetVisible(false);
    ds.SetReadOnly(true);
    ds.SetProviderConnection(FConnection.get());
    ds.SetProviderName(QStringLiteral("DSPProjektikoodit"));
    // Only the codes of the current step's field. A deleted code is not offered either: the
    // server refuses an allocation made of one.
    ds.SetOnFilterRecord([this, &kentta, &deleted](const TClientDataSet &) {
        return kentta.AsInteger() == FIndex && !deleted.AsBoolean();
    });
    // The search matches regardless of letter case.
    ds.SetFilterOptions(TFilterOption::CaseInsensitive);
    ds.SetFiltered(true);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QGridLayout;
    SearchBox = new QComboBox(this);
    SearchBox->setObjectName(QStringLiteral("SearchBox"));
    SearchBox->setEditable(true);
    SearchBox->setInsertPolicy(QComboBox::NoInsert);
    // Typing must filter by exactly what was typed, not by a remembered text it completes to.
    SearchBox->setCompleter(nullptr);
    SearchBox->setToolTip(tr("Kirjoita hakuehto tähän..."));
    SearchBox->lineEdit()->setPlaceholderText(tr("Kirjoita hakuehto tähän..."));
    SearchBox->lineEdit()->setClearButtonEnabled(true);
    // The edit part answers to the same name, for whatever types into the search box.
    SearchBox->lineEdit()->setObjectName(QStringLiteral("SearchBox"));
    SearchBox->setContextMenuPolicy(Qt::CustomContextMenu);
    SearchBox->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter catch Delete in the drop-down list of remembered texts.
    SearchBox->view()->installEventFilter(this);
    SearchBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SortCmb = new QComboBox(this);
    SortCmb->setObjectName(QStringLiteral("SortCmb"));
    for (const TSortOrder &order : SortOrders)
        SortCmb->addItem(tr(order.caption));
    auto *searchLabel = new QLabel(tr("&Hakuehto:"), this);
    searchLabel->setBuddy(SearchBox);
    // The edit part is what takes the typing; it answers to the label's name.
    SearchBox->lineEdit()->setAccessibleName(tr("Hakuehto"));
    auto *sortLabel = new QLabel(tr("&Järjestä:"), this);
    sortLabel->setBuddy(SortCmb);
    top->addWidget(searchLabel, 0, 0);
    top->addWidget(SearchBox, 0, 1);
    top->addWidget(sortLabel, 0, 2);
    top->addWidget(SortCmb, 0, 3);
    top->setColumnStretch(1, 1);
    top->setColumnMinimumWidth(2, fontMetrics().horizontalAdvance(QLatin1Char('M')));
    layout->addLayout(top);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *remove = PopupMenu1->addAction(tr("Poista"));
    remove->setObjectName(QStringLiteral("Poista1"));
    QAction *removeAll = PopupMenu1->addAction(tr("Poista kaikki"));
    removeAll->setObjectName(QStringLiteral("Poistakaikki1"));
    connect(remove, &QAction::triggered, this, [this] { Forget(false); });
    connect(removeAll, &QAction::triggered, this, [this] { Forget(true); });

    Grid = new QTableView(this);
    Grid->setAccessibleName(tr("Koodit"));
    Grid->setObjectName(QStringLiteral("DBGrid1"));
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setContextMenuPolicy(Qt::NoContextMenu);
    Grid->verticalHeader()->setVisible(false);
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    // Rows of one height: a reset after each keystroke lays out nothing per row.
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->horizontalHeader()->setHighlightSections(false);
    Grid->horizontalHeader()->setSectionsClickable(true);
    Grid->setWordWrap(false);
    FModel = new TSortMarkModel(Grid);
    FModel->SetAutoPost(false);
    layout->addWidget(Grid, 1);

    auto *buttons = new QHBoxLayout;
    PriorBtn = new QPushButton(tr("Edellinen"), this);
    PriorBtn->setObjectName(QStringLiteral("PriorBtn"));
    NextBtn = new QPushButton(tr("Seuraava"), this);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    CancelBtn = new QPushButton(tr("Peruuta"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // Enter belongs to the search box: it moves on only when one code is left.
    for (QPushButton *button : {PriorBtn, NextBtn, CancelBtn})
        button->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(PriorBtn);
    buttons->addWidget(NextBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    // ApplySearch and ShowStep enable these once rows and steps are known.
    PriorBtn->setEnabled(false);
    NextBtn->setEnabled(false);

    connect(NextBtn, &QPushButton::clicked, this, &TBrowseCodeDlg::NextStep);
    connect(PriorBtn, &QPushButton::clicked, this, &TBrowseCodeDlg::PriorStep);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // A double click on a row acts as "Seuraava".
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            NextStep();
    });
    connect(SearchBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { SearchMenu(SearchBox->mapToGlobal(at)); });
    connect(SearchBox->lineEdit(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { SearchMenu(SearchBox->lineEdit()->mapToGlobal(at)); });

    // Steps count from 1; with no module the open throws out of the constructor.
    FIndex = 1;
    OpenWithRetry();
    // FTotal is the number of steps, taken from the fetched configuration.
    FInfo = TCodeSearch::FetchConfig();
    FTotal = TCodeSearch::FieldCount(FInfo);
    FModel->SetDataSet(FKoodit.get());
    FModel->SetColumns({QStringLiteral("Koodi"), QStringLiteral("Selite"), QStringLiteral("Lisatty")});
    Grid->setModel(FModel);
    Grid->setColumnWidth(0, 95);
    Grid->setColumnWidth(1, 373);
    // Grid and dataset follow each other: the grid's row moves the dataset through the model, and
    // the model's row change calls SyncGrid; the row comparisons stop the two from calling each
    // other again.
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid() && FKoodit->CurrentIndex() != current.row())
                    FModel->setCurrentRow(current.row());
            });
    connect(FModel, &TDataSetModel::currentRowChanged, this, [this](int) { SyncGrid(); });
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TBrowseCodeDlg::SortByColumn);
    connect(SearchBox, &QComboBox::editTextChanged, this, &TBrowseCodeDlg::ApplySearch);
    connect(SortCmb, &QComboBox::activated, this, [this](int order) { ApplySort(order, true); });
    // Enter moves on only when exactly one code is left.
    connect(SearchBox->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (FKoodit->RecordCount() == 1)
            NextStep();
    });
    ShowStep();
    SetSearchText(QString());
    setFocusProxy(SearchBox);
    // Room for the three columns as designed at 96 dpi, and the date.
    const int dateWidth = Grid->fontMetrics().horizontalAdvance(QStringLiteral("30.12.2024")) + 24;
    // Width is the two designed columns, 95 and 373, the date column and 40 for frame and scroll
    // bar; height is 24 text lines.
    resize(95 + 373 + dateWidth + 40, fontMetrics().height() * 24);
}

TBrowseCodeDlg::~TBrowseCodeDlg()
{
    // The application-wide filter is removed in case the dialog is destroyed while shown, and the
    // filter callback capturing this is dropped before the grid lets go of the model.
    qApp->removeEventFilter(this);
    FKoodit->SetOnFilterRecord(nullptr);
    Grid->setModel(nullptr);
}

void TBrowseCodeDlg::OpenWithRetry()
{
    TDBModule *module = DBModule();
    if (!module)
        throw TException(NoConnection());
    module->OpenOwnDataSet(*FConnection, *FKoodit, Attempts);
}

void TBrowseCodeDlg::SyncGrid()
{
    // CurrentIndex is -1 when no row is current, and the grid is then left alone.
    const int row = FKoodit->CurrentIndex();
    if (row >= 0 && Grid->currentIndex().row() != row) {
        Grid->setCurrentIndex(FModel->index(row, 0));
        Grid->scrollTo(Grid->currentIndex());
    }
}

void TBrowseCodeDlg::SetSearchText(const QString &text)
{
    // When the text is already there it would not change, so the filter is applied directly;
    // otherwise editTextChanged runs ApplySearch.
    if (SearchBox->currentText() == text)
        ApplySearch();
    else
        SearchBox->setEditText(text);
}

QStringList TBrowseCodeDlg::Remembered() const
{
    QStringList items;
    for (int i = 0; i < SearchBox->count(); ++i)
        items.append(SearchBox->itemText(i));
    return items;
}

void TBrowseCodeDlg::SetRemembered(const QStringList &items, int selected)
{
    // Refilling changes the edit text; the caller decides what the search is.
    const QString text = SearchBox->currentText();
    const QSignalBlocker blocker(SearchBox);
    SearchBox->clear();
    SearchBox->addItems(items);
    // An out-of-range index falls back to the first item, or -1 when the list is empty: with 3
    // items and 5 saved, item 0 is selected.
    SearchBox->setCurrentIndex(selected >= 0 && selected < items.size() ? selected : (items.isEmpty() ? -1 : 0));
    SearchBox->setEditText(text);
}

void TBrowseCodeDlg::ShowStep()
{
    // The filter lambda reads FIndex, so the new step's field needs a fresh filter pass.
    FKoodit->Refilter();
    PriorBtn->setEnabled(FIndex > 1);
    // The last step's button reads "Valitse", because clicking it finishes.
    NextBtn->setText(FIndex < FTotal ? tr("Seuraava") : tr("Valitse"));
    setWindowTitle(tr("Valitse %1").arg(TCodeSearch::FieldTitle(FInfo, FIndex)));
    // The texts searched in this field before, the newest first.
    const QStringList items = TCodeSearch::FromCommaText(FIni.ReadString(kSection, Key("Field", FIndex), QString()));
    SetRemembered(items, FIni.ReadInteger(kSection, Key("Index", FIndex), 0));
    // The edit shows the remembered selected item; index -1 gives an empty text.
    SearchBox->setEditText(SearchBox->itemText(SearchBox->currentIndex()));
    ApplySearch();
    const int order = FIni.ReadInteger(kSection, Key("Sort", FIndex), 0);
    // A saved sort outside the six orders falls back to order 0; this sort also starts the step
    // with an empty search.
    ApplySort(order >= 0 && order < SortOrderCount ? order : 0, false);
    // After PriorStep the row chosen earlier on this step is found again by its ID, once.
    if (!FLast.isEmpty()) {
        FKoodit->Locate(QStringLiteral("ID"), FLast.toInt());
        FLast.clear();
    } else if (SearchBox->currentText().trimmed().isEmpty()) {
        FKoodit->First();
    }
    SyncGrid();
}

void TBrowseCodeDlg::ApplySearch()
{
    const QString text = SearchBox->currentText();
    // Controls are held off during the filter change and enabled again on both paths.
    FKoodit->DisableControls();
    try {
        // An empty text clears the search filter; otherwise TCodeSearch's pattern goes into both
        // LIKE clauses.
        FKoodit->SetFilter(text.isEmpty() ? QString()
                                          : QStringLiteral("Koodi LIKE '%1' OR Selite LIKE '%1'").arg(TCodeSearch::Pattern(text)));
    } catch (...) {
        // Never out of a slot: the application's handler shows it.
        FKoodit->EnableControls();
        NextBtn->setEnabled(FKoodit->RecordCount() > 0);
        if (TDBModule *module = DBModule())
            module->HandleException(std::current_exception());
        return;
    }
    FKoodit->EnableControls();
    NextBtn->setEnabled(FKoodit->RecordCount() > 0);
    SyncGrid();
}

void TBrowseCodeDlg::ApplySort(int order, bool chosen)
{
    const TSortOrder &sort = SortOrders[order];
    const QString name = QString::fromLatin1(sort.index);
    bool known = false;
    // Each order's index is created the first time it is used; later uses find it among IndexDefs.
    for (const TIndexDef &index : FKoodit->IndexDefs())
        known = known || index.name == name;
    if (!known) {
        TIndexOptions options = TIndexOption::CaseInsensitive;
        if (sort.descending)
            options |= TIndexOption::Descending;
        FKoodit->AddIndex(name, QString::fromLatin1(sort.fields), options);
    }
    FKoodit->SetIndexName(name);
    FCol = QString::fromLatin1(sort.marked);
    // Orders 1, 2 and 4 are the ascending ones; 0, 3 and 5 sort descending.
    FAsc = order == 1 || order == 2 || order == 4;
    FModel->SetMarkedField(FCol);
    SortCmb->setCurrentIndex(order);
    Grid->viewport()->update();
    FKoodit->First();
    SyncGrid();
    // A sort the user chose keeps what he searched for; the dialog's own starts afresh.
    SetSearchText(chosen ? SearchBox->currentText() : QString());
    if (isVisible())
        SearchBox->setFocus();
}

void TBrowseCodeDlg::SortByColumn(int column)
{
    const QString field = FModel->Columns().value(column);
    // Clicking the marked column again flips the direction; another column starts ascending.
    // Sorted Koodi ascending (order 2), a click on Koodi gives order 3; a click on Lisatty then
    // gives order 1. Other columns change nothing.
    const bool asc = field == FCol ? !FAsc : true;
    if (field == QLatin1String("Koodi"))
        ApplySort(asc ? 2 : 3, true);
    else if (field == QLatin1String("Selite"))
        ApplySort(asc ? 4 : 5, true);
    else if (field == QLatin1String("Lisatty"))
        ApplySort(asc ? 1 : 0, true);
}

void TBrowseCodeDlg::NextStep()
{
    // No current row means no step.
    if (FKoodit->RecordCount() == 0 || FKoodit->CurrentIndex() < 0)
        return;
    const QString selite = FKoodit->FieldByName(QStringLiteral("Selite")).AsString();
    FCodes.append(FKoodit->FieldByName(QStringLiteral("ID")).AsString());
    FTitles.append(selite);

    // Remember the chosen description, and the text searched with at the top.
    QStringList items = Remembered();
    // The selected item's text is kept, since the list changes below.
    int selected = SearchBox->currentIndex();
    const QString selectedText = SearchBox->itemText(selected);
    // The chosen description joins the remembered texts once.
    if (!selite.isEmpty() && !items.contains(selite))
        items.append(selite);
    const QString text = SearchBox->currentText();
    // A typed text moves to the front without duplicates: [a, b, c] searched with "b" becomes [b,
    // a, c], with b selected.
    if (!text.isEmpty()) {
        items.removeAll(text);
        items.prepend(text);
        selected = 0;
    } else {
        // Without a typed text the earlier selection is found again by its text, or -1 when none
        // was selected.
        selected = selected >= 0 ? int(items.indexOf(selectedText)) : -1;
    }
    SetRemembered(items, selected);
    // Stored in FIni under this field's keys; WriteSettings copies them to the file.
    FIni.WriteString(kSection, Key("Field", FIndex), TCodeSearch::ToCommaText(items));
    FIni.WriteInteger(kSection, Key("Index", FIndex), SearchBox->currentIndex());
    FIni.WriteInteger(kSection, Key("Sort", FIndex), SortCmb->currentIndex());
    SetSearchText(QString());
    SearchBox->setFocus();

    if (FIndex < FTotal) {
        ++FIndex;
        ShowStep();
        return;
    }
    try {
        TDBModule *module = DBModule();
        if (!module)
            throw TException(NoConnection());
        // Only the last step reaches the server, with all codes collected.
        FID = module->AddProjectID(FCodes, FBarCode);
    } catch (...) {
        // The last choice is taken back; the dialog stays at its last step.
        FCodes.removeLast();
        FTitles.removeLast();
        if (TDBModule *module = DBModule())
            module->HandleException(std::current_exception());
        return;
    }
    WriteSettings();
    accept();
}

void TBrowseCodeDlg::PriorStep()
{
    // At the first step there is nothing to go back to.
    if (FIndex <= 1) {
        FLast.clear();
        return;
    }
    // ShowStep uses FLast to find this row again on the previous step.
    FLast = FCodes.takeLast();
    FTitles.removeLast();
    --FIndex;
    ShowStep();
}

void TBrowseCodeDlg::SearchMenu(const QPoint &at)
{
    const QList<QAction *> actions = PopupMenu1->actions();
    // "Poista" needs a selected remembered text, "Poista kaikki" at least one.
    actions.at(0)->setEnabled(SearchBox->currentIndex() >= 0);
    actions.at(1)->setEnabled(SearchBox->count() > 0);
    PopupMenu1->popup(at);
}

void TBrowseCodeDlg::Forget(bool all)
{
    if (all) {
        SearchBox->clear();
    } else if (SearchBox->currentIndex() >= 0) {
        const QSignalBlocker blocker(SearchBox);
        SearchBox->removeItem(SearchBox->currentIndex());
    }
    {
        const QSignalBlocker blocker(SearchBox);
        // Blocked so clearing the edit does not filter; ApplySearch runs once at the end.
        SearchBox->setEditText(QString());
    }
    FIni.WriteString(kSection, Key("Field", FIndex), TCodeSearch::ToCommaText(Remembered()));
    WriteSettings();
    ApplySearch();
}

void TBrowseCodeDlg::WriteSettings()
{
    // Only this dialog's section, into the file as it is now: what the session wrote while the
    // dialog was open stays.
    TIniFile ini(TDBModule::SettingsFileName());
    // When the file cannot be read nothing is written, so other settings are not overwritten.
    if (!ini.Load())
        return;
    for (const QString &key : FIni.Keys(kSection))
        ini.WriteString(kSection, key, FIni.ReadString(kSection, key, QString()));
    // Remembered texts are a convenience; failing to keep them is no reason to stop the user.
    ini.Save();
}

void TBrowseCodeDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Installed application-wide only while shown, so wheel turns over any child widget of the
    // dialog reach eventFilter.
    qApp->installEventFilter(this);
    SearchBox->setFocus();
}

void TBrowseCodeDlg::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    QDialog::hideEvent(event);
}

bool TBrowseCodeDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SearchBox->view() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        // Out of the list at once; the settings learn of it with the next completed step.
        const int row = SearchBox->view()->currentIndex().row();
        if (row >= 0) {
            const QSignalBlocker blocker(SearchBox);
            const QString text = SearchBox->currentText();
            SearchBox->removeItem(row);
            // Removing the item changes the edit text; the typed text is put back.
            SearchBox->setEditText(text);
        }
        return true;
    }
    // Wheel deltas add up until a whole step: one 120-unit notch away from the user with three
    // scroll lines per notch moves the current row 3 up; smaller touchpad deltas wait in FWheel.
    // Left alone while the drop-down list is open.
    if (event->type() == QEvent::Wheel && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this && !SearchBox->view()->isVisible()) {
        // Anywhere over the dialog the wheel moves through the codes, a turn towards the user
        // downwards.
        FWheel += static_cast<QWheelEvent *>(event)->angleDelta().y();
        const int notches = FWheel / QWheelEvent::DefaultDeltasPerStep;
        if (notches != 0) {
            FWheel -= notches * QWheelEvent::DefaultDeltasPerStep;
            FKoodit->MoveBy(-notches * QApplication::wheelScrollLines());
            SyncGrid();
        }
        // Consumed, so neither the grid nor the combo boxes scroll by themselves.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

int TBrowseCodeDlg::Execute(QWidget *AOwner, QString &StrBarCode, QString &StrCode, QString &StrDesc)
{
    Q_UNUSED(AOwner); // opened without an owner, as a window of its own
    TBrowseCodeDlg dialog;
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    StrBarCode = dialog.FBarCode;
    // Codes are joined with no separator and descriptions with spaces; a cancelled dialog returns
    // 0 and leaves the strings untouched.
    StrCode = dialog.FCodes.join(QString());
    StrDesc = dialog.FTitles.join(QLatin1Char(' '));
    return dialog.FID;
}
