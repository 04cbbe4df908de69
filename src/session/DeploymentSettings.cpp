/*
 * Holds the deployment's endpoints and credentials: the constructor sets built-in defaults, and
 * Load(fileName) reads the user INI file and, when it exists, a system-wide one found through
 * XDG_CONFIG_DIRS. Each key is read from the system file if that file sets it, otherwise from the
 * user file; a key set in neither keeps its default. Invalid ports, empty values for keys that
 * must not be empty, schemes other than http/https and discovery addresses that are not IPv4 are
 * traced and leave the earlier value, or fall back to the default.
 */
#include "session/DeploymentSettings.h"

#include "platform/Trace.h"
#include "session/IniFile.h"
#include "wire/WireDefaults.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QStringList>

namespace {

// EmptyInvalid keeps the earlier value when the file gives an empty string; EmptyAllowed lets the
// file blank the value.
enum TEmpty { EmptyAllowed, EmptyInvalid };

// The user's file, under the system-wide one: a key the system file sets is read from there
// alone, so that nothing running as the user can replace it.
struct TLayers
{
    const TIniFile &user;
    const TIniFile *system;

    const TIniFile &For(const QString &name) const
    {
        // The system file wins per key: a key it lacks is read from the user file even when the
        // system file was loaded.
        return system && system->ValueExists(TDeploymentSettings::Section, name) ? *system : user;
    }
};

void readText(const TLayers &layers, const char *key, QString &target, TEmpty empty = EmptyAllowed)
{
    const QString name = QLatin1String(key);
    const TIniFile &ini = layers.For(name);
    // An absent key leaves target as it was, untraced.
    if (!ini.ValueExists(TDeploymentSettings::Section, name))
        return;
    const QString value = ini.ReadString(TDeploymentSettings::Section, name, target);
    if (value.isEmpty() && empty == EmptyInvalid)
        Trace(QStringLiteral("Deployment: empty %1 ignored").arg(name));
    else
        target = value;
}

void readPort(const TLayers &layers, const char *key, quint16 &target)
{
    const QString name = QLatin1String(key);
    const TIniFile &ini = layers.For(name);
    if (!ini.ValueExists(TDeploymentSettings::Section, name))
        return;
    int value = 0;
    // "8443" is taken; "0", "65536", "-1" or non-numeric text are traced and the earlier port
    // stays.
    if (TIniFile::ParseInteger(ini.ReadString(TDeploymentSettings::Section, name, QString()), &value)
        && value > 0 && value <= 65535)
        target = quint16(value);
    else
        Trace(QStringLiteral("Deployment: invalid %1 ignored").arg(name));
}

bool isHttps(const QString &scheme)
{
    return scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

void checkScheme(const char *key, QString &scheme, const QString &fallback)
{
    // Any other text, an empty one included, is replaced by the fallback; the result is then
    // lowercased, so "HTTPS" is stored as "https".
    if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 && !isHttps(scheme)) {
        Trace(QStringLiteral("Deployment: invalid %1 ignored").arg(QLatin1String(key)));
        scheme = fallback;
    }
    scheme = scheme.toLower();
}

} // namespace

TDeploymentSettings::TDeploymentSettings()
    : m_cloudHost(QStringLiteral("cloud.tikla.example"))
    , m_cloudSocksPort(1080)
    , m_cloudSocksUser(QStringLiteral("vilo"))
    , m_cloudSocksPassword(QStringLiteral("Hq3vNb7XpW2mTz9LcR4kDs6Y"))
    , m_cloudRestUser(QStringLiteral("#ViloRestTiklaClient#"))
    , m_cloudRestPassword(QStringLiteral("Kd8wQn3LxT6bHs2VfJ9cYr5G"))
    , m_cloudScheme(QStringLiteral("https"))
    , m_cloudPort(443)
    , m_portLookupHost(QStringLiteral("portlookup.tikla.example"))
    , m_portLookupPort(2121)
    , m_updateHost(QStringLiteral("update.tikla.example"))
    , m_updatePort(80)
    , m_discoveryAddress(QStringLiteral("255.255.255.255"))
    , m_discoveryPort(6682)
    , m_updateScheme(QStringLiteral("http"))
    , m_passwordSalt(QLatin1String(WireDefaults::PasswordSalt))
    , m_transportKey(QLatin1String(WireDefaults::TransportKey))
    , m_serviceUser(QLatin1String(WireDefaults::ServiceUser))
    , m_servicePassword(QLatin1String(WireDefaults::ServicePassword))
{
}

void TDeploymentSettings::Load(const TIniFile &user, const TIniFile *system)
{
    *this = TDeploymentSettings();
    const TLayers ini{user, system};
    readText(ini, "CloudHost", m_cloudHost, EmptyInvalid);
    readPort(ini, "CloudSocksPort", m_cloudSocksPort);
    readText(ini, "CloudSocksUser", m_cloudSocksUser);
    readText(ini, "CloudSocksPassword", m_cloudSocksPassword);
    readText(ini, "CloudRestUser", m_cloudRestUser);
    readText(ini, "CloudRestPassword", m_cloudRestPassword);
    readText(ini, "CloudScheme", m_cloudScheme);
    readPort(ini, "CloudPort", m_cloudPort);
    readText(ini, "CloudCaFile", m_cloudCaFile);
    readText(ini, "PortLookupHost", m_portLookupHost, EmptyInvalid);
    readPort(ini, "PortLookupPort", m_portLookupPort);
    readText(ini, "UpdateHost", m_updateHost, EmptyInvalid);
    readText(ini, "UpdateScheme", m_updateScheme);
    readText(ini, "UpdateCaFile", m_updateCaFile);
    readText(ini, "UpdatePublicKey", m_updatePublicKey);
    // Without a port of its own, https goes to its standard port.
    if (isHttps(m_updateScheme))
        m_updatePort = 443;
    // The 443 is set before this read, so an UpdatePort in the file still overrides it: scheme
    // https alone gives 443, https with UpdatePort=8080 gives 8080.
    readPort(ini, "UpdatePort", m_updatePort);
    readText(ini, "DiscoveryAddress", m_discoveryAddress, EmptyInvalid);
    readPort(ini, "DiscoveryPort", m_discoveryPort);
    readText(ini, "PasswordSalt", m_passwordSalt);
    readText(ini, "TransportKey", m_transportKey, EmptyInvalid);
    readText(ini, "ServiceUser", m_serviceUser);
    readText(ini, "ServicePassword", m_servicePassword);

    // Only http and https make sense for the cloud lookup and the update server.
    checkScheme("CloudScheme", m_cloudScheme, TDeploymentSettings().m_cloudScheme);
    checkScheme("UpdateScheme", m_updateScheme, TDeploymentSettings().m_updateScheme);

    // The broadcast goes to an IPv4 address only.
    if (QHostAddress address; !address.setAddress(m_discoveryAddress.trimmed())
                              || address.protocol() != QAbstractSocket::IPv4Protocol) {
        // An IPv6 or unparsable address both fall back to the default broadcast address.
        Trace(QStringLiteral("Deployment: invalid DiscoveryAddress ignored"));
        m_discoveryAddress = TDeploymentSettings().m_discoveryAddress;
    } else {
        // Stores the parsed form, so surrounding spaces in the file are dropped.
        m_discoveryAddress = address.toString();
    }
}

QString TDeploymentSettings::SystemFileName(const QString &userFileName)
{
    // An unset or empty variable falls back to /etc/xdg.
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    // Only the user file's name is kept: a user path ending in deploy.ini is looked up as
    // <folder>/Vilo/deploy.ini.
    const QString name = QStringLiteral("/Vilo/") + QFileInfo(userFileName).fileName();
    const QStringList folders = dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The first folder that has the file counts, as XDG orders them.
    for (const QString &folder : folders) {
        if (QFileInfo(folder + name).isFile())
            return folder + name;
    }
    // When no folder has the file, the first folder's path is returned, and Load then skips it
    // because it does not exist; a variable holding only colons gives an empty name.
    return folders.isEmpty() ? QString() : folders.first() + name;
}

void TDeploymentSettings::Load(const QString &fileName)
{
    TIniFile user(fileName);
    QString error;
    // A failed user file is only traced; loading goes on with the defaults and the system file.
    if (!user.Load(&error))
        Trace(QStringLiteral("Deployment settings not read: ") + error);
    const QString systemName = SystemFileName(fileName);
    TIniFile system(systemName);
    bool haveSystem = false;
    if (QFileInfo::exists(systemName)) {
        haveSystem = system.Load(&error);
        if (!haveSystem)
            Trace(QStringLiteral("System deployment settings not read: ") + error);
    }
    // A system file that exists but fails to load is passed as null, so every key then comes from
    // the user file.
    Load(user, haveSystem ? &system : nullptr);
}
