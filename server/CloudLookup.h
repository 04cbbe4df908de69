#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class THttpServer;
class TServerDatabase;
struct TCloudRoute;

// The cloud service's lookup of a user's own server, as a REST route of an HTTPS server:
//   GET /ds/vilo/rest/TServerMethods1/ConnectionParamsByEmail/<e-mail>[/anything]
// with HTTP Basic credentials. The answer is {"result":[host, port, third, found]} from the
// table cloud_routes; an unknown address answers ["","","",false], so that the answer does not
// depend on anything but the table.
class TCloudLookup
{
public:
    static constexpr char LookupPath[] = "/ds/vilo/rest/TServerMethods1/ConnectionParamsByEmail";
    static constexpr char Realm[] = "vilo";

    // The REST account the clients answer the challenge with.
    struct TCredentials
    {
        QString user = QStringLiteral("#ViloRestTiklaClient#");
        QString password = QStringLiteral("Kd8wQn3LxT6bHs2VfJ9cYr5G");
    };

    static void AddRoutes(THttpServer &server, TServerDatabase &db, const TCredentials &credentials);

    // Whether an Authorization header value carries exactly these Basic credentials. The
    // comparison takes the same time wherever the texts differ.
    static bool CredentialsMatch(const QByteArray &authorization, const TCredentials &credentials);

    // The answer body for a route, or for an unknown address (nullopt).
    static QByteArray Answer(const std::optional<TCloudRoute> &route);
};
