#include "toolkit/Worker.h"

#include "platform/Exception.h"
#include "platform/Trace.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace {
std::atomic<int> gRunning{0};
}

QThread *TWorker::Start(TProc ABody)
{
    ++gRunning;
    QThread *thread = QThread::create([body = std::move(ABody)] {
        // Nothing may leave a thread's function: an exception there ends the program.
        try {
            body();
        } catch (...) {
            Trace(QStringLiteral("Worker failed: ") + ExceptionMessage(std::current_exception()));
        }
        --gRunning;
    });
    thread->setObjectName(QStringLiteral("TiklaWorker"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

bool TWorker::OnUiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void TWorker::Sync(const TProc &AProc)
{
    if (!AProc)
        return;
    if (OnUiThread()) {
        AProc();
        return;
    }
    std::exception_ptr failure;
    // The application object outlives every window, so the call is delivered (or, while the
    // application goes down, dropped and the waiting worker released) whatever has closed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                AProc();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void TWorker::Post(TProc AProc)
{
    if (!AProc)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [proc = std::move(AProc)] {
            try {
                proc();
            } catch (...) {
                // The event loop must never see an exception.
                Trace(QStringLiteral("Posted call failed: ") + ExceptionMessage(std::current_exception()));
            }
        },
        Qt::QueuedConnection);
}

int TWorker::Running()
{
    return gRunning;
}
