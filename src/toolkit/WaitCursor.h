#pragma once

#include <QApplication>

// The hourglass for as long as it lives (a server call, a handler), restored also when what
// runs under it throws.
class TWaitCursor
{
public:
    TWaitCursor()
    {
        ++Shown;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;

    // How many times the hourglass was put up (a call blocks the window's thread, so the tests
    // count instead of looking).
    static inline int Shown = 0;
};
