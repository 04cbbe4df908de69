#include "app/MainForm.h"
#include "app/StartupOptions.h"
#include "app/Themes.h"
#include "platform/SingleInstance.h"
#include "platform/Trace.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tikla"));
    QApplication::setApplicationVersion(QStringLiteral(TIKLA_VERSION_STRING));

    // A second copy wakes the first one and ends before any session or window exists.
    TSingleInstance instance;
    if (instance.Start() == TSingleInstance::TOutcome::SecondCopy)
        return 0;

    TStartupOptions::Parse(QCoreApplication::arguments());
    TFormatSettings::InitFromSystemLocale();

    TThemes::TrySetStyle(QString::fromLatin1(TThemes::DefaultTheme), true);
    QApplication::setApplicationDisplayName(TMainForm::ProgramTitle());

    TMainForm mainForm;
    QObject::connect(&instance, &TSingleInstance::restartRequested, &mainForm, &TMainForm::RestoreFromRestart);
    mainForm.show();
    // The running copy also wakes itself once at start, as a second copy would.
    QTimer::singleShot(0, &mainForm, &TMainForm::RestoreFromRestart);

    // Without a display the demo still runs and leaves a picture of the window behind.
    const QString screenshot = qEnvironmentVariable("TIKLA_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        const int delay = qEnvironmentVariableIntValue("TIKLA_SCREENSHOT_DELAY_MS");
        QTimer::singleShot(delay > 0 ? delay : 1500, &mainForm, [&mainForm, screenshot] {
            if (!mainForm.grab().save(screenshot))
                qWarning("Cannot save the screenshot to %s", qPrintable(screenshot));
            QApplication::quit();
        });
    }

    return QApplication::exec();
}
