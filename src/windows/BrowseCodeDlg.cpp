#include "windows/BrowseCodeDlg.h"

#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "data/DataSetModel.h"
#include "data/Field.h"
#include "platform/Exception.h"
#include "session/CodesCfg.h"
#include "session/DBModule.h"
#include "session/DataSnapConnection.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kNoConnection = QStringLiteral("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.");
constexpr int Attempts = 5;

} // namespace

TBrowseCodeDlg::TBrowseCodeDlg(QWidget *AOwner)
    : QDialog(AOwner)
    , FConnection(std::make_unique<TDSProviderConnection>(QStringLiteral("TLeimausServerMethods")))
    , FKoodit(std::make_unique<TClientDataSet>(QStringLiteral("Koodit")))
{
    setObjectName(QStringLiteral("BrowseCodeDlg"));
    TClientDataSet &ds = *FKoodit;
    ds.AddField(QStringLiteral("ID"), TFieldType::AutoInc).SetVisible(false);
    ds.AddField(QStringLiteral("Koodi"), TFieldType::Text, 50).SetDisplayWidth(95);
    ds.AddField(QStringLiteral("Kentta"), TFieldType::Integer).SetVisible(false);
    ds.AddField(QStringLiteral("Selite"), TFieldType::Text, 255).SetDisplayWidth(373);
    TField &added = ds.AddField(QStringLiteral("Lisatty"), TFieldType::DateTime);
    added.SetDisplayLabel(QStringLiteral("Lisätty"));
    added.OnGetText = [](const TField &field, bool) {
        return field.IsNull() ? QString() : field.AsDateTime().toString(QStringLiteral("d.M.yyyy"));
    };
    ds.AddField(QStringLiteral("Poistettu"), TFieldType::Boolean).SetVisible(false);
    ds.SetReadOnly(true);
    ds.SetProviderConnection(FConnection.get());
    ds.SetProviderName(QStringLiteral("DSPProjektikoodit"));
    // Only the codes of the current step's field, and none that were deleted.
    ds.SetOnFilterRecord([this](const TClientDataSet &row) {
        return row.FieldByName(QStringLiteral("Kentta")).AsInteger() == FIndex
               && !row.FieldByName(QStringLiteral("Poistettu")).AsBoolean();
    });
    ds.SetFilterOptions(TFilterOption::CaseInsensitive);
    ds.SetFiltered(true);

    auto *layout = new QVBoxLayout(this);
    SearchBox = new QLineEdit(this);
    SearchBox->setObjectName(QStringLiteral("SearchBox"));
    SearchBox->setPlaceholderText(QStringLiteral("Kirjoita hakuehto tähän..."));
    SearchBox->setClearButtonEnabled(true);
    layout->addWidget(SearchBox);
    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("DBGrid1"));
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->setVisible(false);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setWordWrap(false);
    FModel = new TDataSetModel(Grid);
    FModel->SetAutoPost(false);
    layout->addWidget(Grid, 1);

    auto *buttons = new QHBoxLayout;
    PriorBtn = new QPushButton(QStringLiteral("Edellinen"), this);
    PriorBtn->setObjectName(QStringLiteral("PriorBtn"));
    NextBtn = new QPushButton(QStringLiteral("Seuraava"), this);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Peruuta"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addStretch(1);
    buttons->addWidget(PriorBtn);
    buttons->addWidget(NextBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    PriorBtn->setEnabled(false);
    NextBtn->setEnabled(false);

    connect(NextBtn, &QPushButton::clicked, this, &TBrowseCodeDlg::NextStep);
    connect(PriorBtn, &QPushButton::clicked, this, &TBrowseCodeDlg::PriorStep);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Grid, &QAbstractItemView::doubleClicked, this, &TBrowseCodeDlg::NextStep);

    FTotal = DBModule() ? DBModule()->Total() : 0;
    OpenWithRetry();
    // Newest first.
    ds.AddIndex(QStringLiteral("Koodit_Index_Desc"), QStringLiteral("Lisatty;ID"), TIndexOption::Descending);
    ds.SetIndexName(QStringLiteral("Koodit_Index_Desc"));
    FModel->SetDataSet(FKoodit.get());
    FModel->SetColumns({QStringLiteral("Koodi"), QStringLiteral("Selite"), QStringLiteral("Lisatty")});
    Grid->setModel(FModel);
    Grid->setColumnWidth(0, 95);
    Grid->setColumnWidth(1, 373);
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    FModel->setCurrentRow(current.row());
            });
    connect(SearchBox, &QLineEdit::textChanged, this, &TBrowseCodeDlg::ApplySearch);
    connect(SearchBox, &QLineEdit::returnPressed, this, [this] {
        if (FKoodit->RecordCount() == 1)
            NextStep();
    });
    ShowStep();
    // Room for the three columns as designed at 96 dpi, and the date.
    const int dateWidth = Grid->fontMetrics().horizontalAdvance(QStringLiteral("30.12.2024")) + 24;
    resize(95 + 373 + dateWidth + 40, fontMetrics().height() * 24);
}

TBrowseCodeDlg::~TBrowseCodeDlg()
{
    Grid->setModel(nullptr);
}

void TBrowseCodeDlg::OpenWithRetry()
{
    TDBModule *module = DBModule();
    if (!module)
        throw TException(kNoConnection);
    module->OpenOwnDataSet(*FConnection, *FKoodit, Attempts);
}

QString TBrowseCodeDlg::FieldTitle(int Field) const
{
    int n = 0;
    if (DBModule())
        for (const TCodeField &field : DBModule()->CodesCfg())
            if (++n == Field)
                return field.DisplayName;
    return QString();
}

void TBrowseCodeDlg::ShowStep()
{
    PriorBtn->setEnabled(FIndex > 1);
    NextBtn->setText(FIndex < FTotal ? QStringLiteral("Seuraava") : QStringLiteral("Valitse"));
    setWindowTitle(QStringLiteral("Valitse ") + FieldTitle(FIndex));
    SearchBox->blockSignals(true);
    SearchBox->clear();
    SearchBox->blockSignals(false);
    ApplySearch();
    if (!FLast.isEmpty()) {
        FKoodit->Locate(QStringLiteral("ID"), FLast.toInt());
        FLast.clear();
    } else {
        FKoodit->First();
    }
    if (FKoodit->CurrentIndex() >= 0)
        Grid->setCurrentIndex(FModel->index(FKoodit->CurrentIndex(), 0));
    SearchBox->setFocus();
}

void TBrowseCodeDlg::ApplySearch()
{
    const QString text = SearchBox->text();
    FKoodit->DisableControls();
    if (text.isEmpty()) {
        FKoodit->SetFilter(QString());
    } else {
        QString pattern = text.contains(QLatin1Char('*')) ? text : QLatin1Char('*') + text + QLatin1Char('*');
        pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
        try {
            FKoodit->SetFilter(QStringLiteral("Koodi LIKE '%1' OR Selite LIKE '%1'").arg(pattern));
        } catch (...) {
            FKoodit->EnableControls();
            throw;
        }
    }
    FKoodit->Refilter();
    FKoodit->EnableControls();
    NextBtn->setEnabled(FKoodit->RecordCount() > 0);
    if (FKoodit->RecordCount() > 0)
        Grid->setCurrentIndex(FModel->index(std::max(0, FKoodit->CurrentIndex()), 0));
}

void TBrowseCodeDlg::NextStep()
{
    if (FKoodit->RecordCount() == 0 || FKoodit->CurrentIndex() < 0)
        return;
    FCodes.append(FKoodit->FieldByName(QStringLiteral("ID")).AsString());
    FTitles.append(FKoodit->FieldByName(QStringLiteral("Selite")).AsString());
    if (FIndex < FTotal) {
        ++FIndex;
        ShowStep();
        return;
    }
    try {
        TDBModule *module = DBModule();
        if (!module)
            throw TException(kNoConnection);
        FID = module->AddProjectID(FCodes, FBarCode);
        accept();
    } catch (...) {
        // The last choice is taken back; the dialog stays at its last step.
        FCodes.removeLast();
        FTitles.removeLast();
        if (TDBModule *module = DBModule())
            module->HandleException(std::current_exception());
    }
}

void TBrowseCodeDlg::PriorStep()
{
    if (FIndex <= 1) {
        FLast.clear();
        return;
    }
    FLast = FCodes.takeLast();
    FTitles.removeLast();
    --FIndex;
    ShowStep();
}

int TBrowseCodeDlg::Execute(QWidget *AOwner, QString &StrBarCode, QString &StrCode, QString &StrDesc)
{
    Q_UNUSED(AOwner); // opened without an owner, as a window of its own
    TBrowseCodeDlg dialog;
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    StrBarCode = dialog.FBarCode;
    StrCode = dialog.FCodes.join(QString());
    StrDesc = dialog.FTitles.join(QLatin1Char(' '));
    return dialog.FID;
}
