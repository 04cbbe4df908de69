#pragma once

#include <QLabel>

// A label that keeps its whole text but shows at most `MaxLines` word-wrapped lines, the
// last one cut with an ellipsis when the text does not fit.
class TElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TElidedLabel(int MaxLines, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int FMaxLines;
};
