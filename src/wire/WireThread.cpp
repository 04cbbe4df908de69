#include "wire/WireThread.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace {

std::mutex g_lock;
QThread *g_thread = nullptr;
QObject *g_anchor = nullptr; // lives on g_thread: what is queued to it runs there

} // namespace

QThread *TWireThread::Shared()
{
    std::lock_guard guard(g_lock);
    if (!g_thread) {
        g_thread = new QThread();
        g_thread->setObjectName(QStringLiteral("tikla-wire"));
        g_anchor = new QObject();
        g_anchor->moveToThread(g_thread);
        g_thread->start();
        static std::once_flag registered;
        std::call_once(registered, [] { qAddPostRoutine(TWireThread::Stop); });
    }
    return g_thread;
}

void TWireThread::Stop()
{
    QThread *thread = nullptr;
    QObject *anchor = nullptr;
    {
        std::lock_guard guard(g_lock);
        std::swap(thread, g_thread);
        std::swap(anchor, g_anchor);
    }
    if (!thread)
        return;
    // Quit from the thread's own queue, behind what was posted to it before: a connection
    // closed just before the application ends still shuts down, and the objects it hands to
    // deleteLater are deleted as the thread finishes, instead of being left behind.
    QMetaObject::invokeMethod(
        anchor,
        [anchor, thread] {
            delete anchor;
            thread->quit();
        },
        Qt::QueuedConnection);
    thread->wait();
    delete thread;
}
