/*
 * Widget that holds the salary-kind combo, the amount and comment edits, and the Save and Cancel
 * buttons, which the enclosing form connects. LoadKinds fills the combo from a cloned cursor over
 * the session module's kind dataset, one item per record in cursor order, so combo index i stands
 * for record i + 1. KindChosen keeps the clone's current record on the chosen kind. PrepareAmount
 * then sets the amount edit's mask and initial text from that record.
 */
#include "windows/SalaryEventFrame.h"

#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "session/DBModule.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Gives a widget its object name and uses the same hint as both tooltip and accessible name.
template<typename T>
T *Named(T *widget, const char *name, const QString &hint)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setToolTip(hint);
    widget->setAccessibleName(hint);
    return widget;
}

} // namespace

TSalaryEventFrame::TSalaryEventFrame(QWidget *AParent)
    : QWidget(AParent)
    , FPalkkalajit(std::make_unique<TClientDataSet>(QStringLiteral("Palkkalajit")))
{
    setObjectName(QStringLiteral("SalaryEventFrame1"));
    ComboBox1 = Named(new QComboBox(this), "ComboBox1", tr("Valitse palkkalaji"));
    ComboBox1->setEditable(false);
    AmountEdit = Named(new QLineEdit(this), "AmountEdit", tr("Määrä"));
    CommentEdit = Named(new QLineEdit(this), "CommentEdit", tr("Kommentti"));
    // Widths are multiples of the font's 'M' width, so they scale with the font.
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    ComboBox1->setMinimumWidth(em * 18);
    // Wide enough for any amount, narrow enough to read as a number field.
    AmountEdit->setMaximumWidth(em * 9);

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto row = [this, form](const QString &caption, QWidget *field) {
        auto *label = new QLabel(caption, this);
        // The buddy lets the label's mnemonic move focus to its field.
        label->setBuddy(field);
        form->addRow(label, field);
    };
    row(tr("Palkkalaji:"), ComboBox1);
    row(tr("Määrä:"), AmountEdit);
    row(tr("Kommentti:"), CommentEdit);

    SaveBtn = new QPushButton(tr("Tallenna"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    SaveBtn->setDefault(true);
    SaveBtn->setAutoDefault(true);
    CancelBtn = new QPushButton(tr("Peruuta"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CancelBtn);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // Any change of the combo's index, clearing included, moves the dataset to that kind;
    // LoadKinds blocks this while refilling.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TSalaryEventFrame::KindChosen);
    // Focusing the frame focuses the kind combo.
    setFocusProxy(ComboBox1);
}

TSalaryEventFrame::~TSalaryEventFrame() = default;

void TSalaryEventFrame::LoadKinds()
{
    // The blocker lasts until the end of the method, so clear, addItem and setCurrentIndex never
    // reach KindChosen; PrepareAmount is called explicitly instead.
    const QSignalBlocker blocker(ComboBox1);
    ComboBox1->clear();
    // The old clone is closed first. If the session's kinds are not open, the combo stays empty
    // and the closed dataset makes PrepareAmount choose a plain amount.
    FPalkkalajit->Close();
    TDBModule *module = DBModule();
    if (module && module->CDSPalkkalajit().Active()) {
        // The clone keeps the session's filter: only the kinds the user may book.
        FPalkkalajit->CloneCursor(module->CDSPalkkalajit());
        const TField &name = FPalkkalajit->FieldByName(QStringLiteral("Nimi"));
        for (FPalkkalajit->First(); !FPalkkalajit->Eof(); FPalkkalajit->Next())
            ComboBox1->addItem(name.AsString());
        // Goes back to the first record so the dataset stands on the kind of combo index 0.
        FPalkkalajit->First();
    }
    ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
    PrepareAmount();
}

void TSalaryEventFrame::KindChosen(int AIndex)
{
    // Index -1, an empty combo, leaves the record where it is.
    if (AIndex >= 0 && FPalkkalajit->Active())
        FPalkkalajit->SetRecNo(AIndex + 1);
    PrepareAmount();
}

void TSalaryEventFrame::PrepareAmount()
{
    // A kind without the column counts as a plain amount.
    const TField *amountKind = FPalkkalajit->Active() ? FPalkkalajit->FindField(QStringLiteral("MaaraPlaji")) : nullptr;
    // Hours and minutes apply only when the column exists, the list has rows, and the value is
    // neither null nor true. True, null or a missing column give a plain amount.
    const bool duration = amountKind && !FPalkkalajit->IsEmpty() && !amountKind->IsNull() && !amountKind->Value().toBool();
    if (duration) {
        // One optional and one required hour digit, two required minute digits ('0' is the
        // optional digit of a Qt mask, '9' the required one).
        AmountEdit->setInputMask(QStringLiteral("09:99;_"));
        AmountEdit->setText(QStringLiteral("00:00"));
    } else {
        AmountEdit->setInputMask(QString());
        AmountEdit->setText(QStringLiteral("0"));
    }
}
