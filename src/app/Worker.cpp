/*
 * Starts background bodies on threads that delete themselves and counts bodies still running. Post
 * queues a procedure onto the application object's thread. Sync runs its procedure on the caller's
 * thread at once.
 */
#include "app/Worker.h"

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
        body();
        // Decremented after the body returns, so Running still counts a body until its end.
        --gRunning;
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

bool TWorker::OnUiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object every thread counts as the UI thread.
    return !app || QThread::currentThread() == app->thread();
}

void TWorker::Sync(const TProc &AProc)
{
    if (AProc)
        AProc();
}

void TWorker::Post(TProc AProc)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(AProc), Qt::QueuedConnection);
}

int TWorker::Running()
{
    return gRunning;
}
