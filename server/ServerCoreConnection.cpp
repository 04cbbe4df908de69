#include "ServerCoreConnection.h"

#include "ServerCore.h"
#include "wire/WireJson.h"
#include "wire/WireValue.h"

#include <QJsonArray>
#include <QTcpSocket>
#include <QUuid>

#include <exception>
#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#endif

namespace {

QString Str(const char *text)
{
    return QString::fromLatin1(text);
}

// Frames handled per turn of the event loop, so that one busy client cannot starve others.
constexpr int FramesPerTurn = 32;
// Bytes Qt may buffer from the socket before the kernel's window pushes back on the client:
// before the login, and after it, when a large frame (a table, an apply) should arrive in one
// read rather than several turns of the event loop.
constexpr qint64 SocketReadBuffer = 256 * 1024;
constexpr qint64 OpenSocketReadBuffer = 1024 * 1024;
// The longest callback id a login may name (the client's are UUIDs).
constexpr qsizetype MaxCallbackIdLength = 100;
// Frame buffers up to this size are kept for the connection's next frame.
constexpr qsizetype KeptFrameCapacity = qsizetype(1) << 20;

#ifdef Q_OS_UNIX
#ifdef MSG_NOSIGNAL
constexpr int NoSignal = MSG_NOSIGNAL;
#else
constexpr int NoSignal = 0; // Qt sets SO_NOSIGPIPE on the socket where there is no such flag
#endif
#endif

} // namespace

TServerCoreConnection::TServerCoreConnection(TServerCore &core, QTcpSocket *socket)
    : m_core(core)
    , m_socket(socket)
    , m_codec(qMin(core.Options().maxLoginFrameSize, core.Options().maxFrameSize))
{
    const TServerCoreOptions &options = core.Options();
    m_socket->setParent(this);
    // Until the login, no more than one small frame waits in Qt's buffer.
    m_socket->setReadBufferSize(qMin(SocketReadBuffer, m_codec.MaxFrameSize() + WireProtocol::FrameHeaderSize));
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Finds peers that vanished without closing (a half-open connection) on idle channels.
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_session.peerAddress = m_socket->peerAddress().toString();

    for (QTimer *timer : {&m_handshakeTimer, &m_stallTimer, &m_idleTimer, &m_closeTimer, &m_loginHoldTimer})
        timer->setSingleShot(true);
    connect(&m_loginHoldTimer, &QTimer::timeout, this, &TServerCoreConnection::StartLogin);
    connect(&m_handshakeTimer, &QTimer::timeout, this, [this] { Drop(Str("no login in time")); });
    connect(&m_stallTimer, &QTimer::timeout, this, [this] { Drop(Str("stalled in the middle of a frame")); });
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { Drop(Str("idle")); });
    connect(&m_closeTimer, &QTimer::timeout, m_socket, &QTcpSocket::abort);
    if (options.handshakeTimeoutMs > 0)
        m_handshakeTimer.start(options.handshakeTimeoutMs);

    connect(m_socket, &QTcpSocket::readyRead, this, &TServerCoreConnection::ProcessInput);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &TServerCoreConnection::Account);
    // Queued: the clean-up must never run inside a backend call that closed the connection.
    connect(m_socket, &QTcpSocket::disconnected, this, &TServerCoreConnection::OnDisconnected, Qt::QueuedConnection);
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &TServerCoreConnection::OnDisconnected, Qt::QueuedConnection);
    else if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &TServerCoreConnection::ProcessInput, Qt::QueuedConnection);
}

TServerCoreConnection::~TServerCoreConnection()
{
    CancelLogin();
    m_socket->disconnect(this);
    ReleaseBuffers();
}

// ---------------------------------------------------------------------------------------------
// Input

void TServerCoreConnection::ProcessInput()
{
    m_continuePosted = false;
    if (m_state == TState::Closing) {
        m_socket->readAll(); // nobody listens any more
        return;
    }
    // Answered in order: what follows a login waits until the login is answered (the socket
    // stops reading when its small buffer is full, so the client is held back by TCP).
    if (m_loginPending) {
        m_stallTimer.stop();
        return;
    }
    const TServerCoreOptions &options = m_core.Options();
    int budget = FramesPerTurn;
    while (m_state != TState::Closing && !m_loginPending) {
        // Straight from the socket's buffer into the frame's own.
        const TFrameCodec::TStatus status = m_codec.ReadFrom(*m_socket);
        if (status == TFrameCodec::TStatus::TooLarge) {
            Refuse(ServerErrorCode::BadParameters, QStringLiteral("A frame of %1 bytes exceeds the limit of %2 bytes.")
                                                       .arg(m_codec.AnnouncedSize())
                                                       .arg(m_codec.MaxFrameSize()));
            return;
        }
        if (status == TFrameCodec::TStatus::Frame) {
            Account(); // the frame is out of the codec now; its answer is counted when sent
            HandleFrame(m_codec.Payload());
            if (--budget == 0) {
                if (!m_continuePosted) {
                    m_continuePosted = true;
                    QMetaObject::invokeMethod(this, &TServerCoreConnection::ProcessInput, Qt::QueuedConnection);
                }
                return;
            }
            continue;
        }
        Account();
        // A large frame in the making while the server holds all it may: refused, so that
        // many clients sending large frames at once cannot exhaust the memory.
        if (m_core.BufferedBytes() > options.maxBufferedBytes && m_codec.BufferedSize() > options.maxLoginFrameSize) {
            Refuse(ServerErrorCode::ConnectionError, Str("The server is busy; try again later."));
            return;
        }
        break;
    }
    if (m_state == TState::Closing)
        return;
    Account();
    if (m_loginPending)
        return;
    // A frame begun must keep making progress; a client that stops half-way is dropped.
    if (m_codec.HasPartial() && options.stallTimeoutMs > 0)
        m_stallTimer.start(options.stallTimeoutMs);
    else
        m_stallTimer.stop();
}

void TServerCoreConnection::HandleFrame(QByteArray &payload)
{
    QJsonObject message;
    if (!WireJson::ReadObject(payload, message, m_filter ? &*m_filter : nullptr)) {
        Refuse(ServerErrorCode::BadParameters, Str("The message is not a JSON object."));
        return;
    }
    switch (m_state) {
    case TState::Hello:
        HandleHello(message);
        break;
    case TState::Login:
        HandleLogin(message);
        break;
    case TState::Open:
        HandleRequest(message);
        break;
    case TState::Closing:
        return;
    }
    if (m_state == TState::Open && m_core.Options().idleTimeoutMs > 0)
        m_idleTimer.start(m_core.Options().idleTimeoutMs);
}

void TServerCoreConnection::HandleHello(const QJsonObject &message)
{
    const TServerCoreOptions &options = m_core.Options();
    const QJsonValue version = message.value(Str("version"));
    if (message.value(Str("type")).toString() != QLatin1String("hello")
        || message.value(Str("protocol")).toString() != QLatin1String(WireProtocol::Name) || !version.isDouble()
        || version.toDouble() < WireProtocol::Version) {
        Refuse(ServerErrorCode::ConnectionError, Str("Expected the tikla-wire greeting."));
        return;
    }
    const bool offered = message.value(Str("filters")).toArray().contains(TMyXORFilter::Id());
    if (options.filterRequired && !offered) {
        Refuse(ServerErrorCode::ConnectionError,
               QStringLiteral("The transport filter %1 is required.").arg(TMyXORFilter::Id()));
        return;
    }
    QJsonArray accepted;
    if (offered)
        accepted.append(TMyXORFilter::Id());
    Send(QJsonObject{
        {Str("type"), Str("hello")},
        {Str("version"), WireProtocol::Version},
        {Str("filters"), accepted},
    });
    // From here on every payload in both directions is filtered.
    if (offered)
        m_filter.emplace(options.transportKey);
    m_state = TState::Login;
}

void TServerCoreConnection::HandleLogin(const QJsonObject &message)
{
    const QString type = message.value(Str("type")).toString();
    const QJsonValue id = message.value(Str("id"));
    if (type == QLatin1String("close")) {
        CloseGracefully();
        return;
    }
    if (type != QLatin1String("open")) {
        SendError(id, ServerErrorCode::NoAccess, Str("Log in first."));
        CloseGracefully();
        return;
    }
    // A login is a request like any other: without an id its answer could not be matched.
    if (TWireValue::ToId(id) < 0) {
        Refuse(ServerErrorCode::BadParameters, Str("A request needs a numeric id."));
        return;
    }
    const QJsonValue user = message.value(Str("user"));
    const QJsonValue password = message.value(Str("password"));
    if (!user.isString() || !password.isString()) {
        SendError(id, ServerErrorCode::BadParameters, Str("The login needs a user and a password."));
        CloseGracefully();
        return;
    }
    // The callback id the client's channel will register (an id of the client's choosing,
    // kept only when it is a text of reasonable length).
    const QJsonValue callbackId = message.value(Str("client")).toObject().value(Str("callbackId"));
    if (callbackId.isString() && !callbackId.toString().isEmpty() && callbackId.toString().size() <= MaxCallbackIdLength)
        m_session.callbackId = callbackId.toString();
    m_loginPending = true;
    m_loginId = id;
    m_loginUser = user.toString();
    m_loginPassword = password.toString();
    // Too many recent failures of this user or from this address: the check waits its turn.
    const qint64 wait = m_core.Throttle().Admit(m_loginUser, m_session.peerAddress);
    if (wait > 0)
        m_loginHoldTimer.start(int(qMin<qint64>(wait, std::numeric_limits<int>::max())));
    else
        StartLogin();
}

void TServerCoreConnection::StartLogin()
{
    if (m_state == TState::Closing || !m_loginPending)
        return;
    try {
        m_loginWork = m_core.Backend().BeginLogin(m_loginUser, m_loginPassword);
    } catch (...) {
        m_loginWork = TLoginWork{{}, [error = std::current_exception()](TServerSession &) { std::rethrow_exception(error); }};
    }
    if (!m_loginWork.slow) {
        FinishLogin();
        return;
    }
    m_loginTask = std::make_shared<TServerLoginTask>();
    m_loginTask->slow = std::move(m_loginWork.slow);
    m_loginTask->connection = this;
    m_core.RunLogin(m_loginTask);
}

void TServerCoreConnection::LoginChecked()
{
    if (!m_loginTask || m_state == TState::Closing)
        return;
    FinishLogin();
}

void TServerCoreConnection::FinishLogin()
{
    const std::shared_ptr<TServerLoginTask> task = std::exchange(m_loginTask, nullptr);
    const TLoginWork work = std::exchange(m_loginWork, TLoginWork{});
    const QJsonValue id = m_loginId;
    const QString user = std::exchange(m_loginUser, QString());
    m_loginPassword.clear();
    m_loginPending = false;
    TLoginThrottle &throttle = m_core.Throttle();

    m_session.user = user;
    try {
        if (task && task->error)
            std::rethrow_exception(task->error);
        if (work.finish)
            work.finish(m_session);
    } catch (const TServerError &e) {
        if (e.code == ServerErrorCode::BadCredentials)
            throttle.Failed(user, m_session.peerAddress);
        if (m_state == TState::Closing)
            return;
        SendError(id, e.code, e.message);
        CloseGracefully();
        return;
    } catch (const std::exception &e) {
        qWarning("tikla-server: login failed internally: %s", e.what());
        SendError(id, ServerErrorCode::Internal, Str("Internal server error."));
        CloseGracefully();
        return;
    } catch (...) {
        qWarning("tikla-server: login failed internally");
        SendError(id, ServerErrorCode::Internal, Str("Internal server error."));
        CloseGracefully();
        return;
    }
    throttle.Succeeded(user);
    m_opened = true; // the backend knows the session now: it hears of its end, whatever comes
    if (m_state == TState::Closing)
        return;
    m_session.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_state = TState::Open;
    m_handshakeTimer.stop();
    const TServerCoreOptions &options = m_core.Options();
    m_codec.SetMaxFrameSize(options.maxFrameSize);
    m_socket->setReadBufferSize(OpenSocketReadBuffer);
    Send(QJsonObject{
        {Str("type"), Str("opened")},
        {Str("id"), id},
        {Str("sessionId"), m_session.sessionId},
        {Str("sessionName"), m_session.sessionName},
    });
    if (options.idleTimeoutMs > 0)
        m_idleTimer.start(options.idleTimeoutMs);
    // Whatever the client sent after its login has waited for this answer.
    if (!m_continuePosted) {
        m_continuePosted = true;
        QMetaObject::invokeMethod(this, &TServerCoreConnection::ProcessInput, Qt::QueuedConnection);
    }
}

void TServerCoreConnection::CancelLogin()
{
    m_loginHoldTimer.stop();
    if (m_loginTask) {
        m_loginTask->cancelled = true;
        m_loginTask->connection = nullptr;
        m_loginTask.reset();
    }
    m_loginWork = TLoginWork{};
    m_loginPassword.clear();
    m_loginPending = false;
}

void TServerCoreConnection::HandleRequest(const QJsonObject &message)
{
    const QString type = message.value(Str("type")).toString();
    if (type == QLatin1String("notified")) {
        Notified(message);
        return;
    }
    if (type == QLatin1String("release")) {
        const auto it = m_streams.find(TWireValue::ToId(message.value(Str("stream"))));
        if (it != m_streams.end()) {
            m_streamBytes -= it->second.data.size();
            m_streams.erase(it);
            Account();
        }
        return;
    }
    if (type == QLatin1String("close")) {
        CloseGracefully();
        return;
    }
    const QJsonValue id = message.value(Str("id"));
    if (TWireValue::ToId(id) < 0) {
        Refuse(ServerErrorCode::BadParameters, Str("A request needs a numeric id."));
        return;
    }
    QJsonObject answer;
    try {
        if (type == QLatin1String("call"))
            answer = Call(id, message);
        else if (type == QLatin1String("fetch"))
            answer = Fetch(id, message);
        else if (type == QLatin1String("apply"))
            answer = Apply(id, message);
        else if (type == QLatin1String("read"))
            answer = Read(id, message);
        else if (type == QLatin1String("register"))
            answer = Register(id, message);
        else if (type == QLatin1String("unregister"))
            answer = Unregister(id, message);
        else
            throw TServerError{ServerErrorCode::BadParameters, QStringLiteral("Unknown message type \"%1\".").arg(type)};
    } catch (const TServerError &e) {
        answer = QJsonObject{{Str("type"), Str("error")}, {Str("id"), id}, {Str("code"), e.code}, {Str("message"), e.message}};
    } catch (const std::exception &e) {
        qWarning("tikla-server: %s failed internally: %s", qPrintable(type), e.what());
        answer = QJsonObject{{Str("type"), Str("error")},
                             {Str("id"), id},
                             {Str("code"), ServerErrorCode::Internal},
                             {Str("message"), Str("Internal server error.")}};
    } catch (...) {
        qWarning("tikla-server: %s failed internally", qPrintable(type));
        answer = QJsonObject{{Str("type"), Str("error")},
                             {Str("id"), id},
                             {Str("code"), ServerErrorCode::Internal},
                             {Str("message"), Str("Internal server error.")}};
    }
    if (m_state == TState::Closing)
        return; // stopped while the backend worked: the answer has nowhere to go
    switch (Send(answer)) {
    case TSendResult::Sent:
        break;
    case TSendResult::TooLarge:
        SendError(id, ServerErrorCode::Internal, Str("The answer exceeds the frame limit."));
        break;
    case TSendResult::Busy:
        SendError(id, ServerErrorCode::Internal, Str("The server is busy; try again later."));
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Requests

namespace {

QString RequestId(const QJsonObject &message)
{
    const QJsonValue value = message.value(Str("requestId"));
    if (value.isUndefined() || value.isNull())
        return QString();
    if (!value.isString())
        throw TServerError{ServerErrorCode::BadParameters, Str("The request id must be a text.")};
    return value.toString();
}

QString RequiredText(const QJsonObject &message, const char *key)
{
    const QJsonValue value = message.value(Str(key));
    if (!value.isString() || value.toString().isEmpty())
        throw TServerError{ServerErrorCode::BadParameters, QStringLiteral("\"%1\" must be a non-empty text.").arg(Str(key))};
    return value.toString();
}

QJsonValue OwnerData(const QJsonValue &value)
{
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

} // namespace

QJsonObject TServerCoreConnection::Call(const QJsonValue &id, const QJsonObject &message)
{
    const QString method = RequiredText(message, "method");
    const QJsonValue params = message.value(Str("params"));
    if (!params.isArray())
        throw TServerError{ServerErrorCode::BadParameters, Str("The parameters must be an array.")};
    TCallContext context{m_session, RequestId(message)};
    const std::optional<TMethodHandler> handler = m_core.Backend().FindMethod(method);
    if (!handler || !*handler)
        throw TServerError{ServerErrorCode::UnknownMethod, QStringLiteral("Unknown method %1.").arg(method)};
    QJsonArray values = (*handler)(context, params.toArray());
    if (!MakeStreams(values))
        throw TServerError{ServerErrorCode::Internal,
                           QStringLiteral("Too many open streams (at most %1).").arg(m_core.Options().maxOpenStreams)};
    return QJsonObject{{Str("type"), Str("result")}, {Str("id"), id}, {Str("values"), values}};
}

bool TServerCoreConnection::MakeStreams(QJsonArray &values)
{
    qsizetype wanted = 0;
    for (const QJsonValue &value : std::as_const(values))
        if (TWireValue::IsBytes(value))
            ++wanted;
    if (wanted == 0)
        return true;
    if (qsizetype(m_streams.size()) + wanted > m_core.Options().maxOpenStreams)
        return false;
    QList<QByteArray> data;
    qint64 total = 0;
    for (const QJsonValue &value : std::as_const(values)) {
        if (TWireValue::IsBytes(value)) {
            data.append(TWireValue::ToBytes(value));
            total += data.last().size();
        }
    }
    const TServerCoreOptions &options = m_core.Options();
    if (total > options.maxLoginFrameSize && m_core.BufferedBytes() + total > options.maxBufferedBytes)
        throw TServerError{ServerErrorCode::Internal, Str("The server is busy; try again later.")};
    for (qsizetype i = 0, next = 0; i < values.size(); ++i) {
        if (!TWireValue::IsBytes(values[i]))
            continue;
        const qint64 streamId = m_nextStreamId++;
        TStream &stream = m_streams[streamId];
        stream.data = std::move(data[next++]);
        m_streamBytes += stream.data.size();
        values[i] = TWireValue::StreamRef(streamId, stream.data.size());
    }
    Account();
    return true;
}

QJsonObject TServerCoreConnection::Fetch(const QJsonValue &id, const QJsonObject &message)
{
    const QString provider = RequiredText(message, "provider");
    TCallContext context{m_session, RequestId(message)};
    const TProviderFetch fetched = m_core.Backend().Fetch(context, provider, OwnerData(message.value(Str("ownerData"))));
    QJsonObject table = fetched.table;
    if (!table.contains(Str("$table"))) {
        // Also take the inner object, as a backend may well hand it over.
        if (!table.value(Str("fields")).isArray() || !table.value(Str("rows")).isArray())
            throw TServerError{ServerErrorCode::Internal, QStringLiteral("Provider %1 returned no table.").arg(provider)};
        table = QJsonObject{{Str("$table"), table}};
    }
    return QJsonObject{
        {Str("type"), Str("result")},
        {Str("id"), id},
        {Str("table"), table},
        {Str("ownerData"), OwnerData(fetched.ownerData)},
    };
}

QJsonObject TServerCoreConnection::Apply(const QJsonValue &id, const QJsonObject &message)
{
    const QString provider = RequiredText(message, "provider");
    const QJsonValue delta = message.value(Str("delta"));
    if (!delta.isObject())
        throw TServerError{ServerErrorCode::BadParameters, Str("The delta must be an object.")};
    TCallContext context{m_session, RequestId(message)};
    const TProviderApplyResult applied =
        m_core.Backend().Apply(context, provider, delta.toObject(), OwnerData(message.value(Str("ownerData"))));
    return QJsonObject{
        {Str("type"), Str("result")},
        {Str("id"), id},
        {Str("errors"), applied.errors},
        {Str("ownerData"), OwnerData(applied.ownerData)},
    };
}

QJsonObject TServerCoreConnection::Read(const QJsonValue &id, const QJsonObject &message)
{
    const qint64 streamId = TWireValue::ToId(message.value(Str("stream")));
    const qint64 max = TWireValue::ToId(message.value(Str("max")));
    if (streamId < 0 || max < 1)
        throw TServerError{ServerErrorCode::BadParameters, Str("A read needs a stream and a positive maximum.")};
    const auto it = m_streams.find(streamId);
    if (it == m_streams.end())
        throw TServerError{ServerErrorCode::BadParameters, Str("Unknown stream.")};
    TStream &stream = it->second;
    const qint64 remaining = stream.data.size() - stream.position;
    const qint64 size = qMin(qMin(max, m_core.Options().maxChunkSize), remaining);
    const QByteArray chunk = stream.data.mid(stream.position, size);
    stream.position += size;
    const bool eof = stream.position >= stream.data.size();
    if (eof) {
        m_streamBytes -= stream.data.size();
        m_streams.erase(it);
        Account();
    }
    return QJsonObject{
        {Str("type"), Str("chunk")},
        {Str("id"), id},
        {Str("data"), QJsonValue(QLatin1StringView(chunk.toBase64()))},
        {Str("eof"), eof},
    };
}

QJsonObject TServerCoreConnection::Register(const QJsonValue &id, const QJsonObject &message)
{
    const QString channel = RequiredText(message, "channel");
    const QString callbackId = RequiredText(message, "callbackId");
    const bool ok = m_core.RegisterCallback(this, channel, callbackId);
    return QJsonObject{{Str("type"), Str("result")}, {Str("id"), id}, {Str("ok"), ok}};
}

QJsonObject TServerCoreConnection::Unregister(const QJsonValue &id, const QJsonObject &message)
{
    const QString callbackId = RequiredText(message, "callbackId");
    const bool ok = m_core.UnregisterCallback(this, callbackId);
    return QJsonObject{{Str("type"), Str("result")}, {Str("id"), id}, {Str("ok"), ok}};
}

void TServerCoreConnection::Notified(const QJsonObject &message)
{
    const auto it = m_pendingNotifies.find(TWireValue::ToId(message.value(Str("nid"))));
    if (it == m_pendingNotifies.end())
        return;
    const QString callbackId = it->second;
    m_pendingNotifies.erase(it);
    Q_EMIT m_core.notifyAnswered(callbackId, message.value(Str("result")).toBool());
}

void TServerCoreConnection::SendNotify(qint64 nid, const QString &callbackId, const QJsonValue &arg)
{
    if (m_state != TState::Open)
        return;
    m_pendingNotifies[nid] = callbackId;
    while (qsizetype(m_pendingNotifies.size()) > qMax(1, m_core.Options().maxPendingNotifies))
        m_pendingNotifies.erase(m_pendingNotifies.begin());
    Send(QJsonObject{
        {Str("type"), Str("notify")},
        {Str("nid"), double(nid)},
        {Str("callbackId"), callbackId},
        {Str("arg"), arg},
    });
}

// ---------------------------------------------------------------------------------------------
// Output and closing

TServerCoreConnection::TSendResult TServerCoreConnection::Send(const QJsonObject &message)
{
    if (m_state == TState::Closing)
        return TSendResult::Sent;
    const TServerCoreOptions &options = m_core.Options();
    // Into the last frame's memory when the socket has let go of it (it holds on to a large
    // frame until the system took all of it).
    if (m_out.capacity() > KeptFrameCapacity)
        m_out = QByteArray();
    WireJson::WriteFrame(message, m_out, m_filter ? &*m_filter : nullptr);
    const qint64 frameSize = m_out.size();
    const qint64 payloadSize = frameSize - WireProtocol::FrameHeaderSize;
    if (payloadSize > options.maxFrameSize)
        return TSendResult::TooLarge;
    // Small frames always go (errors, notifications, short answers), so that nobody waits
    // for an answer that never comes.
    if (frameSize > options.maxLoginFrameSize && m_core.BufferedBytes() + frameSize > options.maxBufferedBytes)
        return TSendResult::Busy;
    // Header and payload in one write, handed to the system now rather than on the next turn.
    const qint64 direct = WriteDirect(m_out);
    if (direct < frameSize) {
        m_socket->write(m_out.constData() + direct, frameSize - direct);
        m_socket->flush();
    }
    Account();
    const qint64 limit = options.maxPendingWrite > 0 ? options.maxPendingWrite : 2 * options.maxFrameSize;
    if (m_socket->bytesToWrite() > limit)
        Drop(Str("does not read its answers"));
    return TSendResult::Sent;
}

qint64 TServerCoreConnection::WriteDirect(const QByteArray &frame)
{
#ifdef Q_OS_UNIX
    // Straight to the system while Qt holds nothing unsent for the socket (so the order
    // stays): Qt would watch the descriptor for writing until it has passed the frame on and
    // then stop, changing the event loop's set of descriptors twice per answer (and waking it
    // each time), which cost about as much as the answer itself. What the system does not
    // take goes through Qt, and so does everything after it until that is out.
    if (m_socket->bytesToWrite() > 0 || m_socket->state() != QAbstractSocket::ConnectedState)
        return 0;
    const int descriptor = int(m_socket->socketDescriptor());
    if (descriptor < 0)
        return 0;
    qint64 written = 0;
    while (written < frame.size()) {
        const ssize_t sent =
            ::send(descriptor, frame.constData() + written, size_t(frame.size() - written), NoSignal);
        if (sent > 0) {
            written += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        break; // full, or broken: Qt's write finds out which and tells
    }
    return written;
#else
    Q_UNUSED(frame);
    return 0;
#endif
}

void TServerCoreConnection::Account()
{
    const qint64 now = m_codec.BufferedSize() + m_socket->bytesToWrite() + m_streamBytes;
    m_core.m_buffered += now - m_accounted;
    m_accounted = now;
}

void TServerCoreConnection::ReleaseBuffers()
{
    m_codec.Clear();
    m_streams.clear();
    m_streamBytes = 0;
    m_core.m_buffered -= m_accounted;
    m_accounted = 0;
}

void TServerCoreConnection::SendError(const QJsonValue &id, int code, const QString &message)
{
    QJsonObject error{{Str("type"), Str("error")}, {Str("code"), code}, {Str("message"), message}};
    if (!id.isUndefined() && !id.isNull())
        error.insert(Str("id"), id);
    Send(error);
}

void TServerCoreConnection::Refuse(int code, const QString &message)
{
    SendError(QJsonValue(), code, message);
    CloseGracefully();
}

void TServerCoreConnection::CloseGracefully()
{
    if (m_state == TState::Closing)
        return;
    m_state = TState::Closing;
    m_handshakeTimer.stop();
    m_stallTimer.stop();
    m_idleTimer.stop();
    CancelLogin();
    // Nothing more is read or served; only what is queued for the client still goes out.
    m_codec.Clear();
    m_streams.clear();
    m_streamBytes = 0;
    Account();
    if (m_core.Options().closeTimeoutMs > 0)
        m_closeTimer.start(m_core.Options().closeTimeoutMs);
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        QMetaObject::invokeMethod(this, &TServerCoreConnection::OnDisconnected, Qt::QueuedConnection);
    else
        m_socket->disconnectFromHost(); // after the queued bytes are out
}

void TServerCoreConnection::Drop(const QString &reason)
{
    qInfo("tikla-server: dropping %s: %s", qPrintable(m_session.peerAddress), qPrintable(reason));
    const bool wasConnected = m_socket->state() != QAbstractSocket::UnconnectedState;
    m_state = TState::Closing;
    m_handshakeTimer.stop();
    m_stallTimer.stop();
    m_idleTimer.stop();
    CancelLogin();
    m_socket->abort();
    ReleaseBuffers();
    if (!wasConnected)
        QMetaObject::invokeMethod(this, &TServerCoreConnection::OnDisconnected, Qt::QueuedConnection);
}

void TServerCoreConnection::Abort()
{
    m_state = TState::Closing;
    m_finished = true;
    CancelLogin();
    m_socket->disconnect(this);
    m_socket->abort();
    ReleaseBuffers();
}

void TServerCoreConnection::OnDisconnected()
{
    if (std::exchange(m_finished, true))
        return;
    m_state = TState::Closing;
    m_closeTimer.stop();
    m_core.ConnectionGone(this);
}

void TServerCoreConnection::EndSession()
{
    if (!m_opened || std::exchange(m_sessionEnded, true))
        return;
    try {
        m_core.Backend().SessionClosed(m_session);
    } catch (...) {
        qWarning("tikla-server: closing a session failed");
    }
}
