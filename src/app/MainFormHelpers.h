#pragma once

#include "platform/StartupOptions.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QWidget>

// Small pieces the main window's files share.
namespace MainFormHelpers {

// The window's client area at 96 dots per inch, as the layout was drawn.
constexpr int DesignWidth = 1030;
constexpr int DesignHeight = 634;
constexpr double DesignDpi = 96.0;

// "short|long": the short part is the tool tip, the long part goes to the status bar.
inline void SetHint(QWidget *widget, const QString &hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    widget->setToolTip(bar < 0 ? hint : hint.left(bar));
    widget->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

// The remote interface's zero date, 30 December 1899: "no time".
inline bool IsAfterZero(const QDateTime &value)
{
    return value.isValid() && value > QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

// "HH:nn" with the process-wide time separator.
inline QString TimeText(const QTime &time)
{
    return time.toString(QStringLiteral("HH") + TFormatSettings::TimeSeparator() + QStringLiteral("mm"));
}

// "ddddd": the program's short date.
inline QString DateText(const QDate &date)
{
    return QLocale().toString(date, TFormatSettings::ShortDateFormat());
}

// "HH:nn ddddd".
inline QString TimeDateText(const QDateTime &value)
{
    return TimeText(value.time()) + QLatin1Char(' ') + DateText(value.date());
}

} // namespace MainFormHelpers
