// The person's status and the figures of the day.

#include "session/DBModule.h"

#include "platform/Clock.h"
#include "session/ServerMethodsClient.h"

namespace {

// From this interface version on, the figures are asked with the workstation's local time.
constexpr int LocalTimeFiguresVersion = 30;
// From this interface version on, the server keeps a work-time bank.
constexpr int WorkTimeBankVersion = 18;

} // namespace

bool TDBModule::GetPersonStatus(int Hnro, int &Status, int &Direction, QDateTime &Time, int &Code,
                                QString &CodeCaption, QDateTime &ReturnTime, QString &Msg)
{
    // Cleared first so that a failed query cannot leave the caller's old texts in place.
    CodeCaption.clear();
    Msg.clear();
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        return proxy.ViimeisinTyoaikaleimaus(Hnro, Status, Direction, Time, Code, CodeCaption, ReturnTime, Msg);
    });
}

bool TDBModule::QueryWorkTimeEx(int &Direction, QDateTime &Last, int &Code, int &Today, int &Required,
                                int &BalanceType, int &Balance)
{
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        // Older servers get QueryWorkTime, which carries no client time.
        if (ServerVersion() < LocalTimeFiguresVersion)
            return proxy.QueryWorkTime(Hnro(), Direction, Last, Code, Today, Required, BalanceType, Balance);
        // The workstation's wall-clock time in its own zone.
        const QDateTime local = TClock::nowUtc().toTimeZone(TClock::timeZone());
        // Keeps only the date and the clock reading: 10:00 UTC in a +02:00 zone is sent as 12:00.
        const QDateTime wall(local.date(), local.time());
        return proxy.QueryWorkTimeEx(Hnro(), wall, Direction, Last, Code, Today, Required, BalanceType, Balance);
    });
}

bool TDBModule::QueryWorkTime(int &Direction, QDateTime &Last, int &Code, int &Today, int &Required,
                              int &BalanceType, int &Balance)
{
    // Always the old query, whatever the server version.
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        return proxy.QueryWorkTime(Hnro(), Direction, Last, Code, Today, Required, BalanceType, Balance);
    });
}

bool TDBModule::GetWorktimeBankBalance(int Hnro, int &Balance)
{
    // Zero before any check, so each false return leaves Balance at 0.
    Balance = 0;
    // False without asking when the server predates the work-time bank or WorkTimeBank() is not
    // positive.
    if (ServerVersion() < WorkTimeBankVersion || WorkTimeBank() <= 0)
        return false;
    TTyoaikapankkiServerMethodsClient proxy(FDBConnection);
    // A negative answer from GetBalance counts as failure.
    return proxy.GetBalance(Hnro, Balance) >= 0;
}

QDateTime TDBModule::GetServerDateTime()
{
    // One call without RunOperation, so connection errors reach the caller.
    return TLeimausServerMethodsClient(GetConnection()).GetTime();
}

bool TDBModule::CalculateWorkTimes(int Hnro, const QDateTime &Date, int &Required, int &Hours, int &Difference,
                                   int &Balance)
{
    Q_UNUSED(Hnro);
    Q_UNUSED(Date);
    Q_UNUSED(Required);
    Q_UNUSED(Hours);
    Q_UNUSED(Difference);
    Q_UNUSED(Balance);
    return false;
}
