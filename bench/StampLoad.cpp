/*
 * Drives many stamping connections against a server on the loopback interface, spread over worker
 * threads that each run one epoll loop over their own clients. TStampLoad::Run builds the clients,
 * deals them out to TWorker objects on threads of their own, waits until each client has logged in
 * or failed, then publishes a start time through TShared. Every worker derives the same warm-up
 * end and window end from that time. Inside a worker, Writable finishes the connect and greets,
 * and Readable decodes frames for Message, which walks each client through login and then the two
 * calls of a stamp; Begin opens each stamp and Idle closes it. After joining the threads, Run adds
 * up their per-worker results.
 */
#include "StampLoad.h"

#include "wire/FrameCodec.h"
#include "wire/MyXORFilter.h"
#include "wire/WireJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

qint64 Now()
{
    // Steady clock in nanoseconds since its epoch. TStampLoad::Run turns such values back into
    // steady_clock time points for sleep_until, so both sides must read this same clock.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint64 NsPerSecond = 1000000000;
// How long answers of stamps begun in the window are waited for after it.
constexpr qint64 DrainNs = 2 * NsPerSecond;

// What the threads share with the one that runs them.
struct TShared
{
    // Guards loggedIn and failed. changed is notified after each login result, so Run can wait
    // until their sum reaches the client count.
    std::mutex mutex;
    std::condition_variable changed;
    int loggedIn = 0;
    int failed = 0;
    std::atomic<qint64> startAt{0}; // 0 until every client has logged in
    // Set by Run when not every client logged in. Each worker checks it at the top of its loop,
    // and the 10 ms wait before the start keeps that check prompt.
    std::atomic<bool> abandon{false};
};

// One connection's whole state, owned by its worker and reached from epoll events through
// event.data.ptr. It is held by unique_ptr, so its address stays fixed while it is registered.
struct TClient
{
    // Position among all clients of all threads, not within this worker. The paced start offsets
    // use it, so turns interleave across threads.
    int index = 0;
    int hnro = 0;
    QString user;
    int fd = -1;
    bool connected = false;
    bool greeted = false;
    bool loggedIn = false;
    bool dead = false;
    TFrameCodec codec{1 << 20};
    TMyXORFilter filter;
    QByteArray frame; // the frame being written; its memory serves the next one
    QByteArray pending; // bytes the socket did not take yet
    // Pre-incremented by Call, so the first call carries id 2; id 1 is taken by the open message.
    qint64 nextId = 1;
    qint64 operations = 0;
    QString requestId;
    // Whether the next stamp signs in. It flips after each answered stamp, so a client alternates
    // SignInEx and SignOutEx.
    bool in = true;
    int phase = 0;       // 0 idle, 1 waiting for the time, 2 waiting for the stamp's answer
    qint64 due = 0;      // paced: the next turn; while busy: when the stamp began
    qint64 began = 0;    // when the stamp in flight was due
    qint64 sent = 0;     // write of the request in flight
    qint64 firstTrip = 0; // the time call's round trip
};

// Runs one epoll loop over its share of the clients on a single thread. Only m_shared is touched
// by other threads; result is read by TStampLoad::Run after the join.
class TWorker
{
public:
    TWorker(const TStampLoad::TOptions &options, TShared &shared, std::vector<std::unique_ptr<TClient>> clients)
        : m_options(options)
        , m_shared(shared)
        , m_clients(std::move(clients))
    {
    }

    void Run();
    TStampLoad::TResult result;

private:
    bool Connect(TClient &client);
    void Send(TClient &client, const QJsonObject &message, bool filtered = true);
    void Call(TClient &client, const QString &method, const QJsonArray &params);
    void Begin(TClient &client, qint64 due);
    void Readable(TClient &client, qint64 wake);
    void Writable(TClient &client);
    void Message(TClient &client, const QJsonObject &message, qint64 wake);
    void Idle(TClient &client, qint64 wake);
    void Kill(TClient &client);
    void LoginDone(bool ok);
    // Half-open, so a stamp due exactly at m_windowEnd is outside the window.
    bool InWindow(qint64 time) const { return time >= m_windowStart && time < m_windowEnd; }

    const TStampLoad::TOptions &m_options;
    TShared &m_shared;
    std::vector<std::unique_ptr<TClient>> m_clients;
    int m_epoll = -1;
    qint64 m_interval = 0; // paced: between two turns of a client
    qint64 m_windowStart = 0;
    qint64 m_windowEnd = 0;
    bool m_started = false;
    // Clients with a stamp in flight (phase 1 or 2). Begin raises it and Idle or Kill lowers it,
    // and Run keeps draining while it is above zero.
    int m_busy = 0;
    std::deque<TClient *> m_turns; // paced: clients in the order of their next turn
};

// Starts a nonblocking connect to the loopback port, where EINPROGRESS is the usual outcome. The
// socket is registered for both directions so the first EPOLLOUT reaches Writable, which checks
// the result. On false, Run kills the client.
bool TWorker::Connect(TClient &client)
{
    client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (client.fd < 0)
        return false;
    // The small frames of a stamp would otherwise be held back by Nagle's algorithm and add to the
    // measured round trip.
    const int one = 1;
    ::setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS)
        return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT;
    event.data.ptr = &client;
    return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, client.fd, &event) == 0;
}

// Encodes into client.frame, whose memory is reused for each write, and stamps client.sent before
// writing, so the round trip counts from here even when bytes queue. With bytes already pending,
// the frame goes behind them to keep order. Otherwise one direct send is tried, and any unwritten
// tail stays pending with EPOLLOUT requested until Writable drains it. For example, a 300-byte
// frame of which 120 go out leaves 180 bytes pending.
void TWorker::Send(TClient &client, const QJsonObject &message, bool filtered)
{
    WireJson::WriteFrame(message, client.frame, filtered ? &client.filter : nullptr);
    client.sent = Now();
    if (!client.pending.isEmpty()) {
        client.pending.append(client.frame);
        return;
    }
    const ssize_t written = ::send(client.fd, client.frame.constData(), size_t(client.frame.size()), MSG_NOSIGNAL);
    if (written == client.frame.size())
        return;
    // Any failure other than a full socket buffer ends the client.
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        Kill(client);
        return;
    }
    // written is -1 on EAGAIN, so qMax makes the whole frame pending.
    client.pending = client.frame.mid(qMax<qsizetype>(0, written));
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT;
    event.data.ptr = &client;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, client.fd, &event);
}

// The first writable event after connect reads SO_ERROR to learn whether the connect succeeded,
// then sends the hello unfiltered, since the filter is only agreed by that exchange. Later events
// flush pending. Once nothing is pending, the socket goes back to EPOLLIN only, because a
// level-triggered EPOLLOUT would wake the loop on every turn.
void TWorker::Writable(TClient &client)
{
    if (!client.connected) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            Kill(client);
            return;
        }
        client.connected = true;
        Send(client,
             QJsonObject{{"type", "hello"}, {"protocol", "tikla-wire"}, {"version", 1}, {"filters", QJsonArray{"MyXOR"}}},
             false);
    } else if (!client.pending.isEmpty()) {
        const ssize_t written =
            ::send(client.fd, client.pending.constData(), size_t(client.pending.size()), MSG_NOSIGNAL);
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            Kill(client);
            return;
        }
        client.pending.remove(0, qMax<qsizetype>(0, written));
    }
    if (client.pending.isEmpty() && !client.dead) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = &client;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, client.fd, &event);
    }
}

// Every call carries the client's current requestId, so both calls of one stamp share the id Begin
// set.
void TWorker::Call(TClient &client, const QString &method, const QJsonArray &params)
{
    Send(client, QJsonObject{{"type", "call"},
                             {"id", double(++client.nextId)},
                             {"method", method},
                             {"params", params},
                             {"requestId", client.requestId}});
}

// Opens a stamp in phase 1. began takes the due time rather than now, so clientMs includes any
// delay before the stamp started. The request id is hnro plus a running count: for example, person
// 1005's third stamp is 1005-3.
void TWorker::Begin(TClient &client, qint64 due)
{
    client.phase = 1;
    client.began = due;
    client.requestId = QStringLiteral("%1-%2").arg(client.hnro).arg(++client.operations);
    ++m_busy;
    Call(client, QStringLiteral("TLeimausServerMethods.GetUTCTime"), {});
}

// Closes the stamp Begin opened. Unpaced (rate 0), the client starts its next stamp at once with
// the wake time as its due, until the window ends. Paced clients wait for their turn in m_turns.
void TWorker::Idle(TClient &client, qint64 wake)
{
    client.phase = 0;
    --m_busy;
    if (m_options.rate == 0 && wake < m_windowEnd && !client.dead)
        Begin(client, wake);
}

// Takes effect once per client. A client that never logged in counts as a failed login, so Run's
// wait can finish. One with a stamp in flight gives back its m_busy count and counts an error if
// the stamp began in the window. Only the epoll registration is dropped here; the descriptor is
// closed at the end of Run.
void TWorker::Kill(TClient &client)
{
    if (client.dead)
        return;
    client.dead = true;
    if (!client.loggedIn)
        LoginDone(false);
    else if (client.phase != 0) {
        if (InWindow(client.began))
            ++result.errors;
        client.phase = 0;
        --m_busy;
    }
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, client.fd, nullptr);
}

// Runs under the shared mutex, so Run's predicate sees a consistent pair. failedLogins is this
// worker's own tally, added up after the join.
void TWorker::LoginDone(bool ok)
{
    std::lock_guard lock(m_shared.mutex);
    ++(ok ? m_shared.loggedIn : m_shared.failed);
    if (!ok)
        ++result.failedLogins;
    m_shared.changed.notify_all();
}

// Reads until a short read or EAGAIN, then decodes every complete frame. A full 64 KiB read means
// more may be waiting, so it loops; zero bytes means the peer closed. Frames pass the filter only
// once the greeting is answered. Decoding stops at the first bad frame or once a message kills the
// client.
void TWorker::Readable(TClient &client, qint64 wake)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            client.codec.Feed(buffer, got);
            if (got < qsizetype(sizeof buffer))
                break;
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            Kill(client);
        break;
    }
    QByteArray payload;
    TFrameCodec::TStatus status;
    while (!client.dead && (status = client.codec.Next(payload)) == TFrameCodec::TStatus::Frame) {
        QJsonObject message;
        if (!WireJson::ReadObject(payload, message, client.greeted ? &client.filter : nullptr)) {
            Kill(client);
            return;
        }
        Message(client, message, wake);
    }
}

// Any first message, whatever its type, counts as the answer to the hello and gets the open in
// reply. A result in phase 1 is GetUTCTime's answer, and its first value becomes the time sent
// with the sign-in or sign-out. A result in phase 2 finishes the stamp. Results in phase 0 fall
// through untouched.
void TWorker::Message(TClient &client, const QJsonObject &message, qint64 wake)
{
    const QString type = message.value(QLatin1String("type")).toString();
    if (!client.greeted) {
        client.greeted = true;
        Send(client, QJsonObject{{"type", "open"},
                                 {"id", 1},
                                 {"user", client.user},
                                 {"password", m_options.digest},
                                 {"client", QJsonObject{{"program", "bench_stamps"}}}});
    } else if (type == QLatin1String("opened")) {
        client.loggedIn = true;
        LoginDone(true);
    } else if (type == QLatin1String("error")) {
        // Before login, an error is a refused open: the client is killed, and Kill counts it as a
        // failed login.
        if (!client.loggedIn) {
            Kill(client);
            return;
        }
        if (client.phase != 0) {
            if (InWindow(client.began))
                ++result.errors;
            Idle(client, wake);
        }
    } else if (type == QLatin1String("result") && client.phase == 1) {
        // Kept so the second answer can add it, making serverMs the sum of both trips.
        client.firstTrip = wake - client.sent;
        client.phase = 2;
        const double utc = message.value(QLatin1String("values")).toArray().at(0).toDouble();
        if (client.in)
            Call(client, QStringLiteral("TLeimausServerMethods.SignInEx"),
                 {client.hnro, utc, 1, QStringLiteral("+0120"), 0, 0, QString()});
        else
            Call(client, QStringLiteral("TLeimausServerMethods.SignOutEx"),
                 {client.hnro, utc, 0, 0, 0, QStringLiteral("+0120"), 0, 0, QString()});
    } else if (type == QLatin1String("result") && client.phase == 2) {
        client.in = !client.in;
        if (InWindow(client.began)) {
            ++result.stamps;
            // For example, a first trip of 1.2 ms and a second answer woken 1.5 ms after its write
            // give serverMs 2.7. If that wake comes 11.5 ms after began, clientMs is 11.5.
            result.serverMs.push_back(double(client.firstTrip + wake - client.sent) / 1e6);
            result.clientMs.push_back(double(wake - client.began) / 1e6);
        }
        Idle(client, wake);
    }
    // Notifications and anything else: not ours to answer.
}

// Connects every client, then loops. Each pass checks for abandonment or the start time, launches
// due paced turns, waits in epoll until the next deadline and handles what arrived. Connect
// failures go straight to Kill, so they count as failed logins.
void TWorker::Run()
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (const auto &client : m_clients) {
        if (!Connect(*client))
            Kill(*client);
    }
    epoll_event events[256];
    for (;;) {
        qint64 now = Now();
        if (m_shared.abandon.load())
            break;
        const qint64 startAt = m_shared.startAt.load();
        if (startAt != 0 && !m_started) {
            m_started = true;
            // Same arithmetic as TStampLoad::Run, so both sides see the same window edges.
            m_windowStart = startAt + qint64(m_options.warmupSeconds * double(NsPerSecond));
            m_windowEnd = m_windowStart + qint64(m_options.seconds * double(NsPerSecond));
            if (m_options.rate > 0) {
                // Turns spread evenly over the interval across all clients of all threads.
                m_interval = qint64(m_options.clients) * NsPerSecond / m_options.rate;
                for (const auto &client : m_clients) {
                    // For example, 200 clients at rate 100 give an m_interval of 2 s, and client
                    // 50's first turn comes 0.5 s after startAt. Turns begin during the warm-up.
                    client->due = startAt + m_interval * client->index / m_options.clients;
                    m_turns.push_back(client.get());
                }
            } else {
                // Unpaced, so every live client begins a stamp at once.
                for (const auto &client : m_clients)
                    if (!client->dead)
                        Begin(*client, now);
            }
        }
        // Leaves after the window once no stamp is in flight, or after DrainNs even if some still
        // are; those are counted as unanswered below.
        if (m_started && now >= m_windowEnd && (m_busy == 0 || now >= m_windowEnd + DrainNs))
            break;
        // Each due client goes back to the tail with due advanced by m_interval, which keeps the
        // deque ordered by due. A client still busy at its turn skips that turn, and it counts as
        // late if the turn fell inside the window.
        while (!m_turns.empty() && m_turns.front()->due <= now && now < m_windowEnd) {
            TClient &client = *m_turns.front();
            m_turns.pop_front();
            if (client.dead)
                continue;
            if (client.phase != 0) {
                if (InWindow(client.due))
                    ++result.late;
            } else {
                Begin(client, client.due);
            }
            client.due += m_interval;
            m_turns.push_back(&client);
        }
        // Wake for the next turn, the window's end, or to look for the start.
        qint64 until = now + 10 * 1000 * 1000;
        // Before the start, the 10 ms default keeps polling for startAt and abandon.
        if (m_started) {
            // After the window with nothing in flight the wait is zero, so the next pass exits.
            // Otherwise the drain deadline is the outer bound, cut below to the window end and the
            // next turn.
            until = m_busy > 0 || now < m_windowEnd ? m_windowEnd + DrainNs : now;
            if (now < m_windowEnd)
                until = qMin(until, m_windowEnd);
            if (!m_turns.empty() && now < m_windowEnd)
                until = qMin(until, m_turns.front()->due);
        }
        const qint64 wait = qMax<qint64>(0, until - now);
        const timespec timeout{time_t(wait / NsPerSecond), long(wait % NsPerSecond)};
        // epoll_pwait2 takes a nanosecond timespec, so paced turns are not rounded to whole
        // milliseconds.
        const int count = ::epoll_pwait2(m_epoll, events, 256, &timeout, nullptr);
        // One wake time for the whole batch; every answer in it is timed from here.
        const qint64 wake = Now();
        for (int i = 0; i < count; ++i) {
            TClient &client = *static_cast<TClient *>(events[i].data.ptr);
            if (client.dead)
                continue;
            // Error or hangup ends the client before any read or write is tried.
            if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                Kill(client);
                continue;
            }
            if (events[i].events & EPOLLOUT)
                Writable(client);
            if (!client.dead && (events[i].events & EPOLLIN))
                Readable(client, wake);
        }
    }
    // Stamps begun in the window and still open count as unanswered. Descriptors of killed clients
    // are closed here as well.
    for (const auto &client : m_clients) {
        if (client->phase != 0 && InWindow(client->began))
            ++result.unanswered;
        if (client->fd >= 0)
            ::close(client->fd);
    }
    ::close(m_epoll);
}

} // namespace

TStampLoad::TStampLoad(TOptions options)
    : m_options(std::move(options))
{
}

// Blocks the caller for the warm-up, the window and the drain. Client i goes to thread i %
// threads, so 200 clients on 2 threads give 100 each. Login is awaited for at most 60 s. If any
// login failed or the wait timed out, the workers abandon and false is returned, along with the
// partial counts they gathered.
bool TStampLoad::Run(TResult &result, const std::function<void()> &windowStarts, const std::function<void()> &windowEnds)
{
    TShared shared;
    // At least one thread, and no more threads than clients.
    const int threads = qBound(1, m_options.threads, m_options.clients);
    std::vector<std::unique_ptr<TWorker>> workers;
    {
        std::vector<std::vector<std::unique_ptr<TClient>>> parts(threads);
        for (int i = 0; i < m_options.clients; ++i) {
            auto client = std::make_unique<TClient>();
            client->index = i;
            client->hnro = m_options.firstHnro + i;
            client->user = m_options.userPattern.arg(i);
            parts[i % threads].push_back(std::move(client));
        }
        for (auto &part : parts)
            workers.push_back(std::make_unique<TWorker>(m_options, shared, std::move(part)));
    }
    std::vector<std::thread> running;
    for (const auto &worker : workers)
        running.emplace_back([&worker = *worker] { worker.Run(); });

    bool ok = false;
    {
        std::unique_lock lock(shared.mutex);
        // wait_for returns on timeout too, so ok is decided from the counts rather than from the
        // wait.
        shared.changed.wait_for(lock, std::chrono::seconds(60),
                                [&] { return shared.loggedIn + shared.failed == m_options.clients; });
        ok = shared.loggedIn == m_options.clients;
    }
    if (ok) {
        const qint64 startAt = Now();
        const qint64 windowStart = startAt + qint64(m_options.warmupSeconds * double(NsPerSecond));
        const qint64 windowEnd = windowStart + qint64(m_options.seconds * double(NsPerSecond));
        // Workers compute the window edges from this value with the same formulas used just above.
        shared.startAt.store(startAt);
        // Only the edges of the window are waited for here; the clients keep their own time.
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(windowStart)));
        windowStarts();
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(windowEnd)));
        windowEnds();
        result.seconds = double(windowEnd - windowStart) / double(NsPerSecond);
    } else {
        std::fprintf(stderr, "bench_stamps: %d of %d clients logged in\n", shared.loggedIn, m_options.clients);
        shared.abandon.store(true);
    }
    for (std::thread &thread : running)
        thread.join();
    // Results are read only after every thread has been joined, so no locking is needed.
    for (const auto &worker : workers) {
        const TResult &part = worker->result;
        result.stamps += part.stamps;
        result.errors += part.errors;
        result.late += part.late;
        result.unanswered += part.unanswered;
        result.failedLogins += part.failedLogins;
        result.serverMs.insert(result.serverMs.end(), part.serverMs.begin(), part.serverMs.end());
        result.clientMs.insert(result.clientMs.end(), part.clientMs.begin(), part.clientMs.end());
    }
    return ok;
}
