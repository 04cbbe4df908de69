#pragma once

#include "toolkit/BaseForm.h"
#include "toolkit/Preferences.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class TWideComboBox;

// "Asetukset": the server and the login, start with the system, the program's style and the
// program information. Changed connection settings are put into force by reconnecting behind
// the connecting window and reach the settings file only when that connect succeeded.
class TSettingsDlg : public TBaseForm
{
    Q_OBJECT
public:
    // The list of servers found on the network: (name, port), "Automaattinen" with 0 first.
    using TServerList = QList<QPair<QString, int>>;
    using TServerFinder = std::function<void(TServerList &Servers, quint32 ATimeout)>;

    // How long a refresh of the server list listens for answers, in milliseconds.
    static constexpr quint32 FindTimeoutMs = 500;
    // The port a server entry without one of its own falls back to.
    static constexpr int DefaultPort = 3678;

    explicit TSettingsDlg(QWidget *AOwner = nullptr);
    ~TSettingsDlg() override;

    // Shows the dialog modally over the main window; it frees itself when closed.
    static void Open();

    // Tests: the search behind "Päivitä" (called on a worker thread); null restores the
    // session module's own.
    static void SetServerFinder(TServerFinder AFinder);

    // The maker's web address behind LinkLabel1.
    static QString WebAddress();

Q_SIGNALS:
    // A refresh of the server list has ended (found something or not).
    void ServerListRefreshed();
    // A connection test has ended; Connected tells its outcome.
    void ConnectionTested(bool Connected);

protected:
    void done(int r) override;
    // The server search and the connection test only fill this window: it may close while
    // they run, and their results are then dropped.
    bool CanClose() const override { return true; }

private:
    void BuildControls();
    void FormCreate();

    void ServerEdtChange();
    void ServerEdtEdited(const QString &text);
    void PortEdtChange();
    void Button2Click();
    void TestBtnClick();
    void Button4Click();
    void ChangeBtnClick();
    void Label15Click();
    void StyleCmbChange();
    void LinkLabel1Click();
    // "Käytä" and "OK"; true when the dialog may close.
    bool ApplyBtnClick();
    void OKBtnClick();
    void CancelBtnClick();

    void UpdateControls();
    void RunTask(TProc ABeforeTask, TProc ATask, TProc AAfterTask, TErrorProc AHandleException, TProc AFinally);

    // The connection settings differ from those in force.
    bool ConnectionChanged() const;
    bool ProxyChanged() const;
    // The server and port the edits name are usable; otherwise says why and answers false.
    bool CheckServerInput();
    // Writes the style into the settings file; throws EInOutError when that fails.
    void SaveStyle(const QString &AStyle);
    bool ApplyConnection();
    void RestoreProxy();
    void SetBusyCursor(bool ABusy);

    QTabWidget *FPageControl1 = nullptr;
    QComboBox *FServerEdt = nullptr;
    QPushButton *FButton2 = nullptr;
    QPushButton *FButton4 = nullptr;
    QLineEdit *FPortEdt = nullptr;
    QPushButton *FTestBtn = nullptr;
    QLineEdit *FUsername = nullptr;
    QLineEdit *FPassword = nullptr;
    QCheckBox *FAutoLogin = nullptr;
    QPushButton *FChangeBtn = nullptr;
    QLabel *FLabel15 = nullptr;
    TWideComboBox *FStyleCmb = nullptr;
    QCheckBox *FRunOnStartupChb = nullptr;
    QCheckBox *FCloseToTrayChb = nullptr;
    QCheckBox *FRemindAfterChb = nullptr;
    QSpinBox *FRemindAfterSpin = nullptr;
    QCheckBox *FRemindAtChb = nullptr;
    QTimeEdit *FRemindAtEdit = nullptr;
    QComboBox *FLanguageCmb = nullptr;
    QLabel *FLabel1 = nullptr;
    QLabel *FLabel6 = nullptr;
    QLabel *FLabel16 = nullptr;
    QLabel *FLinkLabel1 = nullptr;
    QPushButton *FApplyBtn = nullptr;
    QPushButton *FOKBtn = nullptr;
    QPushButton *FCancelBtn = nullptr;

    // The server in force when the dialog was filled, put back when an apply fails.
    QString FHostInForce;
    QString FPortInForce;
    bool FAuto = false;
    bool FHttp = false;
    bool FInit = false;
    int FLast = -1;
    QString FOrginalStyle;
    int FPort = DefaultPort;
    int FProxy = 0;
    QString FProxyHost;
    QString FProxyPassword;
    quint16 FProxyPort = 0;
    QString FProxyUser;
    bool FRunOnStartup = false;
    // The conveniences of the "Muut" page as they were when the dialog was filled.
    TPreferences FPreferences;
    TPreferences PagePreferences() const;
    bool FSocks = false;
    int FSocksAuth = 0;
    int FSocksVersion = 0;
    bool FUpdate = true;
    bool FRefreshing = false;
    bool FTesting = false;
    int FBusyCursors = 0;
};
