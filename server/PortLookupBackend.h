#pragma once

#include "MethodTable.h"
#include "ServerApi.h"
#include "ServerOptions.h"

class TServerDatabase;

// The port lookup service: its own listener, reached with the service account, with the class
// TServerMethods2 that tells which port serves a user. Users that the table does not name are
// told the main port, so that the answer does not reveal which accounts exist.
class TPortLookupBackend : public TServerBackend
{
public:
    TPortLookupBackend(TServerDatabase &db, TServerOptions options);

    void Authenticate(TServerSession &session, const QString &user, const QString &password) override;
    std::optional<TMethodHandler> FindMethod(const QString &qualifiedName) const override;
    TProviderFetch Fetch(TCallContext &context, const QString &provider, const QJsonValue &ownerData) override;
    TProviderApplyResult Apply(TCallContext &context, const QString &provider, const QJsonObject &delta,
                               const QJsonValue &ownerData) override;

private:
    TServerDatabase &m_db;
    TServerOptions m_options;
    TMethodTable m_methods;
};
