// The time-keeping methods of TServerMethods1: the work-time report, the per-day figures and
// salary balances, and the password change and renewal (docs/server.md).

#include "TrackingBackend.h"

#include "ReportRenderer.h"
#include "ServerDatabase.h"
#include "TimeStore.h"
#include "wire/WireTable.h"
#include "wire/WireValue.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>

// Messages below warning level are off by default in this category, so the qCInfo line for a
// refused renewal shows only when the category is enabled in the logging rules.
Q_LOGGING_CATEGORY(lcServerTimekeeping, "tikla.server.timekeeping", QtWarningMsg)

namespace {

// Turns a UTF-8 literal into a QString; used for the method, parameter and field names below.
QString Str(const char *text)
{
    return QString::fromUtf8(text);
}

// Short names for TParamSpec's In and Out, so that the parameter lists below read as In("Name",
// kind) and Out("Name", kind).
constexpr auto In = &TParamSpec::In;
constexpr auto Out = &TParamSpec::Out;

// Password renewals: each writes a mail to the person, so they are limited per client address
// (every request counts, known address or not) and per person (one waiting for its first use,
// and no new one within the interval after the last).
constexpr int RenewalsPerAddressPerHour = 5;
// 15 minutes, or 900 seconds; the per-person window checked in GenerateNewDsPassword.
constexpr int RenewalIntervalSecs = 15 * 60;

// The days of a range parameter pair; refused when not a range a report or a view can cover.
std::pair<QDate, QDate> DayRange(const QString &method, double fromDays, double toDays)
{
    // Only the date part is kept, so a time of day in either parameter does not matter.
    const QDate from = TWireValue::DaysToDateTime(fromDays).date();
    const QDate to = TWireValue::DaysToDateTime(toDays).date();
    // The range is inclusive. From equal to to gives daysTo 0 and one day, which is accepted; a
    // range of MaxDays days has daysTo MaxDays - 1 and passes, while one more day reaches MaxDays
    // and is refused. Reversed or invalid dates are refused too.
    if (!from.isValid() || !to.isValid() || to < from || from.daysTo(to) >= TReportRenderer::MaxDays)
        throw TServerError{ServerErrorCode::BadParameters,
                           QStringLiteral("%1: the days must be a range of at most %2 days.")
                               .arg(method)
                               .arg(TReportRenderer::MaxDays)};
    return {from, to};
}

// A new password a person can type: no letters that are easily mistaken for each other.
QString NewPassword()
{
    // Leaves out i, l, o, I, O, 0 and 1, and keeps the other letters and digits.
    static const QString alphabet = QStringLiteral("abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString password;
    // Twelve characters, each drawn uniformly from the alphabet by the system-wide generator.
    for (int i = 0; i < 12; ++i)
        password.append(alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size())))));
    return password;
}

// True only for exactly 32 hexadecimal characters in either case; the new password must arrive
// already digested by the client.
bool IsDigest(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return pattern.match(text).hasMatch();
}

// The local wall-clock date and time of a UTC instant, rebuilt from just its date and time, which
// is the form the time store and report are given.
QDateTime LocalNow(const QDateTime &utc)
{
    const QDateTime local = utc.toLocalTime();
    return QDateTime(local.date(), local.time());
}

} // namespace

// Returns the person's waiting renewal while it is younger than a day. A row that has expired, or
// whose creation time cannot be parsed, is deleted and treated as none. A database error is logged
// and also treated as none, so callers cannot tell it from having no renewal.
std::optional<TPasswordRecord> TTrackingBackend::PendingRenewal(int personId)
{
    try {
        QSqlQuery q = m_db.Exec(QStringLiteral("SELECT pw_salt, pw_key, pw_iterations, created_utc FROM password_renewals"
                                               " WHERE person_id = ?"),
                                {personId});
        if (!q.next())
            return std::nullopt;
        const TPasswordRecord renewal{q.value(0).toByteArray(), q.value(1).toByteArray(), q.value(2).toInt()};
        const QDateTime created = QDateTime::fromString(q.value(3).toString(), Qt::ISODateWithMs);
        // Ends the SELECT before a DELETE may run on the same database.
        q.finish();
        // A renewal is good for a day; the old password keeps working meanwhile, so that
        // nobody can lock a person out by asking for renewals in his name.
        if (!created.isValid() || created.addDays(1) < NowUtc()) {
            m_db.Exec(QStringLiteral("DELETE FROM password_renewals WHERE person_id = ?"), {personId});
            return std::nullopt;
        }
        return renewal;
    } catch (const TDatabaseError &error) {
        qCWarning(lcServerTimekeeping).noquote() << "password renewal check failed:" << error.Message();
        return std::nullopt;
    }
}

// Makes a waiting renewal the person's password and removes the renewal row. Commit is reached
// only after both writes; an unknown person or a database error returns false before it.
bool TTrackingBackend::AdoptRenewal(int personId, const TPasswordRecord &renewal)
{
    try {
        TServerDatabase::TTransaction transaction(m_db);
        std::optional<TPerson> person = m_db.PersonById(personId);
        if (!person)
            return false;
        person->password = renewal;
        m_db.SavePerson(*person);
        m_db.Exec(QStringLiteral("DELETE FROM password_renewals WHERE person_id = ?"), {personId});
        transaction.Commit();
        return true;
    } catch (const TDatabaseError &error) {
        qCWarning(lcServerTimekeeping).noquote() << "password renewal failed:" << error.Message();
        return false;
    }
}

void TTrackingBackend::RegisterServerMethods1Timekeeping()
{
    using K = TParamKind;
    const QString S = QStringLiteral("TServerMethods1.");

    // RequireOwnHnro checks the given number against the session, but the report is always
    // rendered for the session's own person.
    m_methods.Add({S + Str("DownloadReport"), TMethodAccess::Person, false,
                   {In("Hnro", K::Int32), In("FromDate", K::DateTime), In("TodDate", K::DateTime),
                    Out("Size", K::Int64)},
                   [this](TCallContext &context, const TMethodParams &p) {
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       const auto [from, to] =
                           DayRange(Str("DownloadReport"), p.DateTime(Str("FromDate")), p.DateTime(Str("TodDate")));
                       QByteArray document;
                       // With a test size set, the document is "%PDF-" padded with '#' to exactly
                       // that length, and cut when shorter: 10 gives "%PDF-#####", 3 gives "%PD".
                       if (m_options.reportTestSize >= 0) {
                           document = QByteArray("%PDF-").leftJustified(qsizetype(m_options.reportTestSize), '#', true);
                       } else {
                           document = TReportRenderer::WorkTimeReport(m_db, context.session.personId, from, to,
                                                                     LocalNow(NowUtc()));
                       }
                       // The announced size can exceed the bytes sent by reportTestShortBy; a
                       // negative setting counts as 0. A 1000-byte document with 10 announces
                       // 1010.
                       const qint64 announced = document.size() + qMax<qint64>(0, m_options.reportTestShortBy);
                       return QJsonArray{WireValue::Int64(announced), TWireValue::FromBytes(document)};
                   }});

    // The opening balance is everything before the first day; each day then adds worked minus
    // required. Opening 30 with days of 480/450 and 400/450 closes at 30 + 30 - 50 = 10.
    m_methods.Add({S + Str("CalculateWorkTimes"), TMethodAccess::Person, false,
                   {In("Hnro", K::Int32), In("FromDate", K::DateTime), In("ToDate", K::DateTime),
                    Out("AlkuSaldo", K::Int32), Out("LoppuSaldo", K::Int32)},
                   [this](TCallContext &context, const TMethodParams &p) {
                       RequireOwnHnro(context, p.Int32(Str("Hnro")));
                       const auto [from, to] =
                           DayRange(Str("CalculateWorkTimes"), p.DateTime(Str("FromDate")), p.DateTime(Str("ToDate")));
                       const int personId = context.session.personId;
                       const QDateTime now = LocalNow(NowUtc());
                       TTimeStore store(m_db);
                       const int opening = store.BalanceBefore(personId, from, now);
                       TWireTable table;
                       table.fields = {{Str("Tyoaika"), TWireFieldType::Text, 51},
                                       {Str("Alkoi"), TWireFieldType::DateTime, 0},
                                       {Str("Loppui"), TWireFieldType::DateTime, 0},
                                       {Str("Tarve"), TWireFieldType::Int32, 0},
                                       {Str("Tunnit"), TWireFieldType::Int32, 0},
                                       {Str("Lounas"), TWireFieldType::Int32, 0},
                                       {Str("Erotus"), TWireFieldType::Int32, 0}};
                       // Lunch figures come straight from work_time, keyed by day; a day without a
                       // row reads 0 at the row append.
                       QHash<QDate, int> lunch;
                       {
                           QSqlQuery q = m_db.Exec(QStringLiteral("SELECT day, lounas FROM work_time WHERE person_id = ?"
                                                                  " AND day >= ? AND day <= ?"),
                                                   {personId, from.toString(Qt::ISODate), to.toString(Qt::ISODate)});
                           while (q.next())
                               lunch.insert(QDate::fromString(q.value(0).toString(), Qt::ISODate), q.value(1).toInt());
                       }
                       int closing = opening;
                       for (const TDayFigures &day : store.RangeFigures(personId, from, to, now)) {
                           // The day's span starts at the first valid in-time, but only while
                           // nothing has moved ended yet. ended follows each pair's out-time,
                           // falling back to its in-time and then to the previous value. Pairs
                           // 08:00-11:30 and 12:00 with no out give 08:00-12:00.
                           QDateTime began = day.day.startOfDay();
                           QDateTime ended = began;
                           for (const TDayFigures::TPair &pair : day.pairs) {
                               if (pair.in.isValid() && began == day.day.startOfDay() && ended == began)
                                   began = pair.in;
                               ended = pair.out.isValid() ? pair.out : (pair.in.isValid() ? pair.in : ended);
                           }
                           // A day without pairs gets an empty span, and both times stay at the
                           // start of the day.
                           const QString span = day.pairs.isEmpty()
                                                    ? QString()
                                                    : began.toString(QStringLiteral("HH:mm")) + QStringLiteral("-")
                                                          + ended.toString(QStringLiteral("HH:mm"));
                           // The times are rebuilt from date and time alone, like LocalNow's
                           // result.
                           table.rows.append({span, QDateTime(began.date(), began.time()),
                                              QDateTime(ended.date(), ended.time()), day.required, day.worked,
                                              lunch.value(day.day), day.worked - day.required});
                           closing += day.worked - day.required;
                       }
                       {
                           // Remembers this call's person and days under the session name,
                           // replacing any earlier range, for GetSalaryEvents in the same session.
                           QMutexLocker lock(&m_sessionsMutex);
                           m_salaryRanges.insert(context.session.sessionName, TSalaryRange{personId, from, to});
                       }
                       return QJsonArray{opening, closing, table.ToJson()};
                   }});

    m_methods.Add({S + Str("GetSalaryEvents"), TMethodAccess::Person, false, {},
                   [this](TCallContext &context, const TMethodParams &) {
                       // The person and days of the session's latest CalculateWorkTimes; today
                       // when there was none.
                       TSalaryRange range{context.session.personId, QDate(), QDate()};
                       {
                           QMutexLocker lock(&m_sessionsMutex);
                           // The default range keeps the invalid dates when this session has not
                           // yet called CalculateWorkTimes.
                           range = m_salaryRanges.value(context.session.sessionName, range);
                       }
                       if (!range.from.isValid()) {
                           range.from = LocalNow(NowUtc()).date();
                           range.to = range.from;
                       }
                       TTimeStore store(m_db);
                       const QList<TEvent> events =
                           store.SalaryEvents(range.personId, range.from.startOfDay(), range.to.addDays(1).startOfDay());
                       TWireTable table;
                       table.fields = {{Str("Kuvaus"), TWireFieldType::Text, 255},
                                       {Str("Saldo"), TWireFieldType::Double, 0},
                                       {Str("MaaraPlaji"), TWireFieldType::Bool, 0},
                                       {Str("Minuutit"), TWireFieldType::Int32, 0}};
                       // Sums each salary kind's event amounts by scanning all events once per
                       // kind; kinds with no event get no row.
                       for (const TSalaryKind &kind : store.SalaryKinds()) {
                           double total = 0;
                           bool any = false;
                           for (const TEvent &event : events) {
                               if (event.salaryKind == kind.nro) {
                                   total += event.amount;
                                   any = true;
                               }
                           }
                           if (!any)
                               continue;
                           // Saldo in the kind's unit (hours of a duration); Minuutit in sixtieths.
                           table.rows.append({kind.name, total / 60.0, kind.amountKind, int(total)});
                       }
                       return QJsonArray{table.ToJson()};
                   }});

    m_methods.Add({S + Str("ChangeDsPassWord"), TMethodAccess::Person, true,
                   {In("Email", K::Text), In("CurrentPassword", K::Text), In("NewPassWord", K::Text)},
                   [this](TCallContext &context, const TMethodParams &p) {
                       // The person always comes from the session, whatever the parameters say.
                       std::optional<TPerson> person = m_db.PersonById(context.session.personId);
                       // Only the session's own password.
                       if (!person || person->disabled
                           || p.Text(Str("Email")).trimmed().compare(person->email, Qt::CaseInsensitive) != 0)
                           throw TServerError{ServerErrorCode::NoAccess, NoAccessText()};
                       const QString newDigest = p.Text(Str("NewPassWord"));
                       // The format is checked before the current password, so a malformed new
                       // digest is refused even when the current password is wrong.
                       if (!IsDigest(newDigest))
                           throw TServerError{ServerErrorCode::BadParameters,
                                              Str("ChangeDsPassWord: the new password must be a login digest.")};
                       // A wrong current password is an ordinary false answer, not an error.
                       if (!m_hasher.Verify(person->password, p.Text(Str("CurrentPassword"))))
                           return QJsonArray{false};
                       // Lowercasing stores a digest the same way whether it arrived in upper or
                       // lower case.
                       person->password = m_hasher.Derive(newDigest.toLower());
                       m_db.SavePerson(*person);
                       // A renewal mailed earlier is dropped, so it can no longer be adopted once
                       // the person has chosen a password.
                       m_db.Exec(QStringLiteral("DELETE FROM password_renewals WHERE person_id = ?"), {person->id});
                       return QJsonArray{true};
                   }});

    // Open to any session, but only service sessions get past the first check.
    m_methods.Add({S + Str("GenerateNewDsPassword"), TMethodAccess::AnySession, true, {In("Email", K::Text)},
                   [this](TCallContext &context, const TMethodParams &p) {
                       if (!context.session.service)
                           throw TServerError{ServerErrorCode::NoAccess, NoAccessText()};
                       const QString email = p.Text(Str("Email")).trimmed();
                       // An empty address skips the lookup and behaves like an unknown one.
                       const std::optional<TPerson> person =
                           email.isEmpty() ? std::nullopt : m_db.PersonByEmail(email);
                       const QDateTime nowUtc = NowUtc();
                       const QString now = TTimeStore::UtcText(nowUtc);
                       const auto count = [this](const QString &sql, const QVariantList &values) {
                           QSqlQuery q = m_db.Exec(sql, values);
                           return q.next() ? q.value(0).toInt() : 0;
                       };
                       // Rows older than a day are purged; the windows counted below reach back at
                       // most an hour.
                       m_db.Exec(QStringLiteral("DELETE FROM renewal_requests WHERE created_utc < ?"),
                                 {TTimeStore::UtcText(nowUtc.addDays(-1))});
                       const QString peer = context.session.peerAddress;
                       bool make = person && !person->disabled;
                       // The current request is inserted only after this count, so the sixth
                       // request in an hour from one address meets a count of 5 and is refused.
                       if (count(QStringLiteral("SELECT COUNT(*) FROM renewal_requests WHERE peer = ? AND created_utc > ?"),
                                 {peer, TTimeStore::UtcText(nowUtc.addSecs(-3600))})
                           >= RenewalsPerAddressPerHour)
                           make = false;
                       // An expired renewal is deleted inside PendingRenewal and then no longer
                       // blocks a new one.
                       if (make && PendingRenewal(person->id))
                           make = false;
                       // Refused requests are stored with no person at the insert below, so only a
                       // renewal actually made starts the person's 15-minute window.
                       if (make
                           && count(QStringLiteral("SELECT COUNT(*) FROM renewal_requests WHERE person_id = ?"
                                                   " AND created_utc > ?"),
                                    {person->id, TTimeStore::UtcText(nowUtc.addSecs(-RenewalIntervalSecs))})
                                  > 0)
                           make = false;
                       // Every request is stored, made or not, so refused ones still count toward
                       // the address limit.
                       m_db.Exec(QStringLiteral("INSERT INTO renewal_requests (peer, person_id, created_utc) VALUES (?, ?, ?)"),
                                 {peer, make ? QVariant(person->id) : QVariant(), now});
                       // The same answer for an unknown address and for a request over the limits,
                       // so that it tells neither which accounts exist nor that a limit was met.
                       if (!make) {
                           // Logged only when a usable person exists, that is when a limit or a
                           // waiting renewal stopped it, never for an unknown address.
                           if (person && !person->disabled)
                               qCInfo(lcServerTimekeeping).noquote()
                                   << "password renewal not made: over the limits, from" << peer;
                           return QJsonArray{true};
                       }
                       // The new password is digested the way a client would digest it and then
                       // derived like any stored password; the plain text exists only in the mail.
                       const QString password = NewPassword();
                       const TPasswordRecord record =
                           m_hasher.Derive(TPasswordHasher::ClientDigest(m_options.passwordSalt, password));
                       // One row per person: a later renewal replaces the salt, key, iterations
                       // and creation time of any earlier row.
                       m_db.Exec(QStringLiteral("INSERT INTO password_renewals (person_id, pw_salt, pw_key, pw_iterations,"
                                                " created_utc) VALUES (?, ?, ?, ?, ?)"
                                                " ON CONFLICT (person_id) DO UPDATE SET pw_salt = excluded.pw_salt,"
                                                " pw_key = excluded.pw_key, pw_iterations = excluded.pw_iterations,"
                                                " created_utc = excluded.created_utc"),
                                 {person->id, record.salt, record.key, record.iterations, now});
                       // The mail goes into the outbox table, addressed by the person's full name
                       // and carrying the new password in plain text.
                       m_db.Exec(QStringLiteral("INSERT INTO outbox (recipient, subject, body, created_utc)"
                                                " VALUES (?, ?, ?, ?)"),
                                 {person->email, Str("Uusi salasana"),
                                  QStringLiteral("Hei %1,\r\n\r\nuusi salasanasi on: %2\r\n\r\nVanha salasanasi toimii,"
                                                 " kunnes kirjaudut ensimmäisen kerran uudella.\r\n")
                                      .arg(person->fullName, password),
                                  now});
                       // The same true as for a refused request.
                       return QJsonArray{true};
                   }});
}
