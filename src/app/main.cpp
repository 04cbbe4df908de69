#include "app/MainForm.h"
#include "app/Themes.h"
#include "platform/Exception.h"
#include "platform/Location.h"
#include "platform/NetworkState.h"
#include "platform/SingleInstance.h"
#include "platform/StartupOptions.h"
#include "platform/Trace.h"
#include "session/DBModule.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <memory>

namespace {

// Without a display the demo still runs and leaves a picture of the window behind: taken
// once the first connect attempt has ended, so that it shows the logged-in state, and at
// the latest after this long.
constexpr int kScreenshotLatestMs = 15000;

int Run(TSingleInstance &instance)
{
    TStartupOptions::Parse(QCoreApplication::arguments());
    TFormatSettings::InitFromSystemLocale();

    TThemes::TrySetStyle(QString::fromLatin1(TThemes::DefaultTheme), true);
    QApplication::setApplicationDisplayName(TMainForm::ProgramTitle());

    // Destroyed after the window: the window's closing still talks to the session.
    TDBModule dbModule;
    TMainForm mainForm;
    // The program ends when the main window has closed (with its session), not when some
    // other last window closes while the main window waits for a login to end.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&mainForm, &TMainForm::Closed, &mainForm, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    QObject::connect(&instance, &TSingleInstance::restartRequested, &mainForm, &TMainForm::RestoreFromRestart);
    mainForm.show();
    // The running copy also wakes itself once at start, as a second copy would.
    QTimer::singleShot(0, &mainForm, &TMainForm::RestoreFromRestart);

    bool screenshotFailed = false;
    const QString screenshot = qEnvironmentVariable("TIKLA_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        mainForm.SetErrorsInStatusBar(true);
        auto taken = std::make_shared<bool>(false);
        auto shoot = [&mainForm, &screenshotFailed, screenshot, taken] {
            if (*taken)
                return;
            *taken = true;
            if (!mainForm.grab().save(screenshot)) {
                qWarning("Cannot save the screenshot to %s", qPrintable(screenshot));
                screenshotFailed = true;
            }
            mainForm.close();
        };
        // Queued: the labels filled at the end of the attempt are laid out first.
        QObject::connect(&mainForm, &TMainForm::ConnectAttemptFinished, &mainForm, shoot, Qt::QueuedConnection);
        QTimer::singleShot(kScreenshotLatestMs, &mainForm, shoot);
    }

    const int code = QApplication::exec();
    return screenshotFailed ? 1 : code;
}

void ShowFatal(const QString &text)
{
    qWarning("%s", qPrintable(text));
    QMessageBox::critical(nullptr, TMainForm::ProgramTitle(), text);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tikla"));
    QApplication::setApplicationVersion(QStringLiteral(TIKLA_VERSION_STRING));

    // The process-wide services exist before anything asks for them.
    NetworkState();
    LocationService();

    // A second copy wakes the first one and ends before any session or window exists.
    TSingleInstance instance;
    if (instance.Start() == TSingleInstance::TOutcome::SecondCopy)
        return 0;

    // What escapes start-up (a settings file that cannot be written) ends the program with
    // its message; Qt's event loop must never see an exception.
    try {
        return Run(instance);
    } catch (const TException &e) {
        ShowFatal(e.Message());
    } catch (const std::exception &e) {
        ShowFatal(QString::fromUtf8(e.what()));
    }
    return 1;
}
