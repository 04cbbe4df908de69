#include "app/LoginView.h"

TLoginView::TLoginView(QWidget *AOwner)
    : QDialog(AOwner)
{
}
TLoginView::~TLoginView() = default;
bool TLoginView::Login(bool) { return false; }
TLoginView *TLoginView::Current() { return nullptr; }
QString TLoginView::Host() const { return {}; }
void TLoginView::SetHost(const QString &) {}
QString TLoginView::Port() const { return {}; }
void TLoginView::SetPort(const QString &) {}
QString TLoginView::Username() const { return {}; }
void TLoginView::SetUsername(const QString &) {}
QString TLoginView::Password() const { return {}; }
void TLoginView::SetPassword(const QString &) {}
bool TLoginView::AutoLogin() const { return false; }
void TLoginView::SetAutoLogin(bool) {}
void TLoginView::SetCanChange(bool) {}
void TLoginView::AddServer(const QString &, int) {}
std::exception_ptr TLoginView::TranslateException(std::exception_ptr E, const QString &, bool *) { return E; }
void TLoginView::LoginBtnClick() {}
void TLoginView::DoLogin() {}
void TLoginView::ResetPwBtnClick() {}
void TLoginView::ServerEdtSelect(int) {}
void TLoginView::ServerEdtEdited(const QString &) {}
void TLoginView::UpdateResetPw() {}
bool TLoginView::TryAutoLogin() { return false; }
