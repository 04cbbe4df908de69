#pragma once

#include <QFutureWatcher>
#include <QMainWindow>

#include <exception>

class QLabel;
class QTimer;

// The main window "Tikla Etäleimaus". For now it carries the frame: the style of the
// settings file, the person and the server of the session, the connection state in the
// status bar, the automatic login at start, and restoring itself when a second copy of
// the program is started. The stamping and allocation panels come later.
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    static QString ProgramTitle();

    // Activates the style named by `Style` of section `Application` in the settings file
    // (default "Luna"). A name that cannot be activated is replaced by "Luna" in the file,
    // which is then activated with an error dialog on failure. Throws EInOutError when
    // the file cannot be read or written for that; it is then left as it was.
    static void ApplySettingsStyle();

    // Brings the window to the front, restoring it when minimised or hidden.
    void RestoreFromRestart();

    // Fills the labels from the session module; the module's AfterConnect and
    // AfterDisconnect run it.
    void RefreshView();

    // Failures go to the status bar instead of a message box: for unattended runs.
    void SetErrorsInStatusBar(bool value) { FErrorsInStatusBar = value; }
    // An automatic login runs on a worker thread.
    bool LoginRunning() const { return FLoginRunning; }

Q_SIGNALS:
    // The connect timer's attempt has ended: logged in, failed, or nothing to do.
    void ConnectAttemptFinished();
    // The window has closed and the session with it: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct TLoginResult
    {
        bool Connected = false;
        std::exception_ptr Error;
    };

    void ConnectTimerTimer();
    void ClockTimerTimer();
    void StartLogin();
    void LoginFinished();
    void HandleException(std::exception_ptr E);
    void AttachSession();
    void FormClose();
    QString ConnectionText() const;

    QLabel *FNameLbl = nullptr;
    QLabel *FHnroLbl = nullptr;
    QLabel *FServerLbl = nullptr;
    QLabel *FSessionLbl = nullptr;
    QLabel *FStatusText = nullptr;
    QLabel *FConnectionLbl = nullptr;
    QLabel *FClockLbl = nullptr;
    QTimer *FConnectTimer = nullptr;
    QTimer *FClockTimer = nullptr;
    QFutureWatcher<TLoginResult> FLoginWatcher;
    bool FLoginRunning = false;
    bool FCloseRequested = false;
    bool FClosing = false;
    bool FClosed = false;
    bool FErrorsInStatusBar = false;
};
