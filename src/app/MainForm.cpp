#include "app/MainForm.h"

#include "platform/Trace.h"

#include <QLabel>
#include <QStatusBar>

TMainForm::TMainForm(QWidget *parent)
    : QMainWindow(parent)
{
    Trace(QStringLiteral("TMainForm.FormCreate Begins"));
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(ProgramTitle());
    auto *placeholder = new QLabel(ProgramTitle(), this);
    placeholder->setObjectName(QStringLiteral("MainPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    resize(480, 320);
    Trace(QStringLiteral("TMainForm.FormCreate Ends"));
}

QString TMainForm::ProgramTitle()
{
    return QStringLiteral("Tikla Etäleimaus");
}

void TMainForm::RestoreFromRestart()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}
