// The server's network core in-process, against raw clients and the wire client: logins
// checked on worker threads while everybody else is served, answers in order per
// connection, the login throttle, the frame limit before the login and the buffer budget.

#include "LoginThrottle.h"
#include "ServerCore.h"
#include "wire/FrameCodec.h"
#include "wire/WireClient.h"
#include "wire/WireErrors.h"
#include "wire/WireStream.h"
#include "wire/WireValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// Logins of users named "slow..." have a slow part that waits until the test opens the gate,
// so the test decides when the workers finish; other logins are checked at once.
class TGateBackend : public TServerBackend
{
public:
    std::mutex lock;
    std::condition_variable gateChanged;
    bool gateOpen = false;
    std::atomic<int> slowStarted{0};
    std::atomic<int> finished{0};
    QSet<Qt::HANDLE> slowThreads;

    void OpenGate()
    {
        std::lock_guard guard(lock);
        gateOpen = true;
        gateChanged.notify_all();
    }
    QSet<Qt::HANDLE> SlowThreads()
    {
        std::lock_guard guard(lock);
        return slowThreads;
    }

    void Authenticate(TServerSession &session, const QString &user, const QString &password) override
    {
        if (password != QLatin1String("secret"))
            throw TServerError{ServerErrorCode::BadCredentials, S("Käyttäjätunnus tai salasana ei kelpaa.")};
        session.sessionName = user + S("-session");
    }

    TLoginWork BeginLogin(const QString &user, const QString &password) override
    {
        if (!user.startsWith(QLatin1String("slow")))
            return TServerBackend::BeginLogin(user, password);
        auto passed = std::make_shared<bool>(false);
        TLoginWork work;
        work.slow = [this, passed, password] {
            std::unique_lock guard(lock);
            slowThreads.insert(QThread::currentThreadId());
            ++slowStarted;
            gateChanged.wait(guard, [this] { return gateOpen; });
            *passed = password == QLatin1String("secret");
        };
        work.finish = [this, passed, user](TServerSession &session) {
            ++finished;
            if (!*passed)
                throw TServerError{ServerErrorCode::BadCredentials, S("Käyttäjätunnus tai salasana ei kelpaa.")};
            session.sessionName = user + S("-session");
        };
        return work;
    }

    std::optional<TMethodHandler> FindMethod(const QString &name) const override
    {
        if (name == QLatin1String("Test.Echo"))
            return [](TCallContext &, const QJsonArray &params) { return params; };
        if (name == QLatin1String("Test.Big")) // (Size) -> a text of that many bytes
            return [](TCallContext &, const QJsonArray &params) {
                return QJsonArray{QString(params[0].toInt(), QLatin1Char('x'))};
            };
        if (name == QLatin1String("Test.Report")) // (Size) -> a stream of that many bytes
            return [](TCallContext &, const QJsonArray &params) {
                return QJsonArray{TWireValue::FromBytes(QByteArray(params[0].toInt(), 'r'))};
            };
        return std::nullopt;
    }
    TProviderFetch Fetch(TCallContext &, const QString &, const QJsonValue &) override
    {
        throw TServerError{ServerErrorCode::UnknownMethod, S("Unknown provider.")};
    }
    TProviderApplyResult Apply(TCallContext &, const QString &, const QJsonObject &, const QJsonValue &) override
    {
        throw TServerError{ServerErrorCode::UnknownMethod, S("Unknown provider.")};
    }
};

// The core on a thread of its own, listening on a free loopback port.
class TCoreFixture
{
public:
    explicit TCoreFixture(const TServerCoreOptions &options = {})
    {
        m_thread.start();
        core = new TServerCore(backend, options);
        core->moveToThread(&m_thread);
        listening = core->Listen(QHostAddress::LocalHost, 0);
        port = core->Port();
        QMetaObject::invokeMethod(
            core, [this] { m_threadId = QThread::currentThreadId(); }, Qt::BlockingQueuedConnection);
    }
    ~TCoreFixture()
    {
        backend.OpenGate(); // the core waits for its workers when it goes
        QMetaObject::invokeMethod(
            core, [this] { delete core; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    template <typename F>
    auto OnCore(F function)
    {
        decltype(function()) result{};
        QMetaObject::invokeMethod(
            core, [&] { result = function(); }, Qt::BlockingQueuedConnection);
        return result;
    }
    int PendingLogins()
    {
        return OnCore([this] { return core->PendingLoginCount(); });
    }
    qint64 Buffered()
    {
        return OnCore([this] { return core->BufferedBytes(); });
    }
    Qt::HANDLE CoreThread() const { return m_threadId; }

    TWireEndpoint Endpoint(const QString &user = S("alice"), const QString &password = S("secret")) const
    {
        TWireEndpoint endpoint;
        endpoint.host = S("127.0.0.1");
        endpoint.port = port;
        endpoint.user = user;
        endpoint.password = password;
        endpoint.filter = false;
        return endpoint;
    }

    TGateBackend backend;
    TServerCore *core = nullptr;
    bool listening = false;
    quint16 port = 0;

private:
    QThread m_thread;
    Qt::HANDLE m_threadId = nullptr;
};

QByteArray Frame(const QJsonObject &message)
{
    return TFrameCodec::EncodeUnchecked(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QJsonObject Hello()
{
    return {{S("type"), S("hello")}, {S("protocol"), S("tikla-wire")}, {S("version"), 1}, {S("filters"), QJsonArray{}}};
}

QJsonObject Open(const QJsonValue &id, const QString &user, const QString &password = S("secret"))
{
    QJsonObject open{{S("type"), S("open")}, {S("user"), user}, {S("password"), password}};
    if (!id.isUndefined())
        open.insert(S("id"), id);
    return open;
}

QJsonObject Call(int id, const char *method, const QJsonArray &params = {})
{
    return {{S("type"), S("call")}, {S("id"), id}, {S("method"), S(method)}, {S("params"), params}, {S("requestId"), S("r")}};
}

// A client that writes whatever it is given and collects the frames it gets (no filter).
class TRawClient
{
public:
    explicit TRawClient(quint16 port) { m_socket.connectToHost(QHostAddress::LocalHost, port); }

    void Write(const QByteArray &bytes) { m_socket.write(bytes); }
    // 0: no limit. A small one stops the client from taking more from the system.
    void SetReadBufferSize(qint64 size) { m_socket.setReadBufferSize(size); }
    void Write(const QJsonObject &message) { Write(Frame(message)); }
    void Close() { m_socket.abort(); }

    // Everything received so far, greeting answer included.
    QList<QJsonObject> Received()
    {
        m_codec.Feed(m_socket.readAll());
        QByteArray payload;
        while (m_codec.Next(payload) == TFrameCodec::TStatus::Frame)
            m_messages.append(QJsonDocument::fromJson(payload).object());
        return m_messages;
    }
    // The types of what was received, as "hello", "opened:1", "result:2", "error:41".
    QStringList Seen()
    {
        QStringList seen;
        for (const QJsonObject &message : Received()) {
            const QString type = message.value(S("type")).toString();
            if (type == QLatin1String("error"))
                seen.append(QStringLiteral("error:%1").arg(message.value(S("code")).toInt()));
            else if (message.contains(S("id")))
                seen.append(QStringLiteral("%1:%2").arg(type).arg(message.value(S("id")).toInt()));
            else
                seen.append(type);
        }
        return seen;
    }
    bool IsClosed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    QTcpSocket m_socket;
    TFrameCodec m_codec{qint64(1) << 30};
    QList<QJsonObject> m_messages;
};

int ErrorCodeOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const TDBXError &error) {
        return error.ErrorCode();
    }
    return 0;
}

} // namespace

class TestServerCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cheapCallWhileLoginsPending();
    void laterRequestsWaitForTheLogin();
    void loginLeftBehindWhenClientGoes();
    void loginNeedsAnId_data();
    void loginNeedsAnId();
    void smallFramesUntilLogin_data();
    void smallFramesUntilLogin();
    void bufferBudgetRefusesLargeFrames();
    void answersBeyondBudget_data();
    void answersBeyondBudget();
    void answersInOrderPastTheSocketBuffers();
    void throttleHoldsLogins_data();
    void throttleHoldsLogins();
    void heldLoginAnsweredInItsTurn();
    void throttleTurns();
    void throttleKeys_data();
    void throttleKeys();
};

void TestServerCore::cheapCallWhileLoginsPending()
{
    TServerCoreOptions options;
    options.loginThreads = 2;
    TCoreFixture server(options);
    QVERIFY(server.listening);
    TWireClient session;
    session.Open(server.Endpoint());

    // Ten logins at once; their slow parts hold both workers and the rest wait in the queue.
    std::vector<std::unique_ptr<TRawClient>> logins;
    for (int i = 0; i < 10; ++i) {
        logins.push_back(std::make_unique<TRawClient>(server.port));
        logins.back()->Write(Frame(Hello()) + Frame(Open(1, QStringLiteral("slow-%1").arg(i))));
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.PendingLogins(), 10, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(server.backend.slowStarted.load(), 2, 30000);

    // The open session is served meanwhile, as often as it likes.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(session.Call(S("Test.Echo"), {i}), QJsonArray{i});
    QCOMPARE(server.PendingLogins(), 10);
    QCOMPARE(server.backend.finished.load(), 0);

    server.backend.OpenGate();
    for (auto &login : logins)
        QTRY_COMPARE_WITH_TIMEOUT(login->Seen(), (QStringList{S("hello"), S("opened:1")}), 30000);
    QCOMPARE(server.PendingLogins(), 0);
    // The slow parts ran on the workers, never on the core's thread.
    const QSet<Qt::HANDLE> threads = server.backend.SlowThreads();
    QVERIFY(!threads.isEmpty() && threads.size() <= 2);
    QVERIFY(!threads.contains(server.CoreThread()));
}

void TestServerCore::laterRequestsWaitForTheLogin()
{
    TCoreFixture server;
    TRawClient client(server.port);
    // All at once: the calls must not be taken for requests before the login.
    client.Write(Frame(Hello()) + Frame(Open(1, S("slow-1"))) + Frame(Call(2, "Test.Echo", {S("a")}))
                 + Frame(Call(3, "Test.Echo", {S("b")})));
    QTRY_COMPARE_WITH_TIMEOUT(server.backend.slowStarted.load(), 1, 30000);
    // Another client is served while this one waits: by then the core has read the calls.
    TWireClient other;
    other.Open(server.Endpoint());
    QCOMPARE(other.Call(S("Test.Echo"), {1}), QJsonArray{1});
    QTRY_COMPARE_WITH_TIMEOUT(client.Seen(), QStringList{S("hello")}, 30000);
    QCOMPARE(server.PendingLogins(), 1);

    server.backend.OpenGate();
    QTRY_COMPARE_WITH_TIMEOUT(client.Seen(), (QStringList{S("hello"), S("opened:1"), S("result:2"), S("result:3")}),
                              30000);
    QCOMPARE(client.Received()[2].value(S("values")).toArray(), QJsonArray{S("a")});
}

void TestServerCore::loginLeftBehindWhenClientGoes()
{
    TServerCoreOptions options;
    options.loginThreads = 1;
    TCoreFixture server(options);
    {
        TRawClient first(server.port); // its check runs
        first.Write(Frame(Hello()) + Frame(Open(1, S("slow-1"))));
        TRawClient second(server.port); // its check waits in the queue
        second.Write(Frame(Hello()) + Frame(Open(1, S("slow-2"))));
        QTRY_COMPARE_WITH_TIMEOUT(server.PendingLogins(), 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(server.backend.slowStarted.load(), 1, 30000);
        first.Close();
        second.Close();
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.OnCore([&] { return server.core->ConnectionCount(); }), 0, 30000);
    QCOMPARE(server.PendingLogins(), 0);
    server.backend.OpenGate();
    // The core is still fine; the answers of the gone clients went nowhere, and the check that
    // had not started was skipped.
    TWireClient client;
    client.Open(server.Endpoint(S("slow-3")));
    QCOMPARE(client.Call(S("Test.Echo"), {7}), QJsonArray{7});
    QCOMPARE(server.backend.finished.load(), 1);
    QCOMPARE(server.backend.slowStarted.load(), 2);
}

void TestServerCore::loginNeedsAnId_data()
{
    QTest::addColumn<QJsonValue>("id");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<bool>("closed");

    QTest::newRow("numeric id") << QJsonValue(5) << QStringList{S("hello"), S("opened:5")} << false;
    QTest::newRow("no id") << QJsonValue(QJsonValue::Undefined) << QStringList{S("hello"), S("error:41")} << true;
    QTest::newRow("null id") << QJsonValue(QJsonValue::Null) << QStringList{S("hello"), S("error:41")} << true;
    QTest::newRow("text id") << QJsonValue(S("1")) << QStringList{S("hello"), S("error:41")} << true;
}

void TestServerCore::loginNeedsAnId()
{
    QFETCH(QJsonValue, id);
    QFETCH(QStringList, seen);
    QFETCH(bool, closed);

    TCoreFixture server;
    TRawClient client(server.port);
    client.Write(Frame(Hello()) + Frame(Open(id, S("alice"))));
    QTRY_COMPARE_WITH_TIMEOUT(client.Seen(), seen, 30000);
    if (closed) {
        QTRY_VERIFY_WITH_TIMEOUT(client.IsClosed(), 30000);
        QVERIFY(!client.Received().last().contains(S("id"))); // about the connection as a whole
    } else {
        client.Write(Call(6, "Test.Echo"));
        QTRY_COMPARE_WITH_TIMEOUT(client.Seen().size(), 3, 30000);
        QCOMPARE(client.Seen().last(), S("result:6"));
    }
}

void TestServerCore::smallFramesUntilLogin_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("before the login") << false << "error:41";
    QTest::newRow("after the login") << true << "result:2";
}

void TestServerCore::smallFramesUntilLogin()
{
    QFETCH(bool, loggedIn);
    QFETCH(QString, outcome);

    TServerCoreOptions options;
    options.maxLoginFrameSize = 64 * 1024;
    TCoreFixture server(options);
    TRawClient client(server.port);
    client.Write(Frame(Hello()));
    if (loggedIn)
        client.Write(Open(1, S("alice")));
    QTRY_COMPARE_WITH_TIMEOUT(client.Seen().size(), loggedIn ? 2 : 1, 30000);
    // A frame just above the limit: a call before the login, or a login with a huge password.
    const QString text(64 * 1024, QLatin1Char('p'));
    client.Write(loggedIn ? Call(2, "Test.Echo", {text}) : Open(1, S("alice"), text));
    QTRY_COMPARE_WITH_TIMEOUT(client.Seen().size(), loggedIn ? 3 : 2, 30000);
    QCOMPARE(client.Seen().last(), outcome);
    if (!loggedIn) {
        QVERIFY(client.Received().last().value(S("message")).toString().contains(S("65536")));
        QTRY_VERIFY_WITH_TIMEOUT(client.IsClosed(), 30000);
    }
}

void TestServerCore::bufferBudgetRefusesLargeFrames()
{
    TServerCoreOptions options;
    options.maxBufferedBytes = 1024 * 1024;
    TCoreFixture server(options);
    TRawClient first(server.port);
    TRawClient second(server.port);
    for (TRawClient *client : {&first, &second})
        client->Write(Frame(Hello()) + Frame(Open(1, S("alice"))));
    QTRY_COMPARE_WITH_TIMEOUT(first.Seen().size(), 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(second.Seen().size(), 2, 30000);

    // The first client sends most of a 700 KiB call, the second 600 KiB of another: together
    // more than the server may hold, so the one that went beyond is refused.
    const QByteArray call = Frame(Call(2, "Test.Echo", {QString(700 * 1024, QLatin1Char('a'))}));
    const qsizetype part = 600 * 1024;
    first.Write(call.left(part));
    QTRY_VERIFY_WITH_TIMEOUT(server.Buffered() >= part, 30000);
    second.Write(call.left(part));
    QTRY_COMPARE_WITH_TIMEOUT(second.Seen().size(), 3, 30000);
    QCOMPARE(second.Seen().last(), S("error:21"));
    QTRY_VERIFY_WITH_TIMEOUT(second.IsClosed(), 30000);

    // The first one finishes its call and gets its answer.
    first.Write(call.mid(part));
    QTRY_COMPARE_WITH_TIMEOUT(first.Seen().size(), 3, 30000);
    QCOMPARE(first.Seen().last(), S("result:2"));
    first.Close();
    QTRY_COMPARE_WITH_TIMEOUT(server.Buffered(), qint64(0), 30000);
}

void TestServerCore::answersBeyondBudget_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("answer") << "Test.Big";
    QTest::newRow("stream") << "Test.Report";
}

void TestServerCore::answersInOrderPastTheSocketBuffers()
{
    // An answer larger than the system's buffers, followed by small ones while the client
    // reads nothing: what the system did not take is still waiting when the small ones are
    // sent, and they must come after it, not in the middle of it.
    TCoreFixture server;
    TRawClient client(server.port);
    client.SetReadBufferSize(1024);
    const int big = 12 * 1024 * 1024;
    client.Write(Frame(Hello()) + Frame(Open(1, S("alice"))) + Frame(Call(2, "Test.Big", {big}))
                 + Frame(Call(3, "Test.Echo", {3})) + Frame(Call(4, "Test.Echo", {4})));
    QTRY_VERIFY_WITH_TIMEOUT(server.Buffered() > big / 2, 30000);
    client.Write(Frame(Call(5, "Test.Echo", {5})));
    client.SetReadBufferSize(0);
    const QStringList all{S("hello"), S("opened:1"), S("result:2"), S("result:3"), S("result:4"), S("result:5")};
    QTRY_COMPARE_WITH_TIMEOUT(client.Seen(), all, 30000);
    const QList<QJsonObject> received = client.Received();
    QCOMPARE(received[2].value(S("values")).toArray().at(0).toString().size(), big);
    QCOMPARE(received[5].value(S("values")).toArray(), QJsonArray{5});
    QTRY_COMPARE_WITH_TIMEOUT(server.Buffered(), 0, 30000);
}

void TestServerCore::answersBeyondBudget()
{
    QFETCH(QString, method);
    TServerCoreOptions options;
    options.maxBufferedBytes = 1024 * 1024;
    TCoreFixture server(options);
    TWireClient client;
    client.Open(server.Endpoint());
    try {
        client.Call(method, {2 * 1024 * 1024});
        QFAIL("answered");
    } catch (const TDBXError &error) {
        QCOMPARE(error.ErrorCode(), ServerErrorCode::Internal);
        QCOMPARE(error.Message(), S("The server is busy; try again later."));
    }
    // Within the budget it goes, and the connection stayed usable.
    const QJsonArray values = client.Call(method, {512 * 1024});
    QCOMPARE(values.size(), 1);
    if (method == QLatin1String("Test.Report"))
        QCOMPARE(client.OpenStream(values[0])->ReadAll().size(), 512 * 1024);
    else
        QCOMPARE(values[0].toString().size(), 512 * 1024);
    QTRY_COMPARE_WITH_TIMEOUT(server.Buffered(), qint64(0), 30000);
}

void TestServerCore::throttleHoldsLogins_data()
{
    QTest::addColumn<int>("freePerUser");
    QTest::addColumn<int>("freePerAddress");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("held");

    const QStringList mallory{S("mallory"), S("Mallory"), S(" mallory ")};
    QTest::newRow("the user after its failures") << 2 << 100 << mallory << "mallory" << true;
    QTest::newRow("another user from the same address") << 2 << 100 << mallory << "alice" << false;
    QTest::newRow("before the free failures are used") << 3 << 100 << mallory << "mallory" << false;
    QTest::newRow("anyone from an address after its failures")
        << 100 << 2 << QStringList{S("u1"), S("u2"), S("u3")} << "alice" << true;
}

void TestServerCore::throttleHoldsLogins()
{
    QFETCH(int, freePerUser);
    QFETCH(int, freePerAddress);
    QFETCH(QStringList, failing);
    QFETCH(QString, user);
    QFETCH(bool, held);

    TServerCoreOptions options;
    options.loginThrottle.freeFailuresPerUser = freePerUser;
    options.loginThrottle.freeFailuresPerAddress = freePerAddress;
    options.loginThrottle.firstDelayMs = 3600 * 1000; // never over within the test
    options.loginThrottle.maxDelayMs = 3600 * 1000;
    TCoreFixture server(options);
    TWireClient session; // opened before: the throttle is about logins only
    session.Open(server.Endpoint());
    for (const QString &name : failing) {
        TWireClient client;
        QCOMPARE(ErrorCodeOf([&] { client.Open(server.Endpoint(name, S("wrong"))); }), 12);
    }

    TRawClient login(server.port);
    login.Write(Frame(Hello()) + Frame(Open(1, user)));
    if (!held) {
        QTRY_COMPARE_WITH_TIMEOUT(login.Seen(), (QStringList{S("hello"), S("opened:1")}), 30000);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.PendingLogins(), 1, 30000);
    // Held with a timer: the core serves everybody else meanwhile.
    QCOMPARE(session.Call(S("Test.Echo"), {1}), QJsonArray{1});
    QTRY_COMPARE_WITH_TIMEOUT(login.Seen(), QStringList{S("hello")}, 30000);
    QCOMPARE(server.PendingLogins(), 1);
    login.Close();
    QTRY_COMPARE_WITH_TIMEOUT(server.PendingLogins(), 0, 30000);
}

void TestServerCore::heldLoginAnsweredInItsTurn()
{
    TServerCoreOptions options;
    options.loginThrottle.freeFailuresPerUser = 1;
    options.loginThrottle.firstDelayMs = 20;
    TCoreFixture server(options);
    for (int i = 0; i < 3; ++i) {
        TWireClient client;
        QCOMPARE(ErrorCodeOf([&] { client.Open(server.Endpoint(S("mallory"), S("wrong"))); }), 12);
    }
    // Waits its turn, then is checked like any other: wrong stays wrong, right gets in.
    TWireClient wrong;
    QCOMPARE(ErrorCodeOf([&] { wrong.Open(server.Endpoint(S("mallory"), S("wrong"))); }), 12);
    TWireClient right;
    right.Open(server.Endpoint(S("mallory")));
    QCOMPARE(right.Call(S("Test.Echo"), {3}), QJsonArray{3});
}

void TestServerCore::throttleTurns()
{
    qint64 now = 1000000;
    TLoginThrottle::TOptions options;
    options.freeFailuresPerUser = 2;
    options.freeFailuresPerAddress = 4;
    options.firstDelayMs = 1000;
    options.maxDelayMs = 8000;
    options.forgetAfterMs = 60000;
    TLoginThrottle throttle(options, [&now] { return now; });
    const QString a = S("10.0.0.1");
    const QString b = S("10.0.0.2");

    throttle.Failed(S("maija"), a);
    throttle.Failed(S("maija"), a);
    QCOMPARE(throttle.Admit(S("maija"), a), 0); // the free ones cost nothing
    throttle.Failed(S("maija"), a);
    QCOMPARE(throttle.UserFailures(S("MAIJA")), 3);
    // One turn a second; logins arriving together line up behind each other.
    QCOMPARE(throttle.Admit(S("maija"), b), 1000);
    QCOMPARE(throttle.Admit(S("maija"), b), 2000);
    QCOMPARE(throttle.Admit(S("matti"), b), 0); // nobody else waits
    now += 3000;
    QCOMPARE(throttle.Admit(S("maija"), b), 0);
    // Each further failure doubles the delay, up to the ceiling.
    for (const qint64 expected : {2000, 4000, 8000, 8000}) {
        throttle.Failed(S("maija"), b);
        QCOMPARE(throttle.Admit(S("maija"), b), expected);
        now += expected;
    }
    // The address: three failures of maija above, the fourth is free, then turns.
    throttle.Failed(S("x"), a);
    QCOMPARE(throttle.Admit(S("y"), a), 0);
    throttle.Failed(S("z"), a);
    QCOMPARE(throttle.AddressFailures(a), 5);
    QCOMPARE(throttle.Admit(S("anyone"), a), 1000);
    // Success forgets the user, not the address.
    throttle.Succeeded(S("maija"));
    QCOMPARE(throttle.UserFailures(S("maija")), 0);
    QCOMPARE(throttle.Admit(S("maija"), b), 0);
    QVERIFY(throttle.Admit(S("maija"), a) > 0);
    // Quiet long enough: forgotten.
    now += 60000 + 8000;
    QCOMPARE(throttle.AddressFailures(a), 0);
    QCOMPARE(throttle.Admit(S("anyone"), a), 0);

    // The service account is everybody's: its failures count against the address only.
    for (int i = 0; i < 10; ++i)
        throttle.Failed(S("vilo"), QStringLiteral("10.0.1.%1").arg(i));
    QCOMPARE(throttle.UserFailures(S("vilo")), 0);
    QCOMPARE(throttle.Admit(S("vilo"), S("10.0.2.1")), 0);
    for (int i = 0; i < 5; ++i)
        throttle.Failed(S("Vilo"), S("10.0.2.2"));
    QCOMPARE(throttle.Admit(S("vilo"), S("10.0.2.2")), 1000);
}

void TestServerCore::throttleKeys_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");

    QTest::newRow("IPv4") << "192.0.2.1" << "192.0.2.1" << true;
    QTest::newRow("IPv4 neighbours") << "192.0.2.1" << "192.0.2.2" << false;
    QTest::newRow("IPv4-mapped") << "::ffff:192.0.2.1" << "192.0.2.1" << true;
    QTest::newRow("IPv6 same /64") << "2001:db8:1:2::1" << "2001:db8:1:2:ffff::9" << true;
    QTest::newRow("IPv6 other /64") << "2001:db8:1:2::1" << "2001:db8:1:3::1" << false;
}

void TestServerCore::throttleKeys()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    QCOMPARE(TLoginThrottle::AddressKey(first) == TLoginThrottle::AddressKey(second), same);
}

QTEST_GUILESS_MAIN(TestServerCore)
#include "tst_servercore.moc"
