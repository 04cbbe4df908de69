/*
 * Paints the label's text itself rather than through QLabel. QTextLayout breaks the text into
 * lines as wide as the contents rect, and at most FMaxLines of them are drawn. When text remains
 * after the last allowed line, that line shows the whole remainder cut with an ellipsis. The size
 * hints ask for exactly FMaxLines lines of height.
 */
#include "toolkit/ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

TElidedLabel::TElidedLabel(int MaxLines, QWidget *parent)
    : QLabel(parent)
    , FMaxLines(qMax(1, MaxLines))
{
    // Ignored width lets the parent layout give any width; Fixed height keeps sizeHint's FMaxLines
    // lines.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize TElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    // For example, lineSpacing 16, 3 lines and margins of 2 and 2 give 52 pixels of height.
    return QSize(fontMetrics().averageCharWidth() * 20 + m.left() + m.right(),
                 fontMetrics().lineSpacing() * FMaxLines + m.top() + m.bottom());
}

QSize TElidedLabel::minimumSizeHint() const
{
    return sizeHint();
}

void TElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));

    QTextLayout layout(text(), font());
    layout.beginLayout();
    int y = area.top();
    for (int line = 0; line < FMaxLines; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(area.width());
        const int start = textLine.textStart();
        const bool last = line == FMaxLines - 1;
        // Only the last allowed line, and only when text lies beyond it: with 2 lines and a text
        // that wraps into 4, line two draws lines two to four elided.
        if (last && start + textLine.textLength() < text().size()) {
            // simplified turns the remaining newlines and space runs into single spaces, so the
            // remainder elides as one line.
            const QString rest = text().mid(start).simplified();
            painter.drawText(QPoint(area.left(), y + metrics.ascent()),
                             metrics.elidedText(rest, Qt::ElideRight, area.width()));
            break;
        }
        // trimmed drops the spaces the line was broken at.
        painter.drawText(QPoint(area.left(), y + metrics.ascent()), text().mid(start, textLine.textLength()).trimmed());
        y += metrics.lineSpacing();
    }
    layout.endLayout();
}
