/*
 * Turns the stored proxy settings into a TProxyRoute. AssignUserProxy resets every proxy field and
 * then copies only those that the chosen type uses. CheckProxy checks the type, the SOCKS
 * authentication and version, and the proxy address, then builds the route. It throws
 * EProxyConfigError for any setting that makes no route, and fRoute holds a non-direct route only
 * after every check has passed.
 */
#include "ProxyContext.h"

#include "ProxyErrors.h"

#include <QCoreApplication>

QString TProxyContext::ProxyAddressIncompleteText()
{
    return QCoreApplication::translate(
        "TProxyContext",
        "Välityspalvelimen osoite on puutteellinen: anna välityspalvelimen nimi ja portti (1–65535) asetuksissa.");
}

void TProxyContext::AssignUserProxy(int proxyType, const QString &host, int port, const QString &username,
                                    const QString &password, int socksAuthentication, int socksVersion)
{
    // Clearing first means that an HTTP or unknown type never keeps credentials or SOCKS choices
    // from an earlier assignment; fProxyType needs no reset because every branch sets it.
    fProxyHost.clear();
    fProxyPort = 0;
    fProxyUsername.clear();
    fProxyPassword.clear();
    fSocksAuth = saNone;
    fSocksVersion = svNone;
    switch (proxyType) {
    // No user name or password is copied here, so the HTTP route that CheckProxy builds carries
    // credentials only if SetUsername or SetPassword fill them later.
    case ptHttp:
        fProxyType = ptHttp;
        fProxyHost = host;
        fProxyPort = port;
        break;
    case ptSocks:
        fProxyType = ptSocks;
        fProxyHost = host;
        fProxyPort = port;
        fProxyUsername = username;
        fProxyPassword = password;
        fSocksAuth = socksAuthentication;
        fSocksVersion = socksVersion;
        break;
    default:
        fProxyType = ptNone;
        break;
    }
}

void TProxyContext::CheckProxy()
{
    // The reset comes before any throw, so a check that fails leaves a direct route behind.
    fRoute = TProxyRoute();
    TProxyRoute route;
    switch (fProxyType) {
    case ptNone:
        // No proxy means a direct route, with no address check.
        return;
    case ptHttp:
        route.Kind = TProxyRoute::TKind::HttpConnect;
        route.Username = fProxyUsername;
        route.Password = fProxyPassword;
        break;
    case ptSocks:
        // Authentication is checked before version, so fSocksAuth 2 with svNone throws instead of
        // returning a direct route.
        if (fSocksAuth != saNone && fSocksAuth != saUsernamePassword)
            throw EProxyConfigError(
                QCoreApplication::translate("TProxyContext", "Tuntematon SOCKS-tunnistautumistapa %1.")
                    .arg(fSocksAuth));
        switch (fSocksVersion) {
        case svNone:
            // A SOCKS setting without a version has always meant a plain connection.
            return;
        case svSocks4:
            route.Kind = TProxyRoute::TKind::Socks4;
            break;
        case svSocks4A:
            route.Kind = TProxyRoute::TKind::Socks4A;
            break;
        case svSocks5:
            route.Kind = TProxyRoute::TKind::Socks5;
            break;
        default:
            throw EProxyConfigError(
                QCoreApplication::translate("TProxyContext", "Tuntematon SOCKS-versio %1.").arg(fSocksVersion));
        }
        route.Authenticate = fSocksAuth == saUsernamePassword;
        // SOCKS 4 has no password; its user id field carries the user name when one is used.
        if (route.Authenticate) {
            route.Username = fProxyUsername;
            if (route.Kind == TProxyRoute::TKind::Socks5)
                route.Password = fProxyPassword;
        }
        break;
    default:
        throw EProxyConfigError(
            QCoreApplication::translate("TProxyContext", "Tuntematon välityspalvelimen tyyppi %1.").arg(fProxyType));
    }
    // The user reads this when a login fails on his proxy setting.
    if (fProxyHost.trimmed().isEmpty() || fProxyPort <= 0 || fProxyPort > 65535)
        throw EProxyConfigError(ProxyAddressIncompleteText());
    // The port is range-checked above, so the cast cannot wrap: host " proxy " with port 8080
    // becomes "proxy", 8080, while port 70000 throws.
    route.ProxyHost = fProxyHost.trimmed();
    route.ProxyPort = quint16(fProxyPort);
    fRoute = route;
}
