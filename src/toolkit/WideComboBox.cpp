/*
 * Widens the open list of a drop-down and shortens the closed text to fit. showPopup lets the base
 * class place the list first, then widens it to ListWidth and moves it so that its right edge
 * meets the combo's right edge, without passing the screen's left edge. paintEvent draws the frame
 * as usual but replaces the label with ShownText.
 */
#include "toolkit/WideComboBox.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QScreen>
#include <QStyle>

TWideComboBox::TWideComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

int TWideComboBox::ListWidth() const
{
    const QFontMetrics metrics(window()->font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(itemText(i)));
    // The 20 pixels are room beyond the widest text: items up to 180 pixels wide give 200.
    int width = widest + 20;
    if (count() > maxVisibleItems())
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return width;
}

void TWideComboBox::showPopup()
{
    QComboBox::showPopup();
    QWidget *popup = view()->window();
    // When the view has no window of its own apart from this combo's window, there is nothing to
    // widen or move.
    if (!popup || popup == window())
        return;
    const int wanted = ListWidth();
    // The list only grows: a list already wider than ListWidth keeps its width.
    if (wanted > popup->width())
        popup->resize(wanted, popup->height());
    // A wider list opens to the left: its right edge stays on the combo's.
    const QPoint rightEdge = mapToGlobal(QPoint(width(), 0));
    int x = rightEdge.x() - popup->width();
    // With the combo's right edge at x 300 and a list 400 wide, x would be -100; it is pulled back
    // to the screen's available left edge, and the list then reaches past the combo on the right.
    if (const QScreen *s = screen())
        x = qMax(x, s->availableGeometry().left());
    popup->move(x, popup->y());
}

void TWideComboBox::paintEvent(QPaintEvent *event)
{
    // An editable combo shows its text in its line edit, so the base class paints it unchanged.
    if (isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

QString TWideComboBox::ShownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    int room = field.width();
    // The icon takes its own width plus a 4-pixel gap from the room left for the text.
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;
    return fontMetrics().elidedText(option.currentText, Qt::ElideRight, room);
}
