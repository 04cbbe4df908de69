#pragma once

#include <QComboBox>

// A drop-down list whose open list is as wide as its longest item (measured with the
// window's font) and opens leftwards, its right edge on the combo's right edge.
class TWideComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TWideComboBox(QWidget *parent = nullptr);

    // The width the open list asks for: the widest item plus 20, plus a scroll bar when
    // there are more items than visible rows.
    int ListWidth() const;

    void showPopup() override;
};
