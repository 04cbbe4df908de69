/*
 * Mirrors a QAction as a flat push button: a click triggers the action, and each change the action
 * announces is copied onto the button by Sync, which also runs once in the constructor so the
 * button starts in step.
 */
#include "toolkit/ActionButton.h"

#include <QAction>

TActionButton::TActionButton(QAction *Action, QWidget *parent)
    : QPushButton(parent)
    , FAction(Action)
{
    setObjectName(Action->objectName() + QStringLiteral("Button"));
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, Action, &QAction::trigger);
    connect(Action, &QAction::changed, this, &TActionButton::Sync);
    Sync();
}

void TActionButton::Sync()
{
    setText(FAction->text());
    setIcon(FAction->icon());
    setEnabled(FAction->isEnabled());
    setToolTip(FAction->toolTip());
    setStatusTip(FAction->statusTip());
}
