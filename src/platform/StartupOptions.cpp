/*
 * Keeps the start-up flags and the date and time separators in file-level variables behind the
 * static members of TStartupOptions and TFormatSettings. Until InitFromSystemLocale or
 * InitFromFormats runs, the separators keep their defaults "." and ":".
 */
#include "platform/StartupOptions.h"

#include <QLocale>

#include <atomic>

namespace {
std::atomic_bool g_update{false};
std::atomic_bool g_cloud{false};
std::atomic_bool g_firstModal{true};
QString g_dateSeparator = QStringLiteral(".");
QString g_timeSeparator = QStringLiteral(":");
} // namespace

bool TStartupOptions::FindCmdLineSwitch(const QStringList &arguments, const QString &word)
{
    for (const QString &argument : arguments) {
        // A bare "-" or "/" is skipped, so an empty word never matches.
        if (argument.size() < 2)
            continue;
        const QChar first = argument.at(0);
        if (first != QLatin1Char('-') && first != QLatin1Char('/'))
            continue;
        // The whole rest must equal the word: "/Update" matches "update", while "--update" and
        // "-updates" do not.
        if (QStringView(argument).mid(1).compare(word, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TStartupOptions::Parse(const QStringList &arguments)
{
    const QStringList rest = arguments.mid(1);
    // Each call overwrites both flags, so a value set earlier through SetUpdateFlag or
    // SetCloudFlag is lost.
    g_update = FindCmdLineSwitch(rest, QStringLiteral("update"));
    g_cloud = FindCmdLineSwitch(rest, QStringLiteral("cloud"));
}

bool TStartupOptions::UpdateFlag() { return g_update; }
bool TStartupOptions::CloudFlag() { return g_cloud; }
void TStartupOptions::SetUpdateFlag(bool value) { g_update = value; }
void TStartupOptions::SetCloudFlag(bool value) { g_cloud = value; }
bool TStartupOptions::FirstModal() { return g_firstModal; }
void TStartupOptions::ClearFirstModal() { g_firstModal = false; }

QString TFormatSettings::DateSeparator() { return g_dateSeparator; }
QString TFormatSettings::TimeSeparator() { return g_timeSeparator; }
void TFormatSettings::SetTimeSeparator(const QString &separator) { g_timeSeparator = separator; }

QString TFormatSettings::SeparatorOf(const QString &format)
{
    // Skip the leading field letters, then take the first character that is neither a
    // letter nor a quote nor a blank.
    for (const QChar c : format) {
        // Example: "dd.MM.yyyy" skips d and d and returns "."; "h:mm AP" returns ":"; a format of
        // only letters, quotes and blanks gives an empty string.
        if (c.isLetter() || c == QLatin1Char('\'') || c.isSpace())
            continue;
        return QString(c);
    }
    return QString();
}

QString TFormatSettings::FixedTimeSeparator(const QString &dateSeparator, const QString &timeSeparator)
{
    if (dateSeparator == timeSeparator && timeSeparator == QLatin1String("."))
        return QStringLiteral(":");
    return timeSeparator;
}

QString TFormatSettings::ShortDateFormat()
{
    return QStringLiteral("d.M.yyyy");
}

void TFormatSettings::InitFromSystemLocale()
{
    const QLocale locale = QLocale::system();
    InitFromFormats(locale.dateFormat(QLocale::ShortFormat), locale.timeFormat(QLocale::ShortFormat));
}

void TFormatSettings::InitFromFormats(const QString &dateFormat, const QString &timeFormat)
{
    QString date = SeparatorOf(dateFormat);
    QString time = SeparatorOf(timeFormat);
    // Fallbacks come before the fix: "d.M.yyyy" with "H.mm" stores "." and ":", and a format with
    // no separator takes the default.
    if (date.isEmpty())
        date = QStringLiteral(".");
    if (time.isEmpty())
        time = QStringLiteral(":");
    g_dateSeparator = date;
    g_timeSeparator = FixedTimeSeparator(date, time);
}
