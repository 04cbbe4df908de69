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

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// A backend with just enough behaviour to exercise the core.
class TTestBackend : public TServerBackend
{
public:
    TServerCore *core = nullptr;
    std::mutex lock;
    QList<QVariantList> rows{{1, S("Sisään")}, {2, S("Ulos")}};
    QStringList requestIds;
    QStringList closedSessions;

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

    std::optional<TMethodHandler> FindMethod(const QString &name) const override
    {
        auto *self = const_cast<TTestBackend *>(this);
        if (name == QLatin1String("Test.Echo"))
            return [self](TCallContext &context, const QJsonArray &params) {
                std::lock_guard guard(self->lock);
                self->requestIds.append(context.requestId);
                return params;
            };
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
                QByteArray data(qsizetype(TWireValue::ToInt64(params[0])), Qt::Uninitialized);
                for (qsizetype i = 0; i < data.size(); ++i)
                    data[i] = char(i * 7 + i / 251);
                return QJsonArray{TWireValue::FromBytes(data)};
            };
        if (name == QLatin1String("Test.Stop"))
            return [self](TCallContext &, const QJsonArray &) {
                self->core->Stop();
                return QJsonArray{true};
            };
        if (name == QLatin1String("Test.Notify"))
            return [self](TCallContext &, const QJsonArray &params) {
                self->core->Notifier()(params[0].toString());
                return QJsonArray{};
            };
        return std::nullopt;
    }

    TProviderFetch Fetch(TCallContext &, const QString &provider, const QJsonValue &ownerData) override
    {
        if (provider != QLatin1String("DSPSyykoodit"))
            throw TServerError{ServerErrorCode::BadParameters, S("Unknown provider.")};
        TWireTable table;
        table.fields = {{S("KOODI"), TWireFieldType::Int32, 0}, {S("NIMI"), TWireFieldType::Text, 40}};
        std::lock_guard guard(lock);
        table.rows = rows;
        return TProviderFetch{table.ToJson(), ownerData.toInt() + 1};
    }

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
    explicit TServerFixture(const TServerCoreOptions &options = {})
    {
        m_thread.start();
        core = new TServerCore(backend, options);
        core->moveToThread(&m_thread);
        backend.core = core;
        listening = core->Listen(QHostAddress::LocalHost, 0);
        port = core->Port();
    }
    ~TServerFixture()
    {
        QMetaObject::invokeMethod(
            core, [this] { delete core; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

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
    const QJsonArray values = client.Call(S("Test.Outs"), {7, TWireValue::FromDateTime(when)}, S("op-1"));
    QCOMPARE(values.size(), 4);
    QCOMPARE(values[0].toString(), S("alice-1"));
    QCOMPARE(TWireValue::ToInt64(values[1]), 7000000000001LL);
    QCOMPARE(TWireValue::ToDateTime(values[2]), when);
    QCOMPARE(values[3].toBool(), true);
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
        client.Exchange(request);
        QFAIL("no error");
    } catch (const TDBXError &e) {
        QCOMPARE(QStringLiteral("TDBXError %1").arg(e.ErrorCode()), outcome);
        QCOMPARE(e.Message(), message);
    }
    // The connection stays usable after an error answer.
    QVERIFY(client.IsOpen());
    QCOMPARE(client.Call(S("Test.Echo"), {true}), QJsonArray{true});
}

QTEST_GUILESS_MAIN(TWireClientTest)
#include "tst_wireclient.moc"
