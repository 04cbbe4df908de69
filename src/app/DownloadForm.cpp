/*
 * Defines the download dialog, a QDialog with a private TState block. Among its members, Aborted
 * reports the FAborted flag and closeEvent hands the close to QDialog's default handling. Download
 * answers false whatever number and dates it is given.
 */
#include "app/DownloadForm.h"

#include <QCloseEvent>

struct TDownloadForm::TState
{
};

TDownloadForm::TDownloadForm(QWidget *AOwner)
    : QDialog(AOwner)
{
}
TDownloadForm::~TDownloadForm() = default;
bool TDownloadForm::Download(int, const QDate &, const QDate &) { return false; }
void TDownloadForm::StartDownload(int, const QDate &, const QDate &) {}
void TDownloadForm::SetProgress(int, int, int, const QString &) {}
void TDownloadForm::UpdateProgress(int, const QString &) {}
void TDownloadForm::Start() {}
void TDownloadForm::Stop() {}
void TDownloadForm::Cancel() {}
bool TDownloadForm::Aborted() const { return FAborted; }
void TDownloadForm::closeEvent(QCloseEvent *event) { QDialog::closeEvent(event); }
void TDownloadForm::ShowMessageText(const QString &) {}
void TDownloadForm::Timer1Timer() {}
void TDownloadForm::Completed(const QString &) {}
void TDownloadForm::Failed(std::exception_ptr) {}
void TDownloadForm::WorkerEnded() {}
