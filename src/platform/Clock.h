#pragma once

#include <QDateTime>

#include <functional>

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
};
