/*
 * Loads barcode rows from a server provider into a client dataset, shows them in a grid through a
 * sort-marking model, and narrows them with one filter expression built from the validity dates
 * and the search text. The constructor defines the fields, builds the widgets, opens the data
 * (OpenWithRetry), shows the configured code fields (Prepare), sizes the columns (ApplyWidths) and
 * then restores the remembered search field and sort. Sorting goes through SortBy, which creates
 * named dataset indexes on first use and reuses them. Grid and dataset cursor follow each other
 * through two signal handlers, and UpdateOk keeps OK enabled only while Choose holds. The settings
 * file is read once at construction and rewritten by SaveSettings from done, so every way of
 * closing stores the widths, the search field and the sort entry.
 */
#include "windows/SearchBarcodesDlg.h"

#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "data/Field.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "session/DataSnapConnection.h"
#include "windows/CodeSearch.h"
#include "windows/SortMarkModel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The message thrown by OpenWithRetry when no session module exists; the constructor lets it
// propagate to whoever creates the dialog.
QString NoConnection()
{
    return QCoreApplication::translate("TSearchBarcodesDlg",
                                       "Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.");
}

// The settings section holding one width per field name plus the "Browse" (search field number)
// and "Sort" (sort list index) keys.
const QString kSection = QStringLiteral("TSearchBarcodesDlg");
// How many Koodi/Text pairs the dataset defines; Prepare caps the configured field count at this,
// and Execute joins exactly this many codes and texts.
constexpr int MaxFields = 6;
// The attempt count handed to the session module's OpenOwnDataSet.
constexpr int Attempts = 5;
// A description column opens no wider than this until the user widens it.
constexpr int MaxDefaultWidth = 260;

} // namespace

// The order of the steps matters: the fields exist before the dataset opens, and the search and
// sort combos are connected only after Prepare has filled them, so rebuilding them fires no search
// or sort. Exceptions from OpenWithRetry leave the constructor.
TSearchBarcodesDlg::TSearchBarcodesDlg(QWidget *AOwner)
    : QDialog(AOwner)
    , FConnection(std::make_unique<TDSProviderConnection>(QStringLiteral("TLeimausServerMethods")))
    , FBarcodes(std::make_unique<TClientDataSet>(QStringLiteral("CDSViivakoodit")))
    , FIni(TDBModule::SettingsFileName())
{
    setObjectName(QStringLiteral("SearchBarcodesDlg"));
    setWindowTitle(tr("Valitse kohdennus"));
    // Loaded once; the constructor and ApplyWidths read from it, and SaveSettings uses it only as
    // the fallback for widths of fields not shown.
    FIni.Load();

    // The code and text fields of one code field side by side, so that the barcode and the
    // fields in use are the first 2 * fields + 1 after the id.
    TClientDataSet &ds = *FBarcodes;
    // Hidden, but Execute returns it as the answer and the newest-first sort orders it descending.
    ds.AddField(QStringLiteral("Id"), TFieldType::AutoInc).SetVisible(false);
    ds.AddField(QStringLiteral("viivakoodi"), TFieldType::Text, 50).SetDisplayLabel(tr("Viivakoodi"));
    // The resulting field order is Id, viivakoodi, Koodi1, Text1, Koodi2, Text2 and so on.
    // ApplyWidths counts on it: with FTotal 2, positions 1 to 5 are the barcode and the two pairs
    // in use.
    for (int n = 1; n <= MaxFields; ++n) {
        ds.AddField(QStringLiteral("Koodi%1").arg(n), TFieldType::Text, 50).SetVisible(false);
        ds.AddField(QStringLiteral("Text%1").arg(n), TFieldType::Text, 255).SetVisible(false);
    }
    ds.AddField(QStringLiteral("Alkaa"), TFieldType::DateTime).SetDisplayLabel(tr("Alkaa"));
    ds.AddField(QStringLiteral("Paattyy"), TFieldType::DateTime).SetDisplayLabel(tr("Päättyy"));
    // Validity as days, with the time only when there is one.
    for (const QString &name : {QStringLiteral("Alkaa"), QStringLiteral("Paattyy")})
        ds.FieldByName(name).OnGetText = [](const TField &field, bool) {
            // A null date shows as an empty cell.
            if (field.IsNull())
                return QString();
            const QDateTime at = field.AsDateTime();
            // A value exactly at midnight shows as d.M.yyyy; any other time appends HH:mm.
            return at.time() == QTime(0, 0) ? at.toString(QStringLiteral("d.M.yyyy"))
                                            : at.toString(QStringLiteral("d.M.yyyy HH:mm"));
        };
    ds.SetReadOnly(true);
    ds.SetProviderConnection(FConnection.get());
    ds.SetProviderName(QStringLiteral("DSPViivakoodit"));
    // Makes the LIKE comparisons that ApplySearch builds match regardless of letter case; the
    // expression itself is set there.
    ds.SetFilterOptions(TFilterOption::CaseInsensitive);
    ds.SetFiltered(true);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    SearchBox = new QLineEdit(this);
    SearchBox->setObjectName(QStringLiteral("SearchBox"));
    SearchBox->setPlaceholderText(tr("Kirjoita hakuehto tähän..."));
    SearchBox->setToolTip(tr("Kirjoita hakuehto tähän..."));
    SearchBox->setClearButtonEnabled(true);
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    for (QComboBox *box : {ComboBox1, ComboBox2})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    form->addRow(tr("Hakukenttä:"), ComboBox1);
    form->addRow(tr("Hakuehto:"), SearchBox);
    form->addRow(tr("Järjestä:"), ComboBox2);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    // Leaves room for about 36 characters of search text.
    SearchBox->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
    layout->addLayout(form);

    Grid = new QTableView(this);
    Grid->setAccessibleName(tr("Viivakoodit"));
    Grid->setObjectName(QStringLiteral("DBGrid1"));
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setContextMenuPolicy(Qt::NoContextMenu);
    Grid->setWordWrap(false);
    Grid->verticalHeader()->setVisible(false);
    // One text line plus 6 pixels per row.
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    // Rows of one height: a reset after each keystroke lays out nothing per row.
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->horizontalHeader()->setHighlightSections(false);
    Grid->horizontalHeader()->setSectionsClickable(true);
    // Parented to the grid; the destructor detaches it from the grid before members go away.
    FModel = new TSortMarkModel(Grid);
    FModel->SetAutoPost(false);
    Grid->setModel(FModel);
    layout->addWidget(Grid, 1);

    auto *buttons = new QHBoxLayout;
    Button1 = new QPushButton(tr("Päivitä"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Only OK is a default button, so Enter picks the current row instead of reloading.
    Button1->setAutoDefault(false);
    OKBtn = new QPushButton(tr("Valitse"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    // Stays off until UpdateOk finds a current row.
    OKBtn->setEnabled(false);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(tr("Peruuta"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    // Choose is asked again at the moment of the click, so an emptied list cannot be accepted.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (Choose())
            accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, this, &TSearchBarcodesDlg::Reload);
    // A double-click outside any row gives an invalid index and is ignored.
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && Choose())
            accept();
    });
    connect(Grid, &QAbstractItemView::clicked, this, &TSearchBarcodesDlg::UpdateOk);
    // Grid to dataset: the dataset cursor moves only when it is on another row. The handler at 153
    // does the reverse, and both compare before moving, so neither re-triggers the other
    // endlessly.
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid() && FBarcodes->CurrentIndex() != current.row())
                    FModel->setCurrentRow(current.row());
                UpdateOk();
            });
    // Dataset to grid: a row of -1 (no current record) leaves the grid as it is but still updates
    // OK.
    connect(FModel, &TDataSetModel::currentRowChanged, this, [this](int row) {
        if (row >= 0 && Grid->currentIndex().row() != row)
            Grid->setCurrentIndex(FModel->index(row, 0));
        UpdateOk();
    });
    // Columns().value returns an empty string for a column outside the list, which SortBy takes as
    // newest first.
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        SortBy(FModel->Columns().value(column));
    });

    ComboBox1->clear();
    // Throws when no session module exists, so the rest of the constructor never runs.
    OpenWithRetry();
    Prepare();
    ApplyWidths();
    // Every keystroke rebuilds the filter through ApplySearch.
    connect(SearchBox, &QLineEdit::textChanged, this, &TSearchBarcodesDlg::ApplySearch);
    // A new search field empties the text with signals blocked, so ApplySearch runs once for the
    // new field instead of twice.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] {
        SearchBox->blockSignals(true);
        SearchBox->clear();
        SearchBox->blockSignals(false);
        ApplySearch();
    });
    // activated fires only on the user's choice. The setCurrentIndex calls in SortBy and
    // RebuildSortList therefore never re-sort, which would flip the direction.
    connect(ComboBox2, &QComboBox::activated, this, &TSearchBarcodesDlg::ChooseSort);

    // The remembered search field; choosing it empties the search text and applies it.
    const int browse = ComboBox1->findData(FIni.ReadInteger(kSection, QStringLiteral("Browse"), 0));
    // Blocked so the handler at 167 stays quiet; the search is applied explicitly below. A stored
    // field number the configuration no longer offers gives -1 from findData and falls back to
    // index 0, the barcode.
    ComboBox1->blockSignals(true);
    ComboBox1->setCurrentIndex(std::max(0, browse));
    ComboBox1->blockSignals(false);
    SearchBox->clear();
    ApplySearch();
    // Needs the columns set by Prepare; the list is entry 0 for newest first, then one entry per
    // column.
    RebuildSortList();
    const int sort = FIni.ReadInteger(kSection, QStringLiteral("Sort"), 0);
    // The stored value is a sort list index; one outside the current list, for example 9 with five
    // entries, falls back to 0, newest first.
    ChooseSort(sort >= 0 && sort < ComboBox2->count() ? sort : 0);
    // The list opens at its top.
    FBarcodes->First();
    if (FBarcodes->CurrentIndex() >= 0)
        Grid->setCurrentIndex(FModel->index(FBarcodes->CurrentIndex(), 0));
    UpdateOk();

    // Every column in sight, as far as a sensible width allows.
    int width = 2 * Grid->frameWidth() + Grid->verticalScrollBar()->sizeHint().width();
    // The sum of the widths ApplyWidths set, plus the grid frame on both sides and a vertical
    // scroll bar.
    for (int c = 0; c < FModel->columnCount(); ++c)
        width += Grid->columnWidth(c);
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    // The width is kept between 40 and 110 M-widths and the height is 28 text lines; with an M 10
    // pixels wide, a 1500-pixel sum opens at 1100.
    resize(std::clamp(width + layout->contentsMargins().left() + layout->contentsMargins().right(), em * 40, em * 110),
           fontMetrics().height() * 28);
}

// The destructor body runs before the members, so FBarcodes is destroyed before the grid and its
// model, which go later as child widgets; the grid is detached from the model first.
TSearchBarcodesDlg::~TSearchBarcodesDlg()
{
    Grid->setModel(nullptr);
}

// With no session module it throws the no-connection message; otherwise the module gets the
// connection, the dataset and Attempts to open it with.
void TSearchBarcodesDlg::OpenWithRetry()
{
    TDBModule *module = DBModule();
    if (!module)
        throw TException(NoConnection());
    module->OpenOwnDataSet(*FConnection, *FBarcodes, Attempts);
}

// The configuration decides how many code fields are used. With a count of 2, Koodi1, Text1,
// Koodi2 and Text2 become visible and the rest hidden, and the search combo lists the barcode
// (data 0) plus both titles (data 1 and 2). ApplySearch reads that data as the field number. Code
// columns are labelled with '#' before the title, text columns with the title alone.
void TSearchBarcodesDlg::Prepare()
{
    // The provider has room for six code fields; a configuration with more shows the first six.
    const QString config = TCodeSearch::FetchConfig();
    FTotal = std::min(MaxFields, TCodeSearch::FieldCount(config));
    ComboBox1->clear();
    ComboBox1->addItem(tr("Viivakoodi"), 0);
    for (int n = 1; n <= MaxFields; ++n) {
        TField &code = FBarcodes->FieldByName(QStringLiteral("Koodi%1").arg(n));
        TField &text = FBarcodes->FieldByName(QStringLiteral("Text%1").arg(n));
        const bool used = n <= FTotal;
        code.SetVisible(used);
        text.SetVisible(used);
        if (!used)
            continue;
        const QString title = TCodeSearch::FieldTitle(config, n);
        code.SetDisplayLabel(QLatin1Char('#') + title);
        text.SetDisplayLabel(title);
        ComboBox1->addItem(title, n);
    }
    FModel->SetDataSet(FBarcodes.get());
    FModel->SetColumns({});
}

// A remembered width is taken as an absolute value because SaveSettings stores hidden fields
// negated. A missing or zero width becomes the larger of the bold title with header margins and
// sort mark plus 5, and the content hint capped at 260. A 90-pixel title over 400 pixels of
// content gives 260; over 50 pixels of content it gives 90.
void TSearchBarcodesDlg::ApplyWidths()
{
    // The barcode and the fields in use: the width the user left them at, else room for the
    // title, and for the codes and texts as many of them as fit a sensible width.
    QHeaderView *header = Grid->horizontalHeader();
    for (int position = 1; position <= 2 * FTotal + 1; ++position) {
        const TField &field = FBarcodes->Fields(position);
        const int column = FModel->ColumnOf(field.FieldName());
        // A field that is not a model column gets no width.
        if (column < 0)
            continue;
        const QString key = field.FieldName();
        int width = 0;
        if (FIni.ValueExists(kSection, key))
            width = std::abs(FIni.ReadInteger(kSection, key, 0));
        if (width <= 0) {
            QFont bold = header->font();
            bold.setBold(true);
            const int title = QFontMetrics(bold).horizontalAdvance(field.DisplayLabel())
                              + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header)
                              + header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + 5;
            // sizeHintForColumn is called through the QAbstractItemView base, where it is public.
            const int contents = static_cast<QAbstractItemView *>(Grid)->sizeHintForColumn(column);
            width = std::max(title, std::min(contents, MaxDefaultWidth));
        }
        Grid->setColumnWidth(column, width);
    }
    // The date columns ignore remembered widths and always fit their content or header hint plus
    // 5.
    for (const QString &name : {QStringLiteral("Alkaa"), QStringLiteral("Paattyy")}) {
        const int column = FModel->ColumnOf(name);
        if (column >= 0)
            Grid->setColumnWidth(column, std::max(static_cast<QAbstractItemView *>(Grid)->sizeHintForColumn(column),
                                                  header->sectionSizeHint(column) + 5));
    }
}

// FFields runs parallel to the combo entries, entry 0 being the empty field of newest first. The
// earlier choice is found again by its text; if it is gone, findText gives -1 and entry 0 is
// taken.
void TSearchBarcodesDlg::RebuildSortList()
{
    const QString chosen = ComboBox2->currentText();
    ComboBox2->clear();
    FFields.clear();
    ComboBox2->addItem(tr("Uusimmat"));
    FFields.append(QString());
    for (const QString &name : FModel->Columns()) {
        ComboBox2->addItem(FBarcodes->FieldByName(name).DisplayLabel());
        FFields.append(name);
    }
    ComboBox2->setCurrentIndex(std::max(0, ComboBox2->findText(chosen)));
}

// An entry outside FFields yields an empty string and so newest first.
void TSearchBarcodesDlg::ChooseSort(int entry)
{
    SortBy(FFields.value(entry));
}

// Each field and direction uses an index named after them, created on first use. Choosing the
// field already sorted by flips the direction, and any other field starts ascending. With "Alkaa"
// ascending, a second click on Alkaa switches to "Alkaa_Desc" and a click on viivakoodi gives
// "viivakoodi_Asc". Text sorts ignore case.
void TSearchBarcodesDlg::SortBy(const QString &field)
{
    const auto known = [this](const QString &name) {
        for (const TIndexDef &index : FBarcodes->IndexDefs())
            if (index.name == name)
                return true;
        return false;
    };
    QString name;
    if (field.isEmpty()) {
        // Newest first.
        FAsc = false;
        name = QStringLiteral("Id_Desc");
        if (!known(name))
            FBarcodes->AddIndex(name, QStringLiteral("Id"), TIndexOption::Descending);
    } else {
        FAsc = field.compare(FField, Qt::CaseInsensitive) == 0 ? !FAsc : true;
        name = field + (FAsc ? QStringLiteral("_Asc") : QStringLiteral("_Desc"));
        if (!known(name))
            FBarcodes->AddIndex(name, field,
                                FAsc ? TIndexOptions(TIndexOption::CaseInsensitive)
                                     : TIndexOptions(TIndexOption::Descending | TIndexOption::CaseInsensitive));
    }
    FField = field;
    // -1 for newest first, which hides the header's sort indicator.
    FCol = field.isEmpty() ? -1 : FModel->ColumnOf(field);
    FModel->SetMarkedField(field);
    QHeaderView *header = Grid->horizontalHeader();
    header->setSortIndicatorShown(FCol >= 0);
    if (FCol >= 0)
        header->setSortIndicator(FCol, FAsc ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The combo follows sorts made by header clicks; a field missing from FFields shows entry 0.
    ComboBox2->setCurrentIndex(std::max(0, int(FFields.indexOf(field))));
    // The index is switched after the bookkeeping, and the grid then follows the current record to
    // wherever the new order put it.
    FBarcodes->SetIndexName(name);
    if (FBarcodes->CurrentIndex() >= 0) {
        Grid->setCurrentIndex(FModel->index(FBarcodes->CurrentIndex(), 0));
        Grid->scrollTo(Grid->currentIndex());
    }
    UpdateOk();
}

// Alkaa is compared with today's ISO date only and Paattyy with the current time to the
// millisecond. A null bound passes its half of the test.
QString TSearchBarcodesDlg::ValidityFilter()
{
    // Begun by the start of today and not ended yet. Part of the filter expression rather than
    // a per-row callback: the expression compares the stored dates as they are, which keeps a
    // keystroke over 100 000 barcodes within a few milliseconds.
    const QDateTime now = TClock::now();
    return QStringLiteral("(Alkaa IS NULL OR Alkaa <= '%1') AND (Paattyy IS NULL OR Paattyy > '%2')")
        .arg(now.date().toString(Qt::ISODate), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

// Search field 0 matches the barcode; field n matches Koodin or Textn. For field 2 the filter
// becomes "(Koodi2 LIKE 'p' OR Text2 LIKE 'p') AND (validity)", where p is what
// TCodeSearch::Pattern makes of the text. An empty text leaves only the validity part.
void TSearchBarcodesDlg::ApplySearch()
{
    const QString text = SearchBox->text();
    // The text first: it rules out most rows before their dates are read.
    QString filter = ValidityFilter();
    if (!text.isEmpty()) {
        const QString pattern = TCodeSearch::Pattern(text);
        const int field = ComboBox1->currentData().toInt();
        filter = QStringLiteral("(%1) AND %2")
                     .arg(field <= 0 ? QStringLiteral("Viivakoodi LIKE '%1'").arg(pattern)
                                     : QStringLiteral("Koodi%1 LIKE '%2' OR Text%1 LIKE '%2'").arg(field).arg(pattern),
                          filter);
    }
    // The controls are re-enabled on both paths. A failed filter goes to the module's handler, or
    // is dropped when there is no module, and the cursor is not moved.
    FBarcodes->DisableControls();
    try {
        FBarcodes->SetFilter(filter);
    } catch (...) {
        FBarcodes->EnableControls();
        UpdateOk();
        if (TDBModule *module = DBModule())
            module->HandleException(std::current_exception());
        return;
    }
    FBarcodes->EnableControls();
    // A new filter always puts the cursor and the grid on the top row.
    FBarcodes->First();
    if (FBarcodes->RecordCount() > 0)
        Grid->setCurrentIndex(FModel->index(0, 0));
    UpdateOk();
}

void TSearchBarcodesDlg::UpdateOk()
{
    OKBtn->setEnabled(Choose());
}

// True only while the dataset is open, has rows and has a current record. It enables OK and also
// gates accepting and Execute's answer.
bool TSearchBarcodesDlg::Choose()
{
    return FBarcodes->Active() && FBarcodes->RecordCount() > 0 && FBarcodes->CurrentIndex() >= 0;
}

// Reopens the data and reapplies the current search. Errors go to the module's handler and are
// dropped when there is no module.
void TSearchBarcodesDlg::Reload()
{
    try {
        OpenWithRetry();
        ApplySearch();
    } catch (...) {
        if (TDBModule *module = DBModule())
            module->HandleException(std::current_exception());
    }
}

// A shown column stores its grid width. A field not shown keeps its remembered width (64 if none),
// stored negated so that ApplyWidths can tell it apart yet reuse it once the field is shown again;
// a remembered 120 for a hidden Koodi5 is written as -120. A zero width becomes 64. When the file
// cannot be loaded, nothing is written.
void TSearchBarcodesDlg::SaveSettings()
{
    // Read afresh, so that what the session wrote while the dialog was open stays.
    TIniFile ini(TDBModule::SettingsFileName());
    if (!ini.Load())
        return;
    for (int i = 0; i < FBarcodes->FieldCount(); ++i) {
        const TField &field = FBarcodes->Fields(i);
        const int column = FModel->ColumnOf(field.FieldName());
        int width = column >= 0 ? Grid->columnWidth(column) : std::abs(FIni.ReadInteger(kSection, field.FieldName(), 64));
        if (width <= 0)
            width = 64;
        ini.WriteInteger(kSection, field.FieldName(), column >= 0 ? width : -width);
    }
    // "Browse" stores the field number from the combo data, not the combo position.
    ini.WriteInteger(kSection, QStringLiteral("Browse"), std::max(0, ComboBox1->currentData().toInt()));
    ini.WriteInteger(kSection, QStringLiteral("Sort"), std::max(0, ComboBox2->currentIndex()));
    // Losing remembered widths is no reason to bother the user.
    ini.Save();
}

// Runs on accept, reject and Escape alike, so the settings are stored whichever way the dialog
// closes.
void TSearchBarcodesDlg::done(int result)
{
    SaveSettings();
    QDialog::done(result);
}

// The dialog has no parent, and its construction may throw. Its fields are read after exec while
// it is still in scope. The codes are joined without a separator, so empty codes add nothing,
// while the texts are joined with blanks: texts "A", "", "B" and three empties give "A  B"
// followed by three blanks. The answer is the row's Id, or 0 on cancel or when no row can be
// taken.
int TSearchBarcodesDlg::Execute(QWidget *AOwner, QString &StrBarCode, QString &StrCode, QString &StrDesc)
{
    Q_UNUSED(AOwner); // opened without an owner, as a window of its own
    TSearchBarcodesDlg dialog;
    if (dialog.exec() != QDialog::Accepted || !dialog.Choose())
        return 0;
    const TClientDataSet &ds = *dialog.FBarcodes;
    StrBarCode = ds.FieldByName(QStringLiteral("viivakoodi")).AsString();
    QStringList codes;
    QStringList texts;
    for (int n = 1; n <= MaxFields; ++n) {
        codes << ds.FieldByName(QStringLiteral("Koodi%1").arg(n)).AsString();
        texts << ds.FieldByName(QStringLiteral("Text%1").arg(n)).AsString();
    }
    StrCode = codes.join(QString());
    StrDesc = texts.join(QLatin1Char(' '));
    return ds.FieldByName(QStringLiteral("Id")).AsInteger();
}
