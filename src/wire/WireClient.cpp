/*
 * A blocking request/answer client runs over a TCP connection owned by a network thread.
 * TWireClient is called from any thread and drives a TWireShared, whose mutex and condition hold
 * the phase, the pending answers by id and the failure. TWireConnection lives on the network
 * thread. It writes frames that callers queue to it, decodes incoming frames, and stores each
 * answer in its caller's slot before waking the callers. Open moves the phase from Connecting
 * through Handshake (hello sent) and Opening (hello accepted) to Open (login answered); Broken and
 * Closed end it. A connection object is used once; reopening builds a new shared state.
 */
#include "wire/WireClient.h"

#include "wire/WireConnection.h"
#include "wire/WireErrors.h"
#include "wire/WireJson.h"
#include "wire/WireStream.h"
#include "wire/WireThread.h"
#include "wire/WireValue.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <chrono>

namespace {

QString Str(const char *text)
{
    return QString::fromLatin1(text);
}

// A frame buffer of this size or less is kept for the next message.
constexpr qsizetype KeptFrameCapacity = qsizetype(2) << 20;

} // namespace

// ---------------------------------------------------------------------------------------------
// TWireFailure

void TWireFailure::Throw() const
{
    // Turns the stored failure back into the exception type callers expect; the final throw covers
    // a kind value outside the listed cases.
    switch (kind) {
    case TKind::NotConnected:
        throw EIdNotConnected();
    case TKind::ClosedGracefully:
        throw EIdConnClosedGracefully();
    case TKind::Socket:
        throw EIdSocketError(code, message);
    case TKind::Server:
        throw TDBXError(code, message);
    case TKind::Protocol:
        throw EWireProtocolError(message);
    }
    throw EIdNotConnected();
}

// ---------------------------------------------------------------------------------------------
// TWireShared

void TWireShared::CheckUsable(bool handshake) const
{
    // Open is always usable; Opening is usable only for the handshake login sent by Open itself.
    // Otherwise the stored failure is rethrown, or EIdNotConnected when there is none yet, for
    // example while still Connecting.
    if (phase == TWirePhase::Open || (handshake && phase == TWirePhase::Opening))
        return;
    if (failure)
        failure->Throw();
    throw EIdNotConnected();
}

// Builds a whole frame, header included, on the caller's thread, reusing the spare buffer when one
// is kept. The size check runs after building, so an oversized message throws before anything is
// sent.
QByteArray TWireShared::MakeFrame(const QJsonObject &message)
{
    QByteArray frame;
    {
        std::lock_guard lock(m_spareLock);
        // Taking the buffer out leaves nothing for a concurrent caller, so two frames never share
        // one buffer.
        frame = std::exchange(m_spareFrame, QByteArray());
    }
    WireJson::WriteFrame(message, frame, filter ? &*filter : nullptr);
    // The limit applies to the payload only; the header is excluded.
    const qsizetype payloadSize = frame.size() - WireProtocol::FrameHeaderSize;
    if (payloadSize > endpoint.maxFrameSize)
        throw EWireProtocolError(QStringLiteral("A message of %1 bytes exceeds the frame limit of %2 bytes.")
                                     .arg(payloadSize)
                                     .arg(endpoint.maxFrameSize));
    return frame;
}

void TWireShared::RecycleFrame(QByteArray &&frame)
{
    // Only when the socket has let go of it; otherwise the next writer would copy it.
    if (!frame.isDetached() || frame.capacity() > KeptFrameCapacity)
        return;
    std::lock_guard lock(m_spareLock);
    // The spare keeps the largest buffer offered, up to 2 << 20 = 2097152 bytes, so repeated large
    // messages stop reallocating.
    if (m_spareFrame.capacity() < frame.capacity())
        m_spareFrame = std::move(frame);
}

// Must be called with `mutex` held, because Close clears `connection` under it. The frame moves
// into the queued call and is written on the network thread; with no connection it is dropped.
void TWireShared::SendLocked(QByteArray &&frame)
{
    if (TWireConnection *target = connection)
        QMetaObject::invokeMethod(
            target, [target, frame = std::move(frame)]() mutable { target->SendFrame(std::move(frame)); },
            Qt::QueuedConnection);
}

// The first failure wins: Broken and Closed are final, so a later socket error cannot overwrite
// the cause already reported. notify_all wakes every Exchange waiter and a waiting Open.
void TWireShared::FailLocked(const TWireFailure &why, TWirePhase newPhase)
{
    if (phase == TWirePhase::Broken || phase == TWirePhase::Closed)
        return;
    phase = newPhase;
    failure = why;
    for (auto &[id, slot] : pending) {
        if (!slot.done) { // an answer that came before the failure stands
            slot.done = true;
            slot.failure = why;
        }
    }
    cond.notify_all();
}

// Refused on the network thread, because that thread is the one that delivers answers and would
// wait on itself forever.
QJsonObject TWireShared::Exchange(QJsonObject request, bool handshake)
{
    if (QThread::currentThread() == thread)
        throw TException(Str("A wire call cannot wait on its own network thread."));
    qint64 id = 0;
    {
        std::lock_guard lock(mutex);
        CheckUsable(handshake);
        // Ids are taken under the lock, so concurrent callers never share one; the frame is then
        // built outside the lock.
        id = nextId++;
    }
    // JSON numbers are doubles.
    request.insert(Str("id"), double(id));
    QByteArray frame = MakeFrame(request);

    const int timeoutMs = endpoint.communicationTimeoutMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(timeoutMs, 0));
    std::unique_lock lock(mutex);
    // Checked again because the phase may have changed while the frame was being built.
    CheckUsable(handshake);
    // The slot exists before the frame is sent, so even an immediate answer finds it.
    TPending &slot = pending[id]; // node-based map: the reference survives other inserts
    SendLocked(std::move(frame));
    const auto answered = [&slot] { return slot.done; };
    if (timeoutMs > 0) {
        // With the predicate, wait_until returns false only if the slot is still unanswered at the
        // deadline.
        if (!cond.wait_until(lock, deadline, answered)) {
            pending.erase(id); // a late answer finds no slot and is dropped
            throw EIdReadTimeout();
        }
    } else {
        cond.wait(lock, answered);
    }
    // The slot is moved out before erase, which destroys the referenced node.
    TPending result = std::move(slot);
    pending.erase(id);
    lock.unlock();

    if (result.failure)
        result.failure->Throw();
    // A successful transport can still carry a server "error" answer, which becomes TDBXError with
    // its code and message.
    if (result.answer.value(Str("type")).toString() == QLatin1String("error"))
        throw TDBXError(result.answer.value(Str("code")).toInt(), result.answer.value(Str("message")).toString());
    return result.answer;
}

// Fire and forget. The message is dropped when the connection is not Open, and it throws only from
// MakeFrame's size check.
void TWireShared::Post(const QJsonObject &message)
{
    QByteArray frame = MakeFrame(message);
    std::lock_guard lock(mutex);
    if (phase == TWirePhase::Open)
        SendLocked(std::move(frame));
}

// Idempotent: only the first call changes the phase and fails the waiters with NotConnected.
// Exchanging `connection` to null means only one call queues Shutdown. A "close" message is built
// only if the connection was Open and `sendClose` is set.
void TWireShared::Close(bool sendClose)
{
    std::lock_guard lock(mutex);
    const bool wasOpen = phase == TWirePhase::Open;
    if (phase != TWirePhase::Closed) {
        phase = TWirePhase::Closed;
        failure = TWireFailure::NotConnected();
        for (auto &[id, slot] : pending) {
            if (!slot.done) {
                slot.done = true;
                slot.failure = failure;
            }
        }
        cond.notify_all();
    }
    if (TWireConnection *target = std::exchange(connection, nullptr)) {
        // An empty frame tells Shutdown to write nothing.
        const QByteArray last = wasOpen && sendClose ? MakeFrame(QJsonObject{{Str("type"), Str("close")}}) : QByteArray();
        QMetaObject::invokeMethod(
            target, [target, last] { target->Shutdown(last); }, Qt::QueuedConnection);
    }
}

// ---------------------------------------------------------------------------------------------
// TWireConnection

TWireConnection::TWireConnection(std::shared_ptr<TWireShared> shared)
    : m_shared(std::move(shared))
    , m_codec(m_shared->endpoint.maxFrameSize)
{
    // Large answers (a table, a stream chunk) are read into the same memory every time.
    m_codec.SetKeptCapacity(KeptFrameCapacity);
}

TWireConnection::~TWireConnection() = default;

// Runs on the network thread through the call Open queues. The socket is a child of this object,
// so it is deleted with it.
void TWireConnection::Start()
{
    const TWireEndpoint &endpoint = m_shared->endpoint;
    m_socket = new QTcpSocket(this);
    // Proxies are the tunnels' business; the connection itself always goes straight out.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QTcpSocket::connected, this, &TWireConnection::OnConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TWireConnection::OnReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TWireConnection::OnSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { Fail(TWireFailure::Closed()); });
    // Unbuffered: frames are read from the system straight into their own buffer and written
    // to it straight from theirs; Qt buffers only what the system does not take at once.
    m_socket->connectToHost(endpoint.host, endpoint.port, QIODevice::ReadWrite | QIODevice::Unbuffered,
                            endpoint.ipv4Only ? QAbstractSocket::IPv4Protocol : QAbstractSocket::AnyIPProtocol);
}

// Does nothing if Open already gave up (Broken) or Close ran; otherwise it moves to Handshake and
// sends the hello. The filter is offered only when one is configured.
void TWireConnection::OnConnected()
{
    if (m_done)
        return;
    // Requests are small and answered one by one: do not let Nagle hold them back.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->phase != TWirePhase::Connecting)
            return;
        m_shared->phase = TWirePhase::Handshake;
    }
    QJsonArray filters;
    if (m_shared->filter)
        filters.append(TMyXORFilter::Id());
    const QJsonObject hello{
        {Str("type"), Str("hello")},
        {Str("protocol"), Str(WireProtocol::Name)},
        {Str("version"), WireProtocol::Version},
        {Str("filters"), filters},
    };
    // Written unfiltered, because m_handshakeDone is still false.
    WriteMessage(hello);
}

// Writes unless the connection is shutting down, then offers the buffer back for reuse either way.
void TWireConnection::SendFrame(QByteArray frame)
{
    if (!m_done && m_socket)
        Write(frame);
    m_shared->RecycleFrame(std::move(frame));
}

// Used on the network thread for the hello and notify answers; m_out is reused each time. The
// filter applies only after the hello exchange, so both hellos travel unscrambled.
void TWireConnection::WriteMessage(const QJsonObject &message)
{
    WireJson::WriteFrame(message, m_out, m_shared->filter && m_handshakeDone ? &*m_shared->filter : nullptr);
    Write(m_out);
}

void TWireConnection::Write(const QByteArray &frame)
{
    // Header and payload in one write. An unbuffered socket reports a failed write only here.
    if (m_socket->write(frame) < 0)
        OnSocketError(m_socket->error());
}

// Setting m_done first makes every later read and failure a no-op. deleteLater runs in every case,
// so the object and its socket are freed once control returns to the event loop.
void TWireConnection::Shutdown(const QByteArray &lastFrame)
{
    const bool wasDone = std::exchange(m_done, true);
    if (m_socket && !wasDone && m_socket->state() == QAbstractSocket::ConnectedState) {
        if (!lastFrame.isEmpty() && m_handshakeDone)
            Write(lastFrame);
        // Hand the last message to the system now: with an empty buffer the disconnect below
        // closes at once instead of lingering. Unread input would turn the close into a reset.
        m_socket->flush();
        m_socket->readAll();
        m_socket->disconnectFromHost();
    }
    deleteLater();
}

// Decodes every complete frame already received before returning. A Fail inside HandleFrame sets
// m_done and stops the loop.
void TWireConnection::OnReadyRead()
{
    while (!m_done) {
        const TFrameCodec::TStatus status = m_codec.ReadFrom(*m_socket);
        if (status == TFrameCodec::TStatus::NeedMore) {
            // An unbuffered socket finds the end of the connection in a read, without a signal.
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                OnSocketError(m_socket->error());
            return;
        }
        // Judged from the announced size in the header, before the payload is read.
        if (status == TFrameCodec::TStatus::TooLarge) {
            Fail(TWireFailure::Protocol(QStringLiteral("The server sent a frame of %1 bytes; the limit is %2 bytes.")
                                            .arg(m_codec.AnnouncedSize())
                                            .arg(m_codec.MaxFrameSize())));
            return;
        }
        HandleFrame(m_codec.Payload());
    }
}

// Before the handshake every frame goes to HandleHello. After it, "notify" is checked before ids,
// and a numeric id marks an answer.
void TWireConnection::HandleFrame(QByteArray &payload)
{
    QJsonObject message;
    if (!WireJson::ReadObject(payload, message, m_shared->filter && m_handshakeDone ? &*m_shared->filter : nullptr)) {
        Fail(TWireFailure::Protocol(Str("The server sent a message that is not a JSON object.")));
        return;
    }
    const QString type = message.value(Str("type")).toString();
    if (!m_handshakeDone) {
        HandleHello(message);
        return;
    }
    if (type == QLatin1String("notify")) {
        HandleNotify(message);
        return;
    }
    const QJsonValue id = message.value(Str("id"));
    if (id.isDouble()) {
        bool answered = false;
        {
            std::lock_guard lock(m_shared->mutex);
            auto it = m_shared->pending.find(TWireValue::ToId(id));
            // A caller that timed out has erased its slot, and an already answered slot stays as
            // it is, so late and duplicate answers are dropped.
            if (it != m_shared->pending.end() && !it->second.done) {
                it->second.done = true;
                it->second.answer = std::move(message);
                answered = true;
            }
        }
        // After unlocking: the caller wakes once and finds the mutex free.
        if (answered)
            m_shared->cond.notify_all();
        // Any message with an id ends here, so an "error" carrying an id reaches its caller rather
        // than failing the connection.
        return;
    }
    if (type == QLatin1String("error")) {
        // An error for the connection as a whole: the server closes it next.
        Fail(TWireFailure::Server(message.value(Str("code")).toInt(), message.value(Str("message")).toString()));
        return;
    }
    // Anything else is from a newer server; ignore it.
}

// Refuses a server error, a non-hello answer or another protocol version.
void TWireConnection::HandleHello(const QJsonObject &message)
{
    const QString type = message.value(Str("type")).toString();
    if (type == QLatin1String("error")) {
        Fail(TWireFailure::Server(message.value(Str("code")).toInt(), message.value(Str("message")).toString()));
        return;
    }
    if (type != QLatin1String("hello")) {
        Fail(TWireFailure::Protocol(Str("The server did not answer the greeting.")));
        return;
    }
    if (message.value(Str("version")).toInt() != WireProtocol::Version) {
        Fail(TWireFailure::Protocol(
            QStringLiteral("The server speaks protocol version %1.").arg(message.value(Str("version")).toInt())));
        return;
    }
    const QJsonArray filters = message.value(Str("filters")).toArray();
    const bool accepted = filters.contains(TMyXORFilter::Id());
    // The server's list must be exactly the filter id when it was offered, and empty when it was
    // not. For example, if the filter was offered and the server listed it plus one more, the size
    // is 2 > 1 and the connection fails.
    if (bool(m_shared->filter) != accepted || filters.size() > (accepted ? 1 : 0)) {
        Fail(TWireFailure::Protocol(m_shared->filter ? Str("The server did not accept the transport filter.")
                                             : Str("The server asked for a transport filter that was not offered.")));
        return;
    }
    // Set before the phase change, so every later frame in both directions is filtered.
    m_handshakeDone = true;
    std::lock_guard lock(m_shared->mutex);
    // Only Handshake advances; if Open already timed out and set Broken, nothing changes.
    if (m_shared->phase == TWirePhase::Handshake) {
        m_shared->phase = TWirePhase::Opening;
        m_shared->cond.notify_all();
    }
}

// The handler runs on the network thread without the shared mutex. A throw counts as false, and
// the server gets the answer either way, matched by the echoed "nid".
void TWireConnection::HandleNotify(const QJsonObject &message)
{
    bool result = false;
    if (m_shared->notifyHandler) {
        try {
            result = m_shared->notifyHandler(message.value(Str("arg")));
        } catch (...) {
            result = false; // the handler could not hand the notification over
        }
    }
    // No answer is written once the connection is done.
    if (m_done)
        return;
    const QJsonObject answer{
        {Str("type"), Str("notified")},
        {Str("nid"), message.value(Str("nid"))},
        {Str("result"), result},
    };
    WriteMessage(answer);
}

// A remote close counts as a graceful close. Other errors keep Qt's text, with a code from
// WinsockErrorCode.
void TWireConnection::OnSocketError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError)
        Fail(TWireFailure::Closed());
    else
        Fail(TWireFailure::Socket(WinsockErrorCode(error), m_socket->errorString()));
}

// Runs once per connection: a second call, from a later socket signal or after Shutdown, returns
// at once. The shared phase becomes Broken, and abort drops the socket without flushing.
void TWireConnection::Fail(const TWireFailure &failure)
{
    if (std::exchange(m_done, true))
        return;
    bool wasOpen = false;
    {
        std::lock_guard lock(m_shared->mutex);
        wasOpen = m_shared->phase == TWirePhase::Open;
        m_shared->FailLocked(failure, TWirePhase::Broken);
    }
    m_socket->abort();
    // Only a connection that reached Open reports `disconnected`. ownerLock keeps the destructor
    // from clearing `owner` mid-emit. The signal is emitted on the network thread.
    if (wasOpen) {
        std::lock_guard guard(m_shared->ownerLock);
        if (TWireClient *owner = m_shared->owner)
            Q_EMIT owner->disconnected();
    }
}

// ---------------------------------------------------------------------------------------------
// TWireClient

TWireClient::TWireClient(QObject *parent)
    : TWireClient(nullptr, parent)
{
}

// A null thread selects TWireThread::Shared().
TWireClient::TWireClient(QThread *networkThread, QObject *parent)
    : QObject(parent)
    , m_thread(networkThread ? networkThread : TWireThread::Shared())
{
}

// `owner` is cleared first so a concurrent Fail no longer emits on this dying object. The shared
// state lives on for any holder of its shared_ptr.
TWireClient::~TWireClient()
{
    std::shared_ptr<TWireShared> shared = Shared();
    if (shared) {
        {
            std::lock_guard guard(shared->ownerLock);
            shared->owner = nullptr;
        }
        shared->Close(true);
    }
}

// Returns a copy taken under m_lock, so the caller keeps that state alive even if Open replaces it
// meanwhile.
std::shared_ptr<TWireShared> TWireClient::Shared() const
{
    std::lock_guard lock(m_lock);
    return m_shared;
}

// Copied into the shared state by Open, so a change affects only later connections.
void TWireClient::SetNotifyHandler(std::function<bool(const QJsonValue &)> handler)
{
    std::lock_guard lock(m_lock);
    m_notifyHandler = std::move(handler);
}

// Validates the key before closing the current connection. It then builds a fresh shared state and
// connection, queues Start, and waits for the hello outcome. The login uses Exchange with
// handshake set, since the phase is still Opening. Any throw closes the new connection without a
// close message.
void TWireClient::Open(const TWireEndpoint &endpoint)
{
    if (QThread::currentThread() == m_thread)
        throw TException(Str("A wire connection cannot be opened on its own network thread."));
    if (endpoint.filter)
        TMyXORFilter check(endpoint.transportKey); // a bad key fails here, clearly
    Close();

    auto shared = std::make_shared<TWireShared>();
    shared->endpoint = endpoint;
    if (endpoint.filter)
        shared->filter.emplace(endpoint.transportKey);
    shared->thread = m_thread;
    shared->owner = this;
    {
        std::lock_guard lock(m_lock);
        shared->notifyHandler = m_notifyHandler;
    }
    auto *connection = new TWireConnection(shared);
    // Moved before any queued call, so Start and every later slot run on the network thread.
    connection->moveToThread(m_thread);
    {
        // `connection` is published under the mutex, so SendLocked and Close see it.
        std::lock_guard lock(shared->mutex);
        shared->connection = connection;
        QMetaObject::invokeMethod(
            connection, [connection] { connection->Start(); }, Qt::QueuedConnection);
    }
    {
        std::lock_guard lock(m_lock);
        // Published before waiting, so a Close from another thread can end this attempt.
        m_shared = shared;
    }

    try {
        {
            std::unique_lock lock(shared->mutex);
            const auto ready = [&shared] {
                return shared->phase != TWirePhase::Connecting && shared->phase != TWirePhase::Handshake;
            };
            if (endpoint.connectTimeoutMs > 0) {
                const auto deadline =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(endpoint.connectTimeoutMs);
                // On timeout the phase becomes Broken, so a late OnConnected sends no hello, and
                // CheckUsable below throws the time-out error.
                if (!shared->cond.wait_until(lock, deadline, ready))
                    shared->FailLocked(TWireFailure::Socket(10060, Str("Connect timed out.")), TWirePhase::Broken);
            } else {
                shared->cond.wait(lock, ready);
            }
            shared->CheckUsable(true);
        }
        const QJsonObject answer = shared->Exchange(
            QJsonObject{
                {Str("type"), Str("open")},
                {Str("user"), endpoint.user},
                {Str("password"), endpoint.password},
                {Str("client"), endpoint.clientInfo},
            },
            true);
        if (answer.value(Str("type")).toString() != QLatin1String("opened"))
            throw EWireProtocolError(Str("The server did not answer the login."));
        std::lock_guard lock(shared->mutex);
        // Checked again because a failure may have arrived while the login answer was being read.
        shared->CheckUsable(true);
        shared->sessionId = answer.value(Str("sessionId")).toString();
        shared->sessionName = answer.value(Str("sessionName")).toString();
        // From here on Fail emits `disconnected` and Post sends.
        shared->phase = TWirePhase::Open;
    } catch (...) {
        shared->Close(false);
        throw;
    }
}

void TWireClient::Close()
{
    if (std::shared_ptr<TWireShared> shared = Shared())
        shared->Close(true);
}

bool TWireClient::IsOpen() const
{
    std::shared_ptr<TWireShared> shared = Shared();
    if (!shared)
        return false;
    std::lock_guard lock(shared->mutex);
    return shared->phase == TWirePhase::Open;
}

QString TWireClient::SessionId() const
{
    std::shared_ptr<TWireShared> shared = Shared();
    if (!shared)
        return QString();
    std::lock_guard lock(shared->mutex);
    return shared->sessionId;
}

QString TWireClient::SessionName() const
{
    std::shared_ptr<TWireShared> shared = Shared();
    if (!shared)
        return QString();
    std::lock_guard lock(shared->mutex);
    return shared->sessionName;
}

// Never opened throws here. After Close, the kept shared state rethrows its stored NotConnected
// failure.
QJsonObject TWireClient::Exchange(QJsonObject request)
{
    std::shared_ptr<TWireShared> shared = Shared();
    if (!shared)
        throw EIdNotConnected();
    return shared->Exchange(std::move(request));
}

// Without a connection the message is dropped silently.
void TWireClient::Post(const QJsonObject &message)
{
    if (std::shared_ptr<TWireShared> shared = Shared())
        shared->Post(message);
}

// A fresh UUID without braces.
QString TWireClient::NewRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A caller that repeats a `requestId` lets the server recognise a retry. The answer must carry a
// "values" array, or a protocol error is thrown.
QJsonArray TWireClient::Call(const QString &method, const QJsonArray &params, const QString &requestId)
{
    const QJsonObject answer = Exchange(QJsonObject{
        {Str("type"), Str("call")},
        {Str("requestId"), requestId.isEmpty() ? NewRequestId() : requestId},
        {Str("method"), method},
        {Str("params"), params},
    });
    if (!answer.value(Str("values")).isArray())
        throw EWireProtocolError(QStringLiteral("The answer to %1 carries no values.").arg(method));
    return answer.value(Str("values")).toArray();
}

// An undefined ownerData, such as a missing key read from an object, is sent as null because JSON
// has no undefined. The answer must carry a table.
TWireFetchResult TWireClient::Fetch(const QString &provider, const QJsonValue &ownerData, const QString &requestId)
{
    const QJsonObject answer = Exchange(QJsonObject{
        {Str("type"), Str("fetch")},
        {Str("requestId"), requestId.isEmpty() ? NewRequestId() : requestId},
        {Str("provider"), provider},
        {Str("ownerData"), ownerData.isUndefined() ? QJsonValue(QJsonValue::Null) : ownerData},
    });
    if (!TWireValue::IsTable(answer.value(Str("table"))))
        throw EWireProtocolError(QStringLiteral("The answer from provider %1 carries no table.").arg(provider));
    return TWireFetchResult{answer.value(Str("table")).toObject(), answer.value(Str("ownerData"))};
}

TWireApplyResult TWireClient::Apply(const QString &provider, const QJsonObject &delta, const QJsonValue &ownerData,
                                    const QString &requestId)
{
    const QJsonObject answer = Exchange(QJsonObject{
        {Str("type"), Str("apply")},
        {Str("requestId"), requestId.isEmpty() ? NewRequestId() : requestId},
        {Str("provider"), provider},
        {Str("delta"), delta},
        {Str("ownerData"), ownerData.isUndefined() ? QJsonValue(QJsonValue::Null) : ownerData},
    });
    // The errors array is not checked; when it is missing, toArray gives an empty array.
    return TWireApplyResult{answer.value(Str("errors")).toArray(), answer.value(Str("ownerData"))};
}

// The reference is checked before the connection, so a bad value throws a protocol error even when
// closed. The stream holds the shared state, which keeps it alive.
std::unique_ptr<TWireStream> TWireClient::OpenStream(const QJsonValue &streamRef)
{
    if (!TWireValue::IsStreamRef(streamRef))
        throw EWireProtocolError(Str("The value is not a stream."));
    std::shared_ptr<TWireShared> shared = Shared();
    if (!shared)
        throw EIdNotConnected();
    return std::make_unique<TWireStream>(shared, TWireValue::StreamRefId(streamRef),
                                         TWireValue::StreamRefSize(streamRef));
}
