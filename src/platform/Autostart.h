#pragma once

#include <QString>

// "Start with the system" for this program, named "Tikla": on Windows the value "Tikla"
// under HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Run; elsewhere an XDG autostart
// entry, $XDG_CONFIG_HOME/autostart/tikla.desktop.
class TAutostart
{
public:
    static inline const QString Name = QStringLiteral("Tikla");

    // True when the entry exists and starts exactly `exePath` (compared without regard to case).
    static bool IsEnabled(const QString &exePath);
    // Writes or removes the entry. False, with a reason in `error`, when that fails.
    static bool SetEnabled(bool enabled, const QString &exePath, QString *error = nullptr);

    // The path of the XDG autostart file (not used on Windows).
    static QString DesktopFilePath();
    // The command of a desktop entry for `exePath`, quoted and escaped as the XDG desktop
    // entry format requires, and the program such a command starts (empty when malformed).
    static QString DesktopExec(const QString &exePath);
    static QString ProgramOfDesktopExec(const QString &exec);
};
