// The epoll event loop of tikla-server's main thread, run here on a thread of its own: socket
// notifiers, timers, posted events from other threads, quitting, and objects moving between
// threads. The server's process tests run the real server on it.

#include "EpollEventDispatcher.h"

#include <QPointer>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace {

// A socket pair; [0] is watched, [1] written by the test.
struct TSocketPair
{
    TSocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fd); }
    ~TSocketPair()
    {
        for (const int f : fd)
            if (f >= 0)
                ::close(f);
    }
    // One byte to read on [0]; callable from any thread.
    bool Send() const { return ::write(fd[1], "x", 1) == 1; }
    int fd[2] = {-1, -1};
};

// Reads what is there; false when nothing was.
bool Drain(int fd)
{
    char buffer[256];
    bool any = false;
    while (::read(fd, buffer, sizeof buffer) > 0)
        any = true;
    return any;
}

// A thread whose event loop is the epoll one. Declared after whatever its handlers use, so
// that it ends (and they with it) first.
class TLoopThread
{
public:
    TLoopThread()
    {
        auto *dispatcher = new TEpollEventDispatcher;
        valid = dispatcher->IsValid();
        thread.setEventDispatcher(dispatcher);
        thread.start();
        context.moveToThread(&thread);
    }
    ~TLoopThread()
    {
        // Timers and notifiers go on their own thread; the context comes back to this one.
        Run([this] {
            qDeleteAll(context.children());
            context.moveToThread(QCoreApplication::instance()->thread());
        });
        thread.quit();
        thread.wait();
    }
    template <typename F>
    void Run(F function)
    {
        QMetaObject::invokeMethod(&context, function, Qt::BlockingQueuedConnection);
    }

    bool valid = false;
    QThread thread;
    QObject context;
};

} // namespace

class TestEpollEventDispatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readNotifierWhileDataWaits()
    {
        TSocketPair pair;
        std::atomic<int> activations{0};
        QSocketNotifier *notifier = nullptr;
        TLoopThread loop;
        QVERIFY(loop.valid);
        loop.Run([&] {
            notifier = new QSocketNotifier(pair.fd[0], QSocketNotifier::Read, &loop.context);
            connect(notifier, &QSocketNotifier::activated, notifier, [&, fd = pair.fd[0]] {
                // The first time it leaves the data there: it must come again until read.
                if (++activations > 1)
                    Drain(fd);
            });
        });
        QVERIFY(pair.Send());
        QTRY_COMPARE(activations.load(), 2);
        // Read now: quiet until more comes; disabled: quiet whatever comes.
        QVERIFY(pair.Send());
        QTRY_COMPARE(activations.load(), 3);
        loop.Run([&] { notifier->setEnabled(false); });
        QVERIFY(pair.Send());
        loop.Run([] {});
        loop.Run([] {});
        QCOMPARE(activations.load(), 3);
        loop.Run([&] { notifier->setEnabled(true); });
        QTRY_COMPARE(activations.load(), 4);
    }

    void writeNotifierWhileWritable()
    {
        TSocketPair pair;
        std::atomic<int> writable{0};
        TLoopThread loop;
        loop.Run([&] {
            auto *notifier = new QSocketNotifier(pair.fd[0], QSocketNotifier::Write, &loop.context);
            connect(notifier, &QSocketNotifier::activated, notifier, [&, notifier] {
                ++writable;
                notifier->setEnabled(false);
            });
        });
        QTRY_COMPARE(writable.load(), 1);
    }

    void readAndWriteNotifiersOnOneSocket()
    {
        TSocketPair pair;
        std::atomic<int> reads{0}, writes{0};
        QSocketNotifier *writer = nullptr;
        TLoopThread loop;
        loop.Run([&] {
            auto *reader = new QSocketNotifier(pair.fd[0], QSocketNotifier::Read, &loop.context);
            connect(reader, &QSocketNotifier::activated, reader, [&] {
                Drain(pair.fd[0]);
                ++reads;
            });
            writer = new QSocketNotifier(pair.fd[0], QSocketNotifier::Write, &loop.context);
            connect(writer, &QSocketNotifier::activated, writer, [&] {
                ++writes;
                writer->setEnabled(false);
            });
        });
        QTRY_COMPARE(writes.load(), 1);
        // The writer gone leaves the reader watching.
        loop.Run([&] { delete writer; });
        QVERIFY(pair.Send());
        QTRY_COMPARE(reads.load(), 1);
        QVERIFY(pair.Send());
        QTRY_COMPARE(reads.load(), 2);
    }

    void notifierTakenAwayInTheSameTurn()
    {
        // Both sockets are ready in one turn; whichever handler runs first deletes the other
        // notifier, which must then not be activated.
        TSocketPair first, second;
        std::atomic<int> activations{0};
        TLoopThread loop;
        loop.Run([&] {
            auto *a = new QSocketNotifier(first.fd[0], QSocketNotifier::Read, &loop.context);
            auto *b = new QSocketNotifier(second.fd[0], QSocketNotifier::Read, &loop.context);
            QPointer<QSocketNotifier> pa(a), pb(b);
            connect(a, &QSocketNotifier::activated, a, [&, pb] {
                Drain(first.fd[0]);
                ++activations;
                delete pb.data();
            });
            connect(b, &QSocketNotifier::activated, b, [&, pa] {
                Drain(second.fd[0]);
                ++activations;
                delete pa.data();
            });
            // Both written while this thread is busy here, so that one turn sees both.
            first.Send();
            second.Send();
        });
        QTRY_VERIFY(activations.load() >= 1);
        // Two more turns: a second activation would have come by now.
        loop.Run([] {});
        loop.Run([] {});
        QCOMPARE(activations.load(), 1);
    }

    void timers()
    {
        std::atomic<int> single{0}, repeated{0};
        QTimer *repeating = nullptr;
        int remaining = -2;
        bool stopped = false;
        TLoopThread loop;
        loop.Run([&] {
            QTimer::singleShot(1, &loop.context, [&] { ++single; });
            repeating = new QTimer(&loop.context);
            repeating->setInterval(1);
            connect(repeating, &QTimer::timeout, repeating, [&] {
                // Stopped from its own handler after three.
                if (++repeated == 3)
                    repeating->stop();
            });
            repeating->start();
            auto *far = new QTimer(&loop.context);
            far->start(3600 * 1000);
            remaining = far->remainingTime();
        });
        QVERIFY(remaining > 0 && remaining <= 3600 * 1000);
        QTRY_COMPARE(single.load(), 1);
        QTRY_COMPARE(repeated.load(), 3);
        loop.Run([&] { stopped = !repeating->isActive(); });
        QVERIFY(stopped);
        QCOMPARE(single.load(), 1);
        QCOMPARE(repeated.load(), 3);
    }

    void zeroTimerLeavesRoomForSockets()
    {
        TSocketPair pair;
        std::atomic<int> ticks{0}, reads{0};
        TLoopThread loop;
        loop.Run([&] {
            auto *busy = new QTimer(&loop.context);
            busy->setInterval(0);
            connect(busy, &QTimer::timeout, busy, [&] { ++ticks; });
            busy->start();
            auto *reader = new QSocketNotifier(pair.fd[0], QSocketNotifier::Read, &loop.context);
            connect(reader, &QSocketNotifier::activated, reader, [&] {
                Drain(pair.fd[0]);
                ++reads;
            });
        });
        QTRY_VERIFY(ticks.load() > 10);
        QVERIFY(pair.Send());
        QTRY_COMPARE(reads.load(), 1);
        // And posted events get their turn too.
        std::atomic<bool> posted{false};
        QMetaObject::invokeMethod(&loop.context, [&] { posted = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(posted.load());
    }

    void postedFromOtherThreads()
    {
        std::atomic<int> done{0};
        TLoopThread loop;
        constexpr int PerThread = 2000;
        std::vector<std::unique_ptr<QThread>> posters;
        for (int t = 0; t < 3; ++t) {
            posters.emplace_back(QThread::create([&] {
                for (int i = 0; i < PerThread; ++i)
                    QMetaObject::invokeMethod(&loop.context, [&] { ++done; }, Qt::QueuedConnection);
            }));
            posters.back()->start();
        }
        for (auto &poster : posters)
            QVERIFY(poster->wait(30000));
        QTRY_COMPARE(done.load(), 3 * PerThread);
    }

    void quitEndsTheLoop()
    {
        // Busy with a timer due on every turn and a notifier, it still ends when told.
        QThread thread;
        thread.setEventDispatcher(new TEpollEventDispatcher);
        auto *context = new QObject;
        context->moveToThread(&thread);
        // On the thread itself, once its loop has ended.
        connect(&thread, &QThread::finished, [context] { delete context; });
        thread.start();
        TSocketPair pair;
        std::atomic<int> ticks{0};
        QMetaObject::invokeMethod(
            context,
            [&] {
                auto *timer = new QTimer(context);
                connect(timer, &QTimer::timeout, timer, [&] { ++ticks; });
                timer->start(0);
                new QSocketNotifier(pair.fd[0], QSocketNotifier::Read, context);
            },
            Qt::BlockingQueuedConnection);
        QTRY_VERIFY(ticks.load() > 0);
        thread.quit();
        QVERIFY(thread.wait(30000));
    }

    void timerMovesBetweenThreads()
    {
        // An object with a running timer moved from the epoll loop to this thread and back
        // keeps ticking on either.
        auto *timer = new QTimer;
        std::atomic<Qt::HANDLE> lastThread{nullptr};
        std::atomic<int> ticks{0};
        TLoopThread loop;
        timer->moveToThread(&loop.thread);
        loop.Run([&] {
            connect(timer, &QTimer::timeout, timer, [&] {
                lastThread = QThread::currentThreadId();
                ++ticks;
            });
            timer->start(1);
        });
        QTRY_VERIFY(ticks.load() > 0);
        Qt::HANDLE loopThread = lastThread.load();
        QVERIFY(loopThread != QThread::currentThreadId());
        loop.Run([&] { timer->moveToThread(QCoreApplication::instance()->thread()); });
        ticks = 0;
        QTRY_VERIFY(ticks.load() > 0 && lastThread.load() == QThread::currentThreadId());
        timer->moveToThread(&loop.thread);
        ticks = 0;
        QTRY_VERIFY(ticks.load() > 0 && lastThread.load() == loopThread);
        loop.Run([&] { delete timer; });
    }
};

QTEST_GUILESS_MAIN(TestEpollEventDispatcher)
#include "tst_epolleventdispatcher.moc"
