// Every window and dialog of the program as a person sees it, in both languages: no text is cut
// where it does not elide on purpose, and every input has a name a screen reader announces.
// CTest runs it at scale 1 and 1.5, with the program's own fonts and with a desktop whose
// default font is 11 pt (GTK's Cantarell, as GNOME sets it) through the platform theme, and on
// a laptop's screen (1366×768 at 125 %), where every window must still open within the screen.

#include "WhenShown.h"
#include "WindowCheck.h"
#include "WindowFixture.h"
#include "app/LoginView.h"
#include "app/MainForm.h"
#include "platform/Clock.h"
#include "platform/StartupOptions.h"
#include "session/DBModule.h"
#include "toolkit/BaseForm.h"
#include "toolkit/DownloadForm.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/ScreenFit.h"
#include "toolkit/SplashScreenDlg.h"
#include "toolkit/Themes.h"
#include "toolkit/Translations.h"
#include "toolkit/Worker.h"
#include "windows/About.h"
#include "windows/AbsenceEdit.h"
#include "windows/AbsenceForm.h"
#include "windows/BrowseCodeDlg.h"
#include "windows/ChangePasswordDlg.h"
#include "windows/DateTimePickerEx.h"
#include "windows/ProxyDlg.h"
#include "windows/ReportDlg.h"
#include "windows/SalaryEventForm.h"
#include "windows/SalaryEventsForm.h"
#include "windows/SearchBarcodesDlg.h"
#include "windows/SelectCodeDlg.h"
#include "windows/SelectSalaryDlg.h"
#include "windows/SettingsDlg.h"
#include "windows/ShiftsForm.h"
#include "windows/editform/EditForm.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QInputDialog>
#include <QPointer>
#include <QScreen>
#include <QProgressBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QDateTime kNow(QDate(2025, 3, 18), QTime(10, 30));

} // namespace

// Walks every window in the current language and collects each problem it finds into three lists.
// It fails only at the end of walk, so one run can report many problems at once.
class TestWindowWalk : public QObject
{
    Q_OBJECT

    TWindowFixture fx;
    // Kept alive while the secondary windows are looked at. It is reset before the report and
    // again in cleanup, so it is gone before the fixture finishes.
    std::unique_ptr<TMainForm> m_main;
    // These three lists are findings for one language row. Each line starts with the prefix of the
    // state it was seen in, and walk clears them at its start.
    QStringList m_clipped;
    QStringList m_unnamed;
    QStringList m_offScreen;

    // Looks at a window as it is on screen now.
    void Look(QWidget *window, const QString &state = {})
    {
        // Showing, waiting for exposure and then handling pending events lets events posted by
        // showing the window run before any text or geometry is measured.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
        // A state of "x" gives the prefix "[x] ", and an empty state gives no prefix.
        const QString prefix = state.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(state);
        // With TIKLA_GRAB_DIR set, a picture of every window looked at, for looking at them.
        const QString folder = qEnvironmentVariable("TIKLA_GRAB_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            // The file name is the object name, or the class name if that is empty, then "-state"
            // if a state is given, then the language and the scale. For example, "MainForm" in
            // "fi" at the default scale gives "MainForm-fi-1.png".
            const QString name = QStringLiteral("%1%2-%3-%4.png")
                                     .arg(window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                                         : window->objectName(),
                                          state.isEmpty() ? QString() : QLatin1Char('-') + state, TTranslations::Current(),
                                          qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")));
            window->grab().save(QDir(folder).filePath(name));
        }
        for (const QString &line : WindowCheck::ClippedTexts(window))
            m_clipped << prefix + line;
        for (const QString &line : WindowCheck::UnnamedInputs(window))
            m_unnamed << prefix + line;
        // Only top-level windows with a screen are checked. The frame geometry, title bar
        // included, must lie wholly inside the screen's available area.
        if (window->isWindow() && window->screen()
            && !window->screen()->availableGeometry().contains(window->frameGeometry()))
            m_offScreen << QStringLiteral("%1%2: %3,%4 %5x%6 on a screen of %7x%8")
                               .arg(prefix, window->objectName())
                               .arg(window->frameGeometry().x())
                               .arg(window->frameGeometry().y())
                               .arg(window->frameGeometry().width())
                               .arg(window->frameGeometry().height())
                               .arg(window->screen()->availableGeometry().width())
                               .arg(window->screen()->availableGeometry().height());
    }

    // Looks at the next modal dialog once it is up, then closes it.
    void LookAtModal(const std::function<void()> &open)
    {
        // The call to open is expected to block in the dialog's own event loop. The zero-interval
        // timer fires inside that loop and polls until a visible modal widget appears. If open
        // returns before any modal was seen, the check on seen fails.
        bool seen = false;
        QTimer timer;
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            // Stopping first keeps the timer from firing again while Look processes events.
            timer.stop();
            Look(modal);
            seen = true;
            // Rejecting ends the dialog's exec loop, so open can return.
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
        timer.start();
        open();
        QVERIFY(seen);
    }

    template<typename T>
    void LookAt(const std::function<void(T &)> &prepare = {})
    {
        // A QPointer becomes null once the window is deleted, whether this code deletes it or the
        // window deletes itself. The final check depends on that.
        QPointer<T> window = new T();
        // Prepare runs before Look, so the window is measured with the data it was given.
        if (prepare)
            prepare(*window);
        Look(window);
        const char *name = T::staticMetaObject.className();
        // What the window fetches is fetched before it closes.
        if (auto *form = qobject_cast<TBaseForm *>(window.data()))
            QTRY_VERIFY2(!form->Running(), name);
        QTRY_VERIFY2(TWorker::Running() == 0, name);
        // Some windows delete themselves when closed.
        const bool deletesItself = window->testAttribute(Qt::WA_DeleteOnClose);
        window->close();
        // Checked again after close, so nothing still running refers to the window when it is
        // deleted.
        QTRY_VERIFY2(TWorker::Running() == 0, name);
        // Deleting a window that deletes itself on close would delete it twice. In that case
        // QTRY_VERIFY2 below spins the event loop until its deferred deletion runs.
        if (!deletesItself)
            delete window;
        QTRY_VERIFY2(!window, name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // As the program starts.
        TThemes::TrySetStyle(QString::fromLatin1(TThemes::DefaultTheme));
        TScreenFit::Install();
        // The fixture starts first, because the session written below belongs to it.
        QVERIFY(fx.Start(kNow, {QStringLiteral("--demo")}));
        TFormatSettings::SetTimeSeparator(QStringLiteral(":"));
        // A stored login and encoded password let the main window log in without asking.
        QVERIFY(fx.Session().WriteSettings({{QStringLiteral("Settings/Login"), 1},
                                            {QStringLiteral("Settings/Password"),
                                             TDBModule::EncodeSetting(TSessionFixture::UserPassword)}}));
        fx.Session().NewModule();
        // Every message is answered with OK at once, so no message box blocks the walk.
        TMessageUtils::SetAnswerer([](const TShownMessage &) { return int(TMessageUtils::IDOK); });
        TStartupOptions::ClearFirstModal();
    }

    void cleanupTestCase()
    {
        m_main.reset();
        // Installed before the fixture finishes, after the main window is gone.
        TTranslations::Install(QStringLiteral("fi"));
        fx.Finish();
    }

    void walk_data()
    {
        // Each row runs walk once, Finnish first.
        QTest::addColumn<QString>("language");
        QTest::newRow("fi") << QStringLiteral("fi");
        QTest::newRow("en") << QStringLiteral("en");
    }

    void walk()
    {
        QFETCH(QString, language);
        QVERIFY(TTranslations::Install(language));
        m_clipped.clear();
        m_unnamed.clear();
        m_offScreen.clear();

        // The main window, logged in.
        m_main = std::make_unique<TMainForm>();
        // The spy is made before show, so an attempt that finishes during show is still counted.
        // The wait below allows up to 30 seconds.
        QSignalSpy attempts(m_main.get(), &TMainForm::ConnectAttemptFinished);
        m_main->show();
        QVERIFY(attempts.wait(30000));
        QVERIFY(fx.Module().Connected());
        Look(m_main.get());
        // MessageAct opens a modal dialog, which LookAtModal catches, measures and rejects.
        LookAtModal([this] { m_main->findChild<QAction *>(QStringLiteral("MessageAct"))->trigger(); });

        // The secondary windows.
        LookAt<TEditForm>([](TEditForm &w) { w.SetHnro(TSessionFixture::UserHnro); });
        LookAt<TAbsenceEdit>([](TAbsenceEdit &w) { w.SetHnro(TSessionFixture::UserHnro); });
        LookAt<TAbsenceForm>();
        LookAt<TShiftsForm>();
        LookAt<TSalaryEventsForm>([](TSalaryEventsForm &w) { w.SetHnro(TSessionFixture::UserHnro); });
        LookAt<TSalaryEventForm>();
        LookAt<TSelectSalaryDlg>();
        LookAt<TReportDlg>();
        {
            // The report dialog is opened again to reach its month picker's popup, which only
            // appears once dropped down. The dialog is destroyed when this block ends.
            TReportDlg report;
            report.show();
            auto *month = report.findChild<TDateTimePickerEx *>(QStringLiteral("DateTimePickerEx1"));
            month->DropDown();
            Look(month->Popup());
            month->Popup()->close();
        }
        LookAt<TBrowseCodeDlg>();
        LookAt<TSearchBarcodesDlg>();
        LookAt<TSelectCodeDlg>();
        LookAt<TAbout>();
        LookAt<TChangePasswordDlg>();
        LookAt<TProxyDlg>();
        {
            TSettingsDlg settings;
            auto *pages = settings.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
            // Every tab page is looked at in turn, with its tab text as the state, so each finding
            // and picture names its page.
            for (int page = 0; page < pages->count(); ++page) {
                pages->setCurrentIndex(page);
                Look(&settings, pages->tabText(page));
            }
        }

        // The toolkit's windows and the login window.
        LookAt<TDownloadForm>([](TDownloadForm &w) {
            w.SetProgress(0, 0, 4096, QObject::tr("Raporttia ladataan..."));
            // 2048 of 4096 is half, which matches the "50,0" text shown.
            w.UpdateProgress(2048, QStringLiteral("50,0"));
        });
        {
            // The splash's work blocks on the semaphore until it is released, so the splash stays
            // up while it is measured. The lambda holds shared ownership, so the semaphore
            // outlives this block.
            auto gate = std::make_shared<QSemaphore>();
            TSplashScreenDlg *splash =
                TSplashScreenDlg::CreateAndRun(nullptr, [gate](IWaitForm *) { gate->acquire(); }, QString(), {}, {});
            Look(splash);
            gate->release();
            splash->Show();
        }
        // The login view is measured both without and with the option to change.
        for (bool canChange : {false, true}) {
            LookAt<TLoginView>([canChange](TLoginView &w) {
                w.SetUsername(TSessionFixture::User);
                w.SetHost(QStringLiteral("127.0.0.1"));
                w.SetPort(QStringLiteral("3678"));
                w.SetCanChange(canChange);
            });
        }

        // The main window is closed and its workers drained before anything is reported.
        m_main.reset();
        QTRY_COMPARE(TWorker::Running(), 0);
        const QByteArray clipped = (QStringList{QStringLiteral("texts cut:")} + m_clipped).join(QLatin1Char('\n')).toUtf8();
        const QByteArray unnamed =
            (QStringList{QStringLiteral("inputs without a name:")} + m_unnamed).join(QLatin1Char('\n')).toUtf8();
        const QByteArray offScreen =
            (QStringList{QStringLiteral("windows beyond the screen:")} + m_offScreen).join(QLatin1Char('\n')).toUtf8();
        // Each QVERIFY2 ends the test on failure. If texts are cut, the off-screen and unnamed
        // lists from the same run are not shown.
        QVERIFY2(m_clipped.isEmpty(), clipped.constData());
        QVERIFY2(m_offScreen.isEmpty(), offScreen.constData());
        QVERIFY2(m_unnamed.isEmpty(), unnamed.constData());
    }
};

QTEST_MAIN(TestWindowWalk)
#include "tst_windowwalk.moc"
