/*
 * Builds the absence notice dialog: a reason-code combo box filled from a read-only code list, a
 * checkbox that enables the return date and time pickers, a board message and a free message. The
 * code list is read on a worker into the shared source's Loader, then cloned into FKoodit and
 * copied into the combo box on the user-interface thread. Loading is attempted on each show and
 * each activation until FKoodit is active. "Ilmoita" reads the values on the user-interface
 * thread, sends them through the module's NotifyAbsence on a worker, and closes with Accepted only
 * on a true answer.
 */
#include "windows/AbsenceForm.h"

#include "toolkit/MessageUtils.h"
#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "data/Field.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "session/DataSnapConnection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

// What the code list's worker uses, kept alive by the task even when the window goes first.
struct TAbsenceCodeSource
{
    // Held through a shared pointer so the loading worker's own copy keeps the connection and
    // loader alive.
    TDSProviderConnection Connection{QStringLiteral("TLeimausServerMethods")};
    TClientDataSet Loader{QStringLiteral("Loader")};
};

namespace {

QLocale Finnish()
{
    return QLocale(QLocale::Finnish, QLocale::Finland);
}


// The loader and the list get the same five fields, which the cloned cursor of LoadCodes reads by
// name; both are read-only.
void AddCodeFields(TClientDataSet &dataSet)
{
    dataSet.AddField(QStringLiteral("KOODI"), TFieldType::Integer);
    dataSet.AddField(QStringLiteral("NIMI"), TFieldType::Text, 50);
    dataSet.AddField(QStringLiteral("LTAPA"), TFieldType::Integer);
    dataSet.AddField(QStringLiteral("PALUU"), TFieldType::Boolean);
    dataSet.AddField(QStringLiteral("SUUNTA"), TFieldType::Integer).SetReadOnly(true);
    dataSet.SetReadOnly(true);
}

} // namespace

TAbsenceForm::TAbsenceForm(QWidget *AOwner)
    : TBaseForm(AOwner)
    , FSource(std::make_shared<TAbsenceCodeSource>())
    , FKoodit(std::make_unique<TClientDataSet>(QStringLiteral("Koodit")))
{
    setObjectName(QStringLiteral("AbsenceForm"));
    setWindowTitle(tr("Ilmoita poissaolo"));
    setLocale(Finnish());
    // Adds the fixed-size dialog hint and drops the context-help button from the title bar.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);

    AddCodeFields(FSource->Loader);
    FSource->Loader.SetProviderConnection(&FSource->Connection);
    FSource->Loader.SetProviderName(QStringLiteral("DSPJatkuvat"));
    AddCodeFields(*FKoodit);

    FComboBox1 = new QComboBox(this);
    FComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Shown while the current index is -1, that is before the list has loaded or when it is empty.
    FComboBox1->setPlaceholderText(tr("Ei syykoodia"));
    FComboBox1->setToolTip(tr("Valitse syykoodi"));
    FComboBox1->setMinimumContentsLength(24);
    FComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto *codeLabel = new QLabel(tr("Poissaolon syy:"), this);
    codeLabel->setObjectName(QStringLiteral("Label1"));
    codeLabel->setBuddy(FComboBox1);

    FCheckBox1 = new QCheckBox(tr("Paluuaika:"), this);
    FCheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    FDatePicker = new QDateEdit(this);
    FDatePicker->setObjectName(QStringLiteral("DatePicker"));
    FDatePicker->setLocale(Finnish());
    FDatePicker->setDisplayFormat(QStringLiteral("d.M.yyyy"));
    FDatePicker->setCalendarPopup(true);
    FTimePicker = new QTimeEdit(this);
    FTimePicker->setObjectName(QStringLiteral("TimePicker"));
    FTimePicker->setLocale(Finnish());
    FTimePicker->setDisplayFormat(QStringLiteral("HH:mm"));
    auto *returnRow = new QHBoxLayout;
    returnRow->setSpacing(6);
    returnRow->addWidget(FDatePicker, 1);
    returnRow->addWidget(FTimePicker);

    FEdit1 = new QLineEdit(this);
    FEdit1->setObjectName(QStringLiteral("Edit1"));
    FEdit1->setToolTip(tr("Viesti läsnäolotauluun"));
    auto *boardLabel = new QLabel(tr("Viesti läsnäolotauluun:"), this);
    boardLabel->setObjectName(QStringLiteral("Label2"));
    boardLabel->setBuddy(FEdit1);

    FMemo1 = new QPlainTextEdit(this);
    FMemo1->setObjectName(QStringLiteral("Memo1"));
    FMemo1->setTabChangesFocus(true);
    // Four text lines high plus room for the frame.
    FMemo1->setFixedHeight(FMemo1->fontMetrics().lineSpacing() * 4 + 12);
    auto *messageLabel = new QLabel(tr("Viesti:"), this);
    messageLabel->setObjectName(QStringLiteral("Label3"));
    messageLabel->setBuddy(FMemo1);

    FButton1 = new QPushButton(tr("Ilmoita"), this);
    FButton1->setObjectName(QStringLiteral("Button1"));
    FButton1->setDefault(true);
    FButton2 = new QPushButton(tr("Peruuta"), this);
    FButton2->setObjectName(QStringLiteral("Button2"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(FButton1, QDialogButtonBox::AcceptRole);
    buttons->addButton(FButton2, QDialogButtonBox::RejectRole);
    // The buttons do their own work, not the box's accept.
    disconnect(buttons, nullptr, this, nullptr);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    form->addRow(codeLabel, FComboBox1);
    form->addRow(FCheckBox1, returnRow);
    form->addRow(boardLabel, FEdit1);
    form->addRow(messageLabel, FMemo1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The dialog takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(FComboBox1, &QComboBox::currentIndexChanged, this, &TAbsenceForm::CodeChanged);
    // clicked comes only from the user; CodeChanged ticks the box in code and calls UpdateEnabled
    // itself.
    connect(FCheckBox1, &QCheckBox::clicked, this, &TAbsenceForm::UpdateEnabled);
    connect(FButton1, &QPushButton::clicked, this, &TAbsenceForm::Button1Click);
    connect(FButton2, &QPushButton::clicked, this, &TAbsenceForm::reject);

    // Tomorrow at midnight until the user picks a time.
    const QDate tomorrow = TClock::today().addDays(1);
    FDatePicker->setDate(tomorrow);
    FTimePicker->setTime(QTime(0, 0));
    // The box starts unticked, so the pickers start disabled.
    UpdateEnabled();
}

TAbsenceForm::~TAbsenceForm()
{
    // Gives back the override cursor if a task still holds it when the window goes.
    RestoreCursor();
}

bool TAbsenceForm::Execute()
{
    auto *form = new TAbsenceForm();
    return form->exec() == QDialog::Accepted;
}

void TAbsenceForm::Execute(const std::function<void(int)> &AModalProc)
{
    // An empty function falls back to the plain Execute, and the modal result is dropped.
    if (!AModalProc) {
        Execute();
        return;
    }
    auto *form = new TAbsenceForm();
    const int result = form->exec();
    AModalProc(result);
}

int TAbsenceForm::Code() const
{
    // Index -1 gives 0 whatever FTag last held.
    return FComboBox1->currentIndex() < 0 ? 0 : FTag;
}

QDateTime TAbsenceForm::ReturnTime() const
{
    // Unticked means no return time, sent as an invalid QDateTime.
    if (!FCheckBox1->isChecked())
        return QDateTime();
    const QTime time = FTimePicker->time();
    // Seconds and milliseconds are dropped: a picker time of 13:45:30 is sent as 13:45.
    return QDateTime(FDatePicker->date(), QTime(time.hour(), time.minute()));
}

void TAbsenceForm::showEvent(QShowEvent *event)
{
    // Only on the first show: size to content and centre over the main window when it is visible;
    // later shows keep the position the user left.
    if (!FCentred) {
        FCentred = true;
        adjustSize();
        if (QWidget *main = ApplicationMainForm(); main && main->isVisible())
            move(main->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    TBaseForm::showEvent(event);
    LoadCodes();
}

void TAbsenceForm::changeEvent(QEvent *event)
{
    TBaseForm::changeEvent(event);
    // Every activation tries again while the list has not come.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        LoadCodes();
}

void TAbsenceForm::LoadCodes()
{
    // No second load while the list is loaded, a load is in flight or the form is closing.
    if (FKoodit->Active() || FLoading || Closing())
        return;
    FKoodit->Close();
    TDBModule *module = DBModule();
    // The worker captures this copy, not the window, so it never touches the form's members.
    std::shared_ptr<TAbsenceCodeSource> source = FSource;
    // Set on the user-interface thread from the module's current connection; null when there is no
    // module.
    source->Connection.SetSqlConnection(module ? module->DBConnection() : nullptr);
    // Set before the task starts, so activation events during the load start no second one.
    FLoading = true;
    RunInThread(
        [source] {
            // Each attempt reopens the loader from scratch.
            if (source->Loader.Active())
                source->Loader.Close();
            source->Loader.Open();
        },
        [this] { SetWaitCursor(); },
        [this] {
            // Back on the user-interface thread, the list takes the loaded rows; an active FKoodit
            // stops every further LoadCodes.
            FKoodit->CloneCursor(FSource->Loader, false, true);
            FillCodes();
        },
        [](std::exception_ptr E) { TMessageUtils::ShowException(E); },
        [this] {
            RestoreCursor();
            // Cleared in the final step whatever the outcome, so a failed load leaves FKoodit
            // inactive and the next show or activation tries again.
            FLoading = false;
            Q_EMIT CodesLoaded();
        });
}

void TAbsenceForm::FillCodes()
{
    // No CodeChanged for each added item; it is called once at the end instead.
    const QSignalBlocker block(FComboBox1);
    FComboBox1->clear();
    const TField &nimi = FKoodit->FieldByName(QStringLiteral("NIMI"));
    const int current = FKoodit->RecNo();
    for (FKoodit->First(); !FKoodit->Eof(); FKoodit->Next())
        FComboBox1->addItem(nimi.AsString());
    // The list's current row, the first code after loading.
    FKoodit->SetRecNo(std::max(1, current));
    // Records are numbered from 1 and combo items from 0: with three codes and RecNo 1 the index
    // is 0; an empty list gives -1 and the placeholder.
    FComboBox1->setCurrentIndex(FKoodit->IsEmpty() ? -1 : FKoodit->RecNo() - 1);
    // Called directly because the blocker suppresses the signal.
    CodeChanged(FComboBox1->currentIndex());
}

void TAbsenceForm::CodeChanged(int Index)
{
    // Reset first, so an out-of-range index or an inactive list leaves code 0.
    FTag = 0;
    if (FKoodit->Active() && Index >= 0 && Index < FKoodit->RecordCount()) {
        // Combo index 2 selects record 3.
        FKoodit->SetRecNo(Index + 1);
        FTag = FKoodit->FieldByName(QStringLiteral("KOODI")).AsInteger();
        // A code that asks for a return time ticks the box.
        FCheckBox1->setChecked(FKoodit->FieldByName(QStringLiteral("PALUU")).AsBoolean());
    }
    // Mirrors the code on the combo box as a dynamic property.
    FComboBox1->setProperty("Tag", FTag);
    UpdateEnabled();
}

void TAbsenceForm::UpdateEnabled()
{
    FDatePicker->setEnabled(FCheckBox1->isChecked());
    FTimePicker->setEnabled(FDatePicker->isEnabled());
}

void TAbsenceForm::Button1Click()
{
    // All values are read here on the user-interface thread; the worker gets copies by value.
    const int code = Code();
    const QString board = FEdit1->text().trimmed();
    const QString message = FMemo1->toPlainText().trimmed();
    const QDateTime returns = ReturnTime();
    // Shared so the worker's answer outlives the worker lambda and reaches the success step.
    auto answer = std::make_shared<bool>(false);
    RunInThread(
        [=] {
            TDBModule *module = DBModule();
            // Thrown inside the worker when no module exists.
            if (!module)
                throw TException(tr("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen."));
            *answer = module->NotifyAbsence(code, returns, message, board);
        },
        [this] {
            // Disabled while the notice runs, so a second click cannot send it twice.
            FButton1->setEnabled(false);
            SetWaitCursor();
        },
        [this, answer] {
            // True closes with Accepted; false shows a warning and leaves the dialog open for
            // another try.
            if (*answer) {
                done(QDialog::Accepted);
                return;
            }
            TMessageUtils::ShowMessage(this, tr("Poissaolon ilmoittaminen ei onnistunut."),
                                       QApplication::applicationDisplayName(),
                                       TMessageUtils::MB_OK | TMessageUtils::MB_ICONWARNING);
        },
        [](std::exception_ptr E) { TMessageUtils::ShowException(E); },
        [this] {
            RestoreCursor();
            FButton1->setEnabled(true);
        });
}

void TAbsenceForm::SetWaitCursor()
{
    // The application's override cursors stack; the flag keeps one set paired with one restore
    // however often either is called.
    if (FCursorSet)
        return;
    FCursorSet = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TAbsenceForm::RestoreCursor()
{
    if (!FCursorSet)
        return;
    FCursorSet = false;
    QApplication::restoreOverrideCursor();
}

void TAbsenceForm::done(int r)
{
    // Once closing, no callback of a running task restores the cursor.
    RestoreCursor();
    TBaseForm::done(r);
}
