#pragma once

#include "toolkit/WaitForm.h"

#include <QDate>
#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The report download window "Ladataan...": downloads the work-time report on a worker
// thread, shows its phases and progress, then opens the PDF with the desktop's viewer.
// "Peruuta" only marks the download aborted: the transfer runs to its end and the file
// is still opened, but Download answers false.
class TDownloadForm : public QDialog, public IWaitForm
{
    Q_OBJECT
public:
    explicit TDownloadForm(QWidget *AOwner = nullptr);
    ~TDownloadForm() override;

    // Downloads the report of person Hnro for the days DateFrom to DateTo behind the window;
    // true when it was downloaded and opened and the user did not abort.
    static bool Download(int Hnro, const QDate &DateFrom, const QDate &DateTo);

    // Starts the worker; the window closes itself when the download has ended.
    void StartDownload(int Hnro, const QDate &DateFrom, const QDate &DateTo);
    // Downloaded, opened and not aborted.
    bool Result() const { return FResult; }

    // The callbacks of the download, on the user-interface thread.
    void SetProgress(int AProgress, int AMin, int AMax, const QString &AMessage) override;
    void UpdateProgress(int AProgress, const QString &AMessage) override;
    void Start() override;
    void Stop() override;
    void Cancel() override;
    bool Aborted() const override;

    QProgressBar *ProgressBar() const { return FProgressBar; }
    QTimer *Timer1() const { return FTimer1; }

Q_SIGNALS:
    // A phase or a progress report has been shown (tests follow the download with it).
    void ProgressShown();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct TState;
    void ShowMessageText(const QString &AMessage);
    void Timer1Timer();
    void Completed(const QString &AFileName);
    void Failed(std::exception_ptr E);
    void WorkerEnded();

    std::shared_ptr<TState> FState;
    QLabel *FPanel1 = nullptr;
    QProgressBar *FProgressBar = nullptr;
    QPushButton *FAbortBtn = nullptr;
    QTimer *FTimer1 = nullptr;
    bool FAborted = false;
    bool FResult = false;
    bool FEnded = false;
    int FLastMax = -1;
};
