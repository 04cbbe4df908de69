#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <optional>

// The one source of "now" for the whole client. Tests replace it to stand at a given
// moment (23:45, a Wednesday) instead of reading the wall clock.
class TClock
{
public:
    static QDateTime now();
    static QDateTime nowUtc();
    static QDate today() { return now().date(); }

    // Installs a replacement; an empty function restores the system clock.
    static void setSource(std::function<QDateTime()> source);

    // The workstation's time zone (the system's unless replaced), for the offset a stamp
    // carries and the local time the figures are asked with.
    static QTimeZone timeZone();
    // Installs a replacement zone; nothing restores the system's.
    static void setTimeZone(std::optional<QTimeZone> zone);
};
