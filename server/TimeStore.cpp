/*
 * Reads and writes a person's event ledger, projects, reason and double codes, salary kinds,
 * absences, board messages and balances through prepared statements on the shared TServerDatabase,
 * and turns stored stamps into worked and required minutes per day. Times are stored as text:
 * local wall-clock time without an offset, UTC with "Z". The parsers read the common fixed layout
 * by hand and fall back to Qt's ISO parser for anything else. Pair is the pure core: DayFigures
 * and RangeFigures feed it one day's stamps each, and BalanceBefore adds up RangeFigures from the
 * person's first stamp or first work-time day.
 */
#include "TimeStore.h"

#include "ServerDatabase.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// An empty text binds as SQL NULL, so a missing UTC time or return time is stored as NULL rather
// than as an empty string.
QVariant OptionalText(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QDateTime ParseUtc(const QString &text);

// The column order of every event SELECT; ReadEvent reads by position, so the two must change
// together.
constexpr char EventColumns[] = "rivi, tyyppi, paiva, utc, time_zone, auto, koodi, koodi2, paluu, prtunnus, kommentti,"
                                " maara, plaji, latitude, longitude, lahde";

// Reads the columns in EventColumns order with a running index; an empty or unreadable time text
// yields an invalid QDateTime.
TEvent ReadEvent(const QSqlQuery &q)
{
    TEvent e;
    int i = 0;
    e.row = q.value(i++).toLongLong();
    e.type = q.value(i++).toInt();
    e.local = TTimeStore::ParseLocal(q.value(i++).toString());
    e.utc = ParseUtc(q.value(i++).toString());
    e.timeZone = q.value(i++).toString();
    e.automatic = q.value(i++).toBool();
    e.code = q.value(i++).toInt();
    e.code2 = q.value(i++).toInt();
    e.returnTime = TTimeStore::ParseLocal(q.value(i++).toString());
    e.project = q.value(i++).toInt();
    e.comment = q.value(i++).toString();
    e.amount = q.value(i++).toDouble();
    e.salaryKind = q.value(i++).toInt();
    e.latitude = q.value(i++).toDouble();
    e.longitude = q.value(i++).toDouble();
    e.source = q.value(i++).toString();
    return e;
}

// The where text is pasted into the SQL, so only fixed strings go in; values are always bound with
// "?".
QString Select(const QString &where)
{
    return QStringLiteral("SELECT ") + QLatin1String(EventColumns) + QStringLiteral(" FROM events WHERE ") + where;
}

QString Select(const char *where)
{
    return Select(QString::fromLatin1(where));
}

// Positions follow ProjectColumns.
TProjectRow ReadProject(const QSqlQuery &q)
{
    TProjectRow p;
    p.id = q.value(0).toInt();
    p.barcode = q.value(1).toString();
    p.code = q.value(2).toString();
    p.caption = q.value(3).toString();
    p.inUse = q.value(4).toBool();
    p.starts = TTimeStore::ParseLocal(q.value(5).toString());
    p.ends = TTimeStore::ParseLocal(q.value(6).toString());
    return p;
}

constexpr char ProjectColumns[] = "id, viivakoodi, projektikoodi, selite, kaytossa, alkaa, paattyy";

// Positions follow the column list of the salary_kinds SELECTs: id, nro, nimi, muokkaus,
// maara_plaji.
TSalaryKind ReadSalaryKind(const QSqlQuery &q)
{
    return TSalaryKind{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toBool(),
                       q.value(4).toBool()};
}

// Whole minutes, truncated; an equal or reversed pair counts 0. For example, 08:00:00 to 08:01:59
// is 119999 ms, which gives 1 minute.
int MinutesBetween(const QDateTime &from, const QDateTime &to)
{
    return to > from ? int(from.msecsTo(to) / 60000) : 0;
}

} // namespace

TTimeStore::TTimeStore(TServerDatabase &db)
    : m_db(db)
{
}

QString TTimeStore::LocalText(const QDateTime &local)
{
    // No offset is written; an invalid time gives an empty text, which OptionalText turns into
    // NULL.
    return local.isValid() ? local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) : QString();
}

QString TTimeStore::UtcText(const QDateTime &utc)
{
    // Converted to UTC first, so a time in any zone is stored in the same "Z" form.
    return utc.isValid() ? utc.toUTC().toString(Qt::ISODateWithMs) : QString();
}

namespace {

// The digits of text[from, from + count) as a number; -1 when one is not a digit.
int Digits(const QString &text, qsizetype from, int count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "yyyy-MM-ddTHH:mm:ss" with ".zzz" and "Z" optional: read without the general date parser,
// which is slow enough to matter when a day's stamps are read for every status query.
std::optional<std::pair<QDate, QTime>> FastParse(const QString &text)
{
    // Fixed separator positions of the layout; a text shorter than 19 characters or with other
    // separators goes to the slow parser.
    if (text.size() < 19 || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T' || text.at(13) != u':'
        || text.at(16) != u':')
        return std::nullopt;
    int ms = 0;
    qsizetype end = 19;
    // A fraction is taken only as exactly three digits after a dot, and what follows must end the
    // text or be a single "Z". So only lengths 19, 20, 23 and 24 pass, and a text with an offset
    // such as "+02:00" falls back to Qt.
    if (text.size() >= 23 && text.at(19) == u'.') {
        ms = Digits(text, 20, 3);
        end = 23;
    }
    if (ms < 0 || !(text.size() == end || (text.size() == end + 1 && text.at(end) == u'Z')))
        return std::nullopt;
    // Digits returns -1 for a non-digit, which makes the QDate or QTime invalid, so the check
    // below also rejects letters in the number fields.
    const QDate date(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
    const QTime time(Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return std::make_pair(date, time);
}

QDateTime ParseUtc(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    // The fast path is used only for texts ending in "Z"; other forms, offsets included, go to
    // Qt's ISO parser, which keeps their offset.
    if (const auto parsed = FastParse(text); parsed && text.endsWith(u'Z'))
        return QDateTime(parsed->first, parsed->second, Qt::UTC);
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

} // namespace

QDateTime TTimeStore::ParseLocal(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    // Here the fast path takes only texts without "Z"; a "Z" or offset form goes through Qt's
    // parser first.
    if (const auto parsed = FastParse(text); parsed && !text.endsWith(u'Z'))
        return QDateTime(parsed->first, parsed->second);
    QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!value.isValid())
        value = QDateTime::fromString(text, Qt::ISODate);
    if (!value.isValid())
        return QDateTime();
    // Stored without an offset: the server's wall-clock time.
    return QDateTime(value.date(), value.time());
}

qint64 TTimeStore::AddEvent(int personId, const TEvent &e)
{
    // Returns the new row id; an invalid local time is stored as empty text, an invalid UTC or
    // return time as NULL, and automatic as 0 or 1.
    return m_db
        .Prepared(QStringLiteral("INSERT INTO events (person_id, tyyppi, paiva, utc, time_zone, auto, koodi, koodi2,"
                                 " paluu, prtunnus, kommentti, maara, plaji, latitude, longitude, lahde)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {personId, e.type, LocalText(e.local), OptionalText(UtcText(e.utc)), e.timeZone, int(e.automatic),
                   e.code, e.code2, OptionalText(LocalText(e.returnTime)), e.project, e.comment, e.amount,
                   e.salaryKind, e.latitude, e.longitude, e.source})
        .lastInsertId()
        .toLongLong();
}

std::optional<TEvent> TTimeStore::LatestStamp(int personId)
{
    // The newest in or out stamp by local time, ties going to the higher row; rows with poistettu
    // set are skipped.
    auto q = m_db.Prepared(Select("person_id = ? AND tyyppi IN (0, 1) AND poistettu = 0"
                                  " ORDER BY paiva DESC, rivi DESC LIMIT 1"),
                           {personId});
    if (!q.next())
        return std::nullopt;
    return ReadEvent(q);
}

std::optional<TEvent> TTimeStore::LatestAllocation(int personId)
{
    // The same ordering for allocation events, including those with project 0 that close an
    // allocation.
    auto q = m_db.Prepared(Select("person_id = ? AND tyyppi = 3 AND poistettu = 0"
                                  " ORDER BY paiva DESC, rivi DESC LIMIT 1"),
                           {personId});
    if (!q.next())
        return std::nullopt;
    return ReadEvent(q);
}

std::optional<TEvent> TTimeStore::LatestOpenAllocationBefore(int personId, qint64 row)
{
    // The referenced row is looked up by row alone, with no person or type check; if it does not
    // exist the answer is nullopt.
    const std::optional<TEvent> close = [&]() -> std::optional<TEvent> {
        auto q = m_db.Prepared(Select("rivi = ?"), {row});
        return q.next() ? std::optional<TEvent>(ReadEvent(q)) : std::nullopt;
    }();
    if (!close)
        return std::nullopt;
    // The newest allocation with a nonzero project strictly before the close in (paiva, rivi)
    // order, so an open stamped at the same time as its close still counts when its row is lower.
    // The text comparison follows time order because LocalText is fixed-width.
    auto q = m_db.Prepared(Select("person_id = ? AND tyyppi = 3 AND poistettu = 0 AND prtunnus <> 0"
                                  " AND (paiva < ? OR (paiva = ? AND rivi < ?))"
                                  " ORDER BY paiva DESC, rivi DESC LIMIT 1"),
                           {personId, LocalText(close->local), LocalText(close->local), row});
    if (!q.next())
        return std::nullopt;
    return ReadEvent(q);
}

QList<TEvent> TTimeStore::EventsBetween(const char *types, int personId, const QDateTime &from, const QDateTime &to)
{
    // The range is half-open on the stored local text, e.g. from 00:00 of a day up to but not
    // including 00:00 of the next.
    auto q = m_db.Prepared(Select(QStringLiteral("person_id = ? AND tyyppi IN (%1) AND poistettu = 0"
                                                 " AND paiva >= ? AND paiva < ? ORDER BY paiva, rivi")
                                      .arg(QLatin1String(types))),
                           {personId, LocalText(from), LocalText(to)});
    QList<TEvent> events;
    while (q.next())
        events.append(ReadEvent(q));
    return events;
}

QList<TEvent> TTimeStore::Stamps(int personId, const QDateTime &from, const QDateTime &to)
{
    return EventsBetween("0, 1", personId, from, to);
}

QList<TEvent> TTimeStore::SalaryEvents(int personId, const QDateTime &from, const QDateTime &to)
{
    return EventsBetween("2", personId, from, to);
}

std::optional<TReasonCode> TTimeStore::ReasonCode(int code)
{
    // Only active codes; a NULL suunta reads as 0.
    auto q = m_db.Prepared(QStringLiteral("SELECT koodi, nimi, ltapa, paluu, COALESCE(suunta, 0) FROM reason_codes"
                                          " WHERE koodi = ? AND active = 1"),
                           {code});
    if (!q.next())
        return std::nullopt;
    return TReasonCode{q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toBool(),
                       q.value(4).toInt()};
}

bool TTimeStore::DoubleCodeExists(int code)
{
    // True when at least one active row has the code.
    auto q = m_db.Prepared(QStringLiteral("SELECT 1 FROM double_codes WHERE koodi = ? AND active = 1"), {code});
    return q.next();
}

std::optional<TProjectRow> TTimeStore::ProjectByBarcode(const QString &barcode)
{
    auto q = m_db.Prepared(QStringLiteral("SELECT ") + QLatin1String(ProjectColumns)
                               + QStringLiteral(" FROM projects WHERE viivakoodi = ?"),
                           {barcode});
    if (!q.next())
        return std::nullopt;
    return ReadProject(q);
}

std::optional<TProjectRow> TTimeStore::ProjectById(int id)
{
    auto q = m_db.Prepared(QStringLiteral("SELECT ") + QLatin1String(ProjectColumns)
                               + QStringLiteral(" FROM projects WHERE id = ?"),
                           {id});
    if (!q.next())
        return std::nullopt;
    return ReadProject(q);
}

void TTimeStore::SetProjectEnd(int id, const QDateTime &ends)
{
    m_db.Prepared(QStringLiteral("UPDATE projects SET paattyy = ? WHERE id = ?"), {LocalText(ends), id});
}

std::optional<TSalaryKind> TTimeStore::SalaryKindById(int id)
{
    auto q = m_db.Prepared(
        QStringLiteral("SELECT id, nro, nimi, muokkaus, maara_plaji FROM salary_kinds WHERE id = ?"), {id});
    if (!q.next())
        return std::nullopt;
    return ReadSalaryKind(q);
}

QList<TSalaryKind> TTimeStore::SalaryKinds()
{
    auto q = m_db.Prepared(
        QStringLiteral("SELECT id, nro, nimi, muokkaus, maara_plaji FROM salary_kinds ORDER BY nro"));
    QList<TSalaryKind> kinds;
    while (q.next())
        kinds.append(ReadSalaryKind(q));
    return kinds;
}

void TTimeStore::SetBoardMessage(int personId, const QString &message)
{
    m_db.Prepared(QStringLiteral("UPDATE persons SET board_message = ? WHERE id = ?"), {message, personId});
}

QString TTimeStore::BoardMessage(int personId)
{
    auto q = m_db.Prepared(QStringLiteral("SELECT board_message FROM persons WHERE id = ?"), {personId});
    return q.next() ? q.value(0).toString() : QString();
}

void TTimeStore::AddAbsence(int personId, int code, const QDateTime &starts, const QDateTime &ends,
                            const QString &message, const QString &einfo, const QDateTime &nowUtc)
{
    // std::max keeps the stored end from lying before the start: an earlier end is replaced by the
    // start.
    m_db.Prepared(QStringLiteral("INSERT INTO absences (person_id, syykoodi, alkaa, loppuu, viesti, einfo, created_utc)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  {personId, code, LocalText(starts), LocalText(std::max(starts, ends)), message, einfo,
                   UtcText(nowUtc)});
}

int TTimeStore::RequiredMinutes(int personId, const QDate &day)
{
    // A work_time row wins even when its tarve is 0. Only without one are the tarve values of
    // shifts starting that day summed, so a night shift counts wholly on its start day; neither
    // gives 0.
    auto q = m_db.Prepared(QStringLiteral("SELECT tarve FROM work_time WHERE person_id = ? AND day = ?"),
                           {personId, day.toString(Qt::ISODate)});
    if (q.next())
        return q.value(0).toInt();
    auto s = m_db.Prepared(QStringLiteral("SELECT COALESCE(SUM(tarve), 0) FROM shifts WHERE person_id = ?"
                                          " AND alkaa >= ? AND alkaa < ?"),
                           {personId, LocalText(day.startOfDay()), LocalText(day.addDays(1).startOfDay())});
    return s.next() ? s.value(0).toInt() : 0;
}

TDayFigures TTimeStore::Pair(const QDate &day, const QList<TEvent> &stamps, const QDateTime &now)
{
    TDayFigures figures;
    figures.day = day;
    // Midnight ending the day, the cut-off for an interval still open.
    const QDateTime dayEnd = day.addDays(1).startOfDay();
    std::optional<TDayFigures::TPair> open;
    // The stamps must be sorted by time. An in opens a pair; an out closes the open pair or, with
    // none open, forms a pair with an invalid in that counts 0. For example, out 07:00, in 08:00,
    // out 12:00 gives 0 and 240 minutes.
    for (const TEvent &stamp : stamps) {
        if (stamp.type == EventType::In) {
            if (open)
                continue; // a second in while in: the first one counts
            open = TDayFigures::TPair{};
            open->in = stamp.local;
            open->inCode = stamp.code;
        } else if (stamp.type == EventType::Out) {
            TDayFigures::TPair pair = open.value_or(TDayFigures::TPair{});
            pair.out = stamp.local;
            pair.outCode = stamp.code;
            pair.minutes = pair.in.isValid() ? MinutesBetween(pair.in, pair.out) : 0;
            figures.pairs.append(pair);
            open.reset();
        }
    }
    if (open) {
        // Still in: up to now today, up to the day boundary on earlier days.
        const bool today = now.date() == day;
        // For an in at 09:00 still open: on the day of now, at 13:30, it counts 270 minutes and is
        // not marked closed. On an earlier day it counts up to 24:00, 900 minutes, and is marked
        // closedAutomatically.
        const QDateTime until = today ? std::min(now, dayEnd) : dayEnd;
        open->closedAutomatically = !today && now >= dayEnd;
        // A day after the date of now counts 0; it is not marked closed either, since now lies
        // before its end.
        open->minutes = now.date() < day ? 0 : MinutesBetween(open->in, until);
        figures.pairs.append(*open);
    }
    // worked sums every pair, the one still open included.
    for (const TDayFigures::TPair &pair : std::as_const(figures.pairs))
        figures.worked += pair.minutes;
    return figures;
}

TDayFigures TTimeStore::DayFigures(int personId, const QDate &day, const QDateTime &now)
{
    // The day's stamps are those from its 00:00 up to but not including the next day's 00:00.
    TDayFigures figures = Pair(day, Stamps(personId, day.startOfDay(), day.addDays(1).startOfDay()), now);
    figures.required = RequiredMinutes(personId, day);
    return figures;
}

QList<TDayFigures> TTimeStore::RangeFigures(int personId, const QDate &from, const QDate &to, const QDateTime &now)
{
    QList<TDayFigures> days;
    // An invalid bound or a reversed range gives an empty list.
    if (!from.isValid() || !to.isValid() || to < from)
        return days;
    // One query covers the whole range in time order; the loop below splits it by day.
    const QList<TEvent> stamps = Stamps(personId, from.startOfDay(), to.addDays(1).startOfDay());

    QHash<QDate, int> required;
    QSet<QDate> fixed; // days with a work-time row: shifts do not count there
    {
        // Days with a work_time row take its tarve and are marked fixed, as RequiredMinutes does
        // for one day.
        auto q = m_db.Prepared(QStringLiteral("SELECT day, tarve FROM work_time WHERE person_id = ? AND day >= ?"
                                              " AND day <= ?"),
                               {personId, from.toString(Qt::ISODate), to.toString(Qt::ISODate)});
        while (q.next()) {
            const QDate day = QDate::fromString(q.value(0).toString(), Qt::ISODate);
            required[day] = q.value(1).toInt();
            fixed.insert(day);
        }
    }
    {
        // Shifts are summed by the date they start, skipping fixed days; a day with neither source
        // is absent and reads 0 below.
        auto q = m_db.Prepared(QStringLiteral("SELECT alkaa, tarve FROM shifts WHERE person_id = ? AND alkaa >= ?"
                                              " AND alkaa < ?"),
                               {personId, LocalText(from.startOfDay()), LocalText(to.addDays(1).startOfDay())});
        while (q.next()) {
            const QDate day = ParseLocal(q.value(0).toString()).date();
            if (!fixed.contains(day))
                required[day] += q.value(1).toInt();
        }
    }

    // next walks the sorted stamps once, each day taking the run with its date, so the loop is
    // linear in days plus stamps.
    qsizetype next = 0;
    for (QDate day = from; day <= to; day = day.addDays(1)) {
        QList<TEvent> ofDay;
        while (next < stamps.size() && stamps[next].local.date() == day)
            ofDay.append(stamps[next++]);
        TDayFigures figures = Pair(day, ofDay, now);
        figures.required = required.value(day);
        days.append(figures);
    }
    return days;
}

TTimeStore::TBalance TTimeStore::Balance(int personId)
{
    // Without a balances row, exists stays false and every figure is 0.
    auto q = m_db.Prepared(QStringLiteral("SELECT balance_type, balance, bank FROM balances WHERE person_id = ?"),
                           {personId});
    TBalance balance;
    if (q.next()) {
        balance.exists = true;
        balance.type = q.value(0).toInt();
        balance.opening = q.value(1).toInt();
        balance.bank = q.value(2).toInt();
    }
    return balance;
}

int TTimeStore::BalanceBefore(int personId, const QDate &day, const QDateTime &now)
{
    return BalanceBefore(personId, day, now, Balance(personId).opening);
}

int TTimeStore::BalanceBefore(int personId, const QDate &day, const QDateTime &now, int opening)
{
    // Starts from opening and adds worked minus required for each day before `day`. For example,
    // opening 60 and one earlier day with 450 worked and 480 required gives 30.
    int balance = opening;
    QDate first;
    {
        // In time order from the index, stopping at the first stamp (MIN would read them all).
        auto q = m_db.Prepared(QStringLiteral("SELECT paiva FROM events WHERE person_id = ? AND tyyppi IN (0, 1)"
                                              " AND poistettu = 0 ORDER BY paiva LIMIT 1"),
                               {personId});
        // A person with no stamps leaves first invalid here.
        if (q.next() && !q.value(0).isNull())
            first = ParseLocal(q.value(0).toString()).date();
    }
    {
        auto q = m_db.Prepared(QStringLiteral("SELECT MIN(day) FROM work_time WHERE person_id = ?"), {personId});
        if (q.next() && !q.value(0).isNull()) {
            const QDate fromWorkTime = QDate::fromString(q.value(0).toString(), Qt::ISODate);
            if (fromWorkTime.isValid() && (!first.isValid() || fromWorkTime < first))
                first = fromWorkTime;
        }
    }
    // No stamp and no work-time row, or none before `day`: the opening balance alone.
    if (!first.isValid() || first >= day)
        return balance;
    // The range begins at the earliest of the first stamp and the first work-time day, so shifts
    // on days before both are not counted.
    for (const TDayFigures &figures : RangeFigures(personId, first, day.addDays(-1), now))
        balance += figures.worked - figures.required;
    return balance;
}
