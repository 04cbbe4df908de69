// The connection settings of the session module: the text properties, the password
// digest and the settings file.

#include "session/DBModule.h"

#include "platform/ApplicationUtils.h"
#include "platform/StartupOptions.h"
#include "platform/Trace.h"
#include "session/DataSnapConnection.h"
#include "session/IniFile.h"
#include "session/SessionExceptions.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <utility>

namespace {

// These names are shared by loading, saving and removal. The two password keys also name the
// keychain entries, together with the file name, so a file key and its keychain entry stay paired.
const QString kSettings = QStringLiteral("Settings");
const QString kLocation = QStringLiteral("Location");
const QString kPassword = QStringLiteral("Password");
const QString kProxyPassword = QStringLiteral("ProxyPassword");

// An integer key of the file within [min, max]; anything else (missing, not a number, out
// of range) gives the default.
int readRanged(const TIniFile &ini, const QString &section, const QString &key, int defaultValue, int min, int max)
{
    // A key that is absent returns the default without a trace; only a value that is present but
    // unusable is traced. For example, Port "70000" with range 0..65535 is traced and gives 3678.
    if (!ini.ValueExists(section, key))
        return defaultValue;
    int value = 0;
    if (TIniFile::ParseInteger(ini.ReadString(section, key, QString()), &value) && value >= min && value <= max)
        return value;
    Trace(QStringLiteral("LoadSettings: invalid %1 ignored").arg(key));
    return defaultValue;
}

// Only integers from 0 to 65535 that ParseInteger accepts pass. On failure *port is not written,
// so the caller keeps its old value. For example, "1080" gives 1080, while "-1" or "65536" return
// false.
bool parsePort(const QString &text, quint16 *port)
{
    int value = 0;
    if (!TIniFile::ParseInteger(text, &value) || value < 0 || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

} // namespace

// ---- text properties -----------------------------------------------------------------

QString TDBModule::GetValue(const QString &index) const
{
    // The connection is fetched anew on each call and nothing is cached here, so reads and writes
    // always reach the current connection's parameters.
    return FDBConnection.load()->Params().Value(index);
}

void TDBModule::SetValue(const QString &index, const QString &value)
{
    FDBConnection.load()->Params().SetValue(index, value);
}

// Each index is mapped to where its value is kept: connection parameters for host, port, user,
// protocol and timeouts, and member fields for the proxy settings. An unknown index gives an empty
// string.
QString TDBModule::GetByIndex(int index) const
{
    switch (index) {
    case siHost:
        // The connection's own host points at the tunnel's local end while the session
        // runs through one; the user sees the real server.
        if (FAuto)
            return Connected() ? MainTunnelTargetHost() : FRemoteHost;
        // Order matters: the auto-server case is checked before cloud mode, so with FAuto set the
        // deployment's cloud host is never returned.
        if (IsCloudMode())
            return FDeployment.CloudHost();
        if (Connected() && (IsCloudMode() || FProxyType > 0))
            return MainTunnelTargetHost();
        return GetValue(QStringLiteral("HostName"));
    case siPort:
        if (FAuto)
            return QString::number(Connected() ? MainTunnelTargetPort() : FRemotePort);
        if (IsCloudMode())
            return GetValue(QStringLiteral("Port"));
        if (Connected() && (IsCloudMode() || FProxyType > 0))
            return QString::number(MainTunnelTargetPort());
        return GetValue(QStringLiteral("Port"));
    case siUsername:
        return GetValue(QStringLiteral("DSAuthenticationUser"));
    case siPassword:
        // The password stays hidden until a login has happened or the connection is up. After
        // that, a keychain entry not yet read is fetched first so that FPassword is current.
        if (!FLogin && !Connected())
            return QString();
        // The const_cast allows the lazy keychain read from a const getter; that read changes only
        // the cached passwords and the connection's digest.
        const_cast<TDBModule *>(this)->LoadKeychainPasswords();
        return FPassword;
    case siProtocol:
        return GetValue(QStringLiteral("CommunicationProtocol"));
    case siConnectionTimeout:
        return GetValue(QStringLiteral("ConnectTimeout"));
    case siCommunicationTimeout:
        return GetValue(QStringLiteral("CommunicationTimeout"));
    case siProxyUsername:
        return FProxyUser;
    case siProxyPassword:
        const_cast<TDBModule *>(this)->LoadKeychainPasswords();
        return FProxyPassword;
    case siProxyHost:
        return FProxyHost;
    case siProxyPort:
        // FProxyPort is numeric, so this text is always a decimal number from 0 to 65535.
        return QString::number(FProxyPort);
    default:
        return QString();
    }
}

// Host and port go only to the connection parameters, not to FRemoteHost/FRemotePort, so the
// auto-server branch of GetByIndex keeps showing the values read from the file.
void TDBModule::SetByIndex(int index, const QString &value)
{
    switch (index) {
    case siHost:
        SetValue(QStringLiteral("HostName"), value);
        break;
    case siPort:
        SetValue(QStringLiteral("Port"), value);
        break;
    case siUsername:
        SetValue(QStringLiteral("DSAuthenticationUser"), value);
        break;
    case siPassword: {
        // A password set here replaces the one in the keychain, which is then not read.
        QMutexLocker lock(&FKeychainLock);
        FPasswordInKeychain = false;
        FPassword = value;
        // The connection receives only the salted digest; the plain text stays in FPassword so
        // that SaveSettings can store it.
        SetValue(QStringLiteral("DSAuthenticationPassword"), HashPassword(value));
        break;
    }
    case siProtocol:
        SetValue(QStringLiteral("CommunicationProtocol"), value);
        break;
    case siConnectionTimeout:
        SetValue(QStringLiteral("ConnectTimeout"), value);
        break;
    case siCommunicationTimeout:
        SetValue(QStringLiteral("CommunicationTimeout"), value);
        break;
    case siProxyUsername:
        FProxyUser = value;
        break;
    case siProxyPassword: {
        QMutexLocker lock(&FKeychainLock);
        FProxyPasswordInKeychain = false;
        FProxyPassword = value;
        break;
    }
    case siProxyHost:
        FProxyHost = value;
        break;
    case siProxyPort: {
        quint16 port = 0;
        // A bad port throws EConvertError and leaves FProxyPort unchanged.
        if (!parsePort(value, &port))
            throw EConvertError(tr("'%1' ei ole kelvollinen porttinumero.").arg(value));
        FProxyPort = port;
        break;
    }
    default:
        break;
    }
}

// ---- other settings ------------------------------------------------------------------

bool TDBModule::AutoServer() const
{
    return FAuto || IsCloudMode();
}

void TDBModule::SetProxyType(int value)
{
    FProxyType = value;
    // The cloud flag is recomputed from the new type, so it follows a switch into or out of type 3
    // unless the startup option forces cloud mode on.
    FViloCloudService = IsCloudMode();
}

bool TDBModule::IsCloudMode() const
{
    // Cloud mode comes either from the startup options or from proxy type 3. Types 1 and 2 give a
    // tunnel (see IsTunnelMode) but not cloud mode.
    return TStartupOptions::CloudFlag() || FProxyType == 3;
}

bool TDBModule::IsTunnelMode() const
{
    return IsCloudMode() || FProxyType > 0 || FAuto;
}

QString TDBModule::HashPassword(const QString &password) const
{
    // The deployment's salt is put in front before UTF-8 encoding. For example, salt "s" and
    // password "pw" hash the bytes "spw", giving 32 lowercase hex characters.
    const QByteArray data = (FDeployment.PasswordSalt() + password).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QString TDBModule::EncodeSetting(const QString &value)
{
    // Base64 of the UTF-8 bytes; for example, "pw" becomes "cHc=".
    return QString::fromLatin1(value.toUtf8().toBase64());
}

QString TDBModule::DecodeSetting(const QString &value, const QString &fallback)
{
    // Any character above ASCII is rejected first, so the toLatin1 below loses nothing.
    for (const QChar c : value) {
        if (c.unicode() > 0x7f)
            return fallback;
    }
    const QByteArray encoded = value.toLatin1();
    // For example, "cHc=" decodes to "pw". "cHc" is accepted by the decoder but fails the
    // round-trip check, so it gives the fallback.
    const auto result = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Only text that EncodeSetting could have written counts: the decoder tolerates
    // missing padding and stray bits that the round trip exposes.
    if (!result || result.decoded.toBase64() != encoded)
        return fallback;
    // The stateless decoder treats a multi-byte sequence cut off at the end as an error instead of
    // waiting for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(result.decoded);
    if (utf8.hasError())
        return fallback;
    return text;
}

// ---- settings file -------------------------------------------------------------------

QString TDBModule::SettingsFileName()
{
    // When no application object exists, or the name is empty, the base name falls back to
    // "tikla". For example, an executable named app.exe gives app.ini in the home path.
    QString base;
    if (QCoreApplication::instance())
        base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("tikla");
    // The home path is joined without a separator, so it must end with one.
    return TApplicationUtils::GetHomePath() + base + QStringLiteral(".ini");
}

void TDBModule::LoadKeychainPasswords()
{
    // Both pending flags are cleared before the availability check, so each entry is asked for at
    // most once. With no keychain available, the in-memory passwords stay as they are.
    QMutexLocker lock(&FKeychainLock);
    if (!FPasswordInKeychain && !FProxyPasswordInKeychain)
        return;
    const bool password = std::exchange(FPasswordInKeychain, false);
    const bool proxyPassword = std::exchange(FProxyPasswordInKeychain, false);
    if (!FPasswords.IsAvailable())
        return;
    const QString fileName = SettingsFileName();
    if (password) {
        // An entry that is missing reads as an empty password.
        FPassword = FPasswords.Read(fileName, kPassword).value_or(QString());
        // The connection's digest is refreshed to match the password just read.
        SetValue(QStringLiteral("DSAuthenticationPassword"), HashPassword(FPassword));
    }
    if (proxyPassword)
        FProxyPassword = FPasswords.Read(fileName, kProxyPassword).value_or(QString());
}

void TDBModule::LoadSettings()
{
    Trace(QStringLiteral("Enter LoadSettings"));
    // FAuto starts true, so a missing settings file leaves auto server on. Once a file exists,
    // FAuto is decided again near the end.
    FAuto = true;
    {
        QMutexLocker lock(&FKeychainLock);
        // With no file, the early return below must leave no pending keychain read from an earlier
        // load.
        FPasswordInKeychain = false;
        FProxyPasswordInKeychain = false;
    }
    const QString fileName = SettingsFileName();
    if (!QFileInfo::exists(fileName)) {
        Trace(QStringLiteral("Exit LoadSettings: no settings file"));
        return;
    }

    // A file that cannot be read is taken as empty (every key at its default) and is never
    // written back here: that would replace the user's settings with defaults.
    TIniFile ini(fileName);
    QString error;
    const bool readable = ini.Load(&error);
    if (!readable) {
        Trace(QStringLiteral("LoadSettings: ") + error);
        // The partly loaded object is replaced by an empty one so that every read below yields its
        // default.
        ini = TIniFile(fileName);
    }

    // A password kept in the keychain leaves its key in the file empty; a Base64 password
    // found in the file is newer than any keychain entry and moves there at the next save.
    // The keychain itself is asked later, by LoadKeychainPasswords.
    auto loadPassword = [&](const QString &key, bool *inKeychain) {
        const QString stored = ini.ReadString(kSettings, key, QString());
        *inKeychain = stored.isEmpty() && readable;
        // Text that does not decode becomes an empty password.
        return stored.isEmpty() ? QString() : DecodeSetting(stored, QString());
    };
    bool passwordInKeychain = false;
    bool proxyPasswordInKeychain = false;

    FRemoteHost = ini.ReadString(kSettings, QStringLiteral("Host"), QString());
    FRemotePort = quint16(readRanged(ini, kSettings, QStringLiteral("Port"), 3678, 0, 65535));
    // The file's host and port seed both FRemoteHost/FRemotePort and the connection parameters.
    SetByIndex(siHost, FRemoteHost);
    SetByIndex(siPort, QString::number(FRemotePort));
    SetByIndex(siUsername, ini.ReadString(kSettings, QStringLiteral("Username"), QString()));
    SetByIndex(siPassword, loadPassword(kPassword, &passwordInKeychain));
    SetByIndex(siProtocol, ini.ReadString(kSettings, QStringLiteral("Protocol"), QStringLiteral("tcp/ip")));
    SetAutoLogin(ini.ReadBool(kSettings, QStringLiteral("Login"), false));
    SetByIndex(siProxyHost, ini.ReadString(kSettings, QStringLiteral("ProxyHost"), QString()));
    SetByIndex(siProxyPort, QString::number(readRanged(ini, kSettings, QStringLiteral("ProxyPort"), 1080, 0, 65535)));
    SetProxyType(readRanged(ini, kSettings, QStringLiteral("Proxy"), 0, 0, 3));
    SetByIndex(siProxyUsername, ini.ReadString(kSettings, QStringLiteral("ProxyUsername"), QString()));
    SetByIndex(siProxyPassword, loadPassword(kProxyPassword, &proxyPasswordInKeychain));
    {
        QMutexLocker lock(&FKeychainLock);
        // The flags are set only after the SetByIndex calls above, because those calls clear them.
        FPasswordInKeychain = passwordInKeychain;
        FProxyPasswordInKeychain = proxyPasswordInKeychain;
    }

    // When a Login key exists, AskSettings defaults to the auto-login value; a file without Login
    // always asks.
    if (ini.ValueExists(kSettings, QStringLiteral("Login")))
        SetAskSettings(ini.ReadBool(kSettings, QStringLiteral("AskSettings"), AutoLogin()));
    else
        SetAskSettings(true);

    // SocksAuth is limited to 0..1 with default 0, and SocksVersion to 0..3 with default 3.
    SetSocksAuthentication(readRanged(ini, kSettings, QStringLiteral("SocksAuth"), 0, 0, 1));
    SetSocksVersion(readRanged(ini, kSettings, QStringLiteral("SocksVersion"), 3, 0, 3));

    bool added = false;
    bool allowLocation = false;
    // A missing location key is written with its default and saved at the end, so it is found on
    // the next load.
    if (ini.ValueExists(kSettings, QStringLiteral("AllowUseLocation"))) {
        allowLocation = ini.ReadBool(kSettings, QStringLiteral("AllowUseLocation"), false);
    } else {
        ini.WriteBool(kSettings, QStringLiteral("AllowUseLocation"), false);
        added = true;
    }
    if (ini.ValueExists(kLocation, QStringLiteral("Accuracy"))) {
        SetLocationAccuracy(ini.ReadInteger(kLocation, QStringLiteral("Accuracy"), 0));
    } else {
        SetLocationAccuracy(0);
        ini.WriteInteger(kLocation, QStringLiteral("Accuracy"), 0);
        added = true;
    }
    // Location is used only when it is allowed and the accuracy is positive. For example,
    // AllowUseLocation true with Accuracy 0 gives false.
    SetUseLocation(allowLocation && LocationAccuracy() > 0);

    if (ini.ValueExists(kSettings, QStringLiteral("AutoServer")))
        FAuto = ini.ReadBool(kSettings, QStringLiteral("AutoServer"), IsCloudMode());
    else
        FAuto = IsCloudMode();

    // A save happens only when keys were added and the file was readable. A failed save is traced,
    // not thrown.
    if (added && readable) {
        if (!ini.Save(&error))
            Trace(QStringLiteral("LoadSettings: the added keys were not saved: ") + error);
    }
    Trace(QStringLiteral("Exit LoadSettings"));
}

void TDBModule::SaveSettings()
{
    Trace(QStringLiteral("Enter SaveSettings"));
    const QString home = TApplicationUtils::GetHomePath();
    // The home folder is created if needed before the file is read or written.
    if (!QDir().mkpath(home))
        throw EInOutError(tr("Kansiota %1 ei voi luoda.").arg(QDir::toNativeSeparators(home)));

    const QString fileName = SettingsFileName();
    const QString shownName = QDir::toNativeSeparators(fileName);
    TIniFile ini(fileName);
    QString error;
    // The sections this method does not own must survive: a file we cannot read is not overwritten.
    if (!ini.Load(&error))
        throw EInOutError(tr("Asetustiedostoa %1 ei voi lukea: %2").arg(shownName, error));

    // With a keychain the passwords go there and their keys in the file stay empty; without
    // one (or when it fails) they are written to the file as Base64. One never read from the
    // keychain is read first, or the save would replace it with an empty one.
    LoadKeychainPasswords();
    QString storedPassword = EncodeSetting(FPassword);
    QString storedProxyPassword = EncodeSetting(FProxyPassword);
    // If a keychain write fails, the Base64 text of that password stays for the file.
    if (FPasswords.IsAvailable()) {
        if (FPasswords.Write(fileName, kPassword, FPassword))
            storedPassword.clear();
        if (FPasswords.Write(fileName, kProxyPassword, FProxyPassword))
            storedProxyPassword.clear();
    }

    // Host and port are saved as GetByIndex shows them: the real server rather than the tunnel's
    // local end.
    ini.WriteString(kSettings, QStringLiteral("Host"), GetByIndex(siHost));
    ini.WriteString(kSettings, QStringLiteral("Port"), GetByIndex(siPort));
    ini.WriteString(kSettings, QStringLiteral("Username"), GetByIndex(siUsername));
    ini.WriteString(kSettings, kPassword, storedPassword);
    ini.WriteString(kSettings, QStringLiteral("Protocol"), GetByIndex(siProtocol));
    ini.WriteBool(kSettings, QStringLiteral("Login"), AutoLogin());
    ini.WriteInteger(kSettings, QStringLiteral("Proxy"), ProxyType());
    ini.WriteInteger(kSettings, QStringLiteral("SocksAuth"), SocksAuthentication());
    ini.WriteString(kSettings, QStringLiteral("ProxyHost"), GetByIndex(siProxyHost));
    ini.WriteInteger(kSettings, QStringLiteral("ProxyPort"), FProxyPort);
    ini.WriteInteger(kSettings, QStringLiteral("SocksVersion"), SocksVersion());
    ini.WriteString(kSettings, QStringLiteral("ProxyUsername"), FProxyUser);
    ini.WriteString(kSettings, kProxyPassword, storedProxyPassword);
    // UseLocation is written here, not the AllowUseLocation value that was read. So a load with
    // accuracy 0 saves this key as false.
    ini.WriteBool(kSettings, QStringLiteral("AllowUseLocation"), UseLocation());
    ini.WriteBool(kSettings, QStringLiteral("AutoServer"), FAuto);
    ini.WriteInteger(kLocation, QStringLiteral("Accuracy"), LocationAccuracy());

    // Each failure in this method throws EInOutError naming the file with native separators, and
    // the file is then left as it was on disk.
    if (!ini.Save(&error))
        throw EInOutError(tr("Asetustiedostoa %1 ei voi tallentaa: %2").arg(shownName, error));
    Trace(QStringLiteral("Exit SaveSettings"));
}

void TDBModule::RemoveSettings()
{
    const QString fileName = SettingsFileName();
    const QString shownName = QDir::toNativeSeparators(fileName);
    if (QFileInfo::exists(fileName)) {
        TIniFile ini(fileName);
        QString error;
        if (!ini.Load(&error))
            throw EInOutError(tr("Asetustiedostoa %1 ei voi lukea: %2").arg(shownName, error));
        // Only the Settings section is erased, and the file is saved only when that section
        // existed. Location and any other sections stay.
        if (ini.SectionExists(kSettings)) {
            ini.EraseSection(kSettings);
            if (!ini.Save(&error))
                throw EInOutError(tr("Asetustiedostoa %1 ei voi tallentaa: %2").arg(shownName, error));
        }
    }
    // The passwords belong to the erased section; a keychain entry left behind would come
    // back at the next load. Those in memory stay as they were read.
    LoadKeychainPasswords();
    if (FPasswords.IsAvailable()) {
        // Both entries are removed whether or not they exist, and the results are not checked.
        FPasswords.Remove(fileName, kPassword);
        FPasswords.Remove(fileName, kProxyPassword);
    }
}
