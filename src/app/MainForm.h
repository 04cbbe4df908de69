#pragma once

#include "toolkit/Preferences.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSessionManager;
class QTimer;
class QToolBar;
class QToolButton;
class TAmountEdit;
class TClickableLabel;
class TReminders;
class TTrayIcon;
class TDBModule;
class TUpdateDownload;
class TWideComboBox;

// The main window "Tikla Etäleimaus": the application's only long-lived window. The class is
// split over files by concern:
//   MainForm.cpp            frame, actions, timers, idle rules, RefreshView, RefreshAll
//   MainFormStamping.cpp    the stamping panel and the balances
//   MainFormAllocation.cpp  the allocation panel
//   MainFormEvents.cpp      error messages, server notifications, system events
//   MainFormUpdate.cpp      the update offer, the installer's download and start
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    // With the preferences the caller has read already (the start reads them for the language).
    explicit TMainForm(const TPreferences &Preferences, QWidget *parent = nullptr);
    ~TMainForm() override;

    static QString ProgramTitle();

    // Activates the style named by `Style` of section `Application` in the settings file
    // (default "Luna"). A name that cannot be activated is replaced by "Luna" in the file,
    // which is then activated with an error dialog on failure. Throws EInOutError when
    // the file cannot be read or written for that; it is then left as it was.
    static void ApplySettingsStyle();

    // ---- frame (MainForm.cpp) --------------------------------------------------------------
    // Fills every panel from the session module; the module's AfterConnect and
    // AfterDisconnect run it.
    void RefreshView();
    // Re-reads the code lists and the person's figures (the refresh button and the idle timer).
    void RefreshAll();
    // Brings the window to the front, restoring it when minimised or hidden (the restart
    // message of a second copy).
    void RestoreFromRestart();
    // The connecting or the login window runs the login; the session is theirs meanwhile.
    bool LoginRunning() const { return FLoginRunning; }
    // The window's share of the screen: monitor dots per inch over the design's 96.
    double ScaleFactor() const { return FScaleF; }

    // ---- stamping panel (MainFormStamping.cpp) ---------------------------------------------
    // The selected reason code (0 for none), double code (0 unless in) and return time
    // (invalid unless in and the user touched the return controls).
    int Code() const;
    int Code2() const;
    QDateTime ReturnTime() const;
    int Direction() const { return FDirection; }
    bool AskReturnTimeTouched() const { return FAskReturnTime; }
    void RefreshStatus();
    // Shows the figures of one balance query; from the fourth failure in a row on the values
    // read "---".
    void ShowBalance(bool Ok, int BalanceType, int Today, int Required, int Balance);
    void RefreshWorkTimeBank();
    void LoadQuickCodes();

    // Minutes as hours and minutes, "-" in front when negative: -75 reads "-01:15".
    static QString FormatMinutes(int Minutes);
    // The return time slots of `Picked` as the clock stands at `Now`: from the next half-hour
    // mark today (selected: `Selected` 0 when there is a slot), from 00:00 on a later day
    // (nothing selected: -1); every 30 minutes before 24:00, formatted "HH:nn".
    static QStringList ReturnTimeSlots(const QDate &Picked, const QDateTime &Now, int *Selected = nullptr);
    // The text of the latest stamp from the person's status.
    static QString StampText(int Status, int Direction, const QDateTime &Time, int *EffectiveDirection = nullptr);

    // ---- allocation panel (MainFormAllocation.cpp) -----------------------------------------
    void RefreshProject();
    // Sets the three allocation actions from the latest allocation and what is typed.
    void EvaluateProjectButtons();
    // The selected target's ID, or the latest allocation's when nothing is selected.
    int GetProjectID() const;
    int CurrentProject() const { return FCurrent; }
    // A target chosen in a browsing dialog: selected, and added first when the list lacks it;
    // its bar code goes with the next save.
    void SelectBrowsedTarget(int ID, const QString &BarCode, const QString &Description);

    // ---- errors and notifications (MainFormEvents.cpp) -------------------------------------
    // What the exception handler does with one exception.
    struct TErrorReport
    {
        QString Text;
        // Disconnect the session: always, or only when it is connected.
        bool Disconnect = false;
        bool DisconnectIfConnected = false;
        // A refused login: automatic login goes off (and the login window comes back when it
        // was on).
        bool RefusedLogin = false;
        // A validation failure of a window: the error icon instead of the warning icon.
        bool ErrorIcon = false;
        // Nothing to show (no exception, or the silent abort).
        bool Silent = false;
    };
    // The exception handler's tables: the message text and the action for `E`, with the
    // session's host quoted into the texts. `HasModule` is whether a session module exists.
    static TErrorReport MapException(std::exception_ptr E, const QString &Host, bool HasModule);

    enum class TNotification { None, SessionTaken, ServiceShutdown, PersonChanged };
    // The name=value pairs of a notification's text (names in lower case).
    static QMap<QString, QString> ParseNotification(const QString &Data);
    // What a notification asks of this window, for the session `SessionName` of person `Hnro`.
    static TNotification ClassifyNotification(const QString &Data, const QString &SessionName, int Hnro);

    // The session module's OnException: one message per exception, the session disconnected
    // where the tables say so.
    void HandleException(std::exception_ptr E);
    // The session module's OnCallback.
    void HandleCallback(const QString &Data);

    // System events: the session manager asks the program to end (for an installer when
    // `CloseApplication`); the window remembers whether to stay registered for a restart.
    void EndSessionQuery(bool CloseApplication);
    void EndSession(bool CloseApplication);
    bool RestartRequested() const { return FRestart; }
    // The glue to Qt's session management (the restart hint that keeps or withdraws the
    // registration).
    void CommitDataRequest(QSessionManager &Manager);
    void SaveStateRequest(QSessionManager &Manager);

    // ---- tray and reminders (MainFormTray.cpp) ---------------------------------------------
    enum class TStampState { NotConnected, SignedOut, SignedIn };
    TStampState TrayState() const;
    // The latest stamp as the window shows it.
    QString LatestStampText() const;
    // When the person signed in; invalid when signed out or not known.
    QDateTime SignedInSince() const { return FDirection != 0 ? FLatestStampTime : QDateTime(); }
    bool CanStampFromTray() const;
    // Stamps in or out with the reason code last used for that direction (none when that
    // code is not on offer now).
    void StampFromTray(bool In);
    // The code StampFromTray would send, and its name (empty for none).
    int TrayCode(bool In, QString *Name = nullptr) const;
    // The tray icon, made where the desktop has a tray (tests make it themselves).
    void CreateTray();
    TTrayIcon *Tray() const { return FTray; }
    const TPreferences &Preferences() const { return FPreferences; }
    void SetPreferences(const TPreferences &Preferences);
    // Gives the reminders that are due now (the clock timer runs it).
    void CheckReminders();
    // ---- update (MainFormUpdate.cpp) -------------------------------------------------------
    struct TUpdateOffer
    {
        bool IconShown = false;
        bool ActionEnabled = false;
        // "title|text|image" of the icon's balloon; empty when the icon is hidden.
        QString Hint;
    };
    // What the window offers for the running version `Own`, the downloadable `Version` (0:
    // unknown) and the "update" switch.
    static TUpdateOffer UpdateOffer(quint64 Own, quint64 Version, bool UpdateFlag);
    // Where updates are downloaded to: a folder of the user's own.
    static QString UpdateFolder();
    bool Downloading() const { return FDownload; }
    // An update was installed: the program ends and its new version is started.
    bool RestartAfterUpdate() const { return FRestartAfterUpdate; }

Q_SIGNALS:
    // The update download has ended and its outcome has been dealt with (message shown,
    // installer started).
    void UpdateEnded();
    // The connect timer's attempt has ended: logged in, failed, or nothing to do.
    void ConnectAttemptFinished();
    // The window has closed and the session with it: the program ends.
    void Closed();
    // A refresh of the panels ran to its end (RefreshView, RefreshAll, RefreshStatus,
    // RefreshProject).
    void Refreshed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // ---- building (MainForm.cpp) ----
    void CreateActions();
    void CreateToolBar();
    // The tool bar as wide as its longest caption needs, at least as drawn.
    void FitToolBar();
    void CreateTopStrip();
    QWidget *CreateInfoBox(QWidget *parent);
    QWidget *CreateSignBox(QWidget *parent);
    QWidget *CreateProjectBox(QWidget *parent);
    QWidget *CreateLatestBox(QWidget *parent);
    void CreateStatusBar();
    void CreateTimers();
    void AttachSession();
    void DetachSession();
    void UpdateFixedSize();

    // ---- frame behaviour (MainForm.cpp) ----
    void ConnectTimerTimer();
    void ClockTimerTimer();
    void IdlerTimer();
    void ApplyIdleRules();
    void StartLogin();
    void LoginFinished();
    void ShowLogin();
    void ModifyActExecute();
    void ReportActExecute();
    void HelpActExecute();
    void LogoutActExecute();
    void AboutActExecute();
    void UpdateBankRow();
    QString ConnectionText() const;
    bool HelpFileExists() const;
    QString HelpFileName() const;
    void SetActionEnabled(QAction *Action, bool Enabled);
    // After a call that stored nothing: when the connection is gone and nobody has said so
    // yet, the user is told that nothing was saved.
    void TellIfNotStored(int ErrorsShownBefore);
    void FormClose();
    // Runs `Body`; what it throws goes to the exception handler instead of Qt's event loop.
    void Guarded(const std::function<void()> &Body);

    // ---- stamping (MainFormStamping.cpp) ----
    void UpdateState();
    void RebuildReturnTimes();
    void DatePickerChanged();
    void SaldoKysely();
    void Stamp(bool In, int ACode, int ACode2);
    void SignBtnClick();
    void QuickCodeClick(int Tag);
    void MessageActExecute();
    // The return time the user gave, checked: false with a message when it cannot be used.
    bool CheckReturnTime();

    // ---- allocation (MainFormAllocation.cpp) ----
    void OpenProjectActExecute();
    void CloseProjectActExecute();
    void ProjectReadyActExecute();
    void BrowseBtnClick();
    // The typed amount as a number; false with a message when the text is not a number.
    bool AmountValue(double &Value);
    void AmountLeft();
    void KeepTyped(const QString &Comment, const QString &Amount);
    void UpdateProjectHint();

    // ---- update (MainFormUpdate.cpp) ----
    void EvaluateUpdateOffer(TDBModule *module);
    void UpdateActExecute();
    void BeforeDownload();
    void AfterDownload();
    // The progress bar in the status bar; the messages are not shown.
    void SetupProgress(int AProgress, int AMin, int AMax, const QString &AMessage);
    void UpdateProgress(int AProgress, const QString &AMessage);
    void DownloadFinished(int Outcome);
    void Install();

    // ---- events (MainFormEvents.cpp) ----
    void ModalWindowShown(QWidget *Window);
    void ModalWindowHidden(QWidget *Window);
    void ScreenDpiChanged();

    // Window state, as the panels keep it.
    bool FAbort = false;
    bool FAskReturnTime = false;
    QString FBCode;
    int FBalance = 0;
    bool FClosed = false;
    bool FClosing = false;
    int FCurrent = -1;
    int FDirection = 0;
    QDateTime FLatestStampTime;
    TPreferences FPreferences;
    TTrayIcon *FTray = nullptr;
    bool FToldHiddenInTray = false;
    std::unique_ptr<TReminders> FReminders;
    bool FDownload = false;
    int FErrors = 0;
    QLocale FFS;
    QString FPCode;
    bool FReady = false;
    int FRequired = 0;
    bool FRestart = false;
    double FScaleF = 1.0;
    int FToday = 0;
    QString fStrBarCode;

    // Controls.
    QToolBar *ActionToolBar1 = nullptr;
    TClickableLabel *Image1 = nullptr;
    TClickableLabel *Image2 = nullptr;
    QWidget *Panel1 = nullptr;
    QWidget *Panel2 = nullptr;
    QWidget *Panel4 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *NameLabel = nullptr;
    QLabel *LbLiukuma = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *LbSaldo = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *LbJaljella = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *LblTyoaikaPankki = nullptr;
    QLabel *Label8 = nullptr;
    QPushButton *RefreshBtn = nullptr;
    QGroupBox *SignGb = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QDateEdit *DatePicker = nullptr;
    QComboBox *ComboBox3 = nullptr;
    QToolButton *SignBtn = nullptr;
    QMenu *CodesMenu = nullptr;
    QGroupBox *ProjectGb = nullptr;
    TWideComboBox *ComboBox4 = nullptr;
    QPushButton *BrowseBtn = nullptr;
    QLineEdit *edtComment = nullptr;
    TAmountEdit *edtAmount = nullptr;
    QPushButton *OpenBtn = nullptr;
    QPushButton *CloseBtn = nullptr;
    QPushButton *ProjectReadyBtn = nullptr;
    QGroupBox *GroupBox4 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label25 = nullptr;
    QLabel *Label26 = nullptr;
    QLabel *Label17 = nullptr;
    QLabel *Label14 = nullptr;
    QLabel *Label23 = nullptr;
    QLabel *Label24 = nullptr;
    QLabel *FStatusText = nullptr;
    QLabel *FConnectionLbl = nullptr;
    QLabel *FClockLbl = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPointer<TUpdateDownload> FUpdate;
    // The verified file of the last download.
    QString FN;
    bool FRestartAfterUpdate = false;

    // Actions, in tool bar order, and the allocation panel's three.
    QAction *ModifyAct = nullptr;
    QAction *ReportAct = nullptr;
    QAction *AbsencesAct = nullptr;
    QAction *SalaryEventAction = nullptr;
    QAction *MessageAct = nullptr;
    QAction *ShiftsAction = nullptr;
    QAction *NotifyAbsenceAction = nullptr;
    QAction *SettingsAct = nullptr;
    QAction *CloseAct = nullptr;
    QAction *LogoutAct = nullptr;
    QAction *AboutAct = nullptr;
    QAction *HelpAct = nullptr;
    QAction *UpdateAct = nullptr;
    QAction *OpenProjectAct = nullptr;
    QAction *CloseProjectAct = nullptr;
    QAction *ProjectReadyAct = nullptr;
    // Actions whose windows come with later work: present, never enabled.
    QList<QAction *> FPendingActions;

    QTimer *ConnectTimer = nullptr;
    QTimer *ClockTimer = nullptr;
    QTimer *idler = nullptr;

    bool FLoginRunning = false;
    // The login window is open (FLoginRunning is set too): it waits for the user, who may
    // start its own login.
    bool FLoginWindowShown = false;
    // Runs until the first connect attempt, which waits for the window to be exposed first.
    QElapsedTimer FExposeWait;
    bool FCloseRequested = false;
    bool FFormClosed = false;
    // A handler that calls the server runs; its button or action cannot start it again.
    bool FSigning = false;
    bool FSaving = false;
    bool FRefreshing = false;
    bool FReporting = false;
    // The return controls are being set by the program, not by the user.
    bool FSettingReturn = false;
    // The amount field's check is showing its message.
    bool FCheckingAmount = false;
    // Messages the exception handler has shown, so that a call that failed can tell whether
    // the user has heard about it already.
    int FErrorsShown = 0;
    // A message for the presence board that could not be sent; the next prompt offers it.
    QString FUnsentMessage;
    // The height the work-time bank row adds while it is shown.
    int FBankRowHeight = 0;
    QSize FDesignSize;
    QMetaObject::Connection FIdleConnection;
};
