#pragma once

#include "session/DeploymentSettings.h"
#include "session/PasswordStore.h"
#include "session/SessionTypes.h"

#include <QObject>
#include <QString>

class TDataSnapConnection;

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
    void SetUseLocation(bool value) { FUseLocation = value; }
    int LocationAccuracy() const { return FLocationAccuracy; }
    void SetLocationAccuracy(int value) { FLocationAccuracy = value; }

    // The "cloud" switch or proxy type 3. Evaluated afresh on every call.
    bool IsCloudMode() const;
    // Cloud mode, any proxy, or the automatic-server flag. Evaluated afresh on every call.
    bool IsTunnelMode() const;

    // Where the main tunnel leads while the session runs through it.
    QString MainTunnelTargetHost() const { return FMainTunnelTargetHost; }
    void SetMainTunnelTargetHost(const QString &host) { FMainTunnelTargetHost = host; }
    quint16 MainTunnelTargetPort() const { return FMainTunnelTargetPort; }
    void SetMainTunnelTargetPort(quint16 port) { FMainTunnelTargetPort = port; }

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

private:
    // The entry named `index` of the connection's parameter list.
    QString GetValue(const QString &index) const;
    void SetValue(const QString &index, const QString &value);

    TDataSnapConnection *FDBConnection = nullptr;
    TConnectionStatus FStatus = csNoConnection;
    bool FDestroying = false;
    TDeploymentSettings FDeployment;
    TPasswordStore FPasswords;

    QString FRemoteHost;
    quint16 FRemotePort = 3678;
    QString FPassword;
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

    QString FMainTunnelTargetHost;
    quint16 FMainTunnelTargetPort = 0;
};

// The session module of the process, or nullptr when none exists.
TDBModule *DBModule();
