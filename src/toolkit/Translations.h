#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The program's language. The Finnish texts are the source texts: Finnish needs no
// translation file and stays the default. English comes from a translation file built into
// the program. The choice is the setting (`Language` of the preferences: "fi" or "en"), or,
// without one, the system's: English when the user's first language is English.
class TTranslations
{
public:
    // "fi" or "en" for `Setting` ("fi", "en" or empty) and the system's UI languages, first
    // preferred first.
    static QString Choose(const QString &Setting, const QStringList &SystemLanguages);
    // Installs the translation for `Language` into the application, replacing one installed
    // before; "fi" removes it. False when the translation cannot be loaded (Finnish stays).
    // The default locale becomes Locale(), so that every QLocale() of the program writes
    // numbers and names in the language installed, whatever the system's locale.
    static bool Install(const QString &Language);
    // The language installed now.
    static QString Current();
    // Month and day names in the language installed now, with Finland's conventions.
    static QLocale Locale();
    // Short dates as Finland writes them ("d.M.yyyy") in every language, so that a date reads
    // the same in every window.
    static QString DateFormat();
};
