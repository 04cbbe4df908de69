#pragma once

#include <QObject>
#include <QSize>

class QWidget;

// Every window opens within the screen it opens on: no larger than the screen's available area
// and wholly on it, whatever the window's own first size asks for (a small screen, a large
// scale, long texts). Installed on the application once; a window that places itself (a
// remembered position) is left where it is once it has been shown.
class TScreenFit : public QObject
{
public:
    // Fits every window of the application at its first showing.
    static void Install();

    // The largest size the window may take on its screen: the available area less the frame the
    // window manager adds (none before it is known); empty without a screen.
    static QSize Room(const QWidget *window);
    // Bounds the window's size to its screen's available area and moves it wholly onto it.
    static void Fit(QWidget *window);
    // The window in the middle of its screen's available area (and fitted).
    static void Centre(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TScreenFit(QObject *parent);
};
