#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Named visual themes: a QStyle plus a palette. "Luna" is the default; "Carbon" is dark;
// "Automaattinen" is Luna or Carbon as the desktop's colour scheme asks, and follows it.
class TThemes
{
public:
    static constexpr char DefaultTheme[] = "Luna";
    static constexpr char AutomaticTheme[] = "Automaattinen";
    static constexpr char DarkTheme[] = "Carbon";

    static QStringList Names();
    static bool Exists(const QString &name);

    // Activates the theme for the whole application. An unknown name (compared without
    // regard to case) changes nothing and returns false; with `showError` the failure is
    // also reported in an error dialog.
    static bool TrySetStyle(const QString &name, bool showError = false);

    static QString Current();

    // Whether the desktop asks for dark colours: the desktop portal's colour scheme when there
    // is one, otherwise the platform's own window colour as Qt found it at start.
    static bool DesktopPrefersDark();
    // Tests: the desktop's answer; no value asks the desktop again.
    static void SetDesktopPreference(std::optional<bool> Dark);
};
