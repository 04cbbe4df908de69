#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <vector>

// The listeners of a process-wide service (network monitor, location service).
//
// Two kinds of listener:
// - an event: an object and one of its member functions. The key is the member function
//   alone, so the same handler of a second object is not registered. Events are always
//   called on the main thread; a notification from another thread waits for them.
// - a closure: a std::function registered under a returned handle. Closures are called on
//   the thread that notifies, in registration order.
// A new listener is called once at registration, on the caller's thread.
//
// Notification is not re-entrant: a listener that notifies from inside its notification
// causes nothing; a request from another thread while one runs makes it go round once more.
// Listeners are called on a copy of the lists, never under a registry lock, so a
// listener may add or remove listeners, and a worker waiting for the main thread never
// holds a lock the main thread could need.
template <typename Subject>
class TListenerRegistry
{
public:
    using TProc = std::function<void(Subject *)>;
    using THandle = quint64;

    TListenerRegistry()
        : m_state(std::make_shared<TState>())
    {
    }
    ~TListenerRegistry() { BeginDestroy(); }

    TListenerRegistry(const TListenerRegistry &) = delete;
    TListenerRegistry &operator=(const TListenerRegistry &) = delete;

    // Registers `handler` of `object` and calls it at once with `subject`. Answers false
    // (and calls nothing) when the same handler is already registered for a living object.
    template <typename T>
    bool AddEvent(T *object, void (T::*handler)(Subject *), Subject *subject)
    {
        static_assert(std::is_base_of_v<QObject, T>, "event listeners are QObjects");
        if (!object || !handler)
            return false;
        TEvent event{KeyOf(handler), QPointer<QObject>(object),
                     [object, handler](Subject *s) { (object->*handler)(s); }};
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->destroying)
                return false;
            PruneDeadEvents();
            const auto found = std::find_if(m_state->events.cbegin(), m_state->events.cend(),
                                            [&](const TEvent &e) { return e.key == event.key; });
            if (found != m_state->events.cend())
                return false;
            m_state->events.push_back(std::move(event));
        }
        (object->*handler)(subject);
        return true;
    }

    // Removes the registration of `handler` made by this same object. Another object's
    // call with the same handler leaves the registration alone.
    template <typename T>
    bool RemoveEvent(T *object, void (T::*handler)(Subject *))
    {
        if (!object || !handler)
            return false;
        const TKey key = KeyOf(handler);
        std::lock_guard lock(m_state->mutex);
        PruneDeadEvents();
        const auto found = std::find_if(m_state->events.begin(), m_state->events.end(), [&](const TEvent &e) {
            return e.key == key && e.object.data() == static_cast<QObject *>(object);
        });
        if (found == m_state->events.end())
            return false;
        m_state->events.erase(found);
        return true;
    }

    // Appends `proc` and calls it at once with `subject`. Answers the handle for
    // RemoveProc, or 0 when nothing was registered.
    THandle AddProc(TProc proc, Subject *subject)
    {
        if (!proc)
            return 0;
        THandle handle = 0;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->destroying)
                return 0;
            handle = ++m_state->lastHandle;
            m_state->procs.push_back({handle, proc});
        }
        proc(subject);
        return handle;
    }

    bool RemoveProc(THandle handle)
    {
        std::lock_guard lock(m_state->mutex);
        const auto found = std::find_if(m_state->procs.begin(), m_state->procs.end(),
                                        [&](const TProcEntry &p) { return p.handle == handle; });
        if (found == m_state->procs.end())
            return false;
        m_state->procs.erase(found);
        return true;
    }

    int EventCount() const
    {
        std::lock_guard lock(m_state->mutex);
        return int(std::count_if(m_state->events.cbegin(), m_state->events.cend(),
                                 [](const TEvent &e) { return !e.object.isNull(); }));
    }
    int ProcCount() const
    {
        std::lock_guard lock(m_state->mutex);
        return int(m_state->procs.size());
    }

    bool IsDestroying() const { return m_state->destroying; }
    bool IsNotifying() const { return m_state->notifying; }

    // Runs `first` (when set), the closures on this thread, then the events on the main
    // thread. Does nothing while destroying or while a notification runs. A listener's
    // exception ends the notification and reaches the caller.
    // The notification holds its own reference to the state: while it waits for the main
    // thread, the registry may be destroyed there.
    void Notify(Subject *subject, const std::function<void()> &first = {}) { NotifyState(m_state, subject, first); }

    // The same notification as a callable that holds the registry's state rather than the
    // registry: a platform object may call it on any thread, also while (or after) the
    // owner of the registry is destroyed; it does nothing then. `first` and `subject` are
    // only touched while destruction waits for them.
    std::function<void()> Notifier(Subject *subject, std::function<void()> first = {}) const
    {
        return [state = m_state, subject, first = std::move(first)] { NotifyState(state, subject, first); };
    }

    // Stops every notification loop, waits for closures running on other threads and
    // drops all listeners. Events queued to the main thread see the flag and are skipped.
    void BeginDestroy()
    {
        const std::shared_ptr<TState> state = m_state;
        state->destroying = true;
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock lock(state->mutex);
        state->idle.wait(lock, [&] {
            return std::all_of(state->busy.cbegin(), state->busy.cend(),
                               [&](std::thread::id id) { return id == self; });
        });
        state->events.clear();
        state->procs.clear();
    }

private:
    struct TState;

    // `state` is taken by value: a reference could point into a registry (or a notifier)
    // destroyed while this runs.
    static void NotifyState(std::shared_ptr<TState> state, Subject *subject, const std::function<void()> &first)
    {
        // Everything below uses `state`, never the registry: a notification that waits for
        // the main thread may outlive it.
        //
        // A listener asking again from inside its own notification is ignored. A request
        // from elsewhere while a notification runs is not lost: the running one goes round
        // once more when it ends.
        if (state->destroying || TDelivering::IsIn(state.get()))
            return;
        state->pending = true;
        while (state->pending && !state->destroying) {
            if (state->notifying.exchange(true))
                return;
            struct TEndNotify
            {
                TState *s;
                ~TEndNotify() { s->notifying = false; }
            } endNotify{state.get()};
            while (state->pending.exchange(false) && !state->destroying)
                NotifyOnce(state, subject, first);
        }
    }

    static void NotifyOnce(const std::shared_ptr<TState> &state, Subject *subject, const std::function<void()> &first)
    {
        const TDelivering delivering(state.get());
        std::vector<TEvent> events;
        {
            // While closures and `first` run, destruction waits: they hold `subject`.
            TBusy busy(*state);
            if (!busy.entered)
                return;
            if (first)
                first();
            std::vector<TProcEntry> procs;
            {
                std::lock_guard lock(state->mutex);
                procs = state->procs;
            }
            for (const TProcEntry &p : procs) {
                if (state->destroying)
                    return;
                p.proc(subject);
            }
            if (state->destroying)
                return;
            std::lock_guard lock(state->mutex);
            events = state->events;
        }
        for (const TEvent &e : events) {
            if (state->destroying)
                return;
            CallOnMainThread(state, e, subject);
        }
    }

    struct TKey
    {
        std::type_index type = typeid(void);
        std::vector<unsigned char> bytes;
        bool operator==(const TKey &) const = default;
    };
    struct TEvent
    {
        TKey key;
        QPointer<QObject> object;
        std::function<void(Subject *)> invoke;
    };
    struct TProcEntry
    {
        THandle handle;
        TProc proc;
    };
    struct TState
    {
        mutable std::mutex mutex;
        std::condition_variable idle;
        std::vector<std::thread::id> busy;
        std::vector<TEvent> events;
        std::vector<TProcEntry> procs;
        THandle lastHandle = 0;
        std::atomic<bool> destroying{false};
        std::atomic<bool> notifying{false};
        std::atomic<bool> pending{false};
    };
    // Marks the current thread as running listeners of one registry.
    struct TDelivering
    {
        explicit TDelivering(const TState *s)
            : state(s)
        {
            Stack().push_back(s);
        }
        ~TDelivering() { Stack().pop_back(); }
        static bool IsIn(const TState *s)
        {
            const auto &stack = Stack();
            return std::find(stack.cbegin(), stack.cend(), s) != stack.cend();
        }
        static std::vector<const TState *> &Stack()
        {
            static thread_local std::vector<const TState *> stack;
            return stack;
        }
        const TState *state;
    };
    struct TBusy
    {
        explicit TBusy(TState &s)
            : state(s)
        {
            std::lock_guard lock(state.mutex);
            entered = !state.destroying;
            if (entered)
                state.busy.push_back(std::this_thread::get_id());
        }
        ~TBusy()
        {
            if (!entered)
                return;
            {
                std::lock_guard lock(state.mutex);
                const auto it = std::find(state.busy.begin(), state.busy.end(), std::this_thread::get_id());
                if (it != state.busy.end())
                    state.busy.erase(it);
            }
            state.idle.notify_all();
        }
        TState &state;
        bool entered = false;
    };

    template <typename H>
    static TKey KeyOf(H handler)
    {
        TKey key{typeid(H), std::vector<unsigned char>(sizeof(H))};
        std::memcpy(key.bytes.data(), &handler, sizeof(H));
        return key;
    }

    // A listener object that died without removing itself no longer holds its handler.
    void PruneDeadEvents()
    {
        auto &events = m_state->events;
        events.erase(std::remove_if(events.begin(), events.end(), [](const TEvent &e) { return e.object.isNull(); }),
                     events.end());
    }

    static void CallOnMainThread(const std::shared_ptr<TState> &state, const TEvent &event, Subject *subject)
    {
        // Runs on the main thread; the object and the subject are destroyed there too,
        // so the checks and the call cannot race with their destruction.
        auto call = [state, event, subject] {
            if (state->destroying || event.object.isNull())
                return;
            const TDelivering delivering(state.get());
            event.invoke(subject);
        };
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            call();
            return;
        }
        std::exception_ptr error;
        QMetaObject::invokeMethod(
            app,
            [&] {
                try {
                    call();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error)
            std::rethrow_exception(error);
    }

    std::shared_ptr<TState> m_state;
};
