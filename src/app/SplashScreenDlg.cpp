/*
 * A dialog that takes the wait form's arguments and does nothing with them. CreateAndRun only
 * constructs it, Show destroys it, Aborted returns false, and every other member is empty or
 * passes the event to QDialog.
 */
#include "app/SplashScreenDlg.h"

#include <QCloseEvent>
#include <QKeyEvent>

struct TSplashScreenDlg::TState
{
};

TSplashScreenDlg::TSplashScreenDlg(QWidget *AOwner)
    : QDialog(AOwner)
{
}
TSplashScreenDlg::~TSplashScreenDlg() = default;
TSplashScreenDlg *TSplashScreenDlg::CreateAndRun(QWidget *AOwner, TWaitFormCallback, const QString &,
                                                 TWaitFormCallback, TWaitFormErrorCallback)
{
    return new TSplashScreenDlg(AOwner);
}
// The object deletes itself, so the pointer from CreateAndRun must not be used after Show.
void TSplashScreenDlg::Show() { delete this; }
void TSplashScreenDlg::SetProgress(int, int, int, const QString &) {}
void TSplashScreenDlg::UpdateProgress(int, const QString &) {}
void TSplashScreenDlg::Start() {}
void TSplashScreenDlg::Stop() {}
void TSplashScreenDlg::Cancel() {}
bool TSplashScreenDlg::Aborted() const { return false; }
void TSplashScreenDlg::closeEvent(QCloseEvent *event) { QDialog::closeEvent(event); }
void TSplashScreenDlg::keyPressEvent(QKeyEvent *event) { QDialog::keyPressEvent(event); }
void TSplashScreenDlg::Run(TWaitFormCallback, TWaitFormCallback, TWaitFormErrorCallback) {}
void TSplashScreenDlg::DoCompleted(const TWaitFormCallback &) {}
void TSplashScreenDlg::DoErrorHandling(std::exception_ptr, const TWaitFormErrorCallback &) {}
void TSplashScreenDlg::Timer1Timer() {}
void TSplashScreenDlg::Finish() {}
