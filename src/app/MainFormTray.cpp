// The main window's share of the tray icon and the reminders.
#include "app/MainForm.h"

#include "app/DesktopNotifier.h"
#include "app/Reminders.h"
#include "app/TrayIcon.h"
#include "platform/Clock.h"
#include "session/DBModule.h"

#include <QComboBox>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QToolButton>

TMainForm::TStampState TMainForm::TrayState() const
{
    TDBModule *module = DBModule();
    // With no module or no connection, the tray shows not connected whatever FDirection holds.
    if (!module || !module->Connected())
        return TStampState::NotConnected;
    return FDirection != 0 ? TStampState::SignedIn : TStampState::SignedOut;
}

QString TMainForm::LatestStampText() const
{
    return Label10 ? Label10->text() : QString();
}

bool TMainForm::CanStampFromTray() const
{
    return !FClosing && !FLoginRunning && SignBtn && SignBtn->isEnabled();
}

int TMainForm::TrayCode(bool In, QString *Name) const
{
    const int wanted = In ? FPreferences.LastInCode : FPreferences.LastOutCode;
    // The list on offer is that of the present direction; a code no longer there is not sent.
    const int index = (FDirection == 0) == In && wanted != 0 ? ComboBox1->findData(wanted) : -1;
    if (Name)
        *Name = index >= 0 ? ComboBox1->itemText(index) : QString();
    return index >= 0 ? wanted : 0;
}

void TMainForm::StampFromTray(bool In)
{
    Guarded([this, In] {
        // Checked again inside Guarded, since the state may have changed between the tray's menu
        // and this call.
        if (!CanStampFromTray() || (FDirection == 0) != In)
            return;
        // Tray stamps never send a double code.
        Stamp(In, TrayCode(In), 0);
    });
}

void TMainForm::CreateTray()
{
    if (FTray)
        return;
    FTray = new TTrayIcon(this);
}

void TMainForm::SetPreferences(const TPreferences &Preferences)
{
    FPreferences = Preferences;
    // Dropped when reminders are turned off, so that turning them back on creates a fresh
    // TReminders in CheckReminders.
    if (!FPreferences.RemindersOn())
        FReminders.reset();
}

void TMainForm::CheckReminders()
{
    // Reminders only run while signed in, and the TReminders object is created on first need.
    if (!FPreferences.RemindersOn() || TrayState() != TStampState::SignedIn)
        return;
    if (!FReminders)
        FReminders = std::make_unique<TReminders>();
    for (const TReminders::TDue &due : FReminders->Check(TClock::now(), SignedInSince(), FPreferences))
        TDesktopNotifier::Notify(TReminders::Title(), due.Text);
}
