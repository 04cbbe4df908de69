/*
 * Dialog that wraps a TSalaryEventFrame and books the event it describes. Save takes the id of the
 * kind the frame's dataset stands on and asks the session module to check the amount text and turn
 * it into an integer value. Only after that check succeeds does it ask the module to book the
 * event. Cancel rejects without contacting the module.
 */
#include "windows/SalaryEventForm.h"

#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "session/DBModule.h"
#include "session/SessionExceptions.h"
#include "toolkit/WaitCursor.h"
#include "windows/SalaryEventFrame.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TSalaryEventForm::TSalaryEventForm(QWidget *AOwner)
    : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("SalaryEventForm"));
    setWindowTitle(tr("Lisää palkkatapahtuma"));
    SalaryEventFrame1 = new TSalaryEventFrame(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SalaryEventFrame1);
    connect(SalaryEventFrame1->SaveBtn, &QPushButton::clicked, this, &TSalaryEventForm::Save);
    connect(SalaryEventFrame1->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    SalaryEventFrame1->LoadKinds();
    // The kind combo gets the first focus.
    SalaryEventFrame1->ComboBox1->setFocus();
    setMinimumWidth(sizeHint().width());
}

bool TSalaryEventForm::Execute()
{
    QPointer<TSalaryEventForm> form = new TSalaryEventForm();
    return form->exec() == QDialog::Accepted;
}

void TSalaryEventForm::Save()
{
    TDBModule *module = DBModule();
    if (!module)
        return;
    TClientDataSet &kinds = SalaryEventFrame1->Palkkalajit();
    // Without an open, non-empty kind list or an id column, the id sent is -1.
    const TField *id = kinds.Active() && !kinds.IsEmpty() ? kinds.FindField(QStringLiteral("id")) : nullptr;
    const int salaryId = id ? id->AsInteger() : -1;
    const QString text = SalaryEventFrame1->AmountEdit->text();
    int value = 0;
    QString error;
    bool verified = false;
    {
        // The check asks the server: the user waits for it.
        TWaitCursor wait;
        verified = module->VerifySalaryAmount(salaryId, text, value, error);
    }
    if (!verified) {
        // The kinds could not be read: still say something rather than an empty box.
        if (error.isEmpty())
            error = tr("Määrää %1 ei voitu tarkistaa.").arg(text);
        module->HandleException(std::make_exception_ptr(EConvertError(error)));
        // The window stays open, with focus back on the amount, so the user can correct it.
        SalaryEventFrame1->AmountEdit->setFocus();
        return;
    }
    // When the module answers false for the booking, the window stays open with its input.
    if (module->SalaryEvent(salaryId, value, SalaryEventFrame1->CommentEdit->text()))
        accept();
}
