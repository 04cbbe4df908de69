#pragma once

#include "toolkit/Preferences.h"

#include <QDateTime>
#include <QList>
#include <QString>

// When to remind the user to stamp out. Pure: the caller gives the clock's "now" and when the
// person signed in, so the rules run in tests without waiting. Each reminder is given once:
// the long-day one once per sign-in, the time-of-day one once per day.
class TReminders
{
public:
    enum class TKind { LongDay, TimeOfDay };
    struct TDue
    {
        TKind Kind;
        QString Text;
        bool operator==(const TDue &) const = default;
    };

    // The notification's title, in the language in use when it is shown.
    static QString Title();

    // The reminders due at `Now` for a person signed in since `SignedInSince` (invalid when
    // signed out or unknown); each one returned here is marked as given.
    QList<TDue> Check(const QDateTime &Now, const QDateTime &SignedInSince, const TPreferences &Preferences);

private:
    QDateTime FLongDayGivenFor;
    QDate FTimeOfDayGivenOn;
};
