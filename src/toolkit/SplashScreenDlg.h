#pragma once

#include "toolkit/WaitForm.h"

#include <QDialog>

#include <memory>

class QProgressBar;
class QTimer;

// The connecting window "Yhdistetään...": runs one task (a login) on a worker thread while
// it is shown, then calls the completion or the error callback on the user-interface thread
// and closes itself.
//
//     TSplashScreenDlg::CreateAndRun(owner, task, title, onComplete, onError)->Show();
//
// Show() returns when the window has closed; the window frees itself.
class TSplashScreenDlg : public QDialog, public IWaitForm
{
    Q_OBJECT
public:
    // Creates the window and starts ATask at once. ATitle is not shown: the window always
    // reads "Yhdistetään...". Without AOnError, the error goes to the session module's
    // exception handler.
    static TSplashScreenDlg *CreateAndRun(QWidget *AOwner, TWaitFormCallback ATask, const QString &ATitle,
                                          TWaitFormCallback AOnComplete, TWaitFormErrorCallback AOnError);

    // Modal; returns when the task's end closed the window, which is then freed.
    void Show();

    // The window shows no progress: these do nothing, and nobody aborts.
    void SetProgress(int AProgress, int AMin, int AMax, const QString &AMessage) override;
    void UpdateProgress(int AProgress, const QString &AMessage) override;
    void Start() override;
    void Stop() override;
    void Cancel() override;
    bool Aborted() const override;

    QProgressBar *ProgressBar() const { return FProgressBar; }
    QTimer *Timer1() const { return FTimer1; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct TState;
    explicit TSplashScreenDlg(QWidget *AOwner);
    ~TSplashScreenDlg() override;

    void Run(TWaitFormCallback ATask, TWaitFormCallback AOnComplete, TWaitFormErrorCallback AOnError);
    void DoCompleted(const TWaitFormCallback &AOnCompleted);
    void DoErrorHandling(std::exception_ptr E, const TWaitFormErrorCallback &AOnError);
    void Timer1Timer();
    void Finish();

    std::shared_ptr<TState> FState;
    QProgressBar *FProgressBar = nullptr;
    QTimer *FTimer1 = nullptr;
    bool FFinished = false;
    bool FInShow = false;
};
