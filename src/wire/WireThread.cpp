#include "wire/WireThread.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace {

std::mutex g_lock;
QThread *g_thread = nullptr;

void StopSharedThread()
{
    QThread *thread = nullptr;
    {
        std::lock_guard guard(g_lock);
        std::swap(thread, g_thread);
    }
    if (thread) {
        thread->quit();
        thread->wait();
        delete thread;
    }
}

} // namespace

QThread *TWireThread::Shared()
{
    std::lock_guard guard(g_lock);
    if (!g_thread) {
        g_thread = new QThread();
        g_thread->setObjectName(QStringLiteral("tikla-wire"));
        g_thread->start();
        qAddPostRoutine(StopSharedThread);
    }
    return g_thread;
}
