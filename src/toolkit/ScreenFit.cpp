/*
 * Keeps application windows within their screen's available area. Install puts one event filter on
 * the application. At each top-level, non-pop-up window's first Show, the filter calls Fit and
 * marks the window with a property, so later showings leave a moved window where it is. Fit bounds
 * the size to Room, then shifts the frame onto the screen; Centre centres the window between two
 * fits.
 */
#include "toolkit/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace {

const char kFitted[] = "tiklaScreenFitted";

} // namespace

TScreenFit::TScreenFit(QObject *parent)
    : QObject(parent)
{
}

void TScreenFit::Install()
{
    static TScreenFit *installed = nullptr;
    if (installed)
        return;
    installed = new TScreenFit(qApp);
    qApp->installEventFilter(installed);
}

QSize TScreenFit::Room(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return QSize();
    // The frame's extra over the client area is taken off: a frame margin of 4 by 30 on an
    // available 1920x1040 leaves 1916x1010.
    return screen->availableGeometry().size() - (window->frameGeometry().size() - window->geometry().size());
}

void TScreenFit::Fit(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize room = Room(window);
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room).expandedTo(window->minimumSize()));
    QRect frame = window->frameGeometry();
    if (available.contains(frame))
        return;
    // Right and bottom are clamped before left and top, so a frame still larger than the area
    // keeps its top-left corner on screen.
    frame.moveRight(qMin(frame.right(), available.right()));
    frame.moveBottom(qMin(frame.bottom(), available.bottom()));
    frame.moveLeft(qMax(frame.left(), available.left()));
    frame.moveTop(qMax(frame.top(), available.top()));
    window->move(frame.topLeft());
}

void TScreenFit::Centre(QWidget *window)
{
    Fit(window);
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
    Fit(window);
}

bool TScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // Pop-ups (menus, drop-down lists, tool tips) place themselves by what they drop from.
        if (widget->isWindow() && !(widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip)
            && !widget->property(kFitted).toBool()) {
            widget->setProperty(kFitted, true);
            Fit(widget);
        }
    }
    return false;
}
