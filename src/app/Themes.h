#pragma once

#include <QString>
#include <QStringList>

// Named visual themes: a QStyle plus a palette. "Luna" is the default.
class TThemes
{
public:
    static constexpr char DefaultTheme[] = "Luna";

    static QStringList Names();
    static bool Exists(const QString &name);

    // Activates the theme for the whole application. An unknown name (compared without
    // regard to case) changes nothing and returns false; with `showError` the failure is
    // also reported in an error dialog.
    static bool TrySetStyle(const QString &name, bool showError = false);

    static QString Current();
};
