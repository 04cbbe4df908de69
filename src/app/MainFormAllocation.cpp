// The allocation panel: the targets, comment and amount, saving, ending and finishing an
// allocation, and the latest allocation in the "LEIMAUSTIEDOT" box.

#include "app/MainForm.h"

#include "toolkit/AmountEdit.h"
#include "app/MainFormHelpers.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/WaitCursor.h"
#include "toolkit/WideComboBox.h"
#include "platform/Exception.h"
#include "platform/Trace.h"
#include "session/DBModule.h"
#include "windows/BrowseCodeDlg.h"
#include "windows/SearchBarcodesDlg.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>

using namespace MainFormHelpers;

namespace {

// "ddd ddddd HH:nn".
QString DayDateTimeText(const QDateTime &value)
{
    return QLocale().dayName(value.date().dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
           DateText(value.date()) + QLatin1Char(' ') + TimeText(value.time());
}

// The shortest plain decimal text of an amount: never an exponent, no group separator, the
// window's decimal separator.
QString AmountText(double amount, const QString &separator)
{
    // The C locale with FloatingPointShortest gives the fewest digits that read back as the same
    // double, in 'f' form with '.' and no grouping; 2.5 gives "2.5", and with the separator ','
    // the result is "2,5".
    QString text = QLocale::c().toString(amount, 'f', QLocale::FloatingPointShortest);
    text.replace(QLatin1Char('.'), separator);
    return text;
}

} // namespace

// Reloads the target list and the person's latest allocation from the module, then sets the flags,
// labels, fields and buttons from them in the numbered order below.
void TMainForm::RefreshProject()
{
    TDBModule *module = DBModule();
    // 1.
    edtComment->clear();
    // The typed fields are emptied before the connection check, so a disconnected form keeps no
    // old input.
    edtAmount->clear();
    if (!module || !module->Connected())
        return;
    // 2.
    TCodeItems targets;
    module->GetProjectCodes(targets);
    {
        // The blocker stops the combo's change signals while it is cleared and refilled; index -1
        // leaves no target chosen, so GetProjectID falls back to FCurrent.
        const QSignalBlocker blocker(ComboBox4);
        ComboBox4->clear();
        for (const TCodeItem &item : std::as_const(targets))
            ComboBox4->addItem(item.Caption, item.Value);
        ComboBox4->setCurrentIndex(-1);
    }
    UpdateProjectHint();
    FBCode.clear();
    FPCode.clear();
    // 3.
    int id = 0;
    QDateTime time;
    bool closed = false;
    bool ready = false;
    double amount = 0;
    QString barCode;
    QString projectCode;
    QString caption;
    QString comment;
    QString message;
    QDateTime startDate;
    QDateTime endDate;
    // The flags and codes are copied whatever the call returns; on failure the else branch below
    // clears the codes again and FCurrent becomes -1.
    const bool ok = module->GetLatestProject(module->Hnro(), id, time, closed, ready, amount, barCode, projectCode,
                                             caption, comment, message, startDate, endDate);
    FClosed = closed;
    FReady = ready;
    FBCode = barCode;
    FPCode = projectCode;
    // 4.
    const bool projects = module->ProjectsEnabled();
    for (QWidget *control : std::initializer_list<QWidget *>{ComboBox4, edtComment, edtAmount})
        control->setEnabled(projects);
    BrowseBtn->setEnabled(projects);
    // 5.
    if (ok) {
        FCurrent = id;
        Label23->setText(FClosed ? QString() : comment);
        // A closed allocation, a NaN and a zero all leave the amount label empty; 1.25 shows as
        // "1.25", or "1,25" when the decimal point is a comma.
        const bool noAmount = FClosed || std::isnan(amount) || amount == 0;
        Label24->setText(noAmount ? QString() : AmountText(amount, FFS.decimalPoint()));
    } else {
        FCurrent = -1;
        Label23->clear();
        Label24->clear();
        FBCode.clear();
        FPCode.clear();
    }
    // 6.
    Label14->setText(IsAfterZero(time) ? DayDateTimeText(time) : QString());
    // 7.
    edtComment->clear();
    edtAmount->clear();
    // 8.
    if (FClosed)
        Label17->setText(tr("Kohdennus lopetettu"));
    else if (FReady)
        Label17->setText(tr("KOHDENNUS VALMIS: '%1'").arg(caption));
    else
        Label17->setText(caption);
    // 9.
    EvaluateProjectButtons();
}

// A chosen combo entry wins and its item data is the target id; with nothing chosen or an empty
// list, the id of the latest allocation is returned, -1 when none was read.
int TMainForm::GetProjectID() const
{
    if (ComboBox4->count() > 0 && ComboBox4->currentIndex() >= 0)
        return ComboBox4->currentData().toInt();
    return FCurrent;
}

void TMainForm::EvaluateProjectButtons()
{
    TDBModule *module = DBModule();
    if (module) {
        if (module->ProjectsEnabled()) {
            bool open = false;
            // Running means that a latest allocation was read and is not closed; only then is the
            // server asked whether it can be finished.
            const bool running = FCurrent > 0 && !FClosed;
            bool endable = false;
            if (running) {
                try {
                    endable = module->IsEndableProject(FCurrent);
                } catch (...) {
                    // The project list could not be opened: nothing can be finished now, and the
                    // next call to the server says what is wrong.
                    Trace(QStringLiteral("IsEndableProject failed: ") + ExceptionMessage(std::current_exception()));
                }
            }
            if (ComboBox4->count() > 0) {
                if (ComboBox4->currentIndex() >= 0)
                    open = ComboBox4->currentData().toInt() != FCurrent || FClosed;
                if (running && !open) {
                    const QString amount = edtAmount->text().trimmed();
                    open = !edtComment->text().trimmed().isEmpty() ||
                           (!amount.isEmpty() && TAmountEdit::IsDecimal(amount, edtAmount->DecimalSeparator()));
                }
            }
            // While a save is under way, all three actions stay off.
            OpenProjectAct->setEnabled(open && !FSaving);
            CloseProjectAct->setEnabled(running && !FSaving);
            ProjectReadyAct->setEnabled(running && endable && !FSaving);
        } else {
            OpenProjectAct->setEnabled(false);
            CloseProjectAct->setEnabled(false);
            ProjectReadyAct->setEnabled(false);
        }
    }
    // The buttons follow the actions; without a module the actions keep whatever state they had.
    OpenBtn->setEnabled(OpenProjectAct->isEnabled());
    CloseBtn->setEnabled(CloseProjectAct->isEnabled());
    ProjectReadyBtn->setEnabled(ProjectReadyAct->isEnabled());
}

void TMainForm::UpdateProjectHint()
{
    // While a target is chosen its whole text shows as the tool tip, in single quotes.
    if (ComboBox4->currentIndex() >= 0)
        ComboBox4->setToolTip(QLatin1Char('\'') + ComboBox4->currentText() + QLatin1Char('\''));
    else
        ComboBox4->setToolTip(tr("Kohdennus"));
}

// Returns true with Value 0 for an empty field and true with the number for a valid one; an
// invalid text shows a message, takes the focus back and returns false.
bool TMainForm::AmountValue(double &Value)
{
    Value = 0;
    const QChar separator = edtAmount->DecimalSeparator();
    const QString fixed = TAmountEdit::FixLeadingSeparator(edtAmount->text(), separator);
    // The field is rewritten only when the fix changed the text.
    if (fixed != edtAmount->text())
        edtAmount->setText(fixed);
    const QString trimmed = fixed.trimmed();
    if (trimmed.isEmpty())
        return true;
    if (TAmountEdit::ToNumber(trimmed, separator, Value))
        return true;
    // The flag keeps a check that runs while the message is still shown from opening a second
    // message.
    if (!FCheckingAmount) {
        FCheckingAmount = true;
        TMessageUtils::ShowMessage(tr("'%1' ei ole kelvollinen desimaaliluku").arg(fixed), ProgramTitle(),
                                   TMessageUtils::MB_ICONERROR);
        FCheckingAmount = false;
    }
    edtAmount->setFocus();
    return false;
}

void TMainForm::AmountLeft()
{
    if (FClosing)
        return;
    // A click on a saving button checks the amount itself: one message, not two.
    QWidget *next = QApplication::focusWidget();
    if (next == OpenBtn || next == CloseBtn)
        return;
    double value = 0;
    // The result is not used here: only the message and the refocus matter when leaving the field.
    AmountValue(value);
}

void TMainForm::OpenProjectActExecute()
{
    TDBModule *module = DBModule();
    if (FSaving || !module)
        return;
    // An amount that is not a number is not saved as 0: the user corrects it first.
    double amount = 0;
    if (!AmountValue(amount))
        return;
    TWaitCursor cursor;
    FSaving = true;
    OpenProjectAct->setEnabled(false);
    // TEnd's destructor runs on every way out below, the early return and exceptions included: it
    // clears FSaving and the browsed barcode and evaluates the buttons again.
    struct TEnd
    {
        TMainForm *form;
        ~TEnd()
        {
            form->FSaving = false;
            form->fStrBarCode.clear();
            form->EvaluateProjectButtons();
        }
    } end{this};
    if (!module->ProjectsEnabled())
        return;
    // Compared afterwards, so that a failure the exception handler already showed is not reported
    // a second time.
    const int errorsBefore = FErrorsShown;
    // The texts are taken before the server calls, because a refresh during them may empty the
    // fields.
    const QString comment = edtComment->text();
    const QString amountText = edtAmount->text();
    QString barCode = fStrBarCode;
    // The id and the browsed barcode go to GetBarcode, which takes the barcode by reference;
    // starting runs only if it succeeds, and success refreshes the panel, which also clears the
    // typed fields.
    if (module->GetBarcode(GetProjectID(), barCode) && module->OpenProject(barCode, comment, amount)) {
        RefreshProject();
        return;
    }
    KeepTyped(comment, amountText);
    TellIfNotStored(errorsBefore);
}

// Only empty fields are refilled, so text typed since the call began is kept.
void TMainForm::KeepTyped(const QString &Comment, const QString &Amount)
{
    // A refresh on the way (the session dropped) may have emptied the fields: what the user
    // typed is not lost with the failed call.
    if (edtComment->text().isEmpty())
        edtComment->setText(Comment);
    if (edtAmount->text().isEmpty())
        edtAmount->setText(Amount);
}

// Same guard and TEnd pattern as starting, but the browsed barcode is kept and ProjectsEnabled is
// not checked.
void TMainForm::CloseProjectActExecute()
{
    TDBModule *module = DBModule();
    if (FSaving || !module)
        return;
    double amount = 0;
    if (!AmountValue(amount))
        return;
    TWaitCursor cursor;
    FSaving = true;
    CloseProjectAct->setEnabled(false);
    struct TEnd
    {
        TMainForm *form;
        ~TEnd()
        {
            form->FSaving = false;
            form->EvaluateProjectButtons();
        }
    } end{this};
    const int errorsBefore = FErrorsShown;
    const QString comment = edtComment->text();
    const QString amountText = edtAmount->text();
    if (module->CloseProject(comment, amount)) {
        RefreshProject();
        return;
    }
    KeepTyped(comment, amountText);
    TellIfNotStored(errorsBefore);
}

void TMainForm::ProjectReadyActExecute()
{
    TDBModule *module = DBModule();
    if (FSaving || !module)
        return;
    TWaitCursor cursor;
    const int project = GetProjectID();
    // ProjectReady runs only for an endable target, and only a return of 0 counts as done; FSaving
    // is not set here.
    if (module->IsEndableProject(project) && module->ProjectReady(project) == 0) {
        RefreshProject();
        return;
    }
    // Refused or not endable: the action stays off until the next evaluation.
    ProjectReadyAct->setEnabled(false);
    ProjectReadyBtn->setEnabled(false);
}

void TMainForm::BrowseBtnClick()
{
    TDBModule *module = DBModule();
    if (!module)
        return;
    // Without a connection the view is refreshed instead of opening a dialog.
    if (!module->Connected()) {
        RefreshView();
        return;
    }
    QString barCode;
    QString code;
    QString description;
    int id = 0;
    // Selector 0 and 1 pick the dialog; any other value opens none.
    switch (module->ProjectSelector()) {
    case 0:
        id = TSearchBarcodesDlg::Execute(this, barCode, code, description);
        break;
    case 1:
        id = TBrowseCodeDlg::Execute(this, barCode, code, description);
        break;
    default:
        return;
    }
    SelectBrowsedTarget(id, barCode, description);
}

void TMainForm::SelectBrowsedTarget(int ID, const QString &BarCode, const QString &Description)
{
    // An id of 0 or less means nothing was picked, and the form is left unchanged.
    if (ID <= 0)
        return;
    fStrBarCode = BarCode;
    const int index = ComboBox4->findData(ID);
    // A target not in the list, for example id 42, is inserted at the top with its description and
    // chosen; unlike RefreshProject, no signal blocker is used here.
    if (index < 0) {
        ComboBox4->insertItem(0, Description, ID);
        ComboBox4->setCurrentIndex(0);
    } else {
        ComboBox4->setCurrentIndex(index);
    }
    EvaluateProjectButtons();
}
