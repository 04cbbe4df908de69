/*
 * Keeps a replaceable time source and time zone in globals guarded by one mutex; now converts the
 * source's moment to local time.
 */
#include "platform/Clock.h"

#include <QMutex>

namespace {
QMutex g_mutex;
std::function<QDateTime()> g_source;
std::optional<QTimeZone> g_zone;
} // namespace

QDateTime TClock::now()
{
    QMutexLocker lock(&g_mutex);
    // The source runs with the lock held, so it must not call back into TClock.
    return g_source ? g_source().toLocalTime() : QDateTime::currentDateTime();
}

QDateTime TClock::nowUtc()
{
    return now().toUTC();
}

void TClock::setSource(std::function<QDateTime()> source)
{
    QMutexLocker lock(&g_mutex);
    g_source = std::move(source);
}

QTimeZone TClock::timeZone()
{
    QMutexLocker lock(&g_mutex);
    return g_zone ? *g_zone : QTimeZone::systemTimeZone();
}

void TClock::setTimeZone(std::optional<QTimeZone> zone)
{
    QMutexLocker lock(&g_mutex);
    g_zone = std::move(zone);
}
