#pragma once

#include <QString>

class TIniFile;

// Values a deployment may change but a user never edits: service hosts and ports, the
// cloud service's credentials, the password salt, the transport key and the service
// account. They come from the section "Deployment" of the system-wide settings file
// (`$XDG_CONFIG_DIRS/Vilo/<name>.ini`, `/etc/xdg/Vilo/tikla.ini` by default) and of the user's
// settings file; a key the system-wide file sets is taken from there alone, whatever the user's
// file says (the update server and its public key above all: any program running as the user
// can write the user's file). The client only reads the section; every key that is missing or
// invalid keeps its built-in default.
class TDeploymentSettings
{
public:
    static inline const QString Section = QStringLiteral("Deployment");

    TDeploymentSettings(); // the built-in defaults

    // Reads the section from a loaded file, each key from `system` where that sets it; keys that
    // are absent or invalid keep their defaults.
    void Load(const TIniFile &ini, const TIniFile *system = nullptr);
    // The system-wide file that goes with the user's settings file `userFileName`.
    static QString SystemFileName(const QString &userFileName);
    // Reads the user's file at `fileName` under the system-wide one; a file that is missing or
    // cannot be read adds nothing.
    void Load(const QString &fileName);

    QString CloudHost() const { return m_cloudHost; }
    quint16 CloudSocksPort() const { return m_cloudSocksPort; }
    QString CloudSocksUser() const { return m_cloudSocksUser; }
    QString CloudSocksPassword() const { return m_cloudSocksPassword; }
    QString CloudRestUser() const { return m_cloudRestUser; }
    QString CloudRestPassword() const { return m_cloudRestPassword; }
    QString CloudScheme() const { return m_cloudScheme; }
    quint16 CloudPort() const { return m_cloudPort; }
    // A file of CA certificates for the cloud lookup; empty means the system's CAs.
    QString CloudCaFile() const { return m_cloudCaFile; }
    QString PortLookupHost() const { return m_portLookupHost; }
    quint16 PortLookupPort() const { return m_portLookupPort; }
    QString UpdateHost() const { return m_updateHost; }
    // 80 for http, 443 for https unless the section names a port.
    quint16 UpdatePort() const { return m_updatePort; }
    // Where server discovery sends its broadcast: an IPv4 address and a UDP port.
    QString DiscoveryAddress() const { return m_discoveryAddress; }
    quint16 DiscoveryPort() const { return m_discoveryPort; }
    // "http" or "https": the version query and the installer download.
    QString UpdateScheme() const { return m_updateScheme; }
    // A file of CA certificates for the update server over HTTPS; empty means the system's CAs.
    QString UpdateCaFile() const { return m_updateCaFile; }
    // The public key that signs the installers (Ed25519, PEM written on one line or just its
    // Base64 body). Empty: no installer can be verified, so none is installed.
    QString UpdatePublicKey() const { return m_updatePublicKey; }
    QString PasswordSalt() const { return m_passwordSalt; }
    QString TransportKey() const { return m_transportKey; }
    QString ServiceUser() const { return m_serviceUser; }
    QString ServicePassword() const { return m_servicePassword; }

private:
    QString m_cloudHost;
    quint16 m_cloudSocksPort;
    QString m_cloudSocksUser;
    QString m_cloudSocksPassword;
    QString m_cloudRestUser;
    QString m_cloudRestPassword;
    QString m_cloudScheme;
    quint16 m_cloudPort;
    QString m_cloudCaFile;
    QString m_portLookupHost;
    quint16 m_portLookupPort;
    QString m_updateHost;
    quint16 m_updatePort;
    QString m_discoveryAddress;
    quint16 m_discoveryPort;
    QString m_updateScheme;
    QString m_updateCaFile;
    QString m_updatePublicKey;
    QString m_passwordSalt;
    QString m_transportKey;
    QString m_serviceUser;
    QString m_servicePassword;
};
