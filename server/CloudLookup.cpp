#include "CloudLookup.h"

#include "HttpServer.h"
#include "ServerDatabase.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringDecoder>

Q_LOGGING_CATEGORY(lcCloud, "tikla.server.cloud", QtWarningMsg)

namespace {

// The e-mail address is the path segment after the lookup path's last segment.
constexpr int EmailSegment = 6; // "", ds, vilo, rest, TServerMethods1, ConnectionParamsByEmail, e-mail

// Compares digests of fixed length, so that neither the length nor the first differing byte
// of what the client sent shows in the time taken.
bool SameText(const QByteArray &given, const QString &expected)
{
    const QByteArray a = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(expected.toUtf8(), QCryptographicHash::Sha256);
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The decoded e-mail segment of the raw path; empty when it is missing or not sound text.
QString EmailOf(const QByteArray &rawPath)
{
    const QList<QByteArray> segments = rawPath.split('/');
    if (segments.size() <= EmailSegment)
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString email = utf8.decode(QByteArray::fromPercentEncoding(segments[EmailSegment]));
    if (utf8.hasError())
        return {};
    for (QChar c : email) {
        if (c.category() == QChar::Other_Control)
            return {};
    }
    return email.trimmed();
}

THttpResponse Challenge()
{
    THttpResponse response = THttpResponse::Status(401);
    response.headers.append(
        qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"") + TCloudLookup::Realm + '"'));
    return response;
}

} // namespace

bool TCloudLookup::CredentialsMatch(const QByteArray &authorization, const TCredentials &credentials)
{
    const qsizetype space = authorization.indexOf(' ');
    if (space < 0 || authorization.left(space).toLower() != "basic")
        return false;
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        authorization.mid(space + 1).trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0)
        return false;
    // Both halves are always compared: the time does not tell which one was wrong.
    const bool user = SameText(decoded.decoded.left(colon), credentials.user);
    const bool password = SameText(decoded.decoded.mid(colon + 1), credentials.password);
    return user & password;
}

QByteArray TCloudLookup::Answer(const std::optional<TCloudRoute> &route)
{
    QJsonArray result;
    if (route) {
        const QJsonArray all{route->host, route->port, route->third, route->enabled};
        for (int i = 0; i < std::min<int>(route->answerElements, all.size()); ++i)
            result.append(all[i]);
    } else {
        result = QJsonArray{QString(), QString(), QString(), false};
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), result}}).toJson(QJsonDocument::Compact);
}

void TCloudLookup::AddRoutes(THttpServer &server, TServerDatabase &db, const TCredentials &credentials)
{
    // Anything after the address (a request-filter segment, say) is ignored.
    const QRegularExpression path(QStringLiteral("^") + QRegularExpression::escape(QLatin1String(LookupPath))
                                      + QStringLiteral("(?:/.*)?$"),
                                  QRegularExpression::CaseInsensitiveOption
                                      | QRegularExpression::DotMatchesEverythingOption);
    server.AddRoute({"GET"}, path, [&db, credentials](const THttpRequest &request) {
        if (!CredentialsMatch(request.headers.value("authorization"), credentials))
            return Challenge();
        const QString email = EmailOf(request.rawPath);
        if (email.isEmpty())
            return THttpResponse::Status(400);
        const std::optional<TCloudRoute> route = db.CloudRoute(email);
        qCDebug(lcCloud).noquote() << "lookup from" << request.peer.toString() << (route ? "found" : "not found");
        return THttpResponse::Json(Answer(route));
    });
}
