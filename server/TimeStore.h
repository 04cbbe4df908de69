#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class TServerDatabase;

// Event types of the ledger (`events.tyyppi`).
namespace EventType {
inline constexpr int Out = 0;
inline constexpr int In = 1;
inline constexpr int Salary = 2;
inline constexpr int Allocation = 3;
} // namespace EventType

// One row of a person's event ledger as the time-keeping methods read it. Times are the
// server's local wall-clock times.
struct TEvent
{
    qint64 row = 0;
    int type = 0;
    QDateTime local;
    QDateTime utc;
    QString timeZone;
    bool automatic = false;
    int code = 0;
    int code2 = 0;
    QDateTime returnTime; // invalid: none
    int project = 0;      // allocation: project id, 0 closes
    QString comment;
    double amount = 0;
    int salaryKind = 0;   // salary event: the kind's NRO
    double latitude = 0;
    double longitude = 0;
    QString source;
};

struct TProjectRow
{
    int id = 0;
    QString barcode;
    QString code;
    QString caption;
    bool inUse = true;
    QDateTime starts; // invalid: open
    QDateTime ends;   // invalid: open
};

struct TSalaryKind
{
    int id = 0;
    int nro = 0;
    QString name;
    bool editable = false;
    bool amountKind = true; // a plain amount; false: a duration in minutes
};

struct TReasonCode
{
    int code = 0;
    QString name;
    int ltapa = 0;
    bool returnTime = false;
    int direction = 0; // SUUNTA: 1 in, 2 out, 0 either
};

// The figures of one day: the stamps paired into in/out intervals.
struct TDayFigures
{
    struct TPair
    {
        QDateTime in;        // invalid: the day began with an out stamp
        QDateTime out;       // invalid: still in (counted up to the day's end or now)
        int inCode = 0;
        int outCode = 0;
        bool closedAutomatically = false; // counted up to 24:00 by the day-boundary rule
        int minutes = 0;
    };
    QDate day;
    QList<TPair> pairs;
    int worked = 0;   // minutes
    int required = 0; // minutes
};

// SQL of the time-keeping methods: the event ledger, projects, codes, salary kinds and the
// figures computed from them. Every statement binds its values.
class TTimeStore
{
public:
    explicit TTimeStore(TServerDatabase &db);

    // Stored texts of times: local wall-clock "yyyy-MM-ddTHH:mm:ss.zzz", UTC with "Z".
    static QString LocalText(const QDateTime &local);
    static QString UtcText(const QDateTime &utc);
    static QDateTime ParseLocal(const QString &text);

    qint64 AddEvent(int personId, const TEvent &event);

    std::optional<TEvent> LatestStamp(int personId);
    std::optional<TEvent> LatestAllocation(int personId);
    // The allocation event that opened the project a later close refers to.
    std::optional<TEvent> LatestOpenAllocationBefore(int personId, qint64 row);
    // In and out stamps whose local time lies in [from, to), in time order.
    QList<TEvent> Stamps(int personId, const QDateTime &from, const QDateTime &to);
    QList<TEvent> SalaryEvents(int personId, const QDateTime &from, const QDateTime &to);

    std::optional<TReasonCode> ReasonCode(int code);
    bool DoubleCodeExists(int code);
    std::optional<TProjectRow> ProjectByBarcode(const QString &barcode);
    std::optional<TProjectRow> ProjectById(int id);
    void SetProjectEnd(int id, const QDateTime &ends);
    std::optional<TSalaryKind> SalaryKindById(int id);
    QList<TSalaryKind> SalaryKinds();

    void SetBoardMessage(int personId, const QString &message);
    QString BoardMessage(int personId);
    void AddAbsence(int personId, int code, const QDateTime &starts, const QDateTime &ends, const QString &message,
                    const QString &einfo, const QDateTime &nowUtc);

    // Minutes required on a day: the work-time row, else the shifts that start that day.
    int RequiredMinutes(int personId, const QDate &day);
    // Pairs and minutes of one day; an interval still open counts up to `now` on the day of
    // `now` and up to 24:00 on earlier days (the day-boundary rule).
    TDayFigures DayFigures(int personId, const QDate &day, const QDateTime &now);
    // The same for a range of days from one query of stamps.
    QList<TDayFigures> RangeFigures(int personId, const QDate &from, const QDate &to, const QDateTime &now);

    struct TBalance
    {
        bool exists = false;
        int type = 0;
        int opening = 0;
        int bank = 0;
    };
    TBalance Balance(int personId);
    // The opening balance plus worked minus required over the days before `day` that have
    // stamps or a requirement.
    int BalanceBefore(int personId, const QDate &day, const QDateTime &now);
    int BalanceBefore(int personId, const QDate &day, const QDateTime &now, int opening);

    // Pure pairing of one day's stamps (sorted by time).
    static TDayFigures Pair(const QDate &day, const QList<TEvent> &stamps, const QDateTime &now);

private:
    // The person's events of the given types (a fixed SQL list such as "0, 1") in [from, to).
    QList<TEvent> EventsBetween(const char *types, int personId, const QDateTime &from, const QDateTime &to);

    TServerDatabase &m_db;
};
