/*
 * Builds and runs the password change dialog: three masked edits, a red mismatch banner and two
 * buttons. Every keystroke in any edit reruns EditChange, which enables Vaihda only when the old
 * and new passwords are filled in and the new one equals its confirmation. Vaihda asks the session
 * module to change the password. On success it disconnects, stores the new password, saves the
 * settings and connects again, reporting each failure on its own, then accepts. Execute hands back
 * the new password only when the dialog is accepted.
 */
#include "windows/ChangePasswordDlg.h"

#include "toolkit/BaseForm.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/WaitCursor.h"
#include "platform/Exception.h"
#include "session/DBModule.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Set on all three edits, so a longer paste is cut to 128 characters.
constexpr int kMaxPasswordLength = 128;

// The hint serves as placeholder, tooltip and accessible name, and the constructor reuses the
// placeholder as the row caption, so it must read as a label too.
QLineEdit *NewPasswordEdit(const QString &name, const QString &hint, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kMaxPasswordLength);
    edit->setPlaceholderText(hint);
    edit->setToolTip(hint);
    edit->setAccessibleName(hint);
    return edit;
}

// A failure after the server took the new password: shown, and the change still stands.
void Report(std::exception_ptr E)
{
    // With no session module there is nothing to report to, and the exception is dropped.
    if (TDBModule *module = DBModule())
        module->HandleException(E);
}

} // namespace

TChangePasswordDlg::TChangePasswordDlg(QWidget *AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("ChangePasswordDlg"));
    setWindowTitle(tr("Vaihda salasana"));

    // Starts hidden; only EditChange shows it.
    FPanel1 = new QLabel(tr("Salasanat eivät täsmää"), this);
    FPanel1->setObjectName(QStringLiteral("Panel1"));
    FPanel1->setAlignment(Qt::AlignCenter);
    FPanel1->setAutoFillBackground(true);
    QPalette red = FPanel1->palette();
    red.setColor(QPalette::Window, QColor(0xc6, 0x28, 0x28));
    red.setColor(QPalette::WindowText, Qt::white);
    FPanel1->setPalette(red);
    QFont bold = FPanel1->font();
    bold.setBold(true);
    FPanel1->setFont(bold);
    // Font height plus 10 pixels of padding, e.g. 16 + 10 = 26 for a 16-pixel font.
    FPanel1->setMinimumHeight(FPanel1->fontMetrics().height() + 10);
    // The warning comes and goes without moving the edits.
    QSizePolicy keep = FPanel1->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    FPanel1->setSizePolicy(keep);
    FPanel1->hide();

    FEdit2 = NewPasswordEdit(QStringLiteral("Edit2"), tr("Vanha salasana"), this);
    FEdit3 = NewPasswordEdit(QStringLiteral("Edit3"), tr("Uusi salasana"), this);
    FEdit4 = NewPasswordEdit(QStringLiteral("Edit4"), tr("Vahvista salasana"), this);

    FButton1 = new QPushButton(tr("Vaihda"), this);
    FButton1->setObjectName(QStringLiteral("Button1"));
    // Enter presses Vaihda. Button1Click checks isEnabled itself, so it never acts on an
    // incomplete form.
    FButton1->setDefault(true);
    FButton2 = new QPushButton(tr("Peruuta"), this);
    FButton2->setObjectName(QStringLiteral("Button2"));
    // Peruuta never takes the default when focused, so Enter stays with Vaihda.
    FButton2->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FButton1);
    buttons->addWidget(FButton2);

    // Each field keeps its caption beside it: once typed in, the hints inside are gone.
    auto *fields = new QFormLayout;
    fields->setContentsMargins(16, 4, 16, 0);
    fields->setSpacing(8);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (QLineEdit *edit : {FEdit2, FEdit3, FEdit4}) {
        // The caption is the hint plus a colon, e.g. "Uusi salasana:". The buddy ties the label to
        // its edit.
        auto *caption = new QLabel(edit->placeholderText() + QLatin1Char(':'), this);
        caption->setObjectName(edit->objectName() + QStringLiteral("Caption"));
        caption->setBuddy(edit);
        fields->addRow(caption, edit);
    }

    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(16, 0, 16, 12);
    bottom->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(FPanel1);
    layout->addLayout(fields);
    layout->addLayout(bottom);

    for (QLineEdit *edit : {FEdit2, FEdit3, FEdit4})
        connect(edit, &QLineEdit::textChanged, this, &TChangePasswordDlg::EditChange);
    connect(FButton1, &QPushButton::clicked, this, &TChangePasswordDlg::Button1Click);
    connect(FButton2, &QPushButton::clicked, this, &QDialog::reject);
    // Run once so the button starts disabled, since every edit is empty, and the banner starts
    // hidden.
    EditChange();
    // The layout's own size, widened to at least 44 average characters, e.g. 44 × 7 = 308 pixels
    // for 7-pixel glyphs. The height stays the layout's.
    setFixedSize(sizeHint().expandedTo(QSize(fontMetrics().averageCharWidth() * 44, 0)));
}

bool TChangePasswordDlg::Execute(QString &ANewPassword)
{
    TChangePasswordDlg dialog(ApplicationMainForm());
    if (dialog.exec() == QDialog::Accepted) {
        ANewPassword = dialog.NewPassword();
        return true;
    }
    // On cancel the out-parameter is cleared, so the caller never sees a leftover value.
    ANewPassword.clear();
    return false;
}

QString TChangePasswordDlg::OldPassword() const
{
    return FEdit2->text();
}

void TChangePasswordDlg::SetOldPassword(const QString &value)
{
    FEdit2->setText(value);
}

QString TChangePasswordDlg::NewPassword() const
{
    return FEdit3->text();
}

void TChangePasswordDlg::SetNewPassword(const QString &value)
{
    FEdit3->setText(value);
}

void TChangePasswordDlg::EditChange()
{
    const QString newPassword = FEdit3->text();
    const bool matches = newPassword == FEdit4->text();
    // For example old "a", new "b", confirmation "b" enables the button; confirmation "c" disables
    // it.
    FButton1->setEnabled(!FEdit2->text().isEmpty() && !newPassword.isEmpty() && matches);
    // An empty new password shows no banner even when the confirmation holds text.
    FPanel1->setVisible(!newPassword.isEmpty() && !matches);
}

void TChangePasswordDlg::Button1Click()
{
    TDBModule *module = DBModule();
    if (!module || !FButton1->isEnabled())
        return;
    bool changed = false;
    {
        // The wait cursor lives only in this block, so it is gone before either message box opens.
        TWaitCursor cursor;
        changed = module->ChangePassword(OldPassword(), NewPassword());
        if (changed) {
            // The server has the new password now: whatever fails from here on is shown, and
            // the new password is kept so that the next connect uses it.
            try {
                // Each step has its own try, so a failed disconnect or save never skips the later
                // steps. The password is set before the save and the reconnect so both use it.
                module->Disconnect();
            } catch (...) {
                Report(std::current_exception());
            }
            module->SetPassword(NewPassword());
            try {
                module->SaveSettings();
            } catch (...) {
                Report(std::current_exception());
            }
            try {
                module->Connect();
            } catch (...) {
                Report(std::current_exception());
            }
        }
    }
    // A refused change leaves the dialog open for another try.
    if (!changed) {
        TMessageUtils::ShowMessage(this, tr("Väärä salasana tai uusi salasana on virheellinen."),
                                   QApplication::applicationDisplayName(), TMessageUtils::MB_ICONERROR);
        return;
    }
    // The dialog is already marked accepted while the information box is up; accept then closes it
    // with that result.
    setResult(QDialog::Accepted);
    TMessageUtils::ShowMessage(this, tr("Salasana vaihdettu."), QApplication::applicationDisplayName(),
                               TMessageUtils::MB_ICONINFORMATION);
    accept();
}
