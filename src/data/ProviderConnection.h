#pragma once

#include "wire/WireClient.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Where a client dataset fetches its rows and applies its changes: a provider by name on a
// server (docs/protocol.md, "fetch" and "apply"). The session binds datasets to its
// connection through TDSProviderConnection; tests give a fake.
//
// Failures are thrown as the connection raises them (TDBXError, EIdSocketError, ...); a
// dataset whose fetch or apply throws is left as it was.
class IProviderConnection
{
public:
    virtual ~IProviderConnection() = default;

    // Answers {"$table":{...}} and the owner data the provider returns.
    virtual TWireFetchResult Fetch(const QString &provider, const QJsonValue &ownerData) = 0;
    // `delta` as TWireDelta::ToJson makes it; answers the per-row errors and owner data.
    virtual TWireApplyResult Apply(const QString &provider, const QJsonObject &delta, const QJsonValue &ownerData) = 0;
};
