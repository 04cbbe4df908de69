#include "windows/SearchBarcodesDlg.h"

#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "data/DataSetModel.h"
#include "data/Field.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/CodesCfg.h"
#include "session/DBModule.h"
#include "session/DataSnapConnection.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kNoConnection = QStringLiteral("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.");
constexpr int MaxFields = 6;
constexpr int Attempts = 5;

// A search text as a LIKE pattern: wrapped in wildcards unless it has one, '*' meaning any run.
QString Pattern(const QString &text)
{
    QString pattern = text.contains(QLatin1Char('*')) ? text : QLatin1Char('*') + text + QLatin1Char('*');
    pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
    return pattern;
}

} // namespace

TSearchBarcodesDlg::TSearchBarcodesDlg(QWidget *AOwner)
    : QDialog(AOwner)
    , FConnection(std::make_unique<TDSProviderConnection>(QStringLiteral("TLeimausServerMethods")))
    , FBarcodes(std::make_unique<TClientDataSet>(QStringLiteral("CDSViivakoodit")))
{
    setObjectName(QStringLiteral("SearchBarcodesDlg"));
    setWindowTitle(QStringLiteral("Valitse kohdennus"));

    TClientDataSet &ds = *FBarcodes;
    ds.AddField(QStringLiteral("Id"), TFieldType::AutoInc).SetVisible(false);
    ds.AddField(QStringLiteral("viivakoodi"), TFieldType::Text, 50).SetDisplayLabel(QStringLiteral("Viivakoodi"));
    for (int n = 1; n <= MaxFields; ++n) {
        ds.AddField(QStringLiteral("Koodi%1").arg(n), TFieldType::Text, 50).SetVisible(false);
        ds.AddField(QStringLiteral("Text%1").arg(n), TFieldType::Text, 255).SetVisible(false);
    }
    ds.AddField(QStringLiteral("Alkaa"), TFieldType::DateTime);
    ds.AddField(QStringLiteral("Paattyy"), TFieldType::DateTime).SetDisplayLabel(QStringLiteral("Päättyy"));
    // Validity as days, with the time only when there is one.
    for (const QString name : {QStringLiteral("Alkaa"), QStringLiteral("Paattyy")})
        ds.FieldByName(name).OnGetText = [](const TField &field, bool) {
            if (field.IsNull())
                return QString();
            const QDateTime at = field.AsDateTime();
            return at.time() == QTime(0, 0) ? at.toString(QStringLiteral("d.M.yyyy"))
                                            : at.toString(QStringLiteral("d.M.yyyy HH:mm"));
        };
    ds.SetReadOnly(true);
    ds.SetProviderConnection(FConnection.get());
    ds.SetProviderName(QStringLiteral("DSPViivakoodit"));
    // Only what is valid now: begun by today and not yet ended.
    ds.SetOnFilterRecord([](const TClientDataSet &row) {
        const TField &from = row.FieldByName(QStringLiteral("Alkaa"));
        const TField &to = row.FieldByName(QStringLiteral("Paattyy"));
        const QDateTime now = TClock::now();
        return (from.IsNull() || from.AsDateTime() <= now.date().startOfDay())
               && (to.IsNull() || to.AsDateTime() > now);
    });
    ds.SetFilterOptions(TFilterOption::CaseInsensitive);
    ds.SetFiltered(true);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    SearchBox = new QLineEdit(this);
    SearchBox->setObjectName(QStringLiteral("SearchBox"));
    SearchBox->setPlaceholderText(QStringLiteral("Kirjoita hakuehto tähän..."));
    SearchBox->setToolTip(QStringLiteral("Kirjoita hakuehto tähän..."));
    SearchBox->setClearButtonEnabled(true);
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    form->addRow(QStringLiteral("Hakukenttä:"), ComboBox1);
    form->addRow(QStringLiteral("Hakuehto:"), SearchBox);
    form->addRow(QStringLiteral("Järjestä:"), ComboBox2);
    layout->addLayout(form);

    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("DBGrid1"));
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setContextMenuPolicy(Qt::NoContextMenu);
    Grid->setWordWrap(false);
    Grid->verticalHeader()->setVisible(false);
    Grid->horizontalHeader()->setStretchLastSection(true);
    FModel = new TDataSetModel(Grid);
    FModel->SetAutoPost(false);
    Grid->setModel(FModel);
    layout->addWidget(Grid, 1);

    auto *buttons = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("Päivitä"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    OKBtn = new QPushButton(QStringLiteral("Valitse"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setEnabled(false);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Peruuta"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (Choose())
            accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, this, &TSearchBarcodesDlg::Reload);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] {
        if (Choose())
            accept();
    });
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    FModel->setCurrentRow(current.row());
                UpdateOk();
            });
    connect(FModel, &TDataSetModel::currentRowChanged, this, [this](int row) {
        if (row >= 0 && Grid->currentIndex().row() != row)
            Grid->setCurrentIndex(FModel->index(row, 0));
        UpdateOk();
    });
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TSearchBarcodesDlg::SortBy);

    OpenWithRetry();
    Prepare();
    connect(SearchBox, &QLineEdit::textChanged, this, &TSearchBarcodesDlg::ApplySearch);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] {
        SearchBox->clear();
        ApplySearch();
    });
    connect(ComboBox2, &QComboBox::activated, this, [this](int index) {
        const QString field = ComboBox2->itemData(index).toString();
        FCol = -1;
        FAsc = false; // a chosen entry sorts ascending
        SortBy(field.isEmpty() ? -1 : FModel->ColumnOf(field));
    });
    SortBy(-1);
    ApplySearch();
    int width = 0;
    for (int c = 0; c < FModel->columnCount(); ++c)
        width += Grid->columnWidth(c);
    resize(std::max(width + 40, fontMetrics().horizontalAdvance(QLatin1Char('M')) * 50), fontMetrics().height() * 26);
}

TSearchBarcodesDlg::~TSearchBarcodesDlg()
{
    Grid->setModel(nullptr);
}

void TSearchBarcodesDlg::OpenWithRetry()
{
    TDBModule *module = DBModule();
    if (!module)
        throw TException(kNoConnection);
    module->OpenOwnDataSet(*FConnection, *FBarcodes, Attempts);
}

void TSearchBarcodesDlg::Prepare()
{
    FTotal = std::min(MaxFields, DBModule() ? DBModule()->Total() : 0);
    ComboBox1->clear();
    ComboBox1->addItem(QStringLiteral("Viivakoodi"), 0);
    QStringList columns{QStringLiteral("viivakoodi")};
    int n = 0;
    if (DBModule()) {
        for (const TCodeField &field : DBModule()->CodesCfg()) {
            if (++n > FTotal)
                break;
            TField &code = FBarcodes->FieldByName(QStringLiteral("Koodi%1").arg(n));
            TField &text = FBarcodes->FieldByName(QStringLiteral("Text%1").arg(n));
            code.SetDisplayLabel(QLatin1Char('#') + field.DisplayName);
            text.SetDisplayLabel(field.DisplayName);
            code.SetVisible(true);
            text.SetVisible(true);
            columns << code.FieldName() << text.FieldName();
            ComboBox1->addItem(field.DisplayName, n);
        }
    }
    columns << QStringLiteral("Alkaa") << QStringLiteral("Paattyy");
    FModel->SetDataSet(FBarcodes.get());
    FModel->SetColumns(columns);
    ComboBox2->clear();
    ComboBox2->addItem(QStringLiteral("Uusimmat"), QString());
    for (const QString &name : std::as_const(columns))
        ComboBox2->addItem(FBarcodes->FieldByName(name).DisplayLabel(), name);
    // Each column as wide as its title or its widest text.
    Grid->resizeColumnsToContents();
}

void TSearchBarcodesDlg::ApplySearch()
{
    const QString text = SearchBox->text();
    FBarcodes->DisableControls();
    try {
        if (text.isEmpty()) {
            FBarcodes->SetFilter(QString());
        } else {
            const QString pattern = Pattern(text);
            const int field = ComboBox1->currentData().toInt();
            FBarcodes->SetFilter(field <= 0 ? QStringLiteral("viivakoodi LIKE '%1'").arg(pattern)
                                            : QStringLiteral("Koodi%1 LIKE '%2' OR Text%1 LIKE '%2'").arg(field).arg(pattern));
        }
    } catch (...) {
        FBarcodes->EnableControls();
        throw;
    }
    FBarcodes->EnableControls();
    FBarcodes->First();
    if (FBarcodes->RecordCount() > 0)
        Grid->setCurrentIndex(FModel->index(0, 0));
    UpdateOk();
}

void TSearchBarcodesDlg::SortBy(int Column)
{
    QHeaderView *header = Grid->horizontalHeader();
    QString name;
    QString field;
    if (Column < 0) {
        FAsc = false;
        name = QStringLiteral("Id_Desc");
        field = QStringLiteral("Id");
    } else {
        FAsc = Column == FCol ? !FAsc : true;
        field = FModel->Columns().value(Column);
        name = field + (FAsc ? QStringLiteral("_Asc") : QStringLiteral("_Desc"));
    }
    bool known = false;
    for (const TIndexDef &index : FBarcodes->IndexDefs())
        known = known || index.name == name;
    if (!known)
        FBarcodes->AddIndex(name, field, FAsc ? TIndexOptions(TIndexOption::CaseInsensitive)
                                             : TIndexOptions(TIndexOption::Descending | TIndexOption::CaseInsensitive));
    FBarcodes->SetIndexName(name);
    FCol = Column;
    header->setSortIndicatorShown(Column >= 0);
    if (Column >= 0)
        header->setSortIndicator(Column, FAsc ? Qt::AscendingOrder : Qt::DescendingOrder);
    const int entry = Column < 0 ? 0 : ComboBox2->findData(field);
    ComboBox2->setCurrentIndex(std::max(0, entry));
    UpdateOk();
}

void TSearchBarcodesDlg::UpdateOk()
{
    OKBtn->setEnabled(FBarcodes->Active() && FBarcodes->CurrentIndex() >= 0 && FBarcodes->RecordCount() > 0);
}

bool TSearchBarcodesDlg::Choose()
{
    return FBarcodes->Active() && FBarcodes->RecordCount() > 0 && FBarcodes->CurrentIndex() >= 0;
}

void TSearchBarcodesDlg::Reload()
{
    try {
        OpenWithRetry();
    } catch (...) {
        if (TDBModule *module = DBModule())
            module->HandleException(std::current_exception());
    }
    ApplySearch();
}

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
