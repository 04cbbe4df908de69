/*
 * Holds the server's login and session logic and the registry of remote methods that the client
 * calls by qualified name. The constructor builds the password hasher from the options and
 * registers each method group into m_methods; FindMethod, Fetch and Apply then serve the calls. A
 * login is split into a slow part that does the hashing and a finish part that checks the outcome
 * and writes the session; Authenticate hands both to RunHere. Open sessions live in m_sessions
 * (name to person id) with a count per person in m_openSessions, both guarded by m_sessionsMutex,
 * and a person's earlier sessions are announced through the notifier.
 */
#include "TrackingBackend.h"

#include "ServerDatabase.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QUuid>

// By default only warnings and above of this category are logged.
Q_LOGGING_CATEGORY(lcServerBackend, "tikla.server.backend", QtWarningMsg)

namespace {
// Counted in QString characters, and checked before the password reaches the hasher.
constexpr qsizetype MaxPasswordLength = 1024;
}

TTrackingBackend::TTrackingBackend(TServerDatabase &db, TServerOptions options)
    : m_db(db)
    , m_options(std::move(options))
    , m_hasher(m_options.passwordIterations)
    , m_methods(db)
{
    // Every group adds to m_methods, and the handlers capture this, so m_db and m_options must
    // already be set, as the initializer list ensures.
    RegisterServerMethods1();
    RegisterLeimausServerMethods();
    RegisterTimekeepingMethods();
    RegisterServerMethods1Timekeeping();
    RegisterProjectMethods();
}

QString TTrackingBackend::BadCredentialsText()
{
    return QStringLiteral("Käyttäjätunnus tai salasana ei kelpaa.");
}

QString TTrackingBackend::NoAccessText()
{
    return QStringLiteral("Ei käyttöoikeutta.");
}

// Without a notifier Notify does nothing, so shutdown and session announcements are dropped.
void TTrackingBackend::SetNotifier(TNotifyAll notify)
{
    m_notify = std::move(notify);
}

void TTrackingBackend::SetClock(std::function<QDateTime()> nowUtc)
{
    m_methods.SetClock(std::move(nowUtc));
}

void TTrackingBackend::Notify(const QString &text) const
{
    if (m_notify)
        m_notify(text);
}

void TTrackingBackend::NotifyShutdown()
{
    // Goes to every client the notifier reaches.
    Notify(QStringLiteral("ViloServiceShutdown=1"));
}

QStringList TTrackingBackend::OpenSessions(int personId) const
{
    // Sorted so that the answer does not depend on hash order.
    QMutexLocker lock(&m_sessionsMutex);
    QStringList names;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        if (it.value() == personId)
            names.append(it.key());
    }
    names.sort();
    return names;
}

void TTrackingBackend::Authenticate(TServerSession &session, const QString &user, const QString &password)
{
    BeginLogin(user, password).RunHere(session);
}

TLoginWork TTrackingBackend::BeginLogin(const QString &user, const QString &password)
{
    // Leading and trailing spaces are ignored both for the service-user check and for the email
    // lookup.
    const QString login = user.trimmed();
    if (login == m_options.serviceUser) {
        // The service password travels as it is: nothing slow to do.
        return TLoginWork{{}, [this, login, password](TServerSession &session) {
                              // Compared without revealing where it differs.
                              if (!TPasswordHasher::ConstantTimeEquals(password.toUtf8(),
                                                                       m_options.servicePassword.toUtf8()))
                                  throw TServerError{ServerErrorCode::BadCredentials, BadCredentialsText()};
                              // A service session has no person: hnro and personId are 0, and
                              // Fetch and Apply refuse it.
                              session.service = true;
                              session.hnro = 0;
                              session.personId = 0;
                              OpenSession(session, login);
                          }};
    }
    std::optional<TPerson> person;
    try {
        // An empty login skips the lookup and then fails like an unknown one, after the same
        // hashing.
        person = login.isEmpty() ? std::nullopt : m_db.PersonByEmail(login);
    } catch (const TDatabaseError &error) {
        qCWarning(lcServerBackend).noquote() << "login lookup failed:" << error.Message();
        // The database message stays in the log; the client gets only a generic internal error.
        throw TServerError{ServerErrorCode::Internal, QStringLiteral("The server cannot check logins now.")};
    }
    // A login digest is 32 characters; a huge text is refused before any hashing.
    if (password.size() > MaxPasswordLength)
        throw TServerError{ServerErrorCode::BadCredentials, BadCredentialsText()};

    // The hashing works on copies, on a worker thread; the answer is read back on this one.
    auto verified = std::make_shared<bool>(false);
    // Shared pointers let the slow and finish lambdas, which capture by value, see the same flags.
    auto renewed = std::make_shared<bool>(false);
    std::optional<TPasswordRecord> record;
    std::optional<TPasswordRecord> renewal;
    if (person) {
        record = person->password;
        renewal = PendingRenewal(person->id);
    }
    TLoginWork work;
    // The init-capture copies m_hasher, so the slow part reads no member of this object.
    work.slow = [verified, renewed, record, renewal, password, hasher = m_hasher] {
        // An unknown login costs the same work as a wrong password.
        if (record)
            *verified = hasher.Verify(*record, password);
        else
            hasher.Burn(password);
        // A pending renewal is tried only when the current record did not match.
        if (!*verified && renewal)
            *renewed = hasher.Verify(*renewal, password);
    };
    work.finish = [this, verified, renewed, renewal, person, login](TServerSession &session) {
        // A renewal match counts only if AdoptRenewal, run here in the finish part, returns true.
        if (person && !*verified && *renewed)
            *verified = AdoptRenewal(person->id, *renewal);
        // An unknown login and a wrong password get the same code and text.
        if (!person || !*verified)
            throw TServerError{ServerErrorCode::BadCredentials, BadCredentialsText()};
        // Checked after the password, so that the answer does not reveal which accounts exist.
        if (person->disabled)
            throw TServerError{ServerErrorCode::NoAccess, NoAccessText()};
        session.service = false;
        session.hnro = person->hnro;
        session.personId = person->id;
        OpenSession(session, login);
    };
    return work;
}

void TTrackingBackend::OpenSession(TServerSession &session, const QString &login)
{
    session.user = login;
    // Every login gets a new random UUID as its session name.
    session.sessionName = QUuid::createUuid().toString(QUuid::WithoutBraces);

    QStringList earlier;
    {
        QMutexLocker lock(&m_sessionsMutex);
        // Only a person's own earlier sessions are collected; service sessions all share personId
        // 0 and are never announced.
        if (!session.service) {
            for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
                if (it.value() == session.personId)
                    earlier.append(it.key());
            }
        }
        // If the name is already present, its old person's count is dropped first, so the counts
        // keep matching the names per person.
        if (const auto it = m_sessions.constFind(session.sessionName); it != m_sessions.cend())
            ForgetOpenSession(it.value());
        m_sessions.insert(session.sessionName, session.personId);
        ++m_openSessions[session.personId];
    }
    // The person's other clients close themselves when they see their own session named.
    for (const QString &name : earlier)
        Notify(QStringLiteral("Session=") + name);
}

void TTrackingBackend::ForgetOpenSession(int personId)
{
    // The entry is removed when its count reaches zero, so no zero counts stay in the map.
    const auto it = m_openSessions.find(personId);
    if (it != m_openSessions.end() && --it.value() <= 0)
        m_openSessions.erase(it);
}

void TTrackingBackend::SessionClosed(const TServerSession &session)
{
    QMutexLocker lock(&m_sessionsMutex);
    // An unknown name is ignored, so closing a session twice does not decrement the count twice.
    if (const auto it = m_sessions.constFind(session.sessionName); it != m_sessions.cend()) {
        ForgetOpenSession(it.value());
        m_sessions.erase(it);
    }
    // The session's m_salaryRanges entry is removed whether or not the name was still open.
    m_salaryRanges.remove(session.sessionName);
}

std::optional<TMethodHandler> TTrackingBackend::FindMethod(const QString &qualifiedName) const
{
    return m_methods.Find(qualifiedName);
}

TProviderFetch TTrackingBackend::Fetch(TCallContext &context, const QString &provider, const QJsonValue &ownerData)
{
    // Service sessions have no person, so no provider data is given to them.
    if (context.session.service)
        throw TServerError{ServerErrorCode::NoAccess, NoAccessText()};
    return FetchProvider(context, provider, ownerData);
}

TProviderApplyResult TTrackingBackend::Apply(TCallContext &context, const QString &provider, const QJsonObject &delta,
                                             const QJsonValue &ownerData)
{
    if (context.session.service)
        throw TServerError{ServerErrorCode::NoAccess, NoAccessText()};
    // Only these two providers accept changes; a database error becomes an internal error naming
    // the provider.
    if (provider == QLatin1String("DSPLeimaukset") || provider == QLatin1String("DSPPoissaolot")) {
        try {
            if (provider == QLatin1String("DSPPoissaolot"))
                return ApplyAbsences(context, delta, ownerData);
            return ApplyDayEvents(context, delta, ownerData);
        } catch (const TDatabaseError &error) {
            // As with the methods: the details stay in the server's log.
            qCWarning(lcServerBackend).noquote() << provider << "apply failed:" << error.Message();
            throw TServerError{ServerErrorCode::Internal, QStringLiteral("%1 failed on the server.").arg(provider)};
        }
    }
    // After the writable ones, read-only providers answer BadParameters and any other name answers
    // UnknownMethod.
    if (IsReadOnlyProvider(provider))
        throw TServerError{ServerErrorCode::BadParameters,
                           QStringLiteral("The provider %1 is read-only: it accepts no changes.").arg(provider)};
    throw TServerError{ServerErrorCode::UnknownMethod, QStringLiteral("Unknown provider: %1").arg(provider)};
}

// ---- TServerMethods1 ---------------------------------------------------------------------

namespace {

// Joins name=value lines with CR LF: ("A","1") and ("B","2") give "A=1\r\nB=2"; an empty list
// gives an empty text.
QString NameValueLines(const QList<QPair<QString, QString>> &lines)
{
    QStringList text;
    for (const auto &line : lines)
        text.append(line.first + QLatin1Char('=') + line.second);
    return text.join(QStringLiteral("\r\n"));
}

} // namespace

void TTrackingBackend::RegisterServerMethods1()
{
    // Each entry gives the qualified name, the access level, a flag, the parameter specs and a
    // handler that returns the answer array.
    m_methods.Add({QStringLiteral("TServerMethods1.GetSessionName"), TMethodAccess::AnySession, false, {},
                   [](TCallContext &context, const TMethodParams &) {
                       return QJsonArray{context.session.sessionName};
                   }});
    m_methods.Add({QStringLiteral("TServerMethods1.GetProsuperCfg"), TMethodAccess::AnySession, false, {},
                   [this](TCallContext &, const TMethodParams &) {
                       return QJsonArray{NameValueLines(m_db.Config(QLatin1String(ConfigSection::Prosuper)))};
                   }});
    m_methods.Add({QStringLiteral("TServerMethods1.GetLoginFinfo"), TMethodAccess::AnySession, false, {},
                   [this](TCallContext &, const TMethodParams &) {
                       return QJsonArray{NameValueLines(m_db.Config(QLatin1String(ConfigSection::Login)))};
                   }});
    m_methods.Add({QStringLiteral("TServerMethods1.GetVersion"), TMethodAccess::AnySession, false, {},
                   [this](TCallContext &, const TMethodParams &) { return QJsonArray{m_options.productVersion}; }});
}

// ---- TLeimausServerMethods ---------------------------------------------------------------

void TTrackingBackend::RegisterLeimausServerMethods()
{
    m_methods.Add({QStringLiteral("TLeimausServerMethods.GetVersion"), TMethodAccess::AnySession, false, {},
                   [this](TCallContext &, const TMethodParams &) { return QJsonArray{m_options.interfaceVersion}; }});

    // Builds a spec whose third field is true, used for all seventeen GetLoginInfo parameters.
    const auto out = [](const char *name, TParamKind kind) { return TParamSpec{QString::fromLatin1(name), kind, true}; };
    m_methods.Add({QStringLiteral("TLeimausServerMethods.GetLoginInfo"),
                   TMethodAccess::Person,
                   false,
                   {out("UserName", TParamKind::Text), out("FullName", TParamKind::Text), out("Id", TParamKind::Int32),
                    out("Hnro", TParamKind::Int32), out("Osasto", TParamKind::Int32),
                    out("Tyoryhma", TParamKind::Int32), out("Hallinta", TParamKind::Int32),
                    out("EMan", TParamKind::Int32), out("Prosuper", TParamKind::Int32), out("Lman", TParamKind::Int32),
                    out("Tvaika", TParamKind::Int32), out("WinAuth", TParamKind::Boolean),
                    out("Admin", TParamKind::Boolean), out("Sms", TParamKind::Boolean),
                    out("modifyw", TParamKind::Boolean), out("modifyp", TParamKind::Boolean),
                    out("Internet", TParamKind::Boolean)},
                   [this](TCallContext &context, const TMethodParams &) {
                       // The answer has 18 values, the 17 listed parameters followed by a final
                       // true; an unknown or disabled person gets empty texts, zeros and false
                       // throughout, the last value included.
                       const std::optional<TPerson> p = m_db.PersonById(context.session.personId);
                       if (!p || p->disabled) {
                           return QJsonArray{QString(), QString(), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             false, false, false, false, false, false, false};
                       }
                       return QJsonArray{p->email, p->fullName, p->id, p->hnro, p->osasto, p->tyoryhma,
                                         p->hallinta, p->eman, p->prosuper, p->lman, p->tvaika,
                                         p->winAuth, p->admin, p->sms, p->modifyw, p->modifyp, p->internet,
                                         true};
                   }});

    m_methods.Add({QStringLiteral("TLeimausServerMethods.SetDeviceInfo"),
                   TMethodAccess::Person,
                   true,
                   {{QStringLiteral("Snro"), TParamKind::Text},
                    {QStringLiteral("Name"), TParamKind::Text},
                    {QStringLiteral("MAC"), TParamKind::Text},
                    {QStringLiteral("IP"), TParamKind::Text}},
                   [this](TCallContext &context, const TMethodParams &params) {
                       // Each text is trimmed; the session name, peer address and current UTC time
                       // are added before StoreDevice, and the answer is empty.
                       TDeviceInfo device;
                       device.personId = context.session.personId;
                       device.snro = params.Text(QStringLiteral("Snro")).trimmed();
                       device.name = params.Text(QStringLiteral("Name")).trimmed();
                       device.mac = params.Text(QStringLiteral("MAC")).trimmed();
                       device.ip = params.Text(QStringLiteral("IP")).trimmed();
                       device.sessionName = context.session.sessionName;
                       device.peerAddress = context.session.peerAddress;
                       device.seenUtc = NowUtc();
                       m_db.StoreDevice(device);
                       return QJsonArray{};
                   }});

    m_methods.Add({QStringLiteral("TLeimausServerMethods.GetCodeCount"), TMethodAccess::Person, false, {},
                   [this](TCallContext &, const TMethodParams &) { return QJsonArray{m_db.ProjectCodeCount()}; }});

    m_methods.Add({QStringLiteral("TLeimausServerMethods.GetCodesCfg"), TMethodAccess::Person, false, {},
                   [this](TCallContext &, const TMethodParams &) {
                       const QList<TCodeFieldRow> fields = m_db.CodeFields();
                       QList<QPair<QString, QString>> lines;
                       // Total counts the fields, and field i adds "fieldN", "fieldN name" and
                       // "fieldN length" with N = i + 1, so two fields give Total=2 and six more
                       // lines.
                       lines.append({QStringLiteral("Total"), QString::number(fields.size())});
                       for (int i = 0; i < fields.size(); ++i) {
                           // Numbered by position, so that a gap in the stored numbers cannot
                           // leave the client looking for a field that is not there.
                           const QString key = QStringLiteral("field%1").arg(i + 1);
                           lines.append({key, fields[i].fieldName});
                           lines.append({key + QStringLiteral(" name"), fields[i].displayName});
                           lines.append({key + QStringLiteral(" length"), QString::number(fields[i].length)});
                       }
                       // "Id length" always, as the server uses it, so that the client never has
                       // to guess the length of the barcode that closes an allocation.
                       for (const auto &line : m_db.Config(QLatin1String(ConfigSection::Codes))) {
                           // A stored Id length line in any letter case is skipped, so the one
                           // from ProjectIdLength below is the only one.
                           if (line.first.compare(QLatin1String(IdLengthName), Qt::CaseInsensitive) != 0)
                               lines.append(line);
                       }
                       lines.append({QLatin1String(IdLengthName), QString::number(ProjectIdLength())});
                       return QJsonArray{NameValueLines(lines)};
                   }});
}
