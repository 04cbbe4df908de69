/*
 * Reads and writes the user's preferences as keys of one section of the settings file. Load starts
 * from the struct's defaults and replaces each one only with a stored value that passes its range
 * check. Save first reads the file so that its other sections and keys survive the rewrite, then
 * writes all six keys back. The overloads without a name use the session module's settings file.
 */
#include "toolkit/Preferences.h"

#include "platform/Trace.h"
#include "session/DBModule.h"
#include "session/IniFile.h"

namespace {

const QString kCloseToTray = QStringLiteral("CloseToTray");
const QString kRemindAfterHours = QStringLiteral("RemindAfterHours");
const QString kRemindAt = QStringLiteral("RemindAt");
const QString kLanguage = QStringLiteral("Language");
const QString kLastInCode = QStringLiteral("LastInCode");
const QString kLastOutCode = QStringLiteral("LastOutCode");

// A day longer than this is not a working day: the value is taken as a mistake.
constexpr int kMaxRemindHours = 24;

} // namespace

TPreferences TPreferences::Load()
{
    return Load(TDBModule::SettingsFileName());
}

TPreferences TPreferences::Load(const QString &fileName)
{
    TPreferences p;
    TIniFile ini(fileName);
    // An unreadable or absent file gives the defaults, with no error.
    if (!ini.Load())
        return p;
    p.CloseToTray = ini.ReadBool(Section, kCloseToTray, false);
    const int hours = ini.ReadInteger(Section, kRemindAfterHours, 0);
    // Outside 0..24 falls back to off: both 30 and -2 become 0.
    p.RemindAfterHours = hours >= 0 && hours <= kMaxRemindHours ? hours : 0;
    // Anything not in HH:mm form, the empty string included, gives an invalid time, which
    // RemindersOn treats as off.
    p.RemindAt = QTime::fromString(ini.ReadString(Section, kRemindAt, QString()), QStringLiteral("HH:mm"));
    const QString language = ini.ReadString(Section, kLanguage, QString()).toLower();
    // Case is dropped first, so "EN" is kept as "en"; any other text becomes empty, meaning the
    // system's language.
    p.Language = language == QLatin1String("fi") || language == QLatin1String("en") ? language : QString();
    p.LastInCode = qMax(0, ini.ReadInteger(Section, kLastInCode, 0));
    p.LastOutCode = qMax(0, ini.ReadInteger(Section, kLastOutCode, 0));
    return p;
}

bool TPreferences::Save() const
{
    return Save(TDBModule::SettingsFileName());
}

bool TPreferences::Save(const QString &fileName) const
{
    TIniFile ini(fileName);
    QString error;
    // A file that cannot be read is never written: that would replace the user's settings.
    if (!ini.Load(&error)) {
        Trace(QStringLiteral("Preferences not saved: ") + error);
        return false;
    }
    ini.WriteBool(Section, kCloseToTray, CloseToTray);
    ini.WriteInteger(Section, kRemindAfterHours, RemindAfterHours);
    // An invalid time is stored as an empty string, which Load reads back as invalid, so "off"
    // survives a round trip.
    ini.WriteString(Section, kRemindAt, RemindAt.isValid() ? RemindAt.toString(QStringLiteral("HH:mm")) : QString());
    ini.WriteString(Section, kLanguage, Language);
    ini.WriteInteger(Section, kLastInCode, LastInCode);
    ini.WriteInteger(Section, kLastOutCode, LastOutCode);
    if (!ini.Save(&error)) {
        Trace(QStringLiteral("Preferences not saved: ") + error);
        return false;
    }
    return true;
}
