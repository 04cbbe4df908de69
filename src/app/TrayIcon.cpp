/*
 * Puts the main window in the desktop tray: an icon whose dot shows the stamp state, a tool tip,
 * and a menu to stamp, open the window or quit. Refresh reads the window's state after every
 * Refreshed signal and updates the icon, tool tip and stamp action together. Menu actions and icon
 * clicks call back into the window only while it still exists. Icons are drawn lazily, once per
 * state.
 */
#include "app/TrayIcon.h"

#include "app/DesktopNotifier.h"
#include "toolkit/Logo.h"
#include "app/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

TTrayIcon::TTrayIcon(TMainForm *Form)
    : QObject(Form)
    , FForm(Form)
{
    // The menu has no parent; the destructor deletes it.
    FMenu = new QMenu();
    FMenu->setObjectName(QStringLiteral("TrayMenu"));
    FStampAct = FMenu->addAction(tr("Leimaa sisään"));
    FStampAct->setObjectName(QStringLiteral("TrayStampAct"));
    FMenu->addSeparator();
    FOpenAct = FMenu->addAction(tr("Avaa Tikla"));
    FOpenAct->setObjectName(QStringLiteral("TrayOpenAct"));
    FQuitAct = FMenu->addAction(tr("Lopeta"));
    FQuitAct->setObjectName(QStringLiteral("TrayQuitAct"));

    FIcon = new QSystemTrayIcon(this);
    FIcon->setContextMenu(FMenu);

    connect(FStampAct, &QAction::triggered, this, [this] {
        if (FForm)
            FForm->StampFromTray(FState != TState::SignedIn);
    });
    connect(FOpenAct, &QAction::triggered, this, [this] {
        if (FForm)
            FForm->RestoreFromRestart();
    });
    // A close the program asks for itself: it really ends, tray or not.
    connect(FQuitAct, &QAction::triggered, this, [this] {
        if (FForm)
            FForm->close();
    });
    connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single click or a double click both bring the window back; the context click is left
        // to the menu.
        if (FForm && (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick))
            FForm->RestoreFromRestart();
    });
    // Keeps the icon in step with the window.
    connect(Form, &TMainForm::Refreshed, this, &TTrayIcon::Refresh);

    Refresh();
    FIcon->show();
    // Gives the notifier this icon to show messages through.
    TDesktopNotifier::SetTray(FIcon);
}

TTrayIcon::~TTrayIcon()
{
    delete FMenu;
}

QString TTrayIcon::ToolTip() const
{
    QString tip = QApplication::applicationDisplayName();
    switch (FState) {
    case TState::NotConnected:
        // Without a connection the latest stamp is left out, since the tip returns here.
        return tip + QLatin1Char('\n') + tr("Ei yhteyttä palvelimeen");
    case TState::SignedOut:
        tip += QLatin1Char('\n') + tr("Ulos leimattuna");
        break;
    case TState::SignedIn:
        tip += QLatin1Char('\n') + tr("Sisään leimattuna");
        break;
    }
    const QString latest = FForm ? FForm->LatestStampText() : QString();
    return latest.isEmpty() ? tip : tip + QLatin1Char('\n') + latest;
}

void TTrayIcon::Refresh()
{
    if (!FForm)
        return;
    FState = FForm->TrayState();
    // Drawn once per state: the window refreshes often, the pictures never change.
    QIcon &icon = FStateIcons[int(FState)];
    if (icon.isNull())
        icon = StateIcon(FState);
    FIcon->setIcon(icon);
    FIcon->setToolTip(ToolTip());
    const bool in = FState == TState::SignedIn;
    QString codeName;
    // Asks for the code of the next stamp's direction: when signed in, the stamp goes out.
    FForm->TrayCode(!in, &codeName);
    QString caption = in ? tr("Leimaa ulos") : tr("Leimaa sisään");
    if (!codeName.isEmpty())
        caption += QStringLiteral(" (") + QString(codeName).replace(QLatin1Char('&'), QStringLiteral("&&")) + QLatin1Char(')');
    FStampAct->setText(caption);
    // Disabled without a connection, and whenever the window says a stamp from the tray is not
    // possible now.
    FStampAct->setEnabled(FState != TState::NotConnected && FForm->CanStampFromTray());
}

QIcon TTrayIcon::StateIcon(TState State)
{
    // The program's picture with a dot in the corner: green in, grey out, red without a
    // connection; drawn for the usual tray sizes at single and double density.
    QColor dot;
    switch (State) {
    case TState::SignedIn:
        dot = QColor(0x2E, 0xA0, 0x43);
        break;
    case TState::SignedOut:
        dot = QColor(0x8A, 0x8F, 0x98);
        break;
    case TState::NotConnected:
        dot = QColor(0xD0, 0x3B, 0x2F);
        break;
    }
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        for (qreal ratio : {1.0, 2.0}) {
            QPixmap pixmap = TLogo::Pixmap(size, ratio);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // The dot covers 46% of the side, inset half a pixel from the bottom-right corner: at
            // 16 px it is 7.36 wide from 8.14, with a 1 px white ring; at 64 px it is 29.44 wide
            // with a 4 px ring.
            const qreal d = size * 0.46;
            const QRectF r(size - d - 0.5, size - d - 0.5, d, d);
            painter.setPen(QPen(Qt::white, qMax(1.0, size / 16.0)));
            painter.setBrush(dot);
            painter.drawEllipse(r);
            painter.end();
            // The pixmap's own device pixel ratio tells QIcon which density it is for.
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}
