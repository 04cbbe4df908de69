#pragma once

#include "app/MainForm.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The program in the desktop's tray: the icon shows whether the person is signed in, signed
// out or not connected, its tool tip the latest stamp; its menu stamps in or out with the
// reason code last used for that direction, opens the window and quits. Made only where the
// desktop has a tray; the main window works the same without it.
class TTrayIcon : public QObject
{
    Q_OBJECT
public:
    using TState = TMainForm::TStampState;

    explicit TTrayIcon(TMainForm *Form);
    ~TTrayIcon() override;

    QSystemTrayIcon *Icon() const { return FIcon; }
    QMenu *Menu() const { return FMenu; }
    TState State() const { return FState; }
    QString ToolTip() const;

    // Reads the window's state again (after every refresh of the window).
    void Refresh();

    // The icon for a state.
    static QIcon StateIcon(TState State);

private:
    QPointer<TMainForm> FForm;
    QSystemTrayIcon *FIcon = nullptr;
    QMenu *FMenu = nullptr;
    QAction *FStampAct = nullptr;
    QAction *FOpenAct = nullptr;
    QAction *FQuitAct = nullptr;
    TState FState = TState::NotConnected;
    QIcon FStateIcons[3];
};
