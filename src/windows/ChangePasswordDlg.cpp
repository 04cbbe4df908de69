#include "windows/ChangePasswordDlg.h"

TChangePasswordDlg::TChangePasswordDlg(QWidget *AOwner)
    : QDialog(AOwner)
{
}
bool TChangePasswordDlg::Execute(QString &ANewPassword)
{
    ANewPassword.clear();
    return false;
}
QString TChangePasswordDlg::OldPassword() const { return {}; }
void TChangePasswordDlg::SetOldPassword(const QString &) {}
QString TChangePasswordDlg::NewPassword() const { return {}; }
void TChangePasswordDlg::SetNewPassword(const QString &) {}
void TChangePasswordDlg::EditChange() {}
void TChangePasswordDlg::Button1Click() {}
