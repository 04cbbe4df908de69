/*
 * Modal list of one person's salary events for today, with a toolbar action that opens the add
 * dialog. SetHnro closes both datasets and clears the list; for a positive number, OpenData then
 * reads today's work-time figures into ClientDataSet1 and the salary events into ClientDataSet2
 * through one server-methods proxy. FillList turns ClientDataSet2 into one tree row per record.
 * After the add dialog closes, the data is read again the same way, and whether adding is offered
 * follows the session module's salary-code setting.
 */
#include "windows/SalaryEventsForm.h"

#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "platform/Clock.h"
#include "platform/StartupOptions.h"
#include "session/DBModule.h"
#include "session/ServerMethodsClient.h"
#include "windows/editform/EventTexts.h"
#include "windows/SalaryEventForm.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

TSalaryEventsForm::TSalaryEventsForm(QWidget *AOwner)
    : TBaseForm(AOwner)
    , ClientDataSet1(std::make_unique<TClientDataSet>(QStringLiteral("ClientDataSet1")))
    , ClientDataSet2(std::make_unique<TClientDataSet>(QStringLiteral("ClientDataSet2")))
{
    setObjectName(QStringLiteral("SalaryEventsForm"));
    setWindowTitle(tr("Palkkatapahtumat"));

    AddSalaryEventAction = new QAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                                       tr("Lisää palkkatapahtuma"), this);
    AddSalaryEventAction->setObjectName(QStringLiteral("AddSalaryEventAction"));
    connect(AddSalaryEventAction, &QAction::triggered, this, &TSalaryEventsForm::AddSalaryEventActionExecute);
    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->addAction(AddSalaryEventAction);

    ListView1 = new QTreeWidget(this);
    ListView1->setAccessibleName(tr("Palkkatapahtumat"));
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(2);
    ListView1->setHeaderLabels({tr("Selite"), tr("Määrä")});
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setAllColumnsShowFocus(true);
    QHeaderView *header = ListView1->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    // The amount column keeps 100 pixels and the description takes the rest of the width.
    header->resizeSection(1, 100);
    ListView1->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    // Minimum size is about 26 'M' widths by nine text lines.
    ListView1->setMinimumSize(em * 26, fontMetrics().height() * 9);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(ListView1);

    UpdateActions();
}

TSalaryEventsForm::~TSalaryEventsForm() = default;

void TSalaryEventsForm::Execute(int AHnro)
{
    QPointer<TSalaryEventsForm> form = new TSalaryEventsForm();
    // If reading the data throws, the form, not yet shown, is deleted and the exception passes on
    // to the caller.
    try {
        form->SetHnro(AHnro);
    } catch (...) {
        delete form;
        throw;
    }
    form->exec();
}

void TSalaryEventsForm::SetHnro(int AValue)
{
    // Setting the same number again reads nothing afresh.
    if (AValue == FHnro)
        return;
    ClientDataSet2->Close();
    ClientDataSet1->Close();
    // No rows of the previous person stay in view.
    ListView1->clear();
    FHnro = AValue;
    // Zero or a negative number leaves the form empty.
    if (FHnro > 0)
        OpenData();
}

void TSalaryEventsForm::OpenData()
{
    const QDate today = TClock::now().date();
    // The title carries today's date in the short date format.
    setWindowTitle(tr("Palkkatapahtumat %1").arg(QLocale().toString(today, TFormatSettings::ShortDateFormat())));
    ListView1->clear();
    TDBModule *module = DBModule();
    // Without a session module the list stays empty and nothing is read.
    if (!module)
        return;
    // Both on one connection: the salary events answer for the days of the figures read before.
    TServerMethods1Client proxy(module->DBConnection());
    int opening = 0;
    int closing = 0;
    // Both ends are the start of today, so the figures cover that one day; the call also writes
    // opening and closing.
    ClientDataSet1->LoadFromTable(proxy.CalculateWorkTimes(FHnro, today.startOfDay(), today.startOfDay(), opening, closing));
    ClientDataSet2->LoadFromTable(proxy.GetSalaryEvents());
    FillList();
}

void TSalaryEventsForm::FillList()
{
    // Painting is off while the list is rebuilt. The scope guard turns it back on at every exit,
    // including the early return below and any exception.
    ListView1->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([this] { ListView1->setUpdatesEnabled(true); });
    ListView1->clear();
    const TField *kuvaus = ClientDataSet2->FindField(QStringLiteral("Kuvaus"));
    const TField *saldo = ClientDataSet2->FindField(QStringLiteral("Saldo"));
    // Without a description or balance column the list stays empty.
    if (!kuvaus || !saldo)
        return;
    const TField *minutes = ClientDataSet2->FindField(QStringLiteral("Minuutit"));
    const TField *amountKind = ClientDataSet2->FindField(QStringLiteral("MaaraPlaji"));
    for (ClientDataSet2->First(); !ClientDataSet2->Eof(); ClientDataSet2->Next()) {
        auto *item = new QTreeWidgetItem(ListView1);
        item->setText(0, kuvaus->AsString());
        // Minuutit and MaaraPlaji are optional: a missing column is passed as a null QVariant.
        item->setText(1, TEventTexts::SalaryBalanceText(saldo->Value(), minutes ? minutes->Value() : QVariant(),
                                                        amountKind ? amountKind->Value() : QVariant()));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void TSalaryEventsForm::UpdateActions()
{
    TDBModule *module = DBModule();
    // Adding is offered only while a session module exists and reports salary codes as enabled.
    AddSalaryEventAction->setEnabled(module && module->SalaryCodesEnabled());
}

void TSalaryEventsForm::AddSalaryEventActionExecute()
{
    TDBModule *module = DBModule();
    // With no editable salary code nothing could be booked, so the add dialog is not opened.
    if (!module || module->EditableSalaryCodeCount() <= 0)
        return;
    // The add dialog runs its own event loop; if this form is destroyed meanwhile, the guard
    // becomes null and nothing below touches the form.
    QPointer<TSalaryEventsForm> self(this);
    TSalaryEventForm::Execute();
    if (!self)
        return;
    // The hourglass only while the list is read again, not over the add window the user types in.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    try {
        // The list is read again whether or not an event was booked.
        ClientDataSet2->Close();
        ClientDataSet1->Close();
        if (FHnro > 0)
            OpenData();
    } catch (...) {
        // A failed reread is reported through the session module rather than thrown out of the
        // action handler; the guard restores the cursor in either case.
        module->HandleException(std::current_exception());
    }
    UpdateActions();
}
