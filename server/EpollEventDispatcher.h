#pragma once

#include <QAbstractEventDispatcher>
#include <QAtomicInt>
#include <QHash>
#include <QList>

#include <map>
#include <set>
#include <utility>

class QSocketNotifier;

// The event loop of tikla-server's main thread on Linux, where the network core serves every
// client (docs/server.md). Qt's own loops poll every socket on every turn, so each wake-up
// cost time in proportion to the connections open: with a few hundred clients that was a
// quarter of the server's work at 2 000 stamps a second. This one keeps the sockets in an
// epoll set and pays only for those with something to do.
//
// It delivers what Qt's loops deliver, in the same way: posted events first, then the socket
// notifiers whose descriptors are ready (a notifier taken away meanwhile is skipped), then the
// timers that are due. Timers fire on the millisecond, whatever their type.
class TEpollEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT

public:
    explicit TEpollEventDispatcher(QObject *parent = nullptr);
    ~TEpollEventDispatcher() override;

    // False when the epoll set or the wake-up descriptor could not be made; do not install it.
    bool IsValid() const { return m_epoll >= 0 && m_wake >= 0; }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    struct TDescriptor
    {
        QSocketNotifier *notifiers[3] = {}; // by QSocketNotifier::Type: read, write, exception
    };
    struct TTimer
    {
        qint64 interval = 0; // milliseconds
        Qt::TimerType type = Qt::CoarseTimer;
        QObject *object = nullptr;
        qint64 due = 0; // milliseconds on the monotonic clock
        bool firing = false;
    };

    void UpdateDescriptor(int fd);
    int ActivateSocketNotifiers();
    int ActivateTimers();
    // Milliseconds until the next timer is due (0 when one is), -1 without timers.
    int TimerWait() const;
    void Schedule(int timerId, TTimer &timer, qint64 due);

    int m_epoll = -1;
    int m_wake = -1; // eventfd
    QAtomicInt m_wakeUps;
    QAtomicInt m_interrupt;
    QHash<int, TDescriptor> m_descriptors;
    QList<QSocketNotifier *> m_pending; // ready, to be activated this turn
    std::map<int, TTimer> m_timers;
    std::set<std::pair<qint64, int>> m_due; // (due, timer id) of the timers not firing now
};
