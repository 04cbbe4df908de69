/*
 * Shows a notice by the first route available: a test handler if one is set, then the tray icon's
 * balloon, then a Notify call to the desktop notification service on the session bus. SetTray and
 * SetHandler fill file-wide state that each Notify call reads. Every notice is traced first,
 * whichever route follows.
 */
#include "app/DesktopNotifier.h"

#include "platform/Trace.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace {

// QPointer reads as null once the tray icon is deleted, so an icon that went away just passes the
// notice on to the bus.
QPointer<QSystemTrayIcon> g_tray;
std::function<void(const QString &, const QString &)> g_handler;

const QString kService = QStringLiteral("org.freedesktop.Notifications");
// A notice stays this long unless the desktop decides otherwise.
constexpr int kShowMs = 15000;

} // namespace

void TDesktopNotifier::SetTray(QSystemTrayIcon *Tray)
{
    g_tray = Tray;
}

void TDesktopNotifier::SetHandler(std::function<void(const QString &, const QString &)> Handler)
{
    g_handler = std::move(Handler);
}

TDesktopNotifier::TRoute TDesktopNotifier::Notify(const QString &Title, const QString &Text)
{
    Trace(QStringLiteral("Notice: ") + Title + QStringLiteral(": ") + Text);
    if (g_handler) {
        g_handler(Title, Text);
        return TRoute::None;
    }
    // The balloon is used only when the icon is shown and the platform supports messages;
    // otherwise the bus is tried.
    if (g_tray && g_tray->isVisible() && QSystemTrayIcon::supportsMessages()) {
        g_tray->showMessage(Title, Text, QSystemTrayIcon::Information, kShowMs);
        return TRoute::Tray;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A bus that is not connected, a missing bus interface or an unregistered service leaves the
    // trace as the only record of the notice.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value())
        return TRoute::None;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                                       kService, QStringLiteral("Notify"));
    // Arguments in Notify order: application name, replace id 0 for a new notice, icon, summary,
    // body, no actions, no hints, and the timeout in milliseconds.
    call << QApplication::applicationDisplayName() << uint(0) << QStringLiteral("tikla") << Title << Text
         << QStringList() << QVariantMap() << kShowMs;
    // Not waited for: the notice is the desktop's business once sent.
    bus.call(call, QDBus::NoBlock);
    // Service only means the call was sent, since no reply is awaited.
    return TRoute::Service;
}
