/*
 * Keeps a listener's remote method definitions by qualified name and turns each into a handler
 * that enforces access, checks parameters and runs the body. Find captures a shared pointer to the
 * definition, so a handler keeps its definition even if Add later replaces the entry. The handler
 * also captures the table, which must outlive it. For a mutating call with a request id, Run
 * either returns the recorded answer or runs the body and records its answer, all inside one
 * database transaction, so a retried request gets the first answer instead of running twice.
 */
#include "MethodTable.h"

#include "ServerDatabase.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcServerMethods, "tikla.server.methods", QtWarningMsg)

TMethodTable::TMethodTable(TServerDatabase &db)
    : m_db(db)
{
}

// A name already present is replaced; handlers returned earlier by Find keep the old definition.
void TMethodTable::Add(TMethodDef def)
{
    const QString name = def.name;
    m_methods.insert(name, std::make_shared<const TMethodDef>(std::move(def)));
}

QStringList TMethodTable::Names() const
{
    // Sorted because QHash keys come in no fixed order.
    QStringList names = m_methods.keys();
    names.sort();
    return names;
}

// Unknown names count as not mutating.
bool TMethodTable::IsMutating(const QString &qualifiedName) const
{
    const auto it = m_methods.constFind(qualifiedName);
    return it != m_methods.constEnd() && it.value()->mutating;
}

// The different prefixes keep a service user's records apart from any person's, even for equal
// texts.
QString TMethodTable::CallerKey(const TServerSession &session)
{
    if (session.service)
        return QStringLiteral("service:") + session.user;
    return QStringLiteral("person:") + QString::number(session.personId);
}

std::optional<TMethodHandler> TMethodTable::Find(const QString &qualifiedName) const
{
    const auto it = m_methods.constFind(qualifiedName);
    if (it == m_methods.constEnd())
        return std::nullopt;
    std::shared_ptr<const TMethodDef> def = it.value();
    return TMethodHandler([this, def](TCallContext &context, const QJsonArray &params) {
        return Run(*def, context, params);
    });
}

QJsonArray TMethodTable::Run(const TMethodDef &def, TCallContext &context, const QJsonArray &params) const
{
    // A Person method refuses the service account and any session without a positive person id,
    // before the parameters are looked at.
    if (def.access == TMethodAccess::Person && (context.session.service || context.session.personId <= 0))
        throw TServerError{ServerErrorCode::NoAccess, QStringLiteral("Ei käyttöoikeutta.")};

    // Parameter errors are thrown here, before any transaction is opened.
    const TMethodParams checked(def.name, def.params, params);
    try {
        // Non-mutating calls, and mutating calls without a request id, run the body directly with
        // no transaction and no record.
        if (!def.mutating || context.requestId.isEmpty())
            return def.body(context, checked);

        const QString caller = CallerKey(context.session);
        // The lookup, the body and the record share one transaction; if the body or the recording
        // throws, Commit is never reached.
        TServerDatabase::TTransaction transaction(m_db);
        if (std::optional<QJsonArray> recorded = m_db.RecordedAnswer(caller, context.requestId, def.name))
            return *recorded;
        const QJsonArray answer = def.body(context, checked);
        // The time comes from NowUtc, which SetClock can replace.
        m_db.RecordAnswer(caller, context.requestId, def.name, answer, NowUtc());
        transaction.Commit();
        return answer;
    } catch (const TDatabaseError &error) {
        // The details stay in the server's log; the client learns only that the call failed.
        qCWarning(lcServerMethods).noquote() << def.name << "failed:" << error.Message();
        // Database errors are logged under the method name and reach the client only as a generic
        // Internal error.
        throw TServerError{ServerErrorCode::Internal, QStringLiteral("%1 failed on the server.").arg(def.name)};
    }
}
