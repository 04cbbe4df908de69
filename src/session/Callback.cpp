/*
 * Delivers a notification text to the receiver's event: directly on the application's thread,
 * otherwise queued to it.
 */
#include "session/Callback.h"

#include "platform/Trace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

TCallback::TCallback(TCallbackEvent event, QObject *parent)
    : QObject(parent)
    , FEvent(std::move(event))
{
}

bool TCallback::Execute(const QString &Arg)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !FEvent)
        return false;
    // The guard drops a queued delivery whose receiver was deleted meanwhile; the event travels as
    // a copy.
    QPointer<TCallback> self(this);
    TCallbackEvent event = FEvent;
    auto deliver = [self, event, Arg] {
        if (self)
            event(self.data(), Arg);
    };
    if (QThread::currentThread() == app->thread()) {
        try {
            deliver();
        } catch (...) {
            return false;
        }
        return true;
    }
    return QMetaObject::invokeMethod(app, deliver, Qt::QueuedConnection);
}
