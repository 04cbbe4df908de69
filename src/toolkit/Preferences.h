#pragma once

#include <QString>
#include <QTime>

// The user's choices for the conveniences beyond stamping itself: the tray, reminders and the
// language. Every one is off (or follows the system) by default, so that a settings file
// without them behaves as it always did. They live in section "Preferences" of the settings
// file.
struct TPreferences
{
    static inline const QString Section = QStringLiteral("Preferences");

    // Closing the window with its close box hides it in the tray (when there is a tray).
    bool CloseToTray = false;
    // A reminder to stamp out after this many hours signed in; 0 is off.
    int RemindAfterHours = 0;
    // A reminder at this time of day while still signed in; invalid is off.
    QTime RemindAt;
    // "fi", "en", or empty for the system's language.
    QString Language;
    // The reason codes last used for stamping in and out, offered by the tray's menu.
    int LastInCode = 0;
    int LastOutCode = 0;

    bool RemindersOn() const { return RemindAfterHours > 0 || RemindAt.isValid(); }

    // From the settings file; what is missing or invalid keeps its default.
    static TPreferences Load();
    static TPreferences Load(const QString &fileName);
    // Into the settings file, leaving everything else in it as it was. False when the file
    // cannot be read or written (it is then left untouched).
    bool Save() const;
    bool Save(const QString &fileName) const;

    bool operator==(const TPreferences &) const = default;
};
