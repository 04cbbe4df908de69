/*
 * Runs a thread's Qt event loop on Linux epoll. Sockets with notifiers sit in one epoll set, and
 * an eventfd in that set lets any thread end a blocking wait. Each processEvents turn sends posted
 * events, then waits no longer than the nearest timer allows. It then queues the notifiers whose
 * descriptors came back ready, sends them SockAct events, and fires the due timers.
 * UpdateDescriptor keeps each descriptor's epoll mask equal to its occupied notifier slots, and
 * m_due orders the timers that are not firing by due time.
 */
#include "EpollEventDispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

namespace {

// The steady clock keeps due times from jumping when the wall clock is set; only differences
// between its values are used.
qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Descriptors beyond this many stay ready and come back on the next turn, since the set is
// level-triggered (no EPOLLET).
constexpr int MaxEvents = 256;

} // namespace

TEpollEventDispatcher::TEpollEventDispatcher(QObject *parent)
    : QAbstractEventDispatcher(parent)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll >= 0 && m_wake >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = m_wake;
        // When the eventfd cannot join the set it is closed and m_wake becomes -1, so IsValid
        // reports false; m_epoll is left for the destructor.
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) != 0) {
            ::close(m_wake);
            m_wake = -1;
        }
    }
}

TEpollEventDispatcher::~TEpollEventDispatcher()
{
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_epoll >= 0)
        ::close(m_epoll);
}

// ---- socket notifiers ----------------------------------------------------------------------

void TEpollEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    // The type indexes TDescriptor::notifiers (read 0, write 1, exception 2); a negative
    // descriptor or other type is ignored.
    const int fd = int(notifier->socket());
    const int type = int(notifier->type());
    if (fd < 0 || type < 0 || type > 2)
        return;
    TDescriptor &descriptor = m_descriptors[fd];
    // One notifier per type and descriptor: a second one replaces the first, which gets no more
    // events.
    if (descriptor.notifiers[type] && descriptor.notifiers[type] != notifier)
        qWarning("TEpollEventDispatcher: several notifiers of one type on socket %d", fd);
    descriptor.notifiers[type] = notifier;
    UpdateDescriptor(fd);
}

void TEpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    const int type = int(notifier->type());
    // Removed from the pending list even when the descriptor is unknown, so a notifier disabled by
    // an earlier handler this turn gets no SockAct.
    m_pending.removeAll(notifier);
    const auto it = m_descriptors.find(fd);
    // A notifier that no longer owns its slot, because another of its type replaced it, leaves
    // slot and mask alone.
    if (it == m_descriptors.end() || type < 0 || type > 2 || it->notifiers[type] != notifier)
        return;
    it->notifiers[type] = nullptr;
    UpdateDescriptor(fd);
}

void TEpollEventDispatcher::UpdateDescriptor(int fd)
{
    const auto it = m_descriptors.find(fd);
    if (it == m_descriptors.end())
        return;
    uint32_t events = 0;
    if (it->notifiers[QSocketNotifier::Read])
        events |= EPOLLIN;
    if (it->notifiers[QSocketNotifier::Write])
        events |= EPOLLOUT;
    if (it->notifiers[QSocketNotifier::Exception])
        events |= EPOLLPRI;
    // With no notifier left the entry is dropped, so m_descriptors holds only watched descriptors.
    if (events == 0) {
        m_descriptors.erase(it);
        // Already gone when the descriptor was closed first; nothing left to take out then.
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        return;
    }
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    // MOD is tried first for a descriptor already in the set; ENOENT means it is new, or was
    // closed and reopened under the same number, so it is added.
    if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) == 0)
        return;
    if (errno == ENOENT && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0)
        return;
    qWarning("TEpollEventDispatcher: cannot watch socket %d (%s)", fd, strerror(errno));
}

int TEpollEventDispatcher::ActivateSocketNotifiers()
{
    int activated = 0;
    // A handler may take other notifiers away (unregisterSocketNotifier drops them from the list).
    while (!m_pending.isEmpty()) {
        // Taking from the front instead of iterating lets removals made by a handler take effect
        // for the rest of the turn.
        QSocketNotifier *notifier = m_pending.takeFirst();
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        ++activated;
    }
    return activated;
}

// ---- timers --------------------------------------------------------------------------------

void TEpollEventDispatcher::Schedule(int timerId, TTimer &timer, qint64 due)
{
    // Each timer that is not firing has one (due, id) entry in m_due; the stored due is the key
    // needed to erase it.
    timer.due = due;
    m_due.emplace(due, timerId);
}

void TEpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object)
{
    if (timerId < 1 || interval < 0 || !object)
        return;
    // Registering an existing id replaces the old timer and its m_due entry.
    unregisterTimer(timerId);
    TTimer &timer = m_timers[timerId];
    timer.interval = interval;
    timer.type = timerType;
    timer.object = object;
    Schedule(timerId, timer, NowMs() + interval);
}

bool TEpollEventDispatcher::unregisterTimer(int timerId)
{
    const auto it = m_timers.find(timerId);
    if (it == m_timers.end())
        return false;
    // A firing timer was already taken out of m_due by ActivateTimers.
    if (!it->second.firing)
        m_due.erase({it->second.due, timerId});
    m_timers.erase(it);
    return true;
}

bool TEpollEventDispatcher::unregisterTimers(QObject *object)
{
    bool any = false;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->second.object == object) {
            if (!it->second.firing)
                m_due.erase({it->second.due, it->first});
            it = m_timers.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> TEpollEventDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> timers;
    for (const auto &[id, timer] : m_timers) {
        if (timer.object == object)
            timers.append(TimerInfo(id, int(timer.interval), timer.type));
    }
    return timers;
}

int TEpollEventDispatcher::remainingTime(int timerId)
{
    const auto it = m_timers.find(timerId);
    if (it == m_timers.end())
        return -1;
    return int(qMax<qint64>(0, it->second.due - NowMs()));
}

int TEpollEventDispatcher::TimerWait() const
{
    if (m_due.empty())
        return -1;
    // epoll_wait takes an int: an overdue timer gives 0, a poll without blocking, and a far one is
    // capped rather than overflowing into -1, which means wait forever.
    return int(qBound(qint64(0), m_due.begin()->first - NowMs(), qint64(std::numeric_limits<int>::max())));
}

int TEpollEventDispatcher::ActivateTimers()
{
    // Only the timers due when the turn began: one that is due again at once (interval 0) waits
    // for the next turn, so that sockets and posted events are not starved.
    const qint64 now = NowMs();
    std::vector<int> due;
    // m_due is sorted by due time, so the scan stops at the first future entry; ids are taken out
    // before any handler runs, so handlers that add timers cannot disturb it.
    for (auto it = m_due.begin(); it != m_due.end() && it->first <= now;) {
        due.push_back(it->second);
        it = m_due.erase(it);
    }
    int activated = 0;
    for (const int timerId : due) {
        auto it = m_timers.find(timerId);
        if (it == m_timers.end())
            continue; // taken away by an earlier one
        it->second.firing = true;
        QObject *object = it->second.object;
        QTimerEvent event(timerId);
        QCoreApplication::sendEvent(object, &event);
        ++activated;
        // The handler may have stopped it, restarted it (a new registration) or gone.
        it = m_timers.find(timerId);
        // A registration inside the handler rebuilds the TTimer with firing false, so a restarted
        // timer keeps the due time registerTimer gave it.
        if (it == m_timers.end() || !it->second.firing)
            continue;
        it->second.firing = false;
        const qint64 after = NowMs();
        // The next one at its turn; one that is already past is not made up for.
        qint64 next = it->second.due + it->second.interval;
        if (next < after)
            next = after + it->second.interval;
        Schedule(timerId, it->second, next);
    }
    return activated;
}

// ---- the loop ------------------------------------------------------------------------------

void TEpollEventDispatcher::wakeUp()
{
    // Only the first wakeUp since the eventfd was last drained writes to it; processEvents clears
    // the flag after reading.
    if (m_wakeUps.testAndSetAcquire(0, 1)) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
}

void TEpollEventDispatcher::interrupt()
{
    // The flag makes this turn return before waiting; the wakeUp ends a wait already in progress.
    m_interrupt.storeRelaxed(1);
    wakeUp();
}

bool TEpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupt.storeRelaxed(0);
    Q_EMIT awake();
    QCoreApplication::sendPostedEvents();

    const bool includeTimers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool includeNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    const bool wait = (flags & QEventLoop::WaitForMoreEvents) && !m_interrupt.loadRelaxed();
    if (m_interrupt.loadRelaxed())
        return false;

    int timeout = 0;
    if (wait) {
        // Without timers the wait is unbounded until a socket or the eventfd is ready; with them
        // it ends at the nearest due time.
        timeout = includeTimers ? TimerWait() : -1;
        if (timeout != 0)
            Q_EMIT aboutToBlock();
    }
    epoll_event events[MaxEvents];
    int count = ::epoll_wait(m_epoll, events, MaxEvents, timeout);
    // EINTR is an ordinary early return; after any failure the turn goes on without socket events
    // and still fires due timers.
    if (count < 0) {
        if (errno != EINTR)
            qWarning("TEpollEventDispatcher: epoll_wait failed (%s)", strerror(errno));
        count = 0;
    }
    int handled = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = events[i].data.fd;
        const uint32_t ready = events[i].events;
        if (fd == m_wake) {
            quint64 value = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wake, &value, sizeof value);
            m_wakeUps.storeRelease(0);
            ++handled;
            continue;
        }
        // Excluded notifiers are not queued; level triggering reports their descriptors again on a
        // later turn.
        if (!includeNotifiers)
            continue;
        const auto it = m_descriptors.constFind(fd);
        if (it == m_descriptors.cend())
            continue;
        // As Qt's own loops do: a hang-up or an error wakes the reader and the writer.
        QSocketNotifier *const *notifiers = it->notifiers;
        if ((ready & (EPOLLIN | EPOLLHUP | EPOLLERR)) && notifiers[QSocketNotifier::Read])
            m_pending.append(notifiers[QSocketNotifier::Read]);
        if ((ready & (EPOLLOUT | EPOLLHUP | EPOLLERR)) && notifiers[QSocketNotifier::Write])
            m_pending.append(notifiers[QSocketNotifier::Write]);
        if ((ready & EPOLLPRI) && notifiers[QSocketNotifier::Exception])
            m_pending.append(notifiers[QSocketNotifier::Exception]);
    }
    handled += ActivateSocketNotifiers();
    if (includeTimers)
        handled += ActivateTimers();
    // True when anything was handled, a wake-up included.
    return handled > 0;
}
