#pragma once

#include <QPushButton>

class QAction;

// A flat button of the window's vertical action bar: icon and caption on the left, always
// showing its action's caption, image, enabled state and hint.
class TActionButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TActionButton(QAction *Action, QWidget *parent = nullptr);

    QAction *Action() const { return FAction; }

private:
    void Sync();

    QAction *FAction;
};
