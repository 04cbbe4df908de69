#pragma once

#include "platform/Location.h"
#include "platform/NetworkState.h"
#include "session/Callback.h"
#include "session/DeploymentSettings.h"
#include "session/PasswordStore.h"
#include "session/SessionTypes.h"
#include "session/TiklaServerMethodsClient.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTimer;
class QUrl;
class TMappedPortTCP;
class TProxyContext;
class TCallbackChannelManager;
class TDataSnapConnection;
class TClientDataSet;
class TCodesCfg;
class TDSProviderConnection;

// One reason code, as the stamping windows keep it.
class TSyykoodi
{
public:
    bool PALUU = false;
    QString NIMI;
    int LTAPA = 0;
    int KOODI = 0;
    int SUUNTA = 0;
};

// An owning list of reason codes; entries may be empty (nullptr).
class TSyykoodit : public std::vector<std::unique_ptr<TSyykoodi>>
{
public:
    // The position of the first non-empty entry whose KOODI is `KOODI`, or -1.
    int IndexByKOODI(int KOODI) const;
};

// A list entry of the code lists: the caption and the integer it carries (the code, with
// flag bits; see TDBModule::GetCodes).
struct TCodeItem
{
    QString Caption;
    int Value = 0;
    bool operator==(const TCodeItem &other) const = default;
};
using TCodeItems = QList<TCodeItem>;

// The session module: the one gateway to the tracking server. It owns the connection and
// every setting that decides where and how the client connects. One instance per process,
// reachable through DBModule().
class TDBModule : public QObject
{
    Q_OBJECT
public:
    // The indexes of the connection settings read and written as text.
    enum TSettingIndex {
        siHost,
        siPort,
        siUsername,
        siPassword,
        siProtocol,
        siConnectionTimeout,
        siCommunicationTimeout,
        siProxyUsername,
        siProxyPassword,
        siProxyHost,
        siProxyPort,
    };

    explicit TDBModule(QObject *parent = nullptr);
    ~TDBModule() override;

    TDataSnapConnection *DBConnection() const { return FDBConnection; }
    TConnectionStatus ConnectionStatus() const { return FStatus; }
    // False while the module is being destroyed, otherwise the connection's state.
    bool Connected() const;

    // Built-in constants and secrets, as the settings file's deployment section sets them.
    const TDeploymentSettings &Deployment() const { return FDeployment; }
    TPasswordStore &Passwords() { return FPasswords; }

    // ---- connection settings as text --------------------------------------------------
    QString GetByIndex(int index) const;
    // Index siProxyPort throws EConvertError for text that is not a port number.
    void SetByIndex(int index, const QString &value);

    QString Host() const { return GetByIndex(siHost); }
    void SetHost(const QString &value) { SetByIndex(siHost, value); }
    QString Port() const { return GetByIndex(siPort); }
    void SetPort(const QString &value) { SetByIndex(siPort, value); }
    QString Username() const { return GetByIndex(siUsername); }
    void SetUsername(const QString &value) { SetByIndex(siUsername, value); }
    // Reads as empty text unless the login is remembered or the session is connected.
    QString Password() const { return GetByIndex(siPassword); }
    void SetPassword(const QString &value) { SetByIndex(siPassword, value); }
    QString Protocol() const { return GetByIndex(siProtocol); }
    void SetProtocol(const QString &value) { SetByIndex(siProtocol, value); }
    QString ConnectionTimeout() const { return GetByIndex(siConnectionTimeout); }
    void SetConnectionTimeout(const QString &value) { SetByIndex(siConnectionTimeout, value); }
    QString CommunicationTimeout() const { return GetByIndex(siCommunicationTimeout); }
    void SetCommunicationTimeout(const QString &value) { SetByIndex(siCommunicationTimeout, value); }
    QString ProxyUsername() const { return GetByIndex(siProxyUsername); }
    void SetProxyUsername(const QString &value) { SetByIndex(siProxyUsername, value); }
    QString ProxyPassword() const { return GetByIndex(siProxyPassword); }
    void SetProxyPassword(const QString &value) { SetByIndex(siProxyPassword, value); }
    QString ProxyHost() const { return GetByIndex(siProxyHost); }
    void SetProxyHost(const QString &value) { SetByIndex(siProxyHost, value); }
    QString ProxyPort() const { return GetByIndex(siProxyPort); }
    void SetProxyPort(const QString &value) { SetByIndex(siProxyPort, value); }

    // ---- other settings ------------------------------------------------------------------
    bool AutoLogin() const { return FLogin; }
    void SetAutoLogin(bool value) { FLogin = value; }
    // Read: the automatic-server flag or cloud mode. Write: the flag.
    bool AutoServer() const;
    void SetAutoServer(bool value) { FAuto = value; }
    // 0 no proxy, 1 HTTP proxy, 2 SOCKS proxy, 3 cloud service.
    int ProxyType() const { return FProxyType; }
    void SetProxyType(int value);
    // 0 none, 1 user name and password.
    int SocksAuthentication() const { return FSocksAuth; }
    void SetSocksAuthentication(int value) { FSocksAuth = value; }
    // 0 none, 1 SOCKS 4, 2 SOCKS 4A, 3 SOCKS 5.
    int SocksVersion() const { return FSocksVersion; }
    void SetSocksVersion(int value) { FSocksVersion = value; }
    bool ViloCloudService() const { return FViloCloudService; }
    void SetViloCloudService(bool value) { FViloCloudService = value; }
    bool AskSettings() const { return FAskSettings; }
    void SetAskSettings(bool value) { FAskSettings = value; }
    bool UseLocation() const { return FUseLocation; }
    // Turning it on starts the location service and follows its changes; off stops it.
    void SetUseLocation(bool value);
    int LocationAccuracy() const { return FLocationAccuracy; }
    void SetLocationAccuracy(int value) { FLocationAccuracy = value; }

    // The "cloud" switch or proxy type 3. Evaluated afresh on every call.
    bool IsCloudMode() const;
    // Cloud mode, any proxy, or the automatic-server flag. Evaluated afresh on every call.
    bool IsTunnelMode() const;

    // Where the main tunnel leads while the session runs through it.
    QString MainTunnelTargetHost() const;
    quint16 MainTunnelTargetPort() const;
    // The local ends of the two tunnels (the main one and the port lookup one).
    quint16 MainTunnelLocalPort() const;
    quint16 LookupTunnelLocalPort() const { return FLookupLocalPort; }
    TMappedPortTCP *MainTunnel() const { return FMainTunnel.get(); }
    TMappedPortTCP *LookupTunnel() const { return FLookupTunnel.get(); }

    // Asks the cloud service which server serves the user; on success FRemoteHost and
    // FRemotePort hold it. HTTP failures are thrown.
    bool GetConnectionParams(QString &AHost, QString &APort);
    // Asks the port lookup service, through its own tunnel, for the port of the user's server.
    int GetClientPort();

    // ---- server discovery (DBModuleDiscovery.cpp) ----
    // Searches the network for servers (broadcast address and port from the deployment
    // settings): name -> port. Blocks for at least ATimeout ms; run it on a worker thread.
    bool FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool AWait = true);
    // Every server found as (name, port) in no particular order, then ("Automaattinen", 0) at
    // the top; that one alone when none answered.
    void FindServers(QList<QPair<QString, int>> &Servers, quint32 ATimeout);

    // The server's form of a password: MD5 of the salt and the password (UTF-8) as 32
    // lower-case hexadecimal digits.
    QString HashPassword(const QString &password) const;
    // Base64 of the text's UTF-8 bytes, and back; text that is not valid Base64 of UTF-8
    // text decodes to `fallback`.
    static QString EncodeSetting(const QString &value);
    static QString DecodeSetting(const QString &value, const QString &fallback);

    // The settings file: the executable's base name + ".ini" in the home folder, built
    // afresh on every call.
    static QString SettingsFileName();
    // Reads the settings file. Never throws: a file that cannot be read, or values that are
    // not valid, leave the defaults in place.
    void LoadSettings();
    // Writes the settings file atomically. Throws EInOutError when the folder cannot be
    // created or the file cannot be read or written; the file on disk is then unchanged.
    void SaveSettings();
    // Erases the section of the connection settings (and the stored passwords); other
    // sections stay. Throws EInOutError like SaveSettings.
    void RemoveSettings();

    // ---- session lifecycle ------------------------------------------------------------------
    using TNotifyEvent = std::function<void(QObject *Sender)>;
    // Gets every failure the session reports: inspect with std::rethrow_exception.
    using TExceptionEvent = std::function<void(QObject *Sender, std::exception_ptr E)>;

    void SetConnected(bool Value);
    void Connect() { SetConnected(true); }
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    // Closes the session and forgets that the user wants it open.
    void Disconnect();
    // Closes, then opens again on a pool thread.
    void AsyncOpen();
    bool Login(const std::function<void(const QString &)> &DebugProc = {});
    void Reload();
    void UpdateDataSets();
    void ServerDisconnected();
    bool TestConnection(const QString &Server, const QString &Port);
    void HandleException(std::exception_ptr E);
    bool Lock();
    void Unlock();
    bool IsNetworkConnected() const;
    bool IsNetworkConnecting() const;

    // Connects when needed, then runs `Action` (the load of one dataset); connection errors
    // are retried `Attempts` times with a disconnect in between, a server error ends the
    // retries at once and goes to OnException. Never throws; answers whether it finished.
    bool OpenWithRetry(const std::function<void()> &Action, int Attempts);
    // Opens, or refreshes when open, a window's own dataset on the window's own provider
    // connection, bound to the session's connection on every attempt (a connect rebuilds it).
    // Every failure is retried `Attempts` times with a disconnect in between; after the last
    // one throws "Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.".
    void OpenOwnDataSet(TDSProviderConnection &Connection, TClientDataSet &DataSet, int Attempts);

    // Public events, run on the main thread.
    TNotifyEvent BeforeConnect;
    TNotifyEvent AfterConnect;
    TNotifyEvent BeforeDisconnect;
    TNotifyEvent AfterDisconnect;
    TCallbackEvent OnCallback;
    TExceptionEvent OnException;

    // Session information, filled after each connect.
    QString SessionName() const { return FSession; }
    int EditEventLimit() const { return FEditEventLimit; }
    int ProjectSelector() const { return FProjectSelector; }
    int WorkTimeBank() const { return FWorkTimeBank; }
    QString KeltaVersion() const { return FKeltaVersion; }
    int KeltaMajor() const { return FKeltaMajor; }
    int KeltaMinor() const { return FKeltaMinor; }
    int KeltaRelease() const { return FKeltaRelease; }
    int KeltaBuild() const { return FKeltaBuild; }
    int ServerVersion() const { return FServerVersion; }
    QString FullName() const { return FFullName; }
    int Hnro() const { return FHnro; }
    int Pid() const { return FPid; }
    bool ModifyP() const { return FModifyP; }
    bool ModifyW() const { return FModifyW; }
    bool EditEvents() const { return FModifyW; }
    bool WorkTimeEnabled() const { return FWorkTimeEnabled; }
    bool ProjectsEnabled() const { return FProjects; }
    qint64 Version() const { return FVersion; }
    QString IP() const { return FIP; }
    QString SSID() const { return FSSID; }
    TNetworkConnectionType ConnectionType() const { return FNetworkConnectionType; }
    QString CallbackId() const { return FCallbackId; }
    QString UUID() const { return FUUID; }
    bool Active() const { return FActive; }
    TCallbackChannelManager *CallbackManager() const { return FCallbackManager; }
    // The update server's REST connection (host and port from the deployment settings).
    TDSRestConnection RestConnection() const;

    // ---- location (DBModuleLocation.cpp) ----
    // The coordinates last received from the location service; 0 and 0 until then.
    double Latitude() const;
    double Longitude() const;
    bool LocationSensorAvailable() const;
    // Runs on the main thread after new coordinates were stored.
    std::function<void(QObject *Sender)> OnLocationChange;
    // The location service's handler: stores the new pair and signals FLocationEvent.
    void LocationChanged(QObject *Sender, TLocationCoord OldLocation, TLocationCoord NewLocation);
    // Waits until LocationChanged ran (or the module is being destroyed); false on time-out.
    bool WaitForLocation(int timeoutMs);
    // The coordinates a stamp carries now: the service's when location may be used and the
    // sensor is on, otherwise 0 and 0.
    TLocationCoord StampLocation() const;

    // The session's connection, connected first when it is not (for the proxies).
    TDataSnapConnection *GetConnection();

    // =========================================================================================
    // Code lists (DBModuleCodes.cpp): read-only datasets fed by the providers of the server
    // class TLeimausServerMethods, loaded after every connect, and the code configuration.
    // =========================================================================================

    // Flag bits of the values the list operations hand out beside the code.
    static constexpr int ReturnTimeFlag = 0x8000; // the code asks for a return time (PALUU)
    static constexpr int QuickOutFlag = 0x100;    // a quick code of the second direction
    // The largest code the lists carry: the flags lie above it, so a larger code from a
    // server is left out rather than listed as another code.
    static constexpr int MaxListedCode = 0xFF;

    TClientDataSet &CDSSyykoodit() const { return *FCDSSyykoodit; }
    TClientDataSet &CDSPikakoodit() const { return *FCDSPikakoodit; }
    TClientDataSet &CDSKaksoiskoodit() const { return *FCDSKaksoiskoodit; }
    TClientDataSet &CDSProjektitunnukset() const { return *FCDSProjektitunnukset; }
    TClientDataSet &CDSProjektit() const { return *FCDSProjektit; }
    TClientDataSet &CDSPalkkalajit() const { return *FCDSPalkkalajit; }
    TClientDataSet &CDSTyovuorot() const { return *FCDSTyovuorot; }
    TDSProviderConnection &DSProviderConnection1() const { return *FDSProviderConnection1; }

    // Reopens the reason codes (of the direction last asked for) on their first row.
    TClientDataSet &GetCodes();
    TClientDataSet &Codes() { return GetCodes(); }
    // The reason codes of `Direction`: NIMI with KOODI, plus ReturnTimeFlag when PALUU; "Ei
    // syykoodia" with 0 on top unless a code 0 came. An unreachable list leaves `Codes` as it was
    // and answers false (the windows keep what they show; the command line fails).
    bool GetCodes(TCodeItems &Codes, int Direction);
    bool GetCodes(QMap<QString, int> &Codes, int Direction);
    TClientDataSet &GetDoubleCodes();
    TClientDataSet &DoubleCodes() { return GetDoubleCodes(); }
    bool GetDoubleCodes(TCodeItems &Codes);
    // The quick codes: SUUNTA 1 with KOODI, SUUNTA 2 with KOODI plus QuickOutFlag.
    bool GetSnapCodes(TCodeItems &Codes);
    // NIMI of the reason code `Code` (of the current direction); empty when not found.
    QString GetCodeCaption(int Code);
    // The same; false when the reason codes could not be read (`Caption` is then empty).
    bool GetCodeCaption(int Code, QString &Caption);
    // KOODI of the current reason-code row.
    int Code() const;
    // The server's number of project codes; -1 when the call fails.
    int GetCodeCount();
    int CodeCount() { return GetCodeCount(); }
    // The server's configuration texts; failures are thrown.
    QString GetCodesCfg();
    QString GetProsuperCfg();
    TCodesCfg &CodesCfg() const { return *FCodesCfg; }
    int Total() const;
    TClientDataSet &GetSalaryCodes() { return *FCDSPalkkalajit; }
    // Every editable salary kind: Nro to Nimi.
    void GetSalaryCodes(QMap<int, QString> &Codes);
    // Nro of the current salary kind; 0 while the list is closed.
    int SalaryCode() const;
    bool FilterSalaryCodes() const;
    void SetFilterSalaryCodes(bool Value);
    bool SalaryCodesEnabled() const { return FServerVersion >= 16 && FEditableSalaryCodeCount > 0; }
    int EditableSalaryCodeCount() const { return FEditableSalaryCodeCount; }
    // The direction the reason codes were last fetched for (owner data of their fetch).
    int Direction() const { return FDirection; }
    // Reason codes the windows fill; empty unless filled.
    TSyykoodit &CodeObjects() { return FCodes; }

    // =========================================================================================
    // Time-keeping operations (src/timekeeping). Unless noted, each runs its remote calls in
    // the operation retry loop (RunOperation): at most five passes, reconnecting in between;
    // a server error is shown once through OnException and ends the operation; the answer is
    // the server's, or false when no call could be made. Every operation carries one request
    // id for all its passes, so the server answers a repeated stamp from its record.
    // =========================================================================================

    // Callbacks of the report download.
    using TSetProgress = std::function<void(int Position, int Min, int Max, const QString &Msg)>;
    using TUpdateProgress = std::function<bool(int Position, const QString &Msg)>;
    using TCompleteProc = std::function<void(const QString &FileName)>;
    using TExceptionProc = std::function<void(std::exception_ptr E)>;
    using TResultProc = std::function<void(bool Result)>;

    // Opens an address in the user's browser; the user interface sets it (the core has no
    // desktop services). Used by ResetPassword in cloud mode.
    std::function<void(const QUrl &Url)> OnOpenUrl;

    // The operation retry loop around `Body`, which gets a fresh proxy of the server class
    // TProxy for every pass. `Reconnect` replaces the plain connect between passes.
    template<typename TProxy, typename TBody>
    bool RunOperation(TBody &&Body, const std::function<void()> &Reconnect = {})
    {
        return RetryLoop([this, &Body] {
            TProxy proxy(FDBConnection);
            return bool(Body(proxy));
        }, Reconnect);
    }

    // -- sign-in, sign-out, absence notices, presence board (DBModuleSigning.cpp) --
    bool Sign(bool Direction, int Code, int Code2, const QDateTime &ReturnTime, const QString &Comment);
    bool SignIn(int Code, const QString &Comment);
    bool SignOut(int Code, int Code2, const QDateTime &ReturnTime, const QString &Comment);
    bool SignIn(int Hnro, int Code, const QDateTime &Time, const QString &Comment);
    bool SignOut(int Hnro, int Code, int Code2, const QDateTime &Time, const QDateTime &ReturnTime,
                 const QString &Comment);
    // Runs the sign-out on a thread of its own and hands the result to AResultProc on the main
    // thread; never throws.
    void AsyncSignOut(int Hnro, int Code, int Code2, const QDateTime &Time, const QDateTime &ReturnTime,
                      TResultProc AResultProc);
    // Reads the server time first (no retry loop; its failure is thrown).
    void AsyncSignOut(int Code, int Code2, const QDateTime &ReturnTime, TResultProc AResultProc);
    // No retry loop: failures are thrown.
    bool NotifyAbsence(int Code, const QDateTime &ReturnTime, const QString &AMsg, const QString &AEinfoMsg);
    bool AnnounceAbsence(int Code, const QDateTime &ReturnTime, const QString &AMessage, const QString &AEinfo);
    bool Absence(int Hnro, int Code, const QDateTime &Time, const QDateTime &ReturnTime, const QString &AMessage,
                 const QString &AEinfo);
    bool SendMessage(const QString &Msg);
    // Whether the current reason code, or else the current double code, asks for a return
    // time. No remote call.
    bool AskReturnTime() const;

    // -- status and figures (DBModuleStatus.cpp) --
    bool GetPersonStatus(int Hnro, int &Status, int &Direction, QDateTime &Time, int &Code, QString &CodeCaption,
                         QDateTime &ReturnTime, QString &Msg);
    bool QueryWorkTimeEx(int &Direction, QDateTime &Last, int &Code, int &Today, int &Required, int &BalanceType,
                         int &Balance);
    bool QueryWorkTime(int &Direction, QDateTime &Last, int &Code, int &Today, int &Required, int &BalanceType,
                       int &Balance);
    // No retry loop: failures are thrown.
    bool GetWorktimeBankBalance(int Hnro, int &Balance);
    QDateTime GetServerDateTime();
    // Makes no call and answers false; the stamp editing window reads the figures itself.
    bool CalculateWorkTimes(int Hnro, const QDateTime &Date, int &Required, int &Hours, int &Difference,
                            int &Balance);
    // The offset a stamp carries: "-" or "+" and the whole minutes of the offset from UTC
    // (format "%4.4d"); from the workstation's zone at this moment (TClock).
    static QString TimeZoneText();
    static QString TimeZoneText(int OffsetSeconds);

    // -- allocations (DBModuleProjects.cpp) --
    bool OpenProject(const QString &BarCode, const QString &Comment, double Count);
    bool OpenProject(int Hnro, const QDateTime &Time, const QString &BarCode, const QString &Comment, double Count);
    // Allocates to the all-zero barcode.
    bool CloseProject(const QString &Comment, double Count);
    // A loop of its own: -1 when no call succeeded; errors are not shown.
    int ProjectReady(int Project);
    bool GetLatestProject(int Hnro, int &ID, QDateTime &Time, bool &Closed, bool &Ready, double &Amount,
                          QString &BarCode, QString &ProjectCode, QString &ProjectCaption, QString &Comment,
                          QString &Msg, QDateTime &StartDate, QDateTime &EndDate);
    // The length of a barcode: "Id length" of the code configuration, or the length client
    // and server agree on when the configuration names none.
    int CodesIdLength() const;
    // Whether the project `Project` of the identifiers may be marked finished today (TClock).
    // Opens the identifiers when closed; that failure is thrown.
    bool IsEndableProject(int Project);
    // A non-empty BarCode is kept; otherwise the barcode of the identifier `ID`.
    bool GetBarcode(int ID, QString &BarCode);
    // The person's projects: Selite with Id.
    void GetProjectCodes(TCodeItems &Codes);
    // The display names of the code fields joined by "\".
    QString GetProjectCaptions() const;
    // The project code of identifier `ID` cut into the code fields.
    bool GetProjectFields(int ID, QStringList &CodeFields);
    // Creates (or finds) the project identifier of the codes, one integer per line, and
    // answers its ID; throws EConvertError for a line that is not an integer (nothing is
    // sent) and TException when the server gives no usable identifier.
    int AddProjectID(const QStringList &Codes, QString &BarCode);

    // -- salary events (DBModuleSalary.cpp) --
    bool SalaryEvent(int Code, int Amount, const QString &Comment);
    bool SalaryEvent(int Hnro, int Code, int Amount, const QDateTime &Time, const QString &Comment);
    bool AddSalaryEvent(int Code, double Amount);
    bool AddSalaryEvent(int Hnro, int Code, double Amount, const QDateTime &Time);
    // Checks the typed amount `S` for the salary kind `SalaryID`; Value in sixtieths. Never
    // throws for bad input: false with the reason in Error.
    bool VerifySalaryAmount(int SalaryID, const QString &S, int &Value, QString &Error);
    // The ID of the visible salary kind whose Nro is `Nro`, or -1.
    int FindSalaryID(int Nro);

    // -- reports and passwords (DBModuleReports.cpp) --
    // Runs on a worker thread; the outcome travels through the callbacks; always false.
    bool DownloadReport(int Hnro, const QDateTime &DateFrom, const QDateTime &DateTo, TSetProgress AOnStartup,
                        TUpdateProgress AOnProgress, TCompleteProc AOnComplete, TExceptionProc AOnError);
    bool DownloadReport(int Hnro, const QDateTime &DateFrom, const QDateTime &DateTo, const QString &FileName);
    bool ChangePassword(const QString &OldPassword, const QString &NewPassword);
    // Throws when the server cannot be reached.
    bool ResetPassword(const QString &Email);
    // Never throws.
    bool RenewPassword(const QString &Host, const QString &Port, const QString &Email);

private:
    // ---- time-keeping helpers (src/timekeeping) ----
    bool RetryLoop(const std::function<bool()> &Attempt, const std::function<void()> &Reconnect);
    bool OpenProjectWith(const std::function<QString()> &BarCode, const QString &Comment, double Count);
    bool GenerateNewPassword(const QString &Host, const QString &Port, const QString &Email);

private:
    // ---- session lifecycle (DBModuleSession.cpp) ----
    void RunEvent(const TNotifyEvent &event);
    void DoBeforeConnect();
    void DoAfterConnect();
    void DoBeforeDisconnect();
    void DoAfterDisconnect();
    // Hands `P` to the main thread without waiting.
    void Queue(std::function<void()> P);
    void InstallConnectionHandlers(TDataSnapConnection *connection);
    void DBConnectionBeforeConnect();
    void DBConnectionAfterConnect();
    void DBConnectionBeforeDisconnect();
    void DBConnectionAfterDisconnect();
    void LoadSessionInfo();
    void RecreateConnection();
    void HandleRetryError(std::exception_ptr E, int &Attempts);
    void ReportException(std::exception_ptr E);
    void NotifyCallback(QObject *Sender, const QString &Data);
    void ChannelStateChanged(const QString &state);
    // Closes the session that was current when the loss was noticed; a newer one stays.
    void ConnectionLost(quint64 Generation);
    void NetworkStateChanged(TCustomNetworkState *State);
    void DropConnection();
    void StartConnectingPoll();
    bool TestLogin(const QString &Server, const QString &Port);
    qint64 QueryDownloadableVersion();

    // ---- code lists (DBModuleCodes.cpp) ----
    void CreateDataSets();
    void CloseDataSets();
    void BindProviderConnection();
    // Binds, closes and opens one dataset on `provider`, its views held off meanwhile.
    void LoadDataSet(TClientDataSet &dataSet, const QString &provider);
    // Opens the dataset (refreshing it when open) through OpenWithRetry.
    bool OpenDataSet(TClientDataSet &dataSet, int Attempts);
    void AdjustProjectIdentifierFields();
    void AdjustSalaryKindFields();
    void FillCodes(TClientDataSet &dataSet, TCodeItems &Codes);
    // Closes the list when open, opens it afresh from the server and stands on its first row.
    TClientDataSet &Reopen(TClientDataSet &dataSet);
    bool OpenReasonCodes(int Direction);
    void LoadDataSets();
    void ClearCodesCfg();
    void LoadCodesCfgFromServer();

    // ---- tunnels (DBModuleTunnel.cpp) ----
    void CreateTunnels();
    void ConfigureTunnels();
    // Reads the passwords the settings left in the keychain, once; any thread.
    void LoadKeychainPasswords();
    void DestroyTunnels();
    void DeactivateMainTunnel();
    void PrepareTunnelRoute();
    bool IsMainTunnelActive() const;
    void CloseMainTunnel();
    bool TestConnectionThroughTunnel(const QString &Server, const QString &Port);
    // The main tunnel's route, taken from the settings on the caller's thread and read by the
    // tunnel thread for every connection.
    void UpdateMainRoute();
    void IdMappedPortTCP1Connect(TProxyContext &context) const;
    void IdMappedPortTCP2Connect(TProxyContext &context) const;
    void AssignCloudGateway(TProxyContext &context) const;
    // Deactivates the port lookup tunnel from the main thread, unless a lookup took it over.
    void DeferLookupTunnelClose();
    // Points the connection at the main tunnel's local end, remembering the server the tunnel
    // leads to.
    void RedirectToMainTunnel();
    // Puts the remembered server into the connection, when a connect had redirected it.
    void RestoreFromMainTunnel();

    // The entry named `index` of the connection's parameter list.
    QString GetValue(const QString &index) const;
    void SetValue(const QString &index, const QString &value);

    // Replaced by a reconnect on one thread while operations on workers take it: atomic, so
    // that a worker sees either connection whole.
    std::atomic<TDataSnapConnection *> FDBConnection{nullptr};
    std::unique_ptr<TDSProviderConnection> FDSProviderConnection1;
    std::unique_ptr<TClientDataSet> FCDSSyykoodit;
    std::unique_ptr<TClientDataSet> FCDSPikakoodit;
    std::unique_ptr<TClientDataSet> FCDSKaksoiskoodit;
    std::unique_ptr<TClientDataSet> FCDSProjektitunnukset;
    std::unique_ptr<TClientDataSet> FCDSProjektit;
    std::unique_ptr<TClientDataSet> FCDSPalkkalajit;
    std::unique_ptr<TClientDataSet> FCDSTyovuorot;
    std::unique_ptr<TCodesCfg> FCodesCfg;
    TSyykoodit FCodes;
    int FDirection = 0;
    int FEditableSalaryCodeCount = 0;
    // Connections replaced by RecreateConnection, oldest first (see there).
    static constexpr size_t RetiredConnectionsKept = 16;
    // Guards FCreating and FRetiredConnections: a worker's retry may recreate the connection
    // while the main thread does.
    std::mutex FRecreateLock;
    std::deque<TDataSnapConnection *> FRetiredConnections;
    bool FCreating = false;
    // Names the current connection object. Every disconnect installs a new object, so a close
    // deferred for a lost connection can tell whether that connection is still the current one.
    std::atomic<quint64> FGeneration{0};
    // Counts the uses of the main tunnel (each connect and each connection test): a close
    // deferred after a disconnect leaves alone a tunnel that a newer use has taken over.
    std::atomic<quint64> FTunnelGeneration{0};
    // The same for the port lookup tunnel.
    std::atomic<quint64> FLookupGeneration{0};
    // Read by the windows while a worker thread connects.
    std::atomic<TConnectionStatus> FStatus{csNoConnection};
    std::atomic_bool FDestroying{false};
    TDeploymentSettings FDeployment;
    TPasswordStore FPasswords;

    QString FRemoteHost;
    quint16 FRemotePort = 3678;
    QString FPassword;
    // A password kept in the keychain is read when a login or a window first needs it, not
    // at start: asking starts the keychain's thread and its D-Bus connection.
    QMutex FKeychainLock;
    bool FPasswordInKeychain = false;
    bool FProxyPasswordInKeychain = false;
    bool FLogin = false;
    bool FAuto = false;
    bool FAskSettings = true;
    int FProxyType = 0;
    QString FProxyHost;
    QString FProxyUser;
    QString FProxyPassword;
    quint16 FProxyPort = 1080;
    int FSocksAuth = 0;
    int FSocksVersion = 3;
    bool FViloCloudService = false;
    bool FUseLocation = false;
    int FLocationAccuracy = 0;
    mutable QMutex FLocationLock;
    TLocationCoord FLocation;
    // FLocationEvent: set by LocationChanged and by destruction.
    std::mutex FLocationEventLock;
    std::condition_variable FLocationEventCondition;
    bool FLocationEventSet = false;


    // Session state.
    QString FSession;
    int FEditEventLimit = 7;
    int FProjectSelector = 0;
    int FWorkTimeBank = 0;
    QString FKeltaVersion;
    int FKeltaMajor = 0;
    int FKeltaMinor = 0;
    int FKeltaRelease = 0;
    int FKeltaBuild = 0;
    int FServerVersion = 0;
    QString FFullName;
    int FHnro = 0;
    int FPid = 0;
    bool FModifyP = false;
    bool FModifyW = false;
    bool FWorkTimeEnabled = false;
    bool FProjects = false;
    QString FIP;
    qint64 FVersion = 0;
    QString FUUID;

    std::atomic_bool FActive{false};
    std::atomic_bool FRunTime{false};
    bool FNotify = false;
    QString FCallbackId;
    bool FNetworkConnected = false;
    bool FNetworkConnecting = false;
    TNetworkConnectionType FNetworkConnectionType = ncNone;
    QString FSSID;
    bool FScreenOff = false;
    std::exception_ptr FException;
    QMutex FLock;
    TCallbackChannelManager *FCallbackManager = nullptr;
    TCallback *FCallback = nullptr;
    QTimer *FConnectingPoll = nullptr;
    quint16 FLocalPort = 0;
    quint16 FLookupLocalPort = 0;
    std::unique_ptr<TMappedPortTCP> FMainTunnel;   // IdMappedPortTCP1
    std::unique_ptr<TMappedPortTCP> FLookupTunnel; // IdMappedPortTCP2
    TDataSnapConnection *FDSConnection = nullptr;  // the port lookup service
    struct TMainRoute
    {
        int proxyType = 0; // 0 direct, 1 the user's HTTP proxy, 2 the user's SOCKS proxy, 3 the cloud gateway
        QString proxyHost;
        int proxyPort = 0;
        QString username;
        QString password;
        int socksAuthentication = 0;
        int socksVersion = 0;
        int connectTimeoutMs = 10000;
    };
    mutable QMutex FRouteLock;
    TMainRoute FMainRoute;
    // The server a connect pointed the main tunnel at, kept while the connection points at the
    // tunnel's local end; empty while it points at a server itself.
    struct TRedirect
    {
        QString host;
        QString port;
    };
    QMutex FRedirectLock;
    std::optional<TRedirect> FRedirect;
};

// The session module of the process, or nullptr when none exists.
TDBModule *DBModule();

class TLeimausServerMethodsClient;
class TServerMethods1Client;
// A new proxy over the session's connection, for one operation. Creates the session module
// when there is none and connects it when it is not connected.
std::unique_ptr<TLeimausServerMethodsClient> CreateLeimausClient();
std::unique_ptr<TServerMethods1Client> CreateServerMethods1Client();
