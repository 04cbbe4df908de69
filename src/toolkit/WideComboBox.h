#pragma once

#include <QComboBox>

// A drop-down list whose open list is as wide as its longest item (measured with the
// window's font) and opens leftwards, its right edge on the combo's right edge. Closed, a
// choice longer than the field ends in an ellipsis instead of being cut.
class TWideComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TWideComboBox(QWidget *parent = nullptr);

    // The width the open list asks for: the widest item plus 20, plus a scroll bar when
    // there are more items than visible rows.
    int ListWidth() const;

    void showPopup() override;

    // The choice as the closed field shows it: whole, or ending in an ellipsis where it is
    // longer than the field.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
