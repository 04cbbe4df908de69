// Writes the program's picture as PNG files for the icon theme: tikla-render-icon DIR SIZE...
// gives DIR/SIZExSIZE/apps/tikla.png for each size.
#include "toolkit/Logo.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Pixmaps can be drawn only once a QGuiApplication exists.
    QGuiApplication app(argc, argv);
    // The arguments after the program's name: the first is DIR, each later one a size.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 2) {
        std::fputs("usage: tikla-render-icon DIR SIZE...\n", stderr);
        return 2;
    }
    for (const QString &text : args.mid(1)) {
        bool ok = false;
        const int size = text.toInt(&ok);
        // A size must be a whole number from 1 to 1024; a bad one stops with status 2, and sizes
        // before it stay written.
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "tikla-render-icon: not a size: %s\n", qPrintable(text));
            return 2;
        }
        // DIR out and size 48 give out/48x48/apps/tikla.png.
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[0]).arg(size);
        const QString file = dir + QStringLiteral("/tikla.png");
        if (!QDir().mkpath(dir) || !TLogo::Pixmap(size, 1.0).save(file, "PNG")) {
            std::fprintf(stderr, "tikla-render-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
