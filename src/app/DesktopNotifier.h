#pragma once

#include <QString>

#include <functional>

class QSystemTrayIcon;

// Shows a short notice outside the program's windows: through the tray icon's balloon when the
// program has a visible tray icon, otherwise through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Without either the notice is only traced.
class TDesktopNotifier
{
public:
    enum class TRoute { Tray, Service, None };

    // The tray icon to prefer (may be null or go away).
    static void SetTray(QSystemTrayIcon *Tray);
    // Shows the notice; answers the route it took.
    static TRoute Notify(const QString &Title, const QString &Text);

    // Tests: every notice goes to `Handler` instead; null restores the desktop.
    static void SetHandler(std::function<void(const QString &Title, const QString &Text)> Handler);
};
