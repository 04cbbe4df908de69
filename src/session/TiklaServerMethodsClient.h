#pragma once

#include <QString>

// Where the update server's REST methods are: http://Host:Port/UrlPath/Context/RestContext/.
struct TDSRestConnection
{
    QString Protocol = QStringLiteral("http");
    QString Host;
    int Port = 80;
    QString UrlPath = QStringLiteral("Tikla/updatesrv.dll");
    QString Context = QStringLiteral("datasnap/");
    QString RestContext = QStringLiteral("rest");
    int TimeoutMs = 5000;
    // Extra CA certificates trusted over https (a private deployment's own CA).
    QString CaFile;

    QString BaseUrl() const;
};

// Proxy of the update server's class. Only GetVersion is used: the version of the client
// that can be downloaded, as a 64-bit number.
class TTiklaServerMethodsClient
{
public:
    explicit TTiklaServerMethodsClient(const TDSRestConnection &connection);

    // GET .../TTiklaServerMethods/GetVersion/<filter>; answers the Boolean result and puts the
    // out value in `Version`. Throws on connection failures and malformed answers.
    bool GetVersion(qint64 &Version, const QString &ARequestFilter = QString());

private:
    TDSRestConnection FConnection;
};
