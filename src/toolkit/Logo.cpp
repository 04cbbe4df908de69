/*
 * Draws the logo into a transparent pixmap that holds ASize times the ratio in device pixels but
 * carries that ratio, so painting uses logical coordinates. Every length and position is a
 * fraction of ASize, so the same shapes scale to any size. Layers are painted back to front: two
 * filled circles, twelve marks, two hands, then the tick path on top.
 */
#include "toolkit/Logo.h"

#include <QPainter>
#include <QPainterPath>

QPixmap TLogo::Pixmap(int ASize, qreal ADevicePixelRatio)
{
    // A ratio of zero or below is treated as 1.
    const qreal ratio = ADevicePixelRatio > 0 ? ADevicePixelRatio : 1.0;
    QPixmap pixmap(QSize(ASize, ASize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = ASize;
    const QPointF centre(s / 2, s / 2);

    // Ring and face.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x5f, 0x9e));
    painter.drawEllipse(centre, s * 0.48, s * 0.48);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, s * 0.39, s * 0.39);

    // Hour marks.
    painter.setPen(QPen(QColor(0x1f, 0x5f, 0x9e), qMax(1.0, s * 0.035), Qt::SolidLine, Qt::RoundCap));
    for (int hour = 0; hour < 12; ++hour) {
        // save and restore undo the translate and rotate, so each mark starts from unrotated
        // coordinates.
        painter.save();
        painter.translate(centre);
        painter.rotate(hour * 30.0);
        // Marks at hours 0, 3, 6 and 9 reach in to 0.27 of the size instead of 0.30, so they are
        // longer; 12 marks at 30 degrees make the full circle.
        painter.drawLine(QPointF(0, -s * 0.34), QPointF(0, -s * (hour % 3 == 0 ? 0.27 : 0.30)));
        painter.restore();
    }

    // Hands at ten past ten.
    painter.setPen(QPen(QColor(0x22, 0x22, 0x22), qMax(1.0, s * 0.05), Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, centre + QPointF(-s * 0.15, -s * 0.09));
    painter.drawLine(centre, centre + QPointF(s * 0.17, -s * 0.20));

    // The tick of a stamp made.
    QPainterPath tick;
    tick.moveTo(s * 0.56, s * 0.70);
    tick.lineTo(s * 0.66, s * 0.80);
    tick.lineTo(s * 0.90, s * 0.55);
    // qMax keeps the tick at least 1.5 pixels wide: at size 16, 0.08 would give 1.28.
    painter.setPen(QPen(QColor(0x2e, 0x9d, 0x4a), qMax(1.5, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    return pixmap;
}
