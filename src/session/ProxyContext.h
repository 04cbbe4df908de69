#pragma once

#include "ProxyConnector.h"

#include <QString>

// The context of one accepted tunnel connection: where it goes and through which proxy.
// The forwarder fills the target from its own settings, the connect handler fills the proxy
// settings and the connect time-out, and CheckProxy turns them into the outbound route.
class TProxyContext
{
public:
    enum TProxyType { ptNone = 0, ptHttp = 1, ptSocks = 2 };
    enum TSocksAuthentication { saNone = 0, saUsernamePassword = 1 };
    enum TSocksVersion { svNone = 0, svSocks4 = 1, svSocks4A = 2, svSocks5 = 3 };

    static constexpr int DefaultConnectTimeoutMs = 10000;

    QString ProxyHost() const { return fProxyHost; }
    void SetProxyHost(const QString &value) { fProxyHost = value; }
    QString Password() const { return fProxyPassword; }
    void SetPassword(const QString &value) { fProxyPassword = value; }
    int ProxyPort() const { return fProxyPort; }
    void SetProxyPort(int value) { fProxyPort = value; }
    int ProxyType() const { return fProxyType; }
    void SetProxyType(int value) { fProxyType = value; }
    QString Username() const { return fProxyUsername; }
    void SetUsername(const QString &value) { fProxyUsername = value; }
    int Authentication() const { return fSocksAuth; }
    void SetAuthentication(int value) { fSocksAuth = value; }
    int Version() const { return fSocksVersion; }
    void SetVersion(int value) { fSocksVersion = value; }

    // The target of the outbound connection (the forwarder's MappedHost and MappedPort).
    QString MappedHost() const { return fMappedHost; }
    void SetMappedHost(const QString &value) { fMappedHost = value; }
    quint16 MappedPort() const { return fMappedPort; }
    void SetMappedPort(quint16 value) { fMappedPort = value; }

    // Time allowed for the outbound connect, proxy handshake included.
    int ConnectTimeoutMs() const { return fConnectTimeoutMs; }
    void SetConnectTimeoutMs(int value) { fConnectTimeoutMs = value; }

    // The user's own proxy setting (proxy type 1 or 2 of the connection settings): an HTTP
    // proxy gets no credentials, whatever the settings hold; a SOCKS proxy gets the user name
    // and password with the chosen authentication and version; any other type means no proxy.
    void AssignUserProxy(int proxyType, const QString &host, int port, const QString &username,
                         const QString &password, int socksAuthentication, int socksVersion);

    // Chooses the outbound route from the settings above. Throws EProxyConfigError for
    // settings that make no route (unknown type or version, missing proxy address); the route
    // is then left as "direct" and the connection must not be made.
    void CheckProxy();
    const TProxyRoute &Route() const { return fRoute; }
    // The message of a proxy route without host or with a port outside 1..65535.
    static QString ProxyAddressIncompleteText();

private:
    QString fProxyHost;
    QString fProxyPassword;
    int fProxyPort = 0;
    int fProxyType = ptNone;
    QString fProxyUsername;
    int fSocksAuth = saNone;
    int fSocksVersion = svNone;
    QString fMappedHost;
    quint16 fMappedPort = 0;
    int fConnectTimeoutMs = DefaultConnectTimeoutMs;
    TProxyRoute fRoute;
};
