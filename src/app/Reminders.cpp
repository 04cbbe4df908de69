/*
 * Works out which stamp-out reminders are due at a given moment. Each reminder returned is
 * recorded in FLongDayGivenFor or FTimeOfDayGivenOn, so later calls do not repeat it.
 */
#include "app/Reminders.h"

#include <QCoreApplication>

QList<TReminders::TDue> TReminders::Check(const QDateTime &Now, const QDateTime &SignedInSince,
                                          const TPreferences &Preferences)
{
    QList<TDue> due;
    // Nothing is due for a missing sign-in or one that lies in the future.
    if (!SignedInSince.isValid() || !Now.isValid() || SignedInSince > Now)
        return due;
    // Zero or negative hours turn this reminder off. With 9 hours, a sign-in at 07:00 is due from
    // 16:00, and only once for that sign-in time.
    if (Preferences.RemindAfterHours > 0 && FLongDayGivenFor != SignedInSince
        && SignedInSince.secsTo(Now) >= qint64(Preferences.RemindAfterHours) * 3600) {
        FLongDayGivenFor = SignedInSince;
        due.append({TKind::LongDay,
                    QCoreApplication::translate("TReminders",
                                                "Olet ollut sisään leimattuna jo %1 h. Muista leimata ulos.")
                        .arg(Preferences.RemindAfterHours)});
    }
    if (Preferences.RemindAt.isValid() && FTimeOfDayGivenOn != Now.date()) {
        // Only a sign-in from before the set time counts: an evening shift that starts later
        // is not reminded of the day's end.
        QDateTime at = Now;
        // Today's date at the set time, keeping Now's time zone.
        at.setTime(Preferences.RemindAt);
        // With 17:00 set, a sign-in at 08:00 checked at 17:05 is reminded; a sign-in at 18:00 is
        // not.
        if (Now >= at && SignedInSince <= at) {
            FTimeOfDayGivenOn = Now.date();
            due.append({TKind::TimeOfDay,
                        QCoreApplication::translate("TReminders",
                                                    "Kello on %1 ja olet yhä sisään leimattuna. Muista leimata ulos.")
                            .arg(Preferences.RemindAt.toString(QStringLiteral("HH:mm")))});
        }
    }
    return due;
}

QString TReminders::Title()
{
    return QCoreApplication::translate("TReminders", "Muistutus");
}
