/*
 * Shows the rows of FKinds as a list, rebuilt each time the window is shown by walking a cloned
 * cursor, with each item carrying the row's Nro. Highlighting an item locates FKinds on that Nro
 * and writes it at once into the target field, if one was set, so the choice exists before OK is
 * pressed. OK is enabled only while an item is selected, and a double-click accepts.
 */
#include "windows/SelectSalaryDlg.h"

#include "data/ClientDataSet.h"
#include "data/Field.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TSelectSalaryDlg::TSelectSalaryDlg(QWidget *AOwner)
    : QDialog(AOwner)
    , FKinds(std::make_unique<TClientDataSet>(QStringLiteral("cdsPalkkalajitClone")))
{
    setObjectName(QStringLiteral("SelectSalaryDlg"));
    setWindowTitle(tr("Valitse palkkalaji"));
    auto *layout = new QVBoxLayout(this);
    ListBox1 = new QListWidget(this);
    ListBox1->setAccessibleName(tr("Palkkalajit"));
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setMinimumWidth(ListBox1->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 22);
    layout->addWidget(ListBox1);
    auto *buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setEnabled(false);
    Button2 = buttons->addButton(tr("Peruuta"), QDialogButtonBox::RejectRole);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The choice follows the highlighted row however it moves: a click, the arrow keys,
    // Home and End, typing a name's first letters.
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TSelectSalaryDlg::EntryChosen);
    // EntryChosen runs first so that OK's state reflects the double-clicked item before it decides
    // whether to accept.
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] {
        EntryChosen();
        if (OKBtn->isEnabled())
            accept();
    });
}

// Defined here, where TClientDataSet is a complete type, as the unique_ptr member requires for its
// deletion.
TSelectSalaryDlg::~TSelectSalaryDlg() = default;

// The list is filled before the base class shows the window.
void TSelectSalaryDlg::showEvent(QShowEvent *event)
{
    // Every showing lists the kinds afresh.
    FillList();
    QDialog::showEvent(event);
}

// The list is emptied and OK disabled before anything else, so an inactive dataset leaves an empty
// list. The rows are walked through walk, a separate dataset given a clone of FKinds' cursor,
// instead of stepping FKinds itself.
void TSelectSalaryDlg::FillList()
{
    ListBox1->clear();
    OKBtn->setEnabled(false);
    if (!FKinds->Active())
        return;
    TClientDataSet walk;
    walk.CloneCursor(*FKinds);
    const TField &name = walk.FieldByName(QStringLiteral("Nimi"));
    const TField &number = walk.FieldByName(QStringLiteral("Nro"));
    for (walk.First(); !walk.Eof(); walk.Next()) {
        auto *item = new QListWidgetItem(name.AsString(), ListBox1);
        item->setData(Qt::UserRole, number.AsInteger());
    }
}

// Only the first selected item counts. With none, OK goes off and nothing is written. The result
// of Locate is not checked; the Nro is written to the target whenever one is set.
void TSelectSalaryDlg::EntryChosen()
{
    const QList<QListWidgetItem *> selected = ListBox1->selectedItems();
    QListWidgetItem *item = selected.isEmpty() ? nullptr : selected.first();
    OKBtn->setEnabled(item != nullptr);
    if (!item)
        return;
    const int nro = item->data(Qt::UserRole).toInt();
    FKinds->Locate(QStringLiteral("Nro"), nro);
    if (FTarget)
        FTarget->SetAsInteger(nro);
}
