/*
 * A listener that tells the service account which port serves a given user name. Authenticate
 * admits only the configured service user with the configured password and marks the session as a
 * service session with no person. FindUserDataSnapPort, the only method, is open to any session,
 * is not mutating, and answers the main port when the database has no port for the name. Providers
 * are not offered: Fetch and Apply always throw UnknownMethod.
 */
#include "PortLookupBackend.h"

#include "PasswordHasher.h"
#include "ServerDatabase.h"
#include "TrackingBackend.h"

#include <QUuid>

TPortLookupBackend::TPortLookupBackend(TServerDatabase &db, TServerOptions options)
    : m_db(db)
    , m_options(std::move(options))
    , m_methods(db)
{
    m_methods.Add({QStringLiteral("TServerMethods2.FindUserDataSnapPort"),
                   TMethodAccess::AnySession,
                   false,
                   {{QStringLiteral("username"), TParamKind::Text}},
                   [this](TCallContext &, const TMethodParams &params) {
                       const std::optional<int> port = m_db.UserPort(params.Text(QStringLiteral("username")));
                       // The user name is passed as sent, without trimming.
                       return QJsonArray{port.value_or(m_options.mainPort)};
                   }});
}

void TPortLookupBackend::Authenticate(TServerSession &session, const QString &user, const QString &password)
{
    // Only the service account talks to this listener.
    if (user.trimmed() != m_options.serviceUser
        || !TPasswordHasher::ConstantTimeEquals(password.toUtf8(), m_options.servicePassword.toUtf8()))
        throw TServerError{ServerErrorCode::BadCredentials, TTrackingBackend::BadCredentialsText()};
    session.service = true;
    session.user = user.trimmed();
    session.hnro = 0;
    session.personId = 0;
    // Each login gets a new random session name.
    session.sessionName = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::optional<TMethodHandler> TPortLookupBackend::FindMethod(const QString &qualifiedName) const
{
    return m_methods.Find(qualifiedName);
}

TProviderFetch TPortLookupBackend::Fetch(TCallContext &, const QString &provider, const QJsonValue &)
{
    throw TServerError{ServerErrorCode::UnknownMethod, QStringLiteral("Unknown provider: %1").arg(provider)};
}

TProviderApplyResult TPortLookupBackend::Apply(TCallContext &, const QString &provider, const QJsonObject &,
                                               const QJsonValue &)
{
    throw TServerError{ServerErrorCode::UnknownMethod, QStringLiteral("Unknown provider: %1").arg(provider)};
}
