// The time-keeping methods of TLeimausServerMethods and TTyoaikapankkiServerMethods: stamps,
// absence notices, the presence board, status and figures, allocations, salary events and the
// work-time bank (docs/server.md).

#include "TrackingBackend.h"

#include "ServerDatabase.h"
#include "TimeStore.h"
#include "wire/WireValue.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSqlQuery>

#include <cmath>
#include <limits>

namespace {

// Builds the QString from UTF-8, so literals with non-ASCII letters such as ä keep them.
QString Str(const char *text)
{
    return QString::fromUtf8(text);
}

// Short names for TParamSpec's In and Out, so the specs below read as In("Hnro", K::Int32).
constexpr auto In = &TParamSpec::In;
constexpr auto Out = &TParamSpec::Out;

// Longest comment or message text kept (the events' comment column is 255 wide).
constexpr qsizetype MaxText = 255;

// Throws a ServerMessage error with the text alone. The methods below use it for refusals about
// codes and amounts, and use BadParameter, whose text starts with the method name, for malformed
// parameters.
[[noreturn]] void Refuse(const QString &message)
{
    throw TServerError{ServerErrorCode::ServerMessage, message};
}

[[noreturn]] void BadParameter(const QString &method, const QString &message)
{
    throw TServerError{ServerErrorCode::BadParameters, method + QStringLiteral(": ") + message};
}

// The server's wall-clock time as the remote interface carries it.
QDateTime Wall(const QDateTime &value)
{
    // Rebuilds the value from its date and time only, dropping its time spec, so 14:05 UTC leaves
    // as a plain 14:05.
    return QDateTime(value.date(), value.time());
}

QJsonValue Days(const QDateTime &value)
{
    return TWireValue::FromDateTime(value);
}

// A date-time parameter as a wall-clock value; 0 (and anything unusable) is none.
QDateTime Optional(double days)
{
    // Zero short-circuits to an invalid QDateTime; any other count is read as server local time.
    if (days == 0.0)
        return QDateTime();
    return TWireValue::DaysToDateTime(days, Qt::LocalTime);
}

QDateTime Required(const QString &method, const char *name, double days)
{
    const QDateTime value = Optional(days);
    // Turns an invalid value into a BadParameter error that names the parameter, e.g. "SignIn:
    // Time must be a date and time."
    if (!value.isValid())
        BadParameter(method, QStringLiteral("%1 must be a date and time.").arg(QLatin1String(name)));
    return value;
}

// "+0120", "-0300": a sign and at least four digits of minutes, within a day.
bool ValidTimeZone(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-][0-9]{4,}$"));
    // The pattern demands the sign and four or more digits, and the number must also parse as int
    // and stay within 1440. E.g. "+0120" gives 120 and passes, "-1500" gives 1500 and fails, and a
    // digit run too long for int fails on ok.
    if (!pattern.match(text).hasMatch())
        return false;
    bool ok = false;
    const int minutes = text.mid(1).toInt(&ok);
    return ok && minutes <= 24 * 60;
}

void CheckText(const QString &method, const char *name, const QString &text)
{
    // Counts UTF-16 units, so a text of exactly 255 passes and one of 256 raises a BadParameter
    // error.
    if (text.size() > MaxText)
        BadParameter(method, QStringLiteral("%1 is longer than %2 characters.").arg(QLatin1String(name)).arg(MaxText));
}

void CheckCoordinates(const QString &method, double latitude, double longitude)
{
    // NaN and infinities are rejected first, because any comparison with NaN is false and the
    // range test alone would let them through. The plain methods pass 0, 0, which is accepted.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90.0
        || std::fabs(longitude) > 180.0)
        BadParameter(method, QStringLiteral("the coordinates are not a place on Earth."));
}

// When a stamp happened: the UTC time of an Ex method with a time-zone text, otherwise the
// server's local time (the plain methods, and the Ex methods called with a given time and an
// empty time-zone text).
struct TStampTime
{
    QDateTime local;
    QDateTime utc;
};

TStampTime FromLocal(const QDateTime &local)
{
    // The given value is read as server local time to derive the UTC; `local` keeps the value
    // unchanged.
    return TStampTime{local, QDateTime(local.date(), local.time(), Qt::LocalTime).toUTC()};
}

TStampTime FromEx(const QString &method, double days, const QString &timeZone)
{
    // With an empty zone, the UTCTime parameter is taken as server local time, not as UTC, and
    // Required refuses a zero value.
    if (timeZone.isEmpty())
        return FromLocal(Required(method, "the time", days));
    if (!ValidTimeZone(timeZone))
        BadParameter(method, QStringLiteral("the time zone \"%1\" is not a sign and four digits of minutes.").arg(timeZone));
    // With a zone, the value is UTC and `local` is its server local time, not the zone's time; the
    // zone text is only stored on the event. E.g. 06:00 UTC on a server at UTC+2 gives local 08:00
    // whatever the zone text says.
    const QDateTime utc = TWireValue::DaysToDateTime(days, Qt::UTC);
    if (days == 0.0 || !utc.isValid())
        BadParameter(method, QStringLiteral("the UTC time must be a date and time."));
    return TStampTime{Wall(utc.toLocalTime()), utc};
}

bool IsAllZero(const QString &barcode)
{
    // Empty is not all zeros, so an empty barcode still goes to the project lookup.
    if (barcode.isEmpty())
        return false;
    for (const QChar c : barcode) {
        if (c != QLatin1Char('0'))
            return false;
    }
    return true;
}

QString UnusableCode(const QString &barcode)
{
    return QStringLiteral("Kelvoton koodi: %1").arg(barcode);
}

} // namespace

void TTrackingBackend::RequireOwnHnro(const TCallContext &context, int hnro)
{
    // A service session never passes, nor does a person who names another hnro. The Hnro parameter
    // only confirms the session's own person, and the methods then work on the session's personId.
    if (context.session.service || hnro != context.session.hnro)
        throw TServerError{ServerErrorCode::NoAccess, NoAccessText()};
}

void TTrackingBackend::NotifyPerson(const TCallContext &context) const
{
    // Only when the person has another session; the core hands it to the channels of the
    // person's sessions alone (the stamping client's own refresh on it is harmless).
    bool others = false;
    {
        // Held only for the two lookups; Notify runs after the lock is released.
        QMutexLocker lock(&m_sessionsMutex);
        const int personId = context.session.personId;
        // The caller's own session is subtracted only when m_sessions counts it under this person.
        // E.g. with two open sessions and the own one counted, 2 > 1, so the other session is
        // told.
        const bool ownCounted = m_sessions.value(context.session.sessionName, -1) == personId;
        others = m_openSessions.value(personId) > (ownCounted ? 1 : 0);
    }
    if (others)
        Notify(QStringLiteral("Hnro=") + QString::number(context.session.hnro));
}

void TTrackingBackend::RegisterTimekeepingMethods()
{
    using K = TParamKind;
    const QString L = QStringLiteral("TLeimausServerMethods.");

    // ---- server time --------------------------------------------------------------------

    m_methods.Add({L + Str("GetTime"), TMethodAccess::AnySession, false, {},
                   [this](TCallContext &, const TMethodParams &) {
                       // The server's local wall-clock time, carried without an offset.
                       return QJsonArray{Days(Wall(NowUtc().toLocalTime()))};
                   }});
    m_methods.Add({L + Str("GetUTCTime"), TMethodAccess::AnySession, false, {},
                   [this](TCallContext &, const TMethodParams &) {
                       // The UTC date and time are rebuilt as a plain value, so the wire value
                       // shows UTC figures with no offset.
                       const QDateTime utc = NowUtc().toUTC();
                       return QJsonArray{Days(QDateTime(utc.date(), utc.time()))};
                   }});

    // ---- stamps -------------------------------------------------------------------------

    // Stores one in or out stamp after checking the codes against the direction.
    const auto stamp = [this](TCallContext &context, const QString &method, int type, int code, int code2,
                              const TStampTime &time, const QDateTime &returnTime, const QString &timeZone,
                              double latitude, double longitude, const QString &comment) {
        // A reason code must exist, and its direction must be 0 (either) or match the stamp: 1 for
        // in, 2 for out. E.g. a code with direction 1 is refused on SignOut.
        TTimeStore store(m_db);
        if (code != 0) {
            const std::optional<TReasonCode> reason = store.ReasonCode(code);
            const int direction = type == EventType::In ? 1 : 2;
            if (!reason)
                Refuse(QStringLiteral("Tuntematon syykoodi %1.").arg(code));
            if (reason->direction != 0 && reason->direction != direction)
                Refuse(QStringLiteral("Syykoodi %1 ei sovi %2leimaukseen.")
                           .arg(code)
                           .arg(type == EventType::In ? QStringLiteral("sisään") : QStringLiteral("ulos")));
        }
        // The second code is only checked to exist, through DoubleCodeExists; 0 means none.
        if (code2 != 0 && !store.DoubleCodeExists(code2))
            Refuse(QStringLiteral("Tuntematon kaksoiskoodi %1.").arg(code2));
        // Runs after the code checks, so an unknown code is reported before bad coordinates or
        // text. Nothing is stored until every check passes.
        CheckCoordinates(method, latitude, longitude);
        CheckText(method, "Comment", comment);
        // The event keeps both the given local time and its UTC, plus the zone text as sent.
        // Source "I" is set on every event these methods store.
        TEvent event;
        event.type = type;
        event.local = time.local;
        event.utc = time.utc;
        event.timeZone = timeZone;
        event.code = code;
        event.code2 = code2;
        event.returnTime = returnTime;
        event.comment = comment;
        event.latitude = latitude;
        event.longitude = longitude;
        event.source = QStringLiteral("I");
        store.AddEvent(context.session.personId, event);
        // The person's other sessions are told only after the event is stored.
        NotifyPerson(context);
        return QJsonArray{true};
    };

    // Each handler copies the local lambdas ([=]), because they go out of scope when registration
    // returns.
    m_methods.Add({L + Str("SignIn"), TMethodAccess::Person, true,
                   {In("Hnro", K::Int32), In("Code", K::Int32), In("Time", K::DateTime)},
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       const QString method = Str("SignIn");
                       // Checked before any other parameter, so a call for another person fails
                       // with NoAccess whatever else it carries.
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       // Plain SignIn has no second code, zone, position or comment, and its Time
                       // is server local time.
                       return stamp(context, method, EventType::In, p.Int32(Str("Code")), 0,
                                    FromLocal(Required(method, "Time", p.DateTime(Str("Time")))), QDateTime(),
                                    QString(), 0, 0, QString());
                   }});
    m_methods.Add({L + Str("SignInEx"), TMethodAccess::Person, true,
                   {In("Hnro", K::Int32), In("UTCTime", K::DateTime), In("Code", K::Int32), In("TimeZone", K::Text),
                    In("Latitude", K::Double), In("Longitude", K::Double), In("Comment", K::Text)},
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       const QString method = Str("SignInEx");
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       const QString zone = p.Text(Str("TimeZone"));
                       return stamp(context, method, EventType::In, p.Int32(Str("Code")), 0,
                                    FromEx(method, p.DateTime(Str("UTCTime")), zone), QDateTime(), zone,
                                    p.Double(Str("Latitude")), p.Double(Str("Longitude")), p.Text(Str("Comment")));
                   }});
    m_methods.Add({L + Str("SignOut"), TMethodAccess::Person, true,
                   {In("Hnro", K::Int32), In("Code1", K::Int32), In("Code2", K::Int32), In("Time", K::DateTime),
                    In("ReturnTime", K::DateTime)},
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       const QString method = Str("SignOut");
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       // Code1 is the reason code, checked against direction 2, and Code2 is the
                       // double code. A ReturnTime of 0 stays invalid, meaning no return time.
                       return stamp(context, method, EventType::Out, p.Int32(Str("Code1")), p.Int32(Str("Code2")),
                                    FromLocal(Required(method, "Time", p.DateTime(Str("Time")))),
                                    Optional(p.DateTime(Str("ReturnTime"))), QString(), 0, 0, QString());
                   }});
    m_methods.Add({L + Str("SignOutEx"), TMethodAccess::Person, true,
                   {In("Hnro", K::Int32), In("UTCTime", K::DateTime), In("Code1", K::Int32), In("Code2", K::Int32),
                    In("ReturnTime", K::DateTime), In("TimeZone", K::Text), In("Latitude", K::Double),
                    In("Longitude", K::Double), In("Comment", K::Text)},
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       const QString method = Str("SignOutEx");
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       const QString zone = p.Text(Str("TimeZone"));
                       return stamp(context, method, EventType::Out, p.Int32(Str("Code1")), p.Int32(Str("Code2")),
                                    FromEx(method, p.DateTime(Str("UTCTime")), zone),
                                    Optional(p.DateTime(Str("ReturnTime"))), zone, p.Double(Str("Latitude")),
                                    p.Double(Str("Longitude")), p.Text(Str("Comment")));
                   }});

    // ---- absence notice and presence board ---------------------------------------------------

    m_methods.Add({L + Str("IlmoitaPoissaOlo"), TMethodAccess::Person, true,
                   {In("Hnro", K::Int32), In("Syykoodi", K::Int32), In("Aika", K::DateTime),
                    In("PaluuAika", K::DateTime), In("Viesti", K::Text), In("EinfoViesti", K::Text)},
                   [this](TCallContext &context, const TMethodParams &p) {
                       const QString method = Str("IlmoitaPoissaOlo");
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       TTimeStore store(m_db);
                       const int code = p.Int32(Str("Syykoodi"));
                       // Unlike the stamps, this accepts either a reason code or a double code.
                       if (code != 0 && !store.ReasonCode(code) && !store.DoubleCodeExists(code))
                           Refuse(QStringLiteral("Tuntematon syykoodi %1.").arg(code));
                       const QDateTime starts = Required(method, "Aika", p.DateTime(Str("Aika")));
                       const QDateTime returns = Optional(p.DateTime(Str("PaluuAika")));
                       const QString message = p.Text(Str("Viesti"));
                       const QString board = p.Text(Str("EinfoViesti"));
                       CheckText(method, "Viesti", message);
                       CheckText(method, "EinfoViesti", board);
                       const int personId = context.session.personId;
                       // An absence that starts now ends the person's presence: signed out at its
                       // start unless already out.
                       const std::optional<TEvent> latest = store.LatestStamp(personId);
                       // The person counts as in only if the latest stamp is an in stamp dated
                       // today or later in server local time. An in stamp from yesterday has
                       // passed its day and needs no sign-out.
                       const bool in = latest && latest->type == EventType::In
                                       && latest->local.date() >= Wall(NowUtc().toLocalTime()).date();
                       // Looked up again so the sign-out can test the direction; a double code
                       // gives no reason here.
                       const std::optional<TReasonCode> reason = code != 0 ? store.ReasonCode(code) : std::nullopt;
                       if (in) {
                           // The sign-out keeps SignOut's rule: a code only for signing in is refused.
                           if (reason && reason->direction != 0 && reason->direction != 2)
                               Refuse(QStringLiteral("Syykoodi %1 ei sovi ulosleimaukseen.").arg(code));
                           TEvent out;
                           out.type = EventType::Out;
                           // The sign-out is stamped at the absence's start, not at the current
                           // time.
                           out.local = starts;
                           out.utc = FromLocal(starts).utc;
                           // A double code is not a reason code, so the sign-out then carries code
                           // 0.
                           out.code = reason ? code : 0;
                           out.returnTime = returns;
                           out.comment = message.left(MaxText);
                           out.source = QStringLiteral("I");
                           store.AddEvent(personId, out);
                       }
                       // With no PaluuAika, the absence starts and ends at Aika.
                       store.AddAbsence(personId, code, starts, returns.isValid() ? returns : starts, message, board,
                                        NowUtc());
                       // An empty EinfoViesti leaves the board message alone, whereas SaveMessage
                       // stores even an empty Msg.
                       if (!board.isEmpty())
                           store.SetBoardMessage(personId, board);
                       NotifyPerson(context);
                       return QJsonArray{true};
                   }});

    m_methods.Add({L + Str("SaveMessage"), TMethodAccess::Person, true, {In("Hnro", K::Int32), In("Msg", K::Text)},
                   [this](TCallContext &context, const TMethodParams &p) {
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       const QString message = p.Text(Str("Msg"));
                       CheckText(Str("SaveMessage"), "Msg", message);
                       TTimeStore(m_db).SetBoardMessage(context.session.personId, message);
                       NotifyPerson(context);
                       return QJsonArray{true};
                   }});

    // ---- status and figures ------------------------------------------------------------------

    m_methods.Add({L + Str("ViimeisinTyoaikaleimaus"), TMethodAccess::Person, false,
                   {In("Hnro", K::Int32), Out("Tila", K::Int32), Out("Suunta", K::Int32),
                    Out("Leimausaika", K::DateTime), Out("Syykoodi", K::Int32), Out("Selite", K::Text),
                    Out("Paluuaika", K::DateTime), Out("Viesti", K::Text)},
                   [this](TCallContext &context, const TMethodParams &p) {
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       TTimeStore store(m_db);
                       const int personId = context.session.personId;
                       const QString message = store.BoardMessage(personId);
                       const std::optional<TEvent> latest = store.LatestStamp(personId);
                       // With no stamp at all, every value is empty or zero, but the board message
                       // is still returned.
                       if (!latest)
                           return QJsonArray{0, 0, Days(QDateTime()), 0, QString(), Days(QDateTime()), message, true};
                       // Direction is 1 for an in stamp and 0 for anything else, unlike the 1 and
                       // 2 used for reason-code directions.
                       const int direction = latest->type == EventType::In ? 1 : 0;
                       // The day boundary: an in stamp holds until 24:00 of its day; after that the
                       // person counts as out although the latest stamp is still the in stamp.
                       const QDate today = Wall(NowUtc().toLocalTime()).date();
                       // E.g. an in stamp at 08:00 yesterday gives state 0 and direction 1 today,
                       // and an out stamp gives 0 and 0.
                       const int state = direction == 1 && latest->local.date() < today ? 0 : direction;
                       QString caption;
                       if (latest->code != 0) {
                           // An unknown code leaves the caption empty rather than failing the
                           // call.
                           if (const std::optional<TReasonCode> reason = store.ReasonCode(latest->code))
                               caption = reason->name;
                       }
                       // Only an out stamp carries a return time.
                       const QDateTime returns = latest->type == EventType::Out ? latest->returnTime : QDateTime();
                       return QJsonArray{state, direction, Days(latest->local), latest->code, caption, Days(returns),
                                         message, true};
                   }});

    // `now` gives both the day for DayFigures and the moment passed to it and to BalanceBefore.
    // The Direction output is 1 for any latest in stamp, with no day-boundary check like the one
    // in ViimeisinTyoaikaleimaus.
    const auto figures = [this](TCallContext &context, const QDateTime &now) {
        TTimeStore store(m_db);
        const int personId = context.session.personId;
        const std::optional<TEvent> latest = store.LatestStamp(personId);
        const TDayFigures today = store.DayFigures(personId, now.date(), now);
        const TTimeStore::TBalance balance = store.Balance(personId);
        // The Balance output is BalanceBefore counted from the opening balance up to `now`, not
        // the bank figure that GetBalance returns.
        const int total = store.BalanceBefore(personId, now.date(), now, balance.opening);
        return QJsonArray{latest && latest->type == EventType::In ? 1 : 0,
                          Days(latest ? latest->local : QDateTime()),
                          latest ? latest->code : 0,
                          today.worked,
                          today.required,
                          balance.type,
                          total,
                          true};
    };
    // Must match the order of the values that figures puts in its array.
    const QList<TParamSpec> figureOuts = {Out("Direction", K::Int32), Out("Last", K::DateTime), Out("Code", K::Int32),
                                          Out("Today", K::Int32),     Out("Required", K::Int32),
                                          Out("BalanceType", K::Int32), Out("Balance", K::Int32)};
    m_methods.Add({L + Str("QueryWorkTime"), TMethodAccess::Person, false, QList<TParamSpec>{In("Hnro", K::Int32)} + figureOuts,
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       // The server's local time decides the day here.
                       return figures(context, Wall(NowUtc().toLocalTime()));
                   }});
    m_methods.Add({L + Str("QueryWorkTimeEx"), TMethodAccess::Person, false,
                   QList<TParamSpec>{In("Hnro", K::Int32), In("LocalTime", K::DateTime)} + figureOuts,
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       // "Today" is the workstation's day: its local time names the day and the
                       // moment up to which an open interval counts.
                       return figures(context, Required(Str("QueryWorkTimeEx"), "LocalTime", p.DateTime(Str("LocalTime"))));
                   }});

    // Registered under the TTyoaikapankkiServerMethods class name, not under
    // TLeimausServerMethods.
    m_methods.Add({QStringLiteral("TTyoaikapankkiServerMethods.GetBalance"), TMethodAccess::Person, false,
                   {In("Hnro", K::Int32), Out("Balance", K::Int32)},
                   [this](TCallContext &context, const TMethodParams &p) {
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       const TTimeStore::TBalance balance = TTimeStore(m_db).Balance(context.session.personId);
                       // A negative answer: the person has no work-time bank.
                       return balance.exists ? QJsonArray{balance.bank, 0} : QJsonArray{0, -1};
                   }});

    // ---- allocations --------------------------------------------------------------------------

    const auto allocate = [this](TCallContext &context, const QString &method, const TStampTime &time,
                                 const QString &barcodeText, const QString &comment, double count,
                                 const QString &timeZone, double latitude, double longitude) {
        // Text, coordinates and count are checked before the barcode lookup, so those errors come
        // first.
        TTimeStore store(m_db);
        CheckText(method, "Comment", comment);
        CheckCoordinates(method, latitude, longitude);
        // NaN and infinite counts are refused; any finite value, negative included, is stored as
        // the amount.
        if (!std::isfinite(count))
            BadParameter(method, QStringLiteral("Count must be a number."));
        // Spaces around the barcode are dropped before both the all-zero test and the lookup.
        const QString barcode = barcodeText.trimmed();
        TEvent event;
        event.type = EventType::Allocation;
        event.local = time.local;
        event.utc = time.utc;
        event.timeZone = timeZone;
        event.comment = comment;
        event.amount = count;
        event.latitude = latitude;
        event.longitude = longitude;
        event.source = QStringLiteral("I");
        // An all-zero barcode such as "000" skips the lookup and sets no project on the event, and
        // latestProject reads an allocation without a project as a close.
        if (!IsAllZero(barcode)) {
            // An unknown barcode, a project not in use, or one outside its validity.
            const std::optional<TProjectRow> project = store.ProjectByBarcode(barcode);
            // Validity counts the start and excludes the end: with ends at 16:00, an allocation at
            // 15:59 passes and one at 16:00 is refused with the barcode in the message.
            if (!project || !project->inUse || (project->starts.isValid() && time.local < project->starts)
                || (project->ends.isValid() && time.local >= project->ends))
                Refuse(UnusableCode(barcode));
            event.project = project->id;
        }
        store.AddEvent(context.session.personId, event);
        NotifyPerson(context);
        return QJsonArray{true};
    };

    m_methods.Add({L + Str("OpenProject"), TMethodAccess::Person, true,
                   {In("Hnro", K::Int32), In("Time", K::DateTime), In("BarCode", K::Text), In("Comment", K::Text),
                    In("Count", K::Double)},
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       const QString method = Str("OpenProject");
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       return allocate(context, method, FromLocal(Required(method, "Time", p.DateTime(Str("Time")))),
                                       p.Text(Str("BarCode")), p.Text(Str("Comment")), p.Double(Str("Count")),
                                       QString(), 0, 0);
                   }});
    m_methods.Add({L + Str("OpenProjectEx"), TMethodAccess::Person, true,
                   {In("Hnro", K::Int32), In("UTCTime", K::DateTime), In("BarCode", K::Text), In("Comment", K::Text),
                    In("Count", K::Double), In("TimeZone", K::Text), In("Latitude", K::Double),
                    In("Logitude", K::Double)},
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       const QString method = Str("OpenProjectEx");
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       const QString zone = p.Text(Str("TimeZone"));
                       // Zone and position are handled as in SignInEx: an empty TimeZone reads
                       // UTCTime as server local time.
                       return allocate(context, method, FromEx(method, p.DateTime(Str("UTCTime")), zone),
                                       p.Text(Str("BarCode")), p.Text(Str("Comment")), p.Double(Str("Count")), zone,
                                       p.Double(Str("Latitude")), p.Double(Str("Logitude")));
                   }});

    m_methods.Add({L + Str("ProjectReady"), TMethodAccess::Person, true,
                   {In("Hnro", K::Int32), In("Time", K::DateTime), In("Project", K::Int32)},
                   [this](TCallContext &context, const TMethodParams &p) {
                       const QString method = Str("ProjectReady");
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       // Time is server local time and is compared with the project's dates the
                       // same way allocate compares them.
                       const QDateTime time = Required(method, "Time", p.DateTime(Str("Time")));
                       TTimeStore store(m_db);
                       const std::optional<TProjectRow> project = store.ProjectById(p.Int32(Str("Project")));
                       // 1: unknown project; 2: not allocated by this person; 3: outside its validity.
                       if (!project)
                           return QJsonArray{1};
                       // Looks for any non-deleted event of this person that names the project;
                       // one row is enough.
                       QSqlQuery used = m_db.Exec(QStringLiteral("SELECT 1 FROM events WHERE person_id = ? AND tyyppi = 3"
                                                                 " AND prtunnus = ? AND poistettu = 0 LIMIT 1"),
                                                  {context.session.personId, project->id});
                       if (!used.next())
                           return QJsonArray{2};
                       if ((project->starts.isValid() && time < project->starts)
                           || (project->ends.isValid() && time >= project->ends))
                           return QJsonArray{3};
                       // Sets the project's end to Time. Because the end is excluded, allocate
                       // refuses the project from that moment on.
                       store.SetProjectEnd(project->id, time);
                       NotifyPerson(context);
                       return QJsonArray{0};
                   }});

    const QList<TParamSpec> latestOuts = {Out("ID", K::Int32),         Out("Time", K::DateTime),
                                          Out("Closed", K::Boolean),   Out("Amount", K::Double),
                                          Out("BarCode", K::Text),     Out("ProjectCode", K::Text),
                                          Out("ProjectCaption", K::Text), Out("Comment", K::Text),
                                          Out("Msg", K::Text)};
    const auto latestProject = [this](TCallContext &context, bool withDates) {
        TTimeStore store(m_db);
        const int personId = context.session.personId;
        const std::optional<TEvent> latest = store.LatestAllocation(personId);
        QJsonArray answer;
        // With no allocation, the answer has the same shape, all empty: nine values, then the two
        // dates when asked for, then true.
        if (!latest) {
            answer = QJsonArray{0, Days(QDateTime()), false, 0.0, QString(), QString(), QString(), QString(), QString()};
            if (withDates) {
                answer.append(Days(QDateTime()));
                answer.append(Days(QDateTime()));
            }
            answer.append(true);
            return answer;
        }
        // An allocation with no project is a close. The answer then names the last allocation
        // before that row that opened a project; if there is none, projectId stays 0 and the
        // project fields stay empty.
        const bool closed = latest->project == 0;
        // A close names the project it closed.
        int projectId = latest->project;
        if (closed) {
            if (const std::optional<TEvent> opened = store.LatestOpenAllocationBefore(personId, latest->row))
                projectId = opened->project;
        }
        const std::optional<TProjectRow> project =
            projectId != 0 ? store.ProjectById(projectId) : std::optional<TProjectRow>();
        // Time, amount and comment come from the latest allocation itself, even when it is a
        // close; the ID and the project texts come from the project found.
        answer = QJsonArray{project ? project->id : 0,
                            Days(latest->local),
                            closed,
                            WireValue::Double(latest->amount),
                            project ? project->barcode : QString(),
                            project ? project->code : QString(),
                            project ? project->caption : QString(),
                            latest->comment,
                            QString()};
        // Only GetLatestProjectEx asks for the project's start and end dates, which go before the
        // final true.
        if (withDates) {
            answer.append(Days(project ? project->starts : QDateTime()));
            answer.append(Days(project ? project->ends : QDateTime()));
        }
        answer.append(true);
        return answer;
    };
    m_methods.Add({L + Str("GetLatestProject"), TMethodAccess::Person, false,
                   QList<TParamSpec>{In("Hnro", K::Int32)} + latestOuts,
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       return latestProject(context, false);
                   }});
    m_methods.Add({L + Str("GetLatestProjectEx"), TMethodAccess::Person, false,
                   QList<TParamSpec>{In("Hnro", K::Int32)} + latestOuts
                       + QList<TParamSpec>{Out("StartDate", K::DateTime), Out("EndDate", K::DateTime)},
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       return latestProject(context, true);
                   }});

    // ---- salary events ------------------------------------------------------------------------

    // Amount in sixtieths: minutes of a duration kind, the amount × 60 of an amount kind.
    const auto salary = [this](TCallContext &context, const QString &method, int kindId, qint64 sixtieths,
                               const QDateTime &time, const QString &comment) {
        TTimeStore store(m_db);
        const std::optional<TSalaryKind> kind = store.SalaryKindById(kindId);
        // Only editable kinds can be entered here; an unknown kind and a non-editable kind get the
        // same refusal.
        if (!kind || !kind->editable)
            Refuse(Str("Tuntematon palkkalaji."));
        CheckText(method, "Comment", comment);
        // Together these keep the amount between 0 and the qint32 maximum, and keep a duration
        // kind under 24 hours: 1439 minutes passes and 1440 is refused.
        if (sixtieths < 0)
            Refuse(Str("Määrä ei voi olla negatiivinen."));
        if (sixtieths > std::numeric_limits<qint32>::max())
            Refuse(Str("Määrä on liian suuri."));
        if (!kind->amountKind && sixtieths >= 24 * 60)
            Refuse(Str("Aikamäärä on liian suuri."));
        TEvent event;
        event.type = EventType::Salary;
        event.local = time;
        // The UTC is derived from the local time as for the plain stamps; salary events carry no
        // zone or position.
        event.utc = FromLocal(time).utc;
        event.salaryKind = kind->nro;
        event.amount = double(sixtieths);
        event.comment = comment;
        event.source = QStringLiteral("I");
        store.AddEvent(context.session.personId, event);
        return QJsonArray{true};
    };
    m_methods.Add({L + Str("SalaryEvent"), TMethodAccess::Person, true,
                   {In("Hnro", K::Int32), In("Code", K::Int32), In("Amount", K::Int32), In("Time", K::DateTime),
                    In("Comment", K::Text)},
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       const QString method = Str("SalaryEvent");
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       // Amount is taken as sixtieths already, i.e. minutes for a duration kind,
                       // and widened to qint64 for the checks.
                       return salary(context, method, p.Int32(Str("Code")), p.Int32(Str("Amount")),
                                     Required(method, "Time", p.DateTime(Str("Time"))), p.Text(Str("Comment")));
                   }});
    m_methods.Add({L + Str("AddSalaryEvent"), TMethodAccess::Person, true,
                   {In("Hnro", K::Int32), In("Code", K::Int32), In("Amount", K::Double), In("Time", K::DateTime)},
                   [=, this](TCallContext &context, const TMethodParams &p) {
                       const QString method = Str("AddSalaryEvent");
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       // A plain amount (hours of a duration kind), kept in sixtieths like the others.
                       const double amount = p.Double(Str("Amount"));
                       // The bound keeps amount × 60 well within llround's range, and a finite
                       // value that is still too large meets salary's qint32 limit. E.g. 7.5 hours
                       // becomes 450 sixtieths, while 24 becomes 1440, which is refused for a
                       // duration kind.
                       if (!std::isfinite(amount) || std::fabs(amount) > 1e12)
                           BadParameter(method, QStringLiteral("Amount must be a number."));
                       return salary(context, method, p.Int32(Str("Code")), std::llround(amount * 60.0),
                                     Required(method, "Time", p.DateTime(Str("Time"))), QString());
                   }});
}
