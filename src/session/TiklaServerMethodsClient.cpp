/*
 * Calls the update server's GetVersion over HTTP GET and reads the JSON answer. BaseUrl() builds
 * the address from the connection settings. A non-200 status or a malformed answer is thrown as
 * EWireProtocolError, and the out value is written only on success.
 */
#include "session/TiklaServerMethodsClient.h"

#include "session/HttpClient.h"
#include "wire/WireErrors.h"
#include "wire/WireValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

QString TDSRestConnection::BaseUrl() const
{
    QString context = Context;
    // Context is always followed by a slash, so "datasnap" and "datasnap/" give the same URL.
    if (!context.endsWith(QLatin1Char('/')))
        context += QLatin1Char('/');
    return QStringLiteral("%1://%2:%3/%4/%5%6/").arg(Protocol, Host).arg(Port).arg(UrlPath, context, RestContext);
}

TTiklaServerMethodsClient::TTiklaServerMethodsClient(const TDSRestConnection &connection)
    : FConnection(connection)
{
}

bool TTiklaServerMethodsClient::GetVersion(qint64 &Version, const QString &ARequestFilter)
{
    // Percent-encoding keeps the filter inside one path segment. An empty filter leaves the URL
    // ending in "GetVersion/".
    const QUrl url(FConnection.BaseUrl() + QStringLiteral("TTiklaServerMethods/GetVersion/") +
                   QString::fromLatin1(QUrl::toPercentEncoding(ARequestFilter)));
    THttpClient http;
    http.TimeoutMs = FConnection.TimeoutMs;
    http.CaFile = FConnection.CaFile;
    const THttpClient::TResponse response = http.Get(url);
    if (response.status != 200)
        throw EWireProtocolError(QStringLiteral("update server answered HTTP %1").arg(response.status));
    // Invalid JSON, or a missing "result" key, gives an empty array, which the check below
    // rejects.
    const QJsonArray result = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("result")).toArray();
    bool okVersion = false;
    bool okResult = false;
    // QJsonArray::at returns an undefined value for an index out of range, so both reads run
    // before the size check. The check then rejects a short array.
    const qint64 version = TWireValue::ToInt64(result.at(0), &okVersion);
    const bool answer = TWireValue::ToBool(result.at(1), &okResult);
    if (result.size() < 2 || !okVersion || !okResult)
        throw EWireProtocolError(QStringLiteral("update server: malformed GetVersion answer"));
    // Version stays untouched whenever an exception is thrown.
    Version = version;
    return answer;
}
