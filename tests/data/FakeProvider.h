#pragma once

#include "data/ProviderConnection.h"
#include "wire/WireTable.h"

#include <QJsonArray>
#include <QList>

#include <functional>
#include <optional>

// An in-memory provider for dataset tests. It serves `table` and applies deltas as
// docs/protocol.md asks of a provider: rows found by their key, the where-columns of the
// original compared with the stored row (a mismatch refuses the row and sends the stored row
// back), one batch that stores nothing when more rows fail than the delta's maxErrors.
class TFakeProvider : public IProviderConnection
{
public:
    TWireTable table;
    QString keyField = QStringLiteral("ID");
    int nextKey = 100;

    QJsonValue fetchAnswerOwnerData;
    QJsonValue applyAnswerOwnerData;
    // What the datasets sent.
    QList<QJsonValue> fetchOwnerData;
    QList<QJsonValue> applyOwnerData;
    QList<QJsonObject> deltas;
    QStringList fetchedProviders;

    // A non-empty message refuses a row (kind 0 insert, 1 modify, 2 delete; the row's values).
    std::function<QString(int kind, const QVariantList &values)> refuse;
    // Answer these errors without storing anything.
    std::optional<QJsonArray> scriptedErrors;
    // Fail like a broken connection.
    bool failConnection = false;

    TWireFetchResult Fetch(const QString &provider, const QJsonValue &ownerData) override;
    TWireApplyResult Apply(const QString &provider, const QJsonObject &delta, const QJsonValue &ownerData) override;

    int RowOf(const QVariant &key) const;
    QVariant Value(const QVariant &key, const QString &field) const;
};

// A table from field specs and rows: {"ID", int32}, ...
TWireTable MakeTable(const QList<TWireField> &fields, const QList<QVariantList> &rows);
