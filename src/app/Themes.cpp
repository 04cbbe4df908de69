/*
 * Holds a fixed table of named themes, each a Qt style name paired with a palette function. Lookup
 * ignores case. TrySetStyle applies both the style and the palette to the whole application and
 * records the canonical name, which Current then reports.
 */
#include "app/Themes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

// name is what users pass and Names lists; style is a QStyleFactory key; palette builds the
// colours when the theme is applied.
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
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

QPalette standardPalette()
{
    return QPalette();
}

// Names returns them in this order. Fusion and Windows use Qt's default palette, so they differ
// only by style.
const TThemeDef kThemes[] = {
    {"Luna", "Fusion", &lunaPalette},
    {"Fusion", "Fusion", &standardPalette},
    {"Windows", "Windows", &standardPalette},
    {"Carbon", "Fusion", &carbonPalette},
};

// Returns a pointer into the static table, valid for the program's life, or nullptr for an unknown
// name.
const TThemeDef *find(const QString &name)
{
    for (const TThemeDef &theme : kThemes) {
        if (name.compare(QLatin1String(theme.name), Qt::CaseInsensitive) == 0)
            return &theme;
    }
    return nullptr;
}

// Stays empty until a TrySetStyle succeeds.
QString g_current;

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
    const TThemeDef *theme = find(name);
    // Even a known name fails when the style is not available on this platform, e.g. "Windows" on
    // a Qt build without that style.
    QStyle *style = theme ? QStyleFactory::create(QString::fromLatin1(theme->style)) : nullptr;
    if (!style) {
        // A dialog is shown only in a widget application, so a console or test run with showError
        // gets only the false result.
        if (showError && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                                  QObject::tr("Tyyliä '%1' ei löydy.").arg(name));
        }
        return false;
    }
    // The style is set before the palette, so the theme's colours replace those the new style
    // would bring.
    QApplication::setStyle(style);
    QApplication::setPalette(theme->palette());
    // The table's spelling is stored, so "carbon" is reported back as "Carbon".
    g_current = QString::fromLatin1(theme->name);
    return true;
}

QString TThemes::Current()
{
    return g_current;
}
