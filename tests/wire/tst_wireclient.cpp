// The wire client against the real server core, both in this process: the core on a thread
// of its own with a small backend, the clients on the test thread and on workers.

#include "ServerCore.h"
#include "TestSupport.h"
#include "wire/CallbackChannel.h"
#include "wire/FrameCodec.h"
#include "wire/MyXORFilter.h"
#include "wire/WireClient.h"
#include "wire/WireErrors.h"
#include "wire/WireStream.h"
#include "wire/WireTable.h"
#include "wire/WireValue.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Converts from UTF-8, so literals with non-ASCII letters such as "ä" reach the server and back
// unchanged; the echo tests compare them byte for byte.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// A backend with just enough behaviour to exercise the core.
class TTestBackend : public TServerBackend
{
public:
    // Set by TServerFixture after it creates the core; only the Test.Stop and Test.Notify handlers
    // use it.
    TServerCore *core = nullptr;
    // Guards rows, requestIds and closedSessions. Handlers and Fetch/Apply run on the core's
    // thread, while the tests read these lists from the test thread.
    std::mutex lock;
    QList<QVariantList> rows{{1, S("Sisään")}, {2, S("Ulos")}};
    QStringList requestIds;
    QStringList closedSessions;

    // The session is accepted by returning after filling it in, and refused by throwing. "blocked"
    // is refused whatever its password, which the open() data expects as TDBXError 113. Any other
    // mismatch becomes BadCredentials, expected as TDBXError 12.
    void Authenticate(TServerSession &session, const QString &user, const QString &password) override
    {
        if (user == QLatin1String("alice") && password == QLatin1String("secret")) {
            session.sessionName = S("alice-1");
            session.hnro = 7;
            return;
        }
        if (user == QLatin1String(WireDefaults::ServiceUser) && password == QLatin1String(WireDefaults::ServicePassword)) {
            session.sessionName = S("service");
            session.service = true;
            return;
        }
        if (user == QLatin1String("blocked"))
            throw TServerError{ServerErrorCode::NoAccess, S("Ei käyttöoikeutta.")};
        throw TServerError{ServerErrorCode::BadCredentials, S("Käyttäjätunnus tai salasana ei kelpaa.")};
    }

    // Returns a handler for each known name and nullopt otherwise; callErrors expects an unknown
    // name to arrive as TDBXError 40. The const_cast lets the const lookup hand out handlers that
    // change the backend's lists.
    std::optional<TMethodHandler> FindMethod(const QString &name) const override
    {
        auto *self = const_cast<TTestBackend *>(this);
        if (name == QLatin1String("Test.Echo"))
            return [self](TCallContext &context, const QJsonArray &params) {
                std::lock_guard guard(self->lock);
                self->requestIds.append(context.requestId);
                return params;
            };
        // Returns the out values first and the result last. Worked example: Hnro 7 gives 7 *
        // 1000000000000 + 1 = 7000000000001, which callWithOuts checks, and true because the Hnro
        // is 7. The date parameter is echoed back untouched.
        if (name == QLatin1String("Test.Outs")) // (Hnro int32, out Name text, out Big int64, out When) -> bool
            return [](TCallContext &context, const QJsonArray &params) {
                return QJsonArray{context.session.sessionName, TWireValue::FromInt64(params[0].toInt() * 1000000000000LL + 1),
                                  params[1], params[0].toInt() == 7};
            };
        if (name == QLatin1String("Test.Refuse"))
            return [](TCallContext &, const QJsonArray &) -> QJsonArray {
                throw TServerError{ServerErrorCode::ServerMessage, S("Leimaus on jo tallennettu.")};
            };
        if (name == QLatin1String("Test.Crash"))
            return [](TCallContext &, const QJsonArray &) -> QJsonArray { throw std::runtime_error("database locked"); };
        if (name == QLatin1String("Test.Report")) // (Size int64) -> stream
            return [](TCallContext &, const QJsonArray &params) {
                // The size arrives as a wire int64 and is read with ToInt64. Each byte is i * 7 +
                // i / 251, truncated to char, so streamInChunks can check every position without
                // keeping a copy.
                QByteArray data(qsizetype(TWireValue::ToInt64(params[0])), Qt::Uninitialized);
                for (qsizetype i = 0; i < data.size(); ++i)
                    data[i] = char(i * 7 + i / 251);
                return QJsonArray{TWireValue::FromBytes(data)};
            };
        if (name == QLatin1String("Test.Stop"))
            return [self](TCallContext &, const QJsonArray &) {
                // Stops the core from inside a running call, so the client sees the connection
                // drop while it is still waiting for this answer.
                self->core->Stop();
                return QJsonArray{true};
            };
        if (name == QLatin1String("Test.Notify"))
            return [self](TCallContext &, const QJsonArray &params) {
                // Sends the first parameter through the core's notifier, which reaches any
                // callback channel named by this session's login.
                self->core->Notifier()(params[0].toString());
                return QJsonArray{};
            };
        return std::nullopt;
    }

    // Only "DSPSyykoodit" is known; any other name throws BadParameters, which fetchApplyRoundTrip
    // expects as TDBXError 41. The returned owner data is the caller's plus one, so 5 comes back
    // as 6.
    TProviderFetch Fetch(TCallContext &, const QString &provider, const QJsonValue &ownerData) override
    {
        if (provider != QLatin1String("DSPSyykoodit"))
            throw TServerError{ServerErrorCode::BadParameters, S("Unknown provider.")};
        TWireTable table;
        table.fields = {{S("KOODI"), TWireFieldType::Int32, 0}, {S("NIMI"), TWireFieldType::Text, 40}};
        // Taken before copying rows, because Apply may append to them from another call.
        std::lock_guard guard(lock);
        table.rows = rows;
        return TProviderFetch{table.ToJson(), ownerData.toInt() + 1};
    }

    // Reads only the "inserted" list. A row whose second cell is empty is reported with its index
    // within that list, for example index 1 for the second insert; any other row is appended. The
    // owner data is returned as given.
    TProviderApplyResult Apply(TCallContext &, const QString &, const QJsonObject &delta, const QJsonValue &ownerData) override
    {
        QJsonArray errors;
        std::lock_guard guard(lock);
        int index = 0;
        for (const QJsonValue &row : delta.value(S("inserted")).toArray()) {
            const QJsonArray cells = row.toArray();
            if (cells[1].toString().isEmpty())
                errors.append(QJsonObject{{S("row"), index}, {S("code"), 1}, {S("message"), S("Nimi puuttuu.")}});
            else
                rows.append(QVariantList{cells[0].toInt(), cells[1].toString()});
            ++index;
        }
        return TProviderApplyResult{errors, ownerData};
    }

    // Records the name of each session the core closes; serverStopsDuringCall waits for the test
    // user's session here.
    void SessionClosed(const TServerSession &session) override
    {
        std::lock_guard guard(lock);
        closedSessions.append(session.sessionName);
    }
};

// The server core on a thread of its own, listening on a free loopback port.
class TServerFixture
{
public:
    // The thread is started before the core is moved onto it, so the core's queued work runs
    // there. Port 0 lets the system pick a free loopback port; the chosen port is read back for
    // Endpoint().
    explicit TServerFixture(const TServerCoreOptions &options = {})
    {
        m_thread.start();
        core = new TServerCore(backend, options);
        core->moveToThread(&m_thread);
        backend.core = core;
        listening = core->Listen(QHostAddress::LocalHost, 0);
        port = core->Port();
    }
    // The core is deleted on its own thread and waited for before the thread quits. Because this
    // happens in the destructor body, the core is gone before the backend member it was built with
    // is destroyed.
    ~TServerFixture()
    {
        QMetaObject::invokeMethod(
            core, [this] { delete core; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // Defaults to the credentials that TTestBackend::Authenticate accepts as the session
    // "alice-1".
    TWireEndpoint Endpoint(const QString &user = S("alice"), const QString &password = S("secret")) const
    {
        TWireEndpoint endpoint;
        endpoint.host = S("127.0.0.1");
        endpoint.port = port;
        endpoint.user = user;
        endpoint.password = password;
        return endpoint;
    }
    TWireEndpoint ServiceEndpoint() const
    {
        return Endpoint(QString::fromLatin1(WireDefaults::ServiceUser), QString::fromLatin1(WireDefaults::ServicePassword));
    }

    // Runs on the core's thread and waits for the result.
    template <typename F>
    auto OnCore(F function)
    {
        decltype(function()) result{};
        QMetaObject::invokeMethod(
            core, [&] { result = function(); }, Qt::BlockingQueuedConnection);
        return result;
    }

    TTestBackend backend;
    TServerCore *core = nullptr;
    bool listening = false;
    quint16 port = 0;

private:
    QThread m_thread;
};

// Runs `function` and reports what it threw: "" when nothing, else the class and code.
QString Outcome(const std::function<void()> &function)
{
    try {
        function();
    } catch (const TDBXError &e) {
        return QStringLiteral("TDBXError %1").arg(e.ErrorCode());
    } catch (const EIdReadTimeout &) {
        return S("EIdReadTimeout");
    } catch (const EIdSocketError &e) {
        return QStringLiteral("EIdSocketError %1").arg(e.LastError());
    } catch (const EIdConnClosedGracefully &) {
        return S("EIdConnClosedGracefully");
    } catch (const EIdNotConnected &) {
        return S("EIdNotConnected");
    } catch (const EWireProtocolError &) {
        return S("EWireProtocolError");
    } catch (const TException &) {
        return S("TException");
    }
    return QString();
}


// A scripted server for the failures the real core never produces: it greets and logs in
// like the core (without the filter), then misbehaves on the first request as `mode` says.
class TFakePeer : public QObject
{
public:
    // The QTcpServer is created by a blocking call on the peer's thread, so it lives there with
    // this object as its parent, and port is set before the constructor returns.
    explicit TFakePeer(const QString &mode)
        : m_mode(mode)
    {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_server = new QTcpServer(this);
                m_server->listen(QHostAddress::LocalHost, 0);
                port = m_server->serverPort();
                connect(m_server, &QTcpServer::newConnection, this, [this] { Accept(); });
            },
            Qt::BlockingQueuedConnection);
    }
    // The server is deleted on the thread that owns it before that thread stops.
    ~TFakePeer() override
    {
        QMetaObject::invokeMethod(
            this, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port = 0;
    // Counts messages other than hello and open, so the tests can wait until the client's first
    // request has really arrived.
    std::atomic<int> requests{0};

private:
    void Accept()
    {
        QTcpSocket *socket = m_server->nextPendingConnection();
        // Each connection has its own codec, kept alive by the copies held in the readyRead
        // lambda. Every read feeds the codec and then drains all complete frames, because one read
        // may carry several frames or only part of one.
        auto codec = std::make_shared<TFrameCodec>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, codec] {
            codec->Feed(socket->readAll());
            QByteArray payload;
            while (codec->Next(payload) == TFrameCodec::TStatus::Frame)
                Handle(socket, QJsonDocument::fromJson(payload).object());
        });
    }

    static void Write(QTcpSocket *socket, const QJsonObject &message)
    {
        // The unchecked encoder frames anything without size checks, which the misbehaving modes
        // rely on.
        socket->write(TFrameCodec::EncodeUnchecked(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    void Handle(QTcpSocket *socket, const QJsonObject &message)
    {
        const QString type = message.value(S("type")).toString();
        if (type == QLatin1String("hello")) {
            // Never answers the greeting, so the client's open runs into its connect time-out;
            // peerFailures expects EIdSocketError 10060.
            if (m_mode == QLatin1String("mute greeting"))
                return;
            Write(socket, {{S("type"), S("hello")},
                           {S("version"), m_mode == QLatin1String("newer version") ? 2 : 1},
                           {S("filters"), QJsonArray{}}});
            return;
        }
        if (type == QLatin1String("open")) {
            Write(socket, {{S("type"), S("opened")}, {S("id"), message.value(S("id"))}, {S("sessionId"), S("s-1")}});
            return;
        }
        ++requests;
        // Any message that is not hello or open counts as a request. The mode then picks the
        // failure: a bare frame header with no body, a truncated JSON object, a close, or an error
        // frame with code 21.
        if (m_mode == QLatin1String("oversized frame"))
            socket->write(QByteArray::fromHex("7fffffff"));
        else if (m_mode == QLatin1String("not json"))
            socket->write(TFrameCodec::EncodeUnchecked("{\"type\":"));
        else if (m_mode == QLatin1String("closes"))
            socket->disconnectFromHost();
        else if (m_mode == QLatin1String("connection error"))
            Write(socket, {{S("type"), S("error")}, {S("code"), 21}, {S("message"), S("Yhteysvirhe")}});
        // "silent": no answer at all
    }

    QString m_mode;
    QThread m_thread;
    QTcpServer *m_server = nullptr;
};

// A raw TCP client that sends whatever it is given.
QByteArray Frame(const QByteArray &payload)
{
    return TFrameCodec::EncodeUnchecked(payload);
}

QByteArray Frame(const QJsonObject &message)
{
    return Frame(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QByteArray Hello()
{
    // The greeting a well-behaved client sends first; the "call before login" and "request without
    // id" rows need it to get past the handshake.
    return Frame(QJsonObject{{S("type"), S("hello")}, {S("protocol"), S("tikla-wire")}, {S("version"), 1}, {S("filters"), QJsonArray{}}});
}
} // namespace

class TWireClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void open_data();
    void open();
    void callWithOuts();
    void callErrors_data();
    void callErrors();
    void oversizedRequestRefused();
    void twoThreadsAtOnce();
    void streamInChunks_data();
    void streamInChunks();
    void streamCap();
    void fetchApplyRoundTrip();
    void callbackNotify();
    void callbackRefused_data();
    void callbackRefused();
    void shutdownBroadcastArrives();
    void serverStopsDuringCall();
    void peerFailures_data();
    void peerFailures();
    void destroyWhileCallWaits();
    void misbehavingClients_data();
    void misbehavingClients();
};

void TWireClientTest::open_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("clientFilter");
    QTest::addColumn<bool>("serverRequiresFilter");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("filtered") << "alice" << "secret" << true << false << "";
    QTest::newRow("plain") << "alice" << "secret" << false << false << "";
    QTest::newRow("filter required, offered") << "alice" << "secret" << true << true << "";
    // The core demands the filter and the client does not offer it, so open fails with code 21 and
    // the client stays closed.
    QTest::newRow("filter required, not offered") << "alice" << "secret" << false << true << "TDBXError 21";
    QTest::newRow("bad password") << "alice" << "wrong" << true << false << "TDBXError 12";
    QTest::newRow("no access") << "blocked" << "x" << true << false << "TDBXError 113";
}

void TWireClientTest::open()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, clientFilter);
    QFETCH(bool, serverRequiresFilter);
    QFETCH(QString, outcome);

    TServerCoreOptions options;
    options.filterRequired = serverRequiresFilter;
    TServerFixture server(options);
    QVERIFY(server.listening);
    TWireEndpoint endpoint = server.Endpoint(user, password);
    endpoint.filter = clientFilter;
    TWireClient client;
    // An empty outcome means open succeeded. In that case the client must then be open with the
    // backend's session name; otherwise a later call must fail with EIdNotConnected.
    QCOMPARE(Outcome([&] { client.Open(endpoint); }), outcome);
    QCOMPARE(client.IsOpen(), outcome.isEmpty());
    if (outcome.isEmpty()) {
        QCOMPARE(client.SessionName(), S("alice-1"));
        QVERIFY(!client.SessionId().isEmpty());
        QCOMPARE(client.Call(S("Test.Echo"), {1, S("ä")}), (QJsonArray{1, S("ä")}));
    } else {
        QCOMPARE(Outcome([&] { client.Call(S("Test.Echo")); }), S("EIdNotConnected"));
    }
}

void TWireClientTest::callWithOuts()
{
    TServerFixture server;
    TWireClient client;
    client.Open(server.Endpoint());
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 30, 123));
    // "op-1" is the request id for this call. Test.Outs does not record ids, so requestIds below
    // holds only the three Echo calls.
    const QJsonArray values = client.Call(S("Test.Outs"), {7, TWireValue::FromDateTime(when)}, S("op-1"));
    QCOMPARE(values.size(), 4);
    QCOMPARE(values[0].toString(), S("alice-1"));
    QCOMPARE(TWireValue::ToInt64(values[1]), 7000000000001LL);
    QCOMPARE(TWireValue::ToDateTime(values[2]), when);
    QCOMPARE(values[3].toBool(), true);

    // The request id names the operation; the server sees it as given, or a fresh one.
    client.Call(S("Test.Echo"), {}, S("op-42"));
    client.Call(S("Test.Echo"));
    client.Call(S("Test.Echo"));
    // Held to the end of the function so the lists are read under the same lock the core's thread
    // takes.
    std::lock_guard guard(server.backend.lock);
    QCOMPARE(server.backend.requestIds.size(), 3);
    QCOMPARE(server.backend.requestIds[0], S("op-42"));
    // The two calls without an id must each get a non-empty id, and the two ids must differ.
    QVERIFY(!server.backend.requestIds[1].isEmpty());
    QVERIFY(server.backend.requestIds[1] != server.backend.requestIds[2]);
}

void TWireClientTest::callErrors_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("message");

    const auto call = [](const char *method, const QJsonValue &params) {
        return QJsonObject{{S("type"), S("call")}, {S("method"), S(method)}, {S("params"), params}};
    };
    QTest::newRow("unknown method") << call("Test.Nothing", QJsonArray{}) << "TDBXError 40" << "Unknown method Test.Nothing.";
    QTest::newRow("params not an array") << call("Test.Echo", 5) << "TDBXError 41" << "The parameters must be an array.";
    QTest::newRow("server message") << call("Test.Refuse", QJsonArray{}) << "TDBXError 5" << "Leimaus on jo tallennettu.";
    QTest::newRow("handler crash") << call("Test.Crash", QJsonArray{}) << "TDBXError 50" << "Internal server error.";
    QTest::newRow("unknown type") << QJsonObject{{S("type"), S("dance")}} << "TDBXError 41" << "Unknown message type \"dance\".";
    QTest::newRow("unknown stream")
        << QJsonObject{{S("type"), S("read")}, {S("stream"), 99}, {S("max"), 10}} << "TDBXError 41" << "Unknown stream.";
    // 1e300 cannot be held by an integer stream id or maximum; the core answers with code 41
    // rather than dropping the connection.
    QTest::newRow("absurd read") << QJsonObject{{S("type"), S("read")}, {S("stream"), 1e300}, {S("max"), 1e300}}
                                 << "TDBXError 41" << "A read needs a stream and a positive maximum.";
}

void TWireClientTest::callErrors()
{
    QFETCH(QJsonObject, request);
    QFETCH(QString, outcome);
    QFETCH(QString, message);

    TServerFixture server;
    TWireClient client;
    client.Open(server.Endpoint());
    try {
        // Sends the raw message as the request, so the rows can send types and fields that Call
        // never builds.
        client.Exchange(request);
        QFAIL("no error");
    } catch (const TDBXError &e) {
        QCOMPARE(QStringLiteral("TDBXError %1").arg(e.ErrorCode()), outcome);
        QCOMPARE(e.Message(), message);
    }
    // The connection stays usable after an error answer.
    QVERIFY(client.IsOpen());
    // An error answer must leave the same connection able to carry the next call.
    QCOMPARE(client.Call(S("Test.Echo"), {true}), QJsonArray{true});
}

void TWireClientTest::oversizedRequestRefused()
{
    TServerFixture server;
    TWireEndpoint endpoint = server.Endpoint();
    // A 2000-character string cannot fit in a 1024-byte frame. The client must refuse the call
    // itself with EWireProtocolError and keep the connection.
    endpoint.maxFrameSize = 1024;
    TWireClient client;
    client.Open(endpoint);
    // Refused before anything is sent; the connection stays usable.
    QCOMPARE(Outcome([&] { client.Call(S("Test.Echo"), {QString(2000, QLatin1Char('x'))}); }), S("EWireProtocolError"));
    QCOMPARE(client.Call(S("Test.Echo"), {S("small")}), QJsonArray{S("small")});
}

void TWireClientTest::twoThreadsAtOnce()
{
    TServerFixture server;
    TWireClient client;
    client.Open(server.Endpoint());
    std::atomic<int> wrong{0};
    // The three callers use bases 0, 100000 and 200000 with 300 calls each, so the ranges never
    // overlap. Any answer delivered to the wrong caller, and any exception, shows up as a
    // mismatch.
    const auto worker = [&](int base) {
        for (int i = 0; i < 300; ++i) {
            try {
                if (client.Call(S("Test.Echo"), {base + i, S("x")}) != QJsonArray{base + i, S("x")})
                    ++wrong;
            } catch (const TException &) {
                ++wrong;
            }
        }
    };
    std::thread first(worker, 0);
    std::thread second(worker, 100000);
    worker(200000); // the test thread calls too
    first.join();
    second.join();
    QCOMPARE(wrong.load(), 0);
}

void TWireClientTest::streamInChunks_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("chunks");

    // Even an empty stream takes one read before AtEnd is true, which is why a size of 0 still
    // expects one position.
    QTest::newRow("empty") << qint64(0) << 1;
    QTest::newRow("one byte") << qint64(1) << 1;
    QTest::newRow("one full chunk") << qint64(65536) << 1;
    // 300000 bytes in reads of at most 65536: four full reads make 262144, and a fifth read of
    // 37856 finishes the stream, giving five positions.
    QTest::newRow("report") << qint64(300000) << 5;
}

void TWireClientTest::streamInChunks()
{
    QFETCH(qint64, size);
    QFETCH(int, chunks);

    TServerFixture server;
    TWireClient client;
    client.Open(server.Endpoint());
    const QJsonArray values = client.Call(S("Test.Report"), {TWireValue::FromInt64(size)});
    QCOMPARE(values.size(), 1);
    QVERIFY(TWireValue::IsStreamRef(values[0]));
    const std::unique_ptr<TWireStream> stream = client.OpenStream(values[0]);
    QCOMPARE(stream->Size(), size);

    QByteArray data;
    QList<qint64> positions;
    // Position is recorded after every read, so the last entry must equal the total size.
    while (!stream->AtEnd()) {
        const QByteArray chunk = stream->Read(65536);
        QVERIFY(chunk.size() <= 65536);
        data += chunk;
        positions.append(stream->Position());
    }
    QCOMPARE(positions.size(), chunks);
    QCOMPARE(positions.last(), size);
    QCOMPARE(data.size(), qsizetype(size));
    for (qsizetype i = 0; i < data.size(); ++i)
        QCOMPARE(data[i], char(i * 7 + i / 251));
    // A read past the end must return no bytes rather than fail.
    QCOMPARE(stream->Read(10), QByteArray()); // after the end
}

void TWireClientTest::streamCap()
{
    TServerCoreOptions options;
    // With a cap of two open streams, the third Report call is refused with code 50 until a stream
    // is released.
    options.maxOpenStreams = 2;
    TServerFixture server(options);
    TWireClient client;
    client.Open(server.Endpoint());
    // The size is given as the text "10" rather than a wire int64, and each stream must still hold
    // 10 bytes.
    const auto report = [&] { return client.OpenStream(client.Call(S("Test.Report"), {S("10")})[0]); };
    std::unique_ptr<TWireStream> first = report();
    std::unique_ptr<TWireStream> second = report();
    QCOMPARE(Outcome([&] { report(); }), S("TDBXError 50"));
    // Destroying the client-side stream releases its slot on the server, so the next report
    // succeeds.
    first.reset(); // releases the server's copy
    std::unique_ptr<TWireStream> third = report();
    QCOMPARE(third->ReadAll().size(), 10);
    QCOMPARE(second->ReadAll().size(), 10);
}

void TWireClientTest::fetchApplyRoundTrip()
{
    TServerFixture server;
    TWireClient client;
    client.Open(server.Endpoint());

    TWireFetchResult fetched = client.Fetch(S("DSPSyykoodit"), 5);
    QCOMPARE(fetched.ownerData.toInt(), 6);
    TWireTable table = TWireTable::FromJson(fetched.table);
    QCOMPARE(table.fields.size(), 2);
    QCOMPARE(table.fields[1], (TWireField{S("NIMI"), TWireFieldType::Text, 40}));
    QCOMPARE(table.rows.size(), 2);

    // The field list is taken from the "$table" object of the fetched JSON and sent back unchanged
    // in the delta.
    QJsonArray fields = fetched.table.value(S("$table")).toObject().value(S("fields")).toArray();
    const QJsonObject delta{
        {S("fields"), fields},
        {S("inserted"), QJsonArray{QJsonArray{3, S("Lounas")}, QJsonArray{4, S("")}}},
        {S("modified"), QJsonArray{}},
        {S("deleted"), QJsonArray{}},
    };
    // The second insert has an empty name, so the backend reports row index 1 and stores only the
    // first. A fresh fetch then has three rows, with (3, "Lounas") last.
    const TWireApplyResult applied = client.Apply(S("DSPSyykoodit"), delta, S("owner"));
    QCOMPARE(applied.ownerData.toString(), S("owner"));
    QCOMPARE(applied.errors.size(), 1);
    QCOMPARE(applied.errors[0].toObject().value(S("row")).toInt(), 1);
    QCOMPARE(applied.errors[0].toObject().value(S("message")).toString(), S("Nimi puuttuu."));

    table = TWireTable::FromJson(client.Fetch(S("DSPSyykoodit")).table);
    QCOMPARE(table.rows.size(), 3);
    QCOMPARE(table.rows[2], (QVariantList{3, S("Lounas")}));
    // An unknown provider throws BadParameters in the backend and arrives here as TDBXError 41.
    QCOMPARE(Outcome([&] { client.Fetch(S("DSPNothing")); }), S("TDBXError 41"));
}

namespace {

// Collects what a callback channel reports, from whichever thread reports it.
struct TChannelLog
{
    std::mutex lock;
    QStringList states;
    QStringList texts;

    // Both handlers may run on the channel's own thread, so each appends under the lock. The text
    // handler's return value is the answer the server receives: false for any text containing
    // "refuse", true otherwise.
    void Attach(TWireCallbackChannel &channel)
    {
        channel.SetStateHandler([this](const QString &state) {
            std::lock_guard guard(lock);
            states.append(state);
        });
        channel.SetHandler([this](const QString &text) {
            std::lock_guard guard(lock);
            texts.append(text);
            return !text.contains(QLatin1String("refuse"));
        });
    }
    // Returns a copy under the lock, so QTRY_COMPARE can poll while the channel keeps appending.
    QStringList States()
    {
        std::lock_guard guard(lock);
        return states;
    }
    QStringList Texts()
    {
        std::lock_guard guard(lock);
        return texts;
    }
};

} // namespace

void TWireClientTest::callbackNotify()
{
    TServerFixture server;
    TWireCallbackChannel channel;
    TChannelLog log;
    log.Attach(channel);
    channel.Open(server.ServiceEndpoint());
    // Registers on the "vilomonitor" channel as the service user with the id "cb-1";
    // callbackRefused shows that a person session or another channel name is refused.
    QVERIFY(channel.Register(S("vilomonitor"), S("cb-1")));
    QCOMPARE(channel.CallbackIds(), QStringList{S("cb-1")});

    QList<QPair<QString, bool>> answers;
    QObject context;
    // notifyAnswered is emitted on the core's thread. With context living on the test thread, the
    // lambda runs there as a queued call, and QTRY_COMPARE processes events until the answers
    // arrive.
    connect(server.core, &TServerCore::notifyAnswered, &context,
            [&](const QString &id, bool result) { answers.append({id, result}); });

    // The person session names the channel's id in its login: the channel hears of its person.
    TWireClient client;
    TWireEndpoint endpoint = server.Endpoint();
    // Naming "cb-1" in the login's client info ties this session to the channel. Test.Notify then
    // delivers its text there, arriving as a JSON-quoted string.
    endpoint.clientInfo.insert(S("callbackId"), S("cb-1"));
    client.Open(endpoint);
    client.Call(S("Test.Notify"), {S("Hnro=7")});
    client.Call(S("Test.Notify"), {S("refuse this")});
    QTRY_COMPARE(log.Texts(), (QStringList{S("\"Hnro=7\""), S("\"refuse this\"")}));
    QTRY_COMPARE(answers.size(), 2);
    QCOMPARE(answers[0], qMakePair(S("cb-1"), true));
    QCOMPARE(answers[1], qMakePair(S("cb-1"), false));

    QVERIFY(channel.Unregister(S("cb-1")));
    // A second unregister of the same id must return false.
    QVERIFY(!channel.Unregister(S("cb-1")));
    // The core's count is read on its own thread and polled until the removal has reached it.
    QTRY_COMPARE(server.OnCore([&] { return server.core->CallbackCount(); }), 0);
    channel.Close();
    QCOMPARE(log.States(), (QStringList{S("TunnelCreate"), S("CallbackAdded"), S("CallbackRemoved"), S("TunnelClose")}));
}

void TWireClientTest::callbackRefused_data()
{
    QTest::addColumn<bool>("service");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("idTaken");

    QTest::newRow("unknown channel") << true << "othermonitor" << false;
    QTest::newRow("person session") << false << "vilomonitor" << false;
    QTest::newRow("id taken by another channel") << true << "vilomonitor" << true;
}

void TWireClientTest::callbackRefused()
{
    QFETCH(bool, service);
    QFETCH(QString, channel);
    QFETCH(bool, idTaken);

    TServerFixture server;
    TWireCallbackChannel other;
    // For the taken-id row, another service channel registers "cb-1" first, so the second
    // channel's registration of the same id is refused.
    if (idTaken) {
        other.Open(server.ServiceEndpoint());
        QVERIFY(other.Register(S("vilomonitor"), S("cb-1")));
    }
    TWireCallbackChannel refused;
    TChannelLog log;
    log.Attach(refused);
    refused.Open(service ? server.ServiceEndpoint() : server.Endpoint());
    QVERIFY(!refused.Register(channel, S("cb-1")));
    QVERIFY(refused.IsOpen()); // a refusal leaves the channel usable
    QVERIFY(refused.CallbackIds().isEmpty());
    // A refused registration must not report CallbackAdded; only the tunnel's creation is logged.
    QCOMPARE(log.States(), QStringList{S("TunnelCreate")});
}

void TWireClientTest::shutdownBroadcastArrives()
{
    TServerFixture server;
    TWireCallbackChannel channel;
    TChannelLog log;
    log.Attach(channel);
    channel.Open(server.ServiceEndpoint());
    QVERIFY(channel.Register(S("vilomonitor"), S("cb-1")));

    // What the server program does on a stop signal: announce, then stop at once.
    QSignalSpy stopped(server.core, &TServerCore::stopped);
    // Broadcast and Stop run in one call on the core's thread, with nothing in between. The
    // channel must still get the broadcast text before it sees TunnelClosedByServer.
    server.OnCore([&] {
        server.core->Broadcast(S("ViloServiceShutdown=1"));
        server.core->Stop();
        return true;
    });
    QTRY_COMPARE(log.Texts(), QStringList{S("\"ViloServiceShutdown=1\"")});
    QTRY_VERIFY(log.States().contains(S("TunnelClosedByServer")));
    QTRY_COMPARE(stopped.count(), 1);
    QVERIFY(!channel.IsOpen());
}

void TWireClientTest::serverStopsDuringCall()
{
    TServerFixture server;
    TWireClient client;
    int disconnects = 0;
    QObject context;
    connect(&client, &TWireClient::disconnected, &context, [&] { ++disconnects; });
    client.Open(server.Endpoint()); // a 30-second communication time-out: failing must not wait for it

    // The core stops while this call waits. The failure must arrive as EIdConnClosedGracefully as
    // soon as the connection drops, and a later call gets the same error.
    QCOMPARE(Outcome([&] { client.Call(S("Test.Stop")); }), S("EIdConnClosedGracefully"));
    QVERIFY(!client.IsOpen());
    QCOMPARE(Outcome([&] { client.Call(S("Test.Echo")); }), S("EIdConnClosedGracefully"));
    // disconnected must fire exactly once, and the backend must be told of the closed session.
    QTRY_COMPARE(disconnects, 1);
    QTRY_COMPARE(server.backend.closedSessions, QStringList{S("alice-1")});
}

void TWireClientTest::peerFailures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("openOutcome");
    QTest::addColumn<QString>("callOutcome");

    // Nothing listens on the free port, so open must fail with EIdSocketError 10061. The peer is
    // still created, but it is not used.
    QTest::newRow("refused") << "no server" << "EIdSocketError 10061" << "";
    QTest::newRow("mute greeting") << "mute greeting" << "EIdSocketError 10060" << "";
    QTest::newRow("newer version") << "newer version" << "EWireProtocolError" << "";
    QTest::newRow("silent") << "silent" << "" << "EIdReadTimeout";
    QTest::newRow("oversized frame") << "oversized frame" << "" << "EWireProtocolError";
    QTest::newRow("not json") << "not json" << "" << "EWireProtocolError";
    QTest::newRow("closes") << "closes" << "" << "EIdConnClosedGracefully";
    QTest::newRow("connection error") << "connection error" << "" << "TDBXError 21";
}

void TWireClientTest::peerFailures()
{
    QFETCH(QString, mode);
    QFETCH(QString, openOutcome);
    QFETCH(QString, callOutcome);

    TFakePeer peer(mode);
    TWireEndpoint endpoint;
    endpoint.host = S("127.0.0.1");
    // Both time-outs are 300 ms, so the mute-greeting and silent rows fail quickly.
    endpoint.port = mode == QLatin1String("no server") ? TestSupport::FreeTcpPort() : peer.port;
    endpoint.filter = false;
    endpoint.connectTimeoutMs = 300;
    endpoint.communicationTimeoutMs = 300;
    TWireClient client;
    QCOMPARE(Outcome([&] { client.Open(endpoint); }), openOutcome);
    if (!openOutcome.isEmpty())
        return;
    QCOMPARE(Outcome([&] { client.Call(S("Test.Echo")); }), callOutcome);
    // Each row that gets past open must have delivered exactly one request to the peer.
    QCOMPARE(peer.requests.load(), 1);
}

void TWireClientTest::destroyWhileCallWaits()
{
    TFakePeer peer(S("silent"));
    TWireEndpoint endpoint;
    endpoint.host = S("127.0.0.1");
    endpoint.port = peer.port;
    endpoint.filter = false;
    // Nothing but the client's destruction can end the call below.
    endpoint.communicationTimeoutMs = 0; // would wait for ever
    auto *client = new TWireClient;
    client->Open(endpoint);
    QString outcome = S("running");
    std::thread caller([&] { outcome = Outcome([&] { client->Call(S("Test.Echo")); }); });
    // Waits until the call is really blocked on the silent peer before deleting the client under
    // it.
    QTRY_COMPARE(peer.requests.load(), 1);
    delete client;
    // Joined before outcome is read, because the caller thread writes it.
    caller.join();
    QCOMPARE(outcome, S("EIdNotConnected"));
}

void TWireClientTest::misbehavingClients_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Numbers are the error codes the server sends in its error frame; an empty value means it
    // closes without an error frame.
    QTest::addColumn<QString>("answer"); // the error the server sends before closing, if any

    QTest::newRow("http request") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << "41";
    QTest::newRow("oversized frame") << QByteArray::fromHex("7fffffff") + QByteArray(1000, 'x') << "41";
    QTest::newRow("not json") << Frame(QByteArray("hello?")) << "41";
    QTest::newRow("json array") << Frame(QByteArray("[1,2]")) << "41";
    QTest::newRow("other protocol")
        << Frame(QJsonObject{{S("type"), S("hello")}, {S("protocol"), S("http")}, {S("version"), 1}}) << "21";
    QTest::newRow("call before login")
        << Hello() + Frame(QJsonObject{{S("type"), S("call")}, {S("id"), 1}, {S("method"), S("Test.Echo")}, {S("params"), QJsonArray{}}})
        << "113";
    QTest::newRow("request without id") << Hello()
            + Frame(QJsonObject{{S("type"), S("open")}, {S("id"), 1}, {S("user"), S("alice")}, {S("password"), S("secret")}})
            + Frame(QJsonObject{{S("type"), S("call")}, {S("method"), S("Test.Echo")}, {S("params"), QJsonArray{}}})
                                        << "41";
    // Starts a frame and never completes it, so the 100 ms stall time-out closes the connection
    // without an error frame.
    QTest::newRow("stalls in a frame") << QByteArray::fromHex("00000064") + QByteArray(10, '{') << "";
    // Sends nothing at all, so only the 300 ms handshake time-out ends the connection.
    QTest::newRow("never greets") << QByteArray() << "";
}

void TWireClientTest::misbehavingClients()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, answer);

    TServerCoreOptions options;
    options.stallTimeoutMs = 100;
    options.handshakeTimeoutMs = 300;
    TServerFixture server(options);
    TWireClient good;
    // Opened before the bad socket connects, so the test can show a misbehaving connection does
    // not disturb an established one.
    good.Open(server.Endpoint());

    QTcpSocket bad;
    bad.connectToHost(QHostAddress::LocalHost, server.port);
    QVERIFY(bad.waitForConnected(5000));
    bad.write(bytes);
    // Waits up to ten seconds for the server to close the bad connection by itself.
    QTRY_COMPARE_WITH_TIMEOUT(bad.state(), QAbstractSocket::UnconnectedState, 10000);

    // What the server said before it closed: an error frame, or nothing.
    TFrameCodec codec;
    codec.Feed(bad.readAll());
    QByteArray payload;
    QString said;
    // Only the last error frame's code is kept; frames of other types are ignored.
    while (codec.Next(payload) == TFrameCodec::TStatus::Frame) {
        const QJsonObject message = QJsonDocument::fromJson(payload).object();
        if (message.value(S("type")).toString() == QLatin1String("error"))
            said = QString::number(message.value(S("code")).toInt());
    }
    QCOMPARE(said, answer);

    // The well-behaved client never noticed.
    QCOMPARE(good.Call(S("Test.Echo"), {S("still here")}), QJsonArray{S("still here")});
    // Polled on the core's thread until the bad connection is gone and only the good client
    // remains.
    QTRY_COMPARE(server.OnCore([&] { return server.core->ConnectionCount(); }), 1);
}

QTEST_GUILESS_MAIN(TWireClientTest)
#include "tst_wireclient.moc"
