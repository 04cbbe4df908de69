#include "toolkit/BaseForm.h"

#include "toolkit/ScreenFit.h"
#include "toolkit/Worker.h"
#include "platform/Exception.h"
#include "platform/Trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QThread>

#include <atomic>

// What a worker shares with its window: the worker holds it, never the window.
struct TBaseFormState
{
    // Written on the user-interface thread, read by workers.
    std::atomic_bool Closing{false};
};

namespace {

// The state of the window whose task runs on this thread; empty on other threads.
thread_local std::shared_ptr<TBaseFormState> tWorkerState;

bool ClosingFor(const std::shared_ptr<TBaseFormState> &state)
{
    return state && state->Closing;
}

void TraceFailure(const char *what)
{
    Trace(QStringLiteral("TBaseForm: %1 failed: %2")
              .arg(QString::fromLatin1(what), ExceptionMessage(std::current_exception())));
}

} // namespace

QWidget *ApplicationMainForm()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("MainForm"))
            return widget;
    }
    return nullptr;
}

TBaseForm::TBaseForm(QWidget *AOwner)
    : QDialog(AOwner)
    , FState(std::make_shared<TBaseFormState>())
{
    setAttribute(Qt::WA_DeleteOnClose);
}

TBaseForm::~TBaseForm()
{
    // Freed without a close (with its owner): the workers still find out.
    MarkClosing();
}

void TBaseForm::RunInThread(TProc ATask, TProc AOnBeforeTask, TProc AOnTaskCompleted, TErrorProc AOnError,
                            TProc AOnFinally, bool Queued)
{
    std::shared_ptr<TBaseFormState> state = FState;
    // A callback runs only while the window is open; the check is made on the user-interface
    // thread right before the call, where the window is closed and freed.
    auto deliver = [state, Queued](const TProc &proc) {
        if (!proc || state->Closing)
            return;
        if (Queued) {
            TWorker::Post([state, proc] {
                if (!state->Closing)
                    proc();
            });
        } else {
            TWorker::Sync([&state, &proc] {
                if (!state->Closing)
                    proc();
            });
        }
    };
    ++FRunning;
    FThread = TWorker::Start([state, deliver, ATask = std::move(ATask), AOnBeforeTask = std::move(AOnBeforeTask),
                              AOnTaskCompleted = std::move(AOnTaskCompleted), AOnError = std::move(AOnError),
                              AOnFinally = std::move(AOnFinally)] {
        tWorkerState = state;
        try {
            if (!state->Closing) {
                deliver(AOnBeforeTask);
                if (!state->Closing) {
                    if (ATask)
                        ATask();
                    deliver(AOnTaskCompleted);
                }
            }
        } catch (...) {
            // Every failure goes to the error callback: one thrown on a worker has no other
            // place to go but the end of the program.
            const std::exception_ptr E = std::current_exception();
            if (AOnError) {
                try {
                    deliver([AOnError, E] { AOnError(E); });
                } catch (...) {
                    TraceFailure("error callback");
                }
            }
        }
        try {
            deliver(AOnFinally);
        } catch (...) {
            TraceFailure("final callback");
        }
        tWorkerState.reset();
    });
    connect(FThread, &QThread::finished, this, &TBaseForm::WorkerEnded);
}

void TBaseForm::Queue(TProc AProc)
{
    if (!AProc)
        return;
    std::shared_ptr<TBaseFormState> state = tWorkerState;
    if (ClosingFor(state))
        return;
    TWorker::Post([state, proc = std::move(AProc)] {
        if (!ClosingFor(state))
            proc();
    });
}

void TBaseForm::Sync(TProc AProc)
{
    if (!AProc)
        return;
    std::shared_ptr<TBaseFormState> state = tWorkerState;
    if (ClosingFor(state))
        return;
    TWorker::Sync([&state, &AProc] {
        if (!ClosingFor(state))
            AProc();
    });
}

bool TBaseForm::Closing() const
{
    return FState->Closing;
}

void TBaseForm::MarkClosing()
{
    FState->Closing = true;
    if (FThread)
        FThread->requestInterruption();
}

void TBaseForm::done(int r)
{
    if (!CanClose())
        return;
    MarkClosing();
    QDialog::done(r);
}

void TBaseForm::closeEvent(QCloseEvent *event)
{
    if (!CanClose()) {
        event->ignore();
        return;
    }
    MarkClosing();
    QDialog::closeEvent(event);
}

void TBaseForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FPlaced)
        return;
    FPlaced = true;
    // Fully on the monitor nearest to the window, and no larger than it.
    TScreenFit::Fit(this);
}

void TBaseForm::WorkerEnded()
{
    --FRunning;
    Q_EMIT TaskEnded();
}
