/*
 * Switches the whole application between named themes, each a Qt style name plus a palette
 * function, looked up by name without regard to case. The automatic entry has no palette.
 * TrySetStyle resolves it to the dark or default theme by DesktopPrefersDark, applies that, and
 * records the automatic name. It then starts one D-Bus watcher, which re-resolves the theme on
 * each colour-scheme change while the automatic theme is still current. The desktop's preference
 * comes from a test override, the freedesktop settings portal, or the platform palette captured
 * before the first theme replaced it.
 */
#include "toolkit/Themes.h"

#include "toolkit/MessageUtils.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

// A null palette marks the automatic entry; its style is then never used.
struct TThemeDef
{
    const char *name;
    const char *style;
    QPalette (*palette)();
};

QPalette lunaPalette()
{
    // Light window colours with a blue selection, close to the classic "Luna" look.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xEC, 0xE9, 0xD8));
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF4, 0xF2, 0xE8));
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Button, QColor(0xF1, 0xEF, 0xE2));
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x31, 0x6A, 0xC5));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::Link, QColor(0x00, 0x46, 0xD5));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xAC, 0xA8, 0x99));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xAC, 0xA8, 0x99));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xAC, 0xA8, 0x99));
    // A field that cannot be typed in shows the window's colour, not a white one to type in.
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(0xEC, 0xE9, 0xD8));
    return p;
}

QPalette carbonPalette()
{
    QPalette p;
    const QColor window(0x2B, 0x2D, 0x30);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, QColor(0xE6, 0xE6, 0xE6));
    p.setColor(QPalette::Base, QColor(0x1E, 0x1F, 0x22));
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, QColor(0xE6, 0xE6, 0xE6));
    p.setColor(QPalette::Button, QColor(0x3A, 0x3C, 0x40));
    p.setColor(QPalette::ButtonText, QColor(0xE6, 0xE6, 0xE6));
    p.setColor(QPalette::Highlight, QColor(0x2F, 0x80, 0xED));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, QColor(0xE6, 0xE6, 0xE6));
    p.setColor(QPalette::Link, QColor(0x6C, 0xAE, 0xFF));
    p.setColor(QPalette::LinkVisited, QColor(0xB0, 0x8C, 0xF5));
    // Hints in empty fields and the bevels Fusion draws from these must stay visible on dark.
    p.setColor(QPalette::PlaceholderText, QColor(0x8C, 0x8F, 0x94));
    p.setColor(QPalette::Light, QColor(0x50, 0x53, 0x58));
    p.setColor(QPalette::Midlight, QColor(0x44, 0x46, 0x4B));
    p.setColor(QPalette::Mid, QColor(0x30, 0x32, 0x36));
    p.setColor(QPalette::Dark, QColor(0x1A, 0x1B, 0x1D));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x12));
    p.setColor(QPalette::BrightText, QColor(0xFF, 0x6B, 0x6B));
    // Disabled fields take the window colour, as in Luna.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x33, 0x35, 0x39));
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, QColor(0x6A, 0x6D, 0x72));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

QPalette standardPalette()
{
    return QPalette();
}

// The order here is the order Names returns.
const TThemeDef kThemes[] = {
    {"Luna", "Fusion", &lunaPalette},
    {TThemes::AutomaticTheme, "Fusion", nullptr},
    {"Fusion", "Fusion", &standardPalette},
    {"Windows", "Windows", &standardPalette},
    {"Carbon", "Fusion", &carbonPalette},
};

// Linear search; the first entry whose name matches wins.
const TThemeDef *find(const QString &name)
{
    for (const TThemeDef &theme : kThemes) {
        if (name.compare(QLatin1String(theme.name), Qt::CaseInsensitive) == 0)
            return &theme;
    }
    return nullptr;
}

QString g_current;
// Set only by SetDesktopPreference; while it has a value the portal and palette are not consulted.
std::optional<bool> g_desktopDark;
// The platform's palette before any theme replaced it: the desktop's colours where Qt reads
// them.
std::optional<QPalette> g_platformPalette;

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal's colour scheme: 1 prefers dark, 2 prefers light, 0 no preference.
std::optional<uint> PortalColorScheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // No session bus or no portal service gives no answer, so the palette decides.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kPortal).value())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kPortalSettings, QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    // Blocks the calling thread for at most 1000 ms.
    const QDBusMessage answer = bus.call(call, QDBus::Block, 1000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return std::nullopt;
    // The value comes wrapped in a variant, in some versions twice.
    QVariant value = answer.arguments().constFirst();
    // Unwraps as many D-Bus variant layers as there are, until a plain value remains.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // A value that is not a number gives no answer rather than 0.
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

// Re-applies the automatic theme when the desktop's colour scheme changes.
class TSchemeWatcher : public QObject
{
    Q_OBJECT
public:
    static void Start()
    {
        static TSchemeWatcher *watcher = nullptr;
        // One watcher for the process, owned by the application; none is made before the
        // application exists.
        if (watcher || !qApp)
            return;
        watcher = new TSchemeWatcher(qApp);
        QDBusConnection::sessionBus().connect(kPortal, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"),
                                              watcher, SLOT(SettingChanged(QString, QString, QDBusVariant)));
    }

public Q_SLOTS:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &)
    {
        // Acts only while the automatic theme is current, so a theme chosen by name stays as it is
        // when the desktop changes.
        if (nameSpace == kAppearance && key == kColorScheme && g_current == QLatin1String(TThemes::AutomaticTheme))
            TThemes::TrySetStyle(QString::fromLatin1(TThemes::AutomaticTheme));
    }

private:
    using QObject::QObject;
};

} // namespace

QStringList TThemes::Names()
{
    QStringList names;
    for (const TThemeDef &theme : kThemes)
        names << QString::fromLatin1(theme.name);
    return names;
}

bool TThemes::Exists(const QString &name)
{
    return find(name) != nullptr;
}

bool TThemes::TrySetStyle(const QString &name, bool showError)
{
    // Captured once, before the first theme's palette overwrites the application palette, and only
    // in a widget application.
    if (!g_platformPalette && qobject_cast<QApplication *>(QCoreApplication::instance()))
        g_platformPalette = QGuiApplication::palette();
    const TThemeDef *theme = find(name);
    const bool automatic = theme && !theme->palette;
    if (automatic) {
        // The recursive call takes the non-automatic path and sets g_current to the resolved name,
        // for example Carbon. The next step replaces it with the automatic name, so Current and
        // the watcher see the automatic theme.
        const TThemeDef *resolved = find(QString::fromLatin1(DesktopPrefersDark() ? DarkTheme : DefaultTheme));
        if (!resolved || !TrySetStyle(QString::fromLatin1(resolved->name), showError))
            return false;
        g_current = QString::fromLatin1(theme->name);
        TSchemeWatcher::Start();
        return true;
    }
    // An unknown name leaves theme null, and a known one can still fail when the platform lacks
    // its style; either way nothing changes.
    QStyle *style = theme ? QStyleFactory::create(QString::fromLatin1(theme->style)) : nullptr;
    if (!style) {
        // The dialog needs a widget application; without one the failure is only returned.
        if (showError && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            TMessageUtils::ShowMessage(QObject::tr("Tyyliä '%1' ei löydy.").arg(name),
                                       QCoreApplication::applicationName(),
                                       TMessageUtils::MB_OK | TMessageUtils::MB_ICONERROR);
        }
        return false;
    }
    // The style is set before the palette. theme is non-null here, since a style was created from
    // it.
    QApplication::setStyle(style);
    QApplication::setPalette(theme->palette());
    g_current = QString::fromLatin1(theme->name);
    return true;
}

QString TThemes::Current()
{
    return g_current;
}

bool TThemes::DesktopPrefersDark()
{
    if (g_desktopDark)
        return *g_desktopDark;
    // Scheme 1 is dark and 2 light; 0 (no preference) or no portal falls through to the palette.
    if (const std::optional<uint> scheme = PortalColorScheme(); scheme && *scheme != 0)
        return *scheme == 1;
    const QPalette platform = g_platformPalette ? *g_platformPalette : QGuiApplication::palette();
    // Dark when the window colour is darker than its text: a window of lightness 40 under text of
    // 230 counts as dark.
    return platform.color(QPalette::Window).lightness() < platform.color(QPalette::WindowText).lightness();
}

void TThemes::SetDesktopPreference(std::optional<bool> Dark)
{
    g_desktopDark = Dark;
}

#include "Themes.moc"
