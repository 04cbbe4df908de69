#pragma once

#include <QPixmap>

// The program's picture: a clock face with a tick, drawn rather than shipped, so that it is
// sharp at every scale.
class TLogo
{
public:
    // A square picture of ASize logical pixels for a screen of ADevicePixelRatio.
    static QPixmap Pixmap(int ASize, qreal ADevicePixelRatio);
};
