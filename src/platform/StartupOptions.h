#pragma once

#include <QString>
#include <QStringList>

// Program-wide values fixed at start-up, before any window exists.
class TStartupOptions
{
public:
    // True when an argument is "-" or "/" followed by the switch word, in any letter case.
    static bool FindCmdLineSwitch(const QStringList &arguments, const QString &word);

    // Reads the switches "update" and "cloud" (the first argument, the program, is skipped).
    static void Parse(const QStringList &arguments);

    static bool UpdateFlag();
    static bool CloudFlag();
    static void SetUpdateFlag(bool value);
    static void SetCloudFlag(bool value);

    // The main window is hidden while the first modal window of the run is open.
    static bool FirstModal();
    static void ClearFirstModal();
};

// The process-wide date and time separators that the client formats times with.
class TFormatSettings
{
public:
    static QString DateSeparator();
    static QString TimeSeparator();
    static void SetTimeSeparator(const QString &separator);

    // Reads both separators from the system locale and applies the fix below.
    static void InitFromSystemLocale();
    // Reads both separators from the program's own date and time formats (its language's,
    // whatever the system's locale) and applies the fix below.
    static void InitFromFormats(const QString &dateFormat, const QString &timeFormat);

    // The program's short date format: d.M.yyyy, as Finland writes dates, in every language,
    // so that a date reads the same in every window.
    static QString ShortDateFormat();

    // A locale that writes both dates and times with "." gets ":" for times, so that
    // dates and times stay distinguishable. Anything else is kept.
    static QString FixedTimeSeparator(const QString &dateSeparator, const QString &timeSeparator);

    // The first separator character of a Qt date or time format ("dd.MM.yyyy" gives ".").
    static QString SeparatorOf(const QString &format);
};
