#include "app/MainForm.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Preferences.h"
#include "toolkit/ScreenFit.h"
#include "toolkit/Themes.h"
#include "toolkit/Translations.h"
#include "platform/Exception.h"
#include "platform/NetworkState.h"
#include "platform/SingleInstance.h"
#include "platform/StartupOptions.h"
#include "platform/Trace.h"
#include "session/DBModule.h"

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QSessionManager>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <memory>

namespace {

// Without a display the demo still runs and leaves a picture of the window behind: taken
// once the first connect attempt has ended (and the demo's stamp is stored), and at the
// latest after this long.
constexpr int kScreenshotLatestMs = 30000;

// What escapes an event handler reaches the main window's exception handler instead of
// Qt's event loop, which must never see an exception.
class TTiklaApplication : public QApplication
{
public:
    using QApplication::QApplication;

    static inline QPointer<TMainForm> MainForm;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (MainForm)
                MainForm->HandleException(std::current_exception());
            else
                qWarning("Unhandled error: %s", qPrintable(ExceptionMessage(std::current_exception())));
        }
        return false;
    }
};

// The demo's unattended run: messages go to the error output and are answered at once, the
// person stamps in with the reason code named by TIKLA_DEMO_STAMP (out first when he is in),
// and the picture is taken when the figures are back.
void StampForTheDemo(TMainForm &form, const QString &codeName)
{
    auto *codes = form.findChild<QComboBox *>(QStringLiteral("ComboBox1"));
    auto *button = form.findChild<QToolButton *>(QStringLiteral("SignBtn"));
    if (!codes || !button || !DBModule() || !DBModule()->Connected())
        return;
    auto pick = [codes](const QString &name) {
        const int index = codes->findText(name);
        codes->setCurrentIndex(index > 0 ? index : qMin(1, codes->count() - 1));
    };
    if (form.Direction() == 1) {
        pick(QString());
        button->click();
    }
    if (form.Direction() == 0) {
        pick(codeName);
        button->click();
    }
}

int Run(TSingleInstance &instance, bool &restartAfterUpdate)
{
    TStartupOptions::Parse(QCoreApplication::arguments());
    const TPreferences preferences = TPreferences::Load();
    TTranslations::Install(TTranslations::Choose(preferences.Language, QLocale::system().uiLanguages()));
    // The separators follow the program's language, as its dates do, not the system's locale.
    TFormatSettings::InitFromFormats(TTranslations::DateFormat(), QLocale().timeFormat(QLocale::ShortFormat));

    TThemes::TrySetStyle(QString::fromLatin1(TThemes::DefaultTheme), true);
    QApplication::setApplicationDisplayName(TMainForm::ProgramTitle());
    TScreenFit::Install();

    const QString screenshot = qEnvironmentVariable("TIKLA_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        TMessageUtils::SetAnswerer([](const TShownMessage &message) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(message.Title), qPrintable(message.Text));
            return int(TMessageUtils::IDOK);
        });
    }

    // Destroyed after the window: the window's closing still talks to the session.
    TDBModule dbModule;
    TMainForm mainForm(preferences);
    TTiklaApplication::MainForm = &mainForm;
    // The program ends when the main window has closed (with its session), not when some
    // other last window closes while the main window waits for a login to end.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&mainForm, &TMainForm::Closed, &mainForm, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    QObject::connect(&instance, &TSingleInstance::restartRequested, &mainForm, &TMainForm::RestoreFromRestart);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &mainForm, &TMainForm::CommitDataRequest);
    QObject::connect(qApp, &QGuiApplication::saveStateRequest, &mainForm, &TMainForm::SaveStateRequest);
    mainForm.show();
    // The running copy also wakes itself once at start, as a second copy would.
    QTimer::singleShot(0, &mainForm, &TMainForm::RestoreFromRestart);

    bool screenshotFailed = false;
    if (!screenshot.isEmpty()) {
        const QString demoStamp = qEnvironmentVariable("TIKLA_DEMO_STAMP");
        auto taken = std::make_shared<bool>(false);
        auto shoot = [&mainForm, &screenshotFailed, screenshot, taken, demoStamp](bool stamp) {
            if (*taken)
                return;
            *taken = true;
            if (stamp && !demoStamp.isEmpty())
                StampForTheDemo(mainForm, demoStamp);
            // Queued: what the stamp changed is laid out before the picture is taken.
            QTimer::singleShot(0, &mainForm, [&mainForm, &screenshotFailed, screenshot] {
                if (!mainForm.grab().save(screenshot)) {
                    qWarning("Cannot save the screenshot to %s", qPrintable(screenshot));
                    screenshotFailed = true;
                }
                mainForm.close();
            });
        };
        // Queued: the labels filled at the end of the attempt are laid out first.
        QObject::connect(&mainForm, &TMainForm::ConnectAttemptFinished, &mainForm, [shoot] { shoot(true); },
                         Qt::QueuedConnection);
        QTimer::singleShot(kScreenshotLatestMs, &mainForm, [shoot] { shoot(false); });
    }

    const int code = QApplication::exec();
    TTiklaApplication::MainForm = nullptr;
    restartAfterUpdate = mainForm.RestartAfterUpdate();
    return screenshotFailed ? 1 : code;
}

void ShowFatal(const QString &text)
{
    qWarning("%s", qPrintable(text));
    TMessageUtils::ShowMessage(text, TMainForm::ProgramTitle(), TMessageUtils::MB_ICONERROR);
}

} // namespace

int main(int argc, char *argv[])
{
    TTiklaApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tikla"));
    QApplication::setApplicationVersion(QStringLiteral(TIKLA_VERSION_STRING));

    // The network monitor exists before anything asks for it. The location service is made
    // when the settings first allow location: its plugins (and a position source that may
    // never deliver) are not loaded into every start.
    NetworkState();

    // A second copy wakes the first one and ends before any session or window exists.
    auto instance = std::make_unique<TSingleInstance>();
    if (instance->Start() == TSingleInstance::TOutcome::SecondCopy)
        return 0;

    // What escapes start-up (a settings file that cannot be written) ends the program with
    // its message.
    try {
        bool restartAfterUpdate = false;
        const int code = Run(*instance, restartAfterUpdate);
        if (restartAfterUpdate) {
            // The package has replaced the program: its new version starts once this copy has
            // let go of the single-instance lock, or it would only wake this one.
            instance.reset();
            if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
                Trace(QStringLiteral("Update: the new version could not be started"));
        }
        return code;
    } catch (const TException &e) {
        ShowFatal(e.Message());
    } catch (const std::exception &e) {
        ShowFatal(QString::fromUtf8(e.what()));
    }
    return 1;
}
