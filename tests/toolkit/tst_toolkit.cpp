// The toolkit of background tasks and progress windows: the base of the secondary windows,
// the connecting window and the report download window against the real tikla-server.

#include "SessionFixture.h"
#include "WhenShown.h"
#include "toolkit/BaseForm.h"
#include "toolkit/DownloadForm.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Shell.h"
#include "toolkit/Themes.h"
#include "toolkit/SplashScreenDlg.h"
#include "toolkit/Worker.h"
#include "platform/Exception.h"
#include "session/DBModule.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// A gate a task waits at until the test opens it: the task is "running" for as long as the
// test needs, without any sleeping.
struct TGate
{
    // The task thread sets this just before it blocks. The test polls it from the user-interface
    // thread, so it is atomic. Once it is true, the task is known to have passed its start.
    std::atomic_bool inside{false};
    // The semaphore starts with no permits, so acquire blocks until the test calls release once. A
    // second Pass on the same gate would need a second release.
    QSemaphore open;
    void Pass()
    {
        inside = true;
        open.acquire();
    }
};

// What a task's callbacks did, kept outside the window so that it outlives the window.
// Posted callbacks and the task may add at the same time: the pairs are kept together.
struct TLog
{
    // One lock guards both lists, so a step and the thread it ran on always share the same index.
    // The tests rely on this when they compare steps[i] with threads[i].
    QMutex lock;
    QStringList steps;
    // Each entry is compared with qApp->thread() to tell user-interface callbacks apart from the
    // task.
    QList<QThread *> threads;
    void Add(const QString &step)
    {
        QMutexLocker locker(&lock);
        steps << step;
        threads << QThread::currentThread();
    }
};

// A missing label yields a "<no name>" marker instead of a null dereference. A comparison against
// it then fails with a readable value rather than a crash.
QString Text(QWidget *window, const char *name)
{
    auto *label = window->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

} // namespace

// init gives each test a fresh session fixture, and cleanup waits for every worker to stop before
// dropping it. m_opened collects the URLs handed to the shell, and m_errors collects the messages
// that reach a module's exception handler.
class TestToolkit : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;
    // This directory lives for the whole run because TMPDIR points at it from initTestCase onward.
    // Report files of every test therefore stay inside it.
    QTemporaryDir m_tmp;
    QList<QUrl> m_opened;
    QStringList m_errors;

    // Starts the server with extra arguments, writes the settings, creates a module whose
    // exceptions go into m_errors, and logs in. Any failing step stops the whole run with qFatal,
    // because the later steps of a download test cannot work without it.
    TDBModule &Connected(const QStringList &args)
    {
        if (!f->StartServer(args))
            qFatal("tikla-server did not start");
        if (!f->WriteSettings())
            qFatal("the settings were not written");
        TDBModule &module = f->NewModule();
        // The handler is installed before Login, so any failure the module reports from then on is
        // collected too.
        module.OnException = [this](QObject *, std::exception_ptr e) { m_errors << ExceptionMessage(e); };
        if (!module.Login())
            qFatal("no login");
        return module;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fails once up front when the server executable cannot be found, rather than each test
        // failing on its own.
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
        TSessionFixture::InitOnce();
        QVERIFY(m_tmp.isValid());
        // Report files land here.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        // The Finnish locale gives a decimal comma. The expected strings "41,0" and "81,9" in
        // downloadShowsItsPhases depend on it.
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
        // Opening a file is replaced by recording its URL and reporting success. No viewer is
        // launched, and tests can inspect what would have been opened.
        TShell::SetHandler([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }

    void init()
    {
        // A new fixture for each test keeps the server and settings of one test from carrying over
        // to the next.
        f = std::make_unique<TSessionFixture>();
        m_opened.clear();
        m_errors.clear();
        TMessageUtils::ClearAnswered();
    }

    void cleanup()
    {
        // No worker of a test may reach into the next one.
        QTRY_COMPARE_WITH_TIMEOUT(TWorker::Running(), 0, 30000);
        // The order matters: the fixture is dropped only once no worker is running that could
        // still use the session.
        f.reset();
        // Some tests install an answerer that captures their locals by reference, so it must not
        // survive the test.
        TMessageUtils::SetAnswerer(nullptr);
        TMessageUtils::ClearAnswered();
    }

    // ---- TBaseForm ------------------------------------------------------------------------

    // In every theme a field that cannot be typed in looks different from one that can.
    void disabledFieldsLookDisabled()
    {
        // The current theme is remembered so the guard can restore it after the loop. It falls
        // back to a fixed theme name when none was current.
        const QString before = TThemes::Current();
        auto restore = qScopeGuard([before] { TThemes::TrySetStyle(before.isEmpty() ? QStringLiteral("Luna") : before); });
        for (const QString &theme : TThemes::Names()) {
            QVERIFY(TThemes::TrySetStyle(theme));
            QWidget window;
            auto *enabled = new QLineEdit(&window);
            auto *disabled = new QLineEdit(&window);
            // The second field is placed below the first, so both are visible and each can be
            // grabbed separately.
            disabled->move(0, 40);
            disabled->setEnabled(false);
            window.resize(200, 80);
            window.show();
            // Grabbing before the window is exposed could capture fields the theme has not painted
            // yet.
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QImage on = enabled->grab().toImage();
            const QImage off = disabled->grab().toImage();
            // Only the centre pixel of each grab is compared. For a field grabbed as 100x30, that
            // is (50, 15), inside the text area and away from the frame.
            const QPoint inside(on.width() / 2, on.height() / 2);
            QVERIFY2(on.pixelColor(inside) != off.pixelColor(inside), qPrintable(theme));
        }
    }

    // Four rows cover callbacks that are waited for or posted, with a task that completes or
    // throws. The expected steps include "task", which the test removes before it checks the order
    // on the user-interface thread.
    void callbacksRunOnTheUiThreadInOrder_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("steps");
        const QStringList ok{"before", "task", "completed", "finally"};
        // The error step carries the exception's message as ExceptionMessage renders it.
        const QStringList failed{"before", "task", "error: Tehtävä epäonnistui", "finally"};
        QTest::newRow("waited") << false << false << ok;
        QTest::newRow("posted") << true << false << ok;
        QTest::newRow("waited, task fails") << false << true << failed;
        QTest::newRow("posted, task fails") << true << true << failed;
    }

    void callbacksRunOnTheUiThreadInOrder()
    {
        QFETCH(bool, queued);
        QFETCH(bool, fails);
        QFETCH(QStringList, steps);
        auto log = std::make_shared<TLog>();
        // A QPointer lets the guard's delete act on null if the form is already gone.
        QPointer<TBaseForm> form = new TBaseForm;
        // Freed also when a check fails part way.
        const auto freeForm = qScopeGuard([&form] { delete form; });
        // The spy is created before RunInThread, so TaskEnded cannot be emitted before anything is
        // watching.
        QSignalSpy ended(form.data(), &TBaseForm::TaskEnded);
        // The arguments are, in order: the task, before, completed, error, finally, and the flag
        // that posts the callbacks instead of waiting for them.
        form->RunInThread(
            [log, fails] {
                log->Add(QStringLiteral("task"));
                if (fails)
                    throw TException(QStringLiteral("Tehtävä epäonnistui"));
            },
            [log] { log->Add(QStringLiteral("before")); }, [log] { log->Add(QStringLiteral("completed")); },
            [log](std::exception_ptr e) { log->Add(QStringLiteral("error: ") + ExceptionMessage(e)); },
            [log] { log->Add(QStringLiteral("finally")); }, queued);
        QVERIFY(ended.wait(10000));
        // Posted callbacks may still be queued behind the end of the thread, and the task
        // need not wait for a posted one.
        QTRY_COMPARE(log->steps.size(), steps.size());
        // Splits the log: "task" must have run off the user-interface thread, and every other step
        // on it, in its logged order.
        QStringList onUi;
        for (int i = 0; i < log->steps.size(); ++i) {
            if (log->steps[i] == QLatin1String("task")) {
                QVERIFY(log->threads[i] != qApp->thread());
            } else {
                QCOMPARE(log->threads[i], qApp->thread());
                onUi << log->steps[i];
            }
        }
        // With "task" removed, the ok row becomes before, completed, finally. That must equal the
        // user-interface steps exactly.
        steps.removeAll(QStringLiteral("task"));
        QCOMPARE(onUi, steps);
        // Only when the callbacks are waited for is "task" fixed at index 1. Posted callbacks may
        // land in the log after steps that follow them.
        if (!queued)
            QCOMPARE(log->steps.indexOf(QStringLiteral("task")), 1);
        // After TaskEnded the form no longer reports itself running.
        QVERIFY(!form->Running());
    }

    // A callback that throws on the user-interface thread ends up in the error callback.
    void failingCallbackReachesTheErrorCallback()
    {
        auto log = std::make_shared<TLog>();
        auto *form = new TBaseForm;
        QSignalSpy ended(form, &TBaseForm::TaskEnded);
        // The before and finally callbacks are empty. The completed callback throws on the
        // user-interface thread, and its exception goes to the error callback just like a failure
        // of the task.
        form->RunInThread([log] { log->Add(QStringLiteral("task")); }, {},
                          [] { throw TException(QStringLiteral("Näyttö ei onnistu")); },
                          [log](std::exception_ptr e) { log->Add(QStringLiteral("error: ") + ExceptionMessage(e)); },
                          {});
        QVERIFY(ended.wait(10000));
        // There are no "before" or "finally" entries because those callbacks were left empty.
        QCOMPARE(log->steps, (QStringList{"task", "error: Näyttö ei onnistu"}));
        delete form;
    }

    // While the gate holds the task, close returns false and reject leaves the window visible and
    // not closing. After the release, the completed callback runs once, close succeeds, and the
    // form then deletes itself.
    void closeIsRefusedWhileTheTaskRuns()
    {
        auto gate = std::make_shared<TGate>();
        auto log = std::make_shared<TLog>();
        QPointer<TBaseForm> form = new TBaseForm;
        form->show();
        QSignalSpy ended(form.data(), &TBaseForm::TaskEnded);
        form->RunInThread([gate] { gate->Pass(); }, {}, [log] { log->Add(QStringLiteral("completed")); });
        // Waiting for inside ensures the task is really running before any close is attempted.
        QTRY_VERIFY_WITH_TIMEOUT(gate->inside, 10000);
        QVERIFY(form->Running());
        QVERIFY(!form->close());
        form->reject();
        QVERIFY(form->isVisible());
        QVERIFY(!form->Closing());

        gate->open.release();
        QVERIFY(ended.wait(10000));
        QCOMPARE(log->steps, QStringList{"completed"});
        // Close now succeeds. The QTRY then waits for the QPointer to clear, which only happens if
        // the form deletes itself rather than just hiding.
        QVERIFY(form->close());
        // It frees itself.
        QTRY_VERIFY(!form);
    }

    // The window goes (freed with its owner) while its worker still runs: the worker's later
    // callbacks, Queue and Sync included, never run and never touch the freed window.
    void workerThatOutlivesItsWindowDeliversNothing_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("waited") << false;
        QTest::newRow("posted") << true;
    }

    void workerThatOutlivesItsWindowDeliversNothing()
    {
        QFETCH(bool, queued);
        auto gate = std::make_shared<TGate>();
        auto log = std::make_shared<TLog>();
        // A plain widget is used as the owner. Deleting it deletes the form as its Qt child, which
        // is the path this test exercises.
        auto *owner = new QWidget;
        QPointer<TBaseForm> form = new TBaseForm(owner);
        form->RunInThread(
            [gate, log] {
                gate->Pass();
                // Sync, both Queue calls and the throw all run on the worker after the window is
                // gone. None of them may add to the log, nor may the completed, error or finally
                // callbacks.
                TBaseForm::Sync([log] { log->Add(QStringLiteral("sync")); });
                TBaseForm::Queue([log] { log->Add(QStringLiteral("queue")); });
                // The callable is wrapped in a std::function, so the argument-taking overload of
                // Queue is chosen with a QString argument.
                TBaseForm::Queue(std::function<void(QString)>([log](QString s) { log->Add(s); }),
                                 QStringLiteral("queue with argument"));
                throw TException(QStringLiteral("myöhässä"));
            },
            [log] { log->Add(QStringLiteral("before")); }, [log] { log->Add(QStringLiteral("completed")); },
            [log](std::exception_ptr) { log->Add(QStringLiteral("error")); }, [log] { log->Add(QStringLiteral("finally")); },
            queued);
        QTRY_VERIFY_WITH_TIMEOUT(gate->inside, 10000);
        // Only "before" has run at this point, because the task is held at the gate.
        QTRY_COMPARE(log->steps, QStringList{"before"});
        delete owner;
        // The QPointer is already null at this point: the form went with its owner synchronously.
        QVERIFY(!form);
        gate->open.release();
        // Running() reaching 0 means the worker thread has finished, including any Sync call it
        // attempted.
        QTRY_COMPARE_WITH_TIMEOUT(TWorker::Running(), 0, 10000);
        // Whatever was posted has had its turn.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(log->steps, QStringList{"before"});
    }

    // From a running task, Queue and Sync reach the user-interface thread with their argument.
    void queueAndSyncFromATask()
    {
        auto log = std::make_shared<TLog>();
        auto *form = new TBaseForm;
        QSignalSpy ended(form, &TBaseForm::TaskEnded);
        form->RunInThread([log] {
            TBaseForm::Sync(std::function<void(int)>([log](int n) { log->Add(QStringLiteral("sync %1").arg(n)); }), 7);
            TBaseForm::Queue([log] { log->Add(QStringLiteral("queue")); });
        });
        QVERIFY(ended.wait(10000));
        QTRY_COMPARE(log->steps, (QStringList{"sync 7", "queue"}));
        QCOMPARE(log->threads, (QList<QThread *>{qApp->thread(), qApp->thread()}));
        delete form;
    }

    // ---- the connecting window ------------------------------------------------------------

    void connectingWindowEndsWithTheTask_data()
    {
        QTest::addColumn<QString>("failure");    // thrown by the task; empty: none
        QTest::addColumn<bool>("withOnError");
        QTest::addColumn<bool>("completeFails");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown"); // through the session's exception handler
        // With no failure, the completion runs on the user-interface thread and nothing reaches
        // the session handler.
        QTest::newRow("completes") << "" << true << false << QStringList{"task", "complete"} << QStringList{};
        QTest::newRow("fails") << "Ei yhteyttä" << true << false << QStringList{"task", "error: Ei yhteyttä"}
                               << QStringList{};
        // Without an error callback, the task's exception reaches the module's exception handler,
        // and only "task" is logged.
        QTest::newRow("fails without error callback")
            << "Ei yhteyttä" << false << false << QStringList{"task"} << QStringList{"Ei yhteyttä"};
        // The completion logs "complete" before it throws. Its exception goes to the session
        // handler, not to the error callback.
        QTest::newRow("completion fails") << "" << true << true << QStringList{"task", "complete"}
                                          << QStringList{"Valmis ei onnistunut"};
    }

    // The task waits at the gate until the TWhenShown callback, run when the dialog appears, has
    // tried Escape and close. Show returns only after the task and its callbacks have finished and
    // the dialog is freed.
    void connectingWindowEndsWithTheTask()
    {
        QFETCH(QString, failure);
        QFETCH(bool, withOnError);
        QFETCH(bool, completeFails);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        // No server is started and there is no login. The module serves only for its exception
        // handler, which collects what the error callback does not take.
        TDBModule &module = f->NewModule();
        module.OnException = [this](QObject *, std::exception_ptr e) { m_errors << ExceptionMessage(e); };

        auto log = std::make_shared<TLog>();
        auto gate = std::make_shared<TGate>();
        // The completion callback stores the IWaitForm it receives here, so the test can check
        // that it got one.
        IWaitForm *completedWith = nullptr;
        TWaitFormErrorCallback onError;
        if (withOnError)
            onError = [log](IWaitForm *, std::exception_ptr e) { log->Add(QStringLiteral("error: ") + ExceptionMessage(e)); };
        // Arguments: no owner, the task, a text, the completion callback, and the error callback.
        // Label2 still shows its fixed connecting text whatever this text is.
        QPointer<TSplashScreenDlg> dialog = TSplashScreenDlg::CreateAndRun(
            nullptr,
            [log, gate, failure](IWaitForm *wf) {
                gate->Pass();
                log->Add(QStringLiteral("task"));
                QVERIFY(!wf->Aborted());
                if (!failure.isEmpty())
                    throw TException(failure);
            },
            QStringLiteral("ei näy"),
            [log, &completedWith, completeFails](IWaitForm *wf) {
                completedWith = wf;
                log->Add(QStringLiteral("complete"));
                if (completeFails)
                    throw TException(QStringLiteral("Valmis ei onnistunut"));
            },
            onError);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Tikla Etäleimaus"));
        QCOMPARE(Text(dialog, "Label2"), QStringLiteral("Yhdistetään..."));
        bool visibleWhileRunning = false;
        bool stayedOpen = false;
        // Runs when a widget named SplashScreenDlg is shown, while the task still waits at the
        // gate. Releasing the gate last lets the task end only after both refusals were observed.
        TWhenShown whenShown(QStringLiteral("SplashScreenDlg"), [&](QWidget *w) {
            visibleWhileRunning = w->isVisible();
            // Neither Escape nor a close request ends the window before its task.
            QTest::keyClick(w, Qt::Key_Escape);
            stayedOpen = !w->close() && w->isVisible();
            gate->open.release();
        });
        // The task must already be inside before Show, so the window is open for the whole time
        // the task runs.
        QTRY_VERIFY_WITH_TIMEOUT(gate->inside, 10000);
        dialog->Show();
        QVERIFY(!dialog);
        QVERIFY(visibleWhileRunning);
        QVERIFY(stayedOpen);
        QCOMPARE(log->steps, steps);
        QCOMPARE(m_errors, shown);
        if (steps.contains(QStringLiteral("complete")))
            QVERIFY(completedWith);
        // A step is on the user-interface thread exactly when it is not "task". For the completes
        // row, "task" gives false and "complete" gives true.
        for (int i = 0; i < steps.size(); ++i)
            QCOMPARE(log->threads[i] == qApp->thread(), steps[i] != QLatin1String("task"));
    }

    // While the task is held, the bar starts at 0 with its timer running and then climbs by
    // itself. After the release, the completion runs and the timer stops before Show is called, so
    // Show only frees the window.
    void connectingWindowAnimatesAndMayEndBeforeItIsShown()
    {
        auto gate = std::make_shared<TGate>();
        bool completed = false;
        QPointer<TSplashScreenDlg> dialog = TSplashScreenDlg::CreateAndRun(
            nullptr, [gate](IWaitForm *) { gate->Pass(); }, QString(), [&](IWaitForm *) { completed = true; }, {});
        QTRY_VERIFY_WITH_TIMEOUT(gate->inside, 10000);
        QCOMPARE(dialog->ProgressBar()->value(), 0);
        QVERIFY(dialog->Timer1()->isActive());
        // Only the timer can move the bar here, because the task reports no progress.
        QTRY_VERIFY(dialog->ProgressBar()->value() >= 2);
        gate->open.release();
        // The task's end arrives before Show: Show then only frees the window.
        QTRY_VERIFY(completed);
        QVERIFY(dialog);
        QVERIFY(!dialog->Timer1()->isActive());
        dialog->Show();
        QVERIFY(!dialog);
    }

    // The owner goes while the task runs: the window goes with it, and the task's end finds
    // nothing to call.
    void connectingWindowFreedWithItsOwner()
    {
        auto gate = std::make_shared<TGate>();
        auto log = std::make_shared<TLog>();
        auto *owner = new QWidget;
        QPointer<TSplashScreenDlg> dialog = TSplashScreenDlg::CreateAndRun(
            owner, [gate](IWaitForm *wf) { gate->Pass(); wf->SetProgress(1, 0, 2, QStringLiteral("ei mitään")); },
            QString(), [log](IWaitForm *) { log->Add(QStringLiteral("complete")); },
            [log](IWaitForm *, std::exception_ptr) { log->Add(QStringLiteral("error")); });
        QTRY_VERIFY_WITH_TIMEOUT(gate->inside, 10000);
        delete owner;
        QVERIFY(!dialog);
        gate->open.release();
        QTRY_COMPARE_WITH_TIMEOUT(TWorker::Running(), 0, 10000);
        QCoreApplication::sendPostedEvents();
        // Neither the completion nor the error callback ran.
        QVERIFY(log->steps.isEmpty());
    }

    // ---- the report download window -------------------------------------------------------

    // A report that cannot be opened is named in the message with its path in one piece: no
    // line may break inside it (a message box wrapped it at its slashes and dashes).
    void unopenedReportNamesItsPathWhole()
    {
        TDBModule &module = Connected({});
        QStringList shown;
        // Every message is answered with OK and its text recorded, so the wording can be checked
        // without a modal box waiting.
        TMessageUtils::SetAnswerer([&shown](const TShownMessage &m) {
            shown << m.Text;
            return TMessageUtils::IDOK;
        });
        // Opening always fails here, which forces the saved-but-not-opened message. The guard
        // restores the recording handler afterwards.
        TShell::SetHandler([](const QUrl &) { return false; });
        auto restore = qScopeGuard([this] {
            TShell::SetHandler([this](const QUrl &url) {
                m_opened << url;
                return true;
            });
        });
        // Download still answers true when only the opening failed.
        QVERIFY(TDownloadForm::Download(module.Hnro(), QDate(2024, 1, 1), QDate(2024, 1, 31)));
        QCOMPARE(shown.size(), 1);
        const QString text = shown.first();
        QVERIFY2(text.startsWith(QStringLiteral("Raportti tallennettiin tiedostoon ")), qPrintable(text));
        // The path is taken from the first slash, since the TMPDIR path is absolute, up to the ",
        // mutta" that follows it.
        const qsizetype from = text.indexOf(QLatin1Char('/'));
        const qsizetype to = text.indexOf(QStringLiteral(", mutta"), from);
        QVERIFY(from > 0 && to > from);
        // Without the joiners the path reads as it was.
        QString plain = text.mid(from, to - from);
        // U+2060 is the word joiner. With every joiner removed, the text must begin with the
        // temporary directory and end in ".pdf".
        plain.remove(QChar(0x2060));
        QVERIFY(plain.startsWith(m_tmp.path()));
        QVERIFY(plain.endsWith(QLatin1String(".pdf")));
        // Each position after the path's first character and before ", mutta" is checked against
        // Unicode line breaking. None of them may be a break opportunity.
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
        for (qsizetype at = from + 1; at < to; ++at) {
            lines.setPosition(at);
            QVERIFY2(!lines.isAtBoundary(), qPrintable(QStringLiteral("a line may break at %1 of %2").arg(at).arg(text)));
        }
    }

    // A real report, rendered by the server: the phases in order, the file opened.
    void downloadOpensTheReport()
    {
        TDBModule &module = Connected({});
        const bool result =
            TDownloadForm::Download(module.Hnro(), QDate(2024, 1, 1), QDate(2024, 1, 31));
        QVERIFY(result);
        // A successful download reports nothing through the session handler.
        QCOMPARE(m_errors, QStringList());
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened[0].isLocalFile());
        const QString file = m_opened[0].toLocalFile();
        QVERIFY(file.startsWith(m_tmp.path()));
        QVERIFY(file.endsWith(QLatin1String(".pdf")));
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // The first five bytes are the PDF header, which shows that the server's rendered report
        // was written unchanged.
        QVERIFY(pdf.read(5) == "%PDF-");
    }

    // The phases as the window shows them: the indeterminate one animates until the first
    // progress report; a 2500-byte report arrives in three blocks.
    void downloadShowsItsPhases()
    {
        // The server is asked for a 2500-byte test report and then paused, so the first phase
        // stays on screen while the bar is checked.
        TDBModule &module = Connected({QStringLiteral("--report-test-size"), QStringLiteral("2500")});
        f->Server().Pause();
        // The destructor resumes the server on every exit, including a failed check that returns
        // early. A paused server is therefore never left behind for cleanup.
        struct TResume
        {
            TestSupport::TServerProcess &server;
            ~TResume() { server.Resume(); }
        } resume{f->Server()};

        QPointer<TDownloadForm> form = new TDownloadForm;
        QStringList shown;
        // Each ProgressShown records the label text, the bar's value and maximum, and whether the
        // timer runs. The whole list is compared at the end.
        connect(form, &TDownloadForm::ProgressShown, this, [&] {
            shown << QStringLiteral("%1 | %2/%3 | %4")
                         .arg(Text(form, "Panel1"))
                         .arg(form->ProgressBar()->value())
                         .arg(form->ProgressBar()->maximum())
                         .arg(form->Timer1()->isActive() ? QStringLiteral("animates") : QStringLiteral("still"));
        });
        QSignalSpy finished(form.data(), &QDialog::finished);
        form->StartDownload(module.Hnro(), QDate(2024, 2, 1), QDate(2024, 2, 29));
        // open shows the form without blocking, so this test's own QTRY and wait calls keep the
        // event loop turning.
        form->open();
        QTRY_COMPARE(shown.size(), 1);
        // The server holds its answer: the bar moves by itself meanwhile.
        const int before = form->ProgressBar()->value();
        // While the server is paused, the timer is the only thing that can advance the bar.
        QTRY_VERIFY(form->ProgressBar()->value() >= before + 2);
        QCOMPARE(form->ProgressBar()->maximum(), 100);
        f->Server().Resume();
        QVERIFY(finished.wait(30000));
        QVERIFY(form->Result());
        // The bytes arrive in 1024-byte blocks. 1024/2500 = 40.96% shows as "41,0", 2048/2500 =
        // 81.92% as "81,9", and the last 452 bytes reach 2500 and "100,0". The maximum is 100 in
        // the create and save phases and the byte count while downloading. Only the first phase
        // animates.
        QCOMPARE(shown,
                 (QStringList{
                     "Raporttia luodaan... | 0/100 | animates",
                     "Raportti luotu. | 100/100 | still",
                     "Raporttia ladataan... | 0/2500 | still",
                     "Ladattu 41,0 | 1024/2500 | still",
                     "Ladattu 81,9 | 2048/2500 | still",
                     "Ladattu 100,0 | 2500/2500 | still",
                     "Raportti ladattu. | 2500/2500 | still",
                     "Tallennetaan raporttia... | 0/100 | still",
                     "Raportti tallennettu. | 100/100 | still",
                 }));
        QCOMPARE(m_opened.size(), 1);
        // The opened file holds exactly the size the server was asked for.
        QCOMPARE(QFileInfo(m_opened[0].toLocalFile()).size(), 2500);
        delete form;
    }

    // "Peruuta" marks the download aborted: it still runs to its end and the file is still
    // opened, but the answer is false.
    void abortStillOpensTheReport()
    {
        TDBModule &module = Connected({QStringLiteral("--report-test-size"), QStringLiteral("5000")});
        f->Server().Pause();
        struct TResume
        {
            TestSupport::TServerProcess &server;
            ~TResume() { server.Resume(); }
        } resume{f->Server()};
        bool clicked = false;
        // The button is clicked while the server is paused. It is disabled at once, yet the window
        // stays visible, and resuming the server lets the download finish.
        TWhenShown whenShown(QStringLiteral("DownloadForm"), [&](QWidget *w) {
            auto *button = w->findChild<QPushButton *>(QStringLiteral("AbortBtn"));
            QVERIFY(button);
            QCOMPARE(button->text(), QStringLiteral("Peruuta"));
            button->click();
            clicked = true;
            QVERIFY(!button->isEnabled());
            QVERIFY(w->isVisible());
            f->Server().Resume();
        });
        // Download answers false even though the report is saved and opened, as the two checks
        // below show.
        QVERIFY(!TDownloadForm::Download(module.Hnro(), QDate(2024, 3, 1), QDate(2024, 3, 31)));
        QVERIFY(clicked);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(QFileInfo(m_opened[0].toLocalFile()).size(), 5000);
        QCOMPARE(m_errors, QStringList());
    }

    // The user closes the window while the server still works: Download answers false at
    // once, and what the worker reports afterwards goes nowhere.
    void closedWhileDownloading()
    {
        TDBModule &module = Connected({QStringLiteral("--report-test-size"), QStringLiteral("3000")});
        f->Server().Pause();
        struct TResume
        {
            TestSupport::TServerProcess &server;
            ~TResume() { server.Resume(); }
        } resume{f->Server()};
        // Closing this window is accepted even while the server is still holding the download.
        TWhenShown whenShown(QStringLiteral("DownloadForm"), [&](QWidget *w) { QVERIFY(w->close()); });
        QVERIFY(!TDownloadForm::Download(module.Hnro(), QDate(2024, 3, 1), QDate(2024, 3, 31)));
        QCOMPARE(whenShown.Count(), 1);
        // Download has already returned while the worker still waits on the paused server.
        QVERIFY(TWorker::Running() > 0);
        f->Server().Resume();
        QTRY_COMPARE_WITH_TIMEOUT(TWorker::Running(), 0, 30000);
        // Once the worker has ended and posted events are flushed, nothing it reported may have
        // opened a file or raised an error.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(m_opened, QList<QUrl>());
        QCOMPARE(m_errors, QStringList());
    }

    // Downloads that end without a report close the window and say why.
    void downloadWithoutAReport_data()
    {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<bool>("serverGone");
        QTest::addColumn<QString>("error");   // through the session's exception handler
        QTest::addColumn<QString>("message"); // shown by the window itself
        // The short stream row expects an error through the session handler and no message. The
        // empty report row expects a message from the window and no error.
        QTest::newRow("short stream") << QStringList{"--report-test-size", "3000", "--report-test-short", "10"}
                                      << false << "Raportin lataus epäonnistui." << "";
        QTest::newRow("empty report") << QStringList{"--report-test-size", "0"} << false << ""
                                      << "Valitulta ajalta ei ole raporttia.";
        // The killed server row accepts any error, marked by "*", and expects no message from the
        // window.
        QTest::newRow("server gone") << QStringList{} << true << "*" << "";
    }

    void downloadWithoutAReport()
    {
        QFETCH(QStringList, serverArgs);
        QFETCH(bool, serverGone);
        QFETCH(QString, error);
        QFETCH(QString, message);
        TDBModule &module = Connected(serverArgs);
        // Hnro is read before the server can be killed.
        const int hnro = module.Hnro();
        if (serverGone)
            f->Server().Kill();
        QStringList messages;
        TMessageUtils::SetAnswerer([&](const TShownMessage &m) {
            messages << m.Text;
            return TMessageUtils::IDOK;
        });
        QVERIFY(!TDownloadForm::Download(hnro, QDate(2024, 4, 1), QDate(2024, 4, 30)));
        QCOMPARE(m_opened, QList<QUrl>());
        // "*" accepts any non-empty list, since the test fixes no exact wording for a lost server.
        if (error == QLatin1String("*"))
            QVERIFY2(!m_errors.isEmpty(), "the failure was not reported");
        else
            QCOMPARE(m_errors, error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{message});
    }
};

int main(int argc, char **argv)
{
    // QApplication rather than QCoreApplication, because the tests create widgets, show them and
    // grab their images.
    QApplication app(argc, argv);
    TestToolkit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toolkit.moc"
