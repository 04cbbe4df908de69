// The operation retry loop shared by the time-keeping operations.

#include "session/DBModule.h"

#include "platform/Clock.h"
#include "session/RequestScope.h"
#include "wire/WireErrors.h"

bool TDBModule::RetryLoop(const std::function<bool()> &Attempt, const std::function<void()> &Reconnect)
{
    if (FDestroying)
        return false;
    // One request id for every pass: a pass whose answer was lost after the server stored
    // the change is answered from the server's record instead of being stored again.
    TRequestScope scope;
    int Attempts = 5;
    bool Result = false;
    while (!Result && Attempts > 0) {
        try {
            if (Connected()) {
                Result = Attempt();
                // A false answer is final.
                Attempts = -1;
            } else {
                // A server error here (a refused login) ends the loop in HandleRetryError and
                // is shown once, not once per pass.
                if (Reconnect)
                    Reconnect();
                else
                    Connect();
                if (!Connected())
                    --Attempts;
            }
        } catch (const EWireProtocolError &) {
            // An answer of the wrong kind does not get better by asking again.
            Attempts = 0;
            ReportException(std::current_exception());
        } catch (...) {
            HandleRetryError(std::current_exception(), Attempts);
        }
    }
    return Result;
}

QString TDBModule::TimeZoneText(int OffsetSeconds)
{
    // Whole minutes, truncated towards zero.
    const int minutes = OffsetSeconds / 60;
    return QString::asprintf("%s%4.4d", minutes < 0 ? "-" : "+", minutes < 0 ? -minutes : minutes);
}

QString TDBModule::TimeZoneText()
{
    return TimeZoneText(TClock::timeZone().offsetFromUtc(TClock::nowUtc()));
}
