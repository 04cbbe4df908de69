#pragma once

#include "MethodParams.h"
#include "ServerApi.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TServerDatabase;

using TMethodBody = std::function<QJsonArray(TCallContext &, const TMethodParams &)>;

// Who may call a method.
enum class TMethodAccess {
    AnySession, // a person or the service account
    Person,     // a person login only; the service account gets NoAccess
};

struct TMethodDef
{
    QString name; // "Class.Method"
    TMethodAccess access = TMethodAccess::Person;
    bool mutating = false; // answered from the request log when retried
    QList<TParamSpec> params;
    TMethodBody body;
};

// The remote methods of one listener. Each handler checks the caller's right and the parameters
// before the body runs; a mutating call with a request id runs in one transaction with the record
// of its answer, and a retry of the same request is answered from that record.
class TMethodTable
{
public:
    explicit TMethodTable(TServerDatabase &db);

    void Add(TMethodDef def);
    std::optional<TMethodHandler> Find(const QString &qualifiedName) const;
    QStringList Names() const;
    bool IsMutating(const QString &qualifiedName) const;

    void SetClock(std::function<QDateTime()> nowUtc) { m_nowUtc = std::move(nowUtc); }
    QDateTime NowUtc() const { return m_nowUtc ? m_nowUtc() : QDateTime::currentDateTimeUtc(); }

    // The key under which a caller's requests are recorded.
    static QString CallerKey(const TServerSession &session);

private:
    QJsonArray Run(const TMethodDef &def, TCallContext &context, const QJsonArray &params) const;

    TServerDatabase &m_db;
    QHash<QString, std::shared_ptr<const TMethodDef>> m_methods;
    std::function<QDateTime()> m_nowUtc;
};
