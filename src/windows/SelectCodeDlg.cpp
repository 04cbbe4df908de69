/*
 * Offers the session module's double codes in a combo box, with the first one preselected and OK
 * enabled only while an entry is chosen; Select runs the dialog modally and hands back the chosen
 * value's low 8 bits.
 */
#include "windows/SelectCodeDlg.h"

#include "session/DBModule.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TSelectCodeDlg::TSelectCodeDlg(QWidget *AOwner)
    : QDialog(AOwner)
{
    setObjectName(QStringLiteral("SelectCodeDlg"));
    setWindowTitle(tr("Valitse syykoodi"));
    auto *layout = new QVBoxLayout(this);
    Codes = new QComboBox(this);
    Codes->setObjectName(QStringLiteral("Codes"));
    Codes->setToolTip(tr("Valitse syykoodi"));
    Codes->setMinimumContentsLength(24);
    layout->addWidget(Codes);
    auto *buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton(tr("Peruuta"), QDialogButtonBox::RejectRole);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Without a session module the list stays empty and OK stays disabled.
    TCodeItems items;
    if (TDBModule *module = DBModule())
        module->GetDoubleCodes(items);
    for (const TCodeItem &item : std::as_const(items))
        Codes->addItem(item.Caption, item.Value);
    Codes->setCurrentIndex(Codes->count() > 0 ? 0 : -1);
    connect(Codes, &QComboBox::currentIndexChanged, this, &TSelectCodeDlg::UpdateOk);
    UpdateOk();
}

void TSelectCodeDlg::UpdateOk()
{
    OKBtn->setEnabled(Codes->currentIndex() >= 0);
}

// Returns -1 with no entry chosen. The mask keeps bits 0 to 7, so a value of 261 (0x105) gives 5.
int TSelectCodeDlg::SelectedCode() const
{
    if (Codes->currentIndex() < 0)
        return -1;
    // Double codes are 0-255; the higher bits carry the return-time flag.
    return Codes->currentData().toInt() & 0xFF;
}

// Code is set to -1 before the dialog runs, so a cancelled dialog leaves it at -1.
bool TSelectCodeDlg::Select(QWidget *AOwner, int &Code)
{
    TSelectCodeDlg dialog(AOwner);
    Code = -1;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Code = dialog.SelectedCode();
    return true;
}
