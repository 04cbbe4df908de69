// The real tikla-server process: the admin command, logins over the wire, the update server,
// the port lookup service, notifications on the callback channel and a clean stop on SIGTERM.

#include "wire/CallbackChannel.h"
#include "wire/WireClient.h"
#include "wire/WireErrors.h"

#include "ServerProcess.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpSocket>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

using TestSupport::PasswordDigest;
using TestSupport::TRun;
using TestSupport::TServerProcess;

// Collects what the server pushes to a callback.
struct TReceived
{
    // Runs the built tikla-server as a separate process through TServerProcess and drives it the
    // way clients do. It covers the admin command's user management, logins and calls over the
    // wire, callback channels for notifications, the HTTP update server, the port lookup listener,
    // stopping, and how accepting copes with a full backlog or no free descriptors. Each test
    // starts its own server. Helpers open callback channels, turn wire errors into codes, build
    // salted digests and hello frames, and read descriptors and the backlog cap from /proc. In
    // TReceived, both the channel's handler and the test touch texts, so each access holds this
    // mutex.
    QMutex mutex;
    QStringList texts;

    // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
    QStringList Texts()
    {
        QMutexLocker lock(&mutex);
        return texts;
    }
};

// Opens a channel as the service account and registers it under callbackId on the default callback
// channel; returns null if registration fails. The handler keeps a reference to received, so
// received must outlive the returned channel, which is why tests declare it first.
std::unique_ptr<TWireCallbackChannel> OpenCallback(const TServerProcess &server, TReceived &received,
                                                   const QString &callbackId)
{
    auto channel = std::make_unique<TWireCallbackChannel>();
    // Each pushed argument arrives as JSON text, quotes included, and is stored as it is;
    // returning true accepts each one.
    channel->SetHandler([&received](const QString &argJsonText) {
        QMutexLocker lock(&received.mutex);
        received.texts.append(argJsonText);
        return true;
    });
    channel->Open(server.Endpoint(QString::fromLatin1(WireDefaults::ServiceUser),
                                  QString::fromLatin1(WireDefaults::ServicePassword)));
    if (!channel->Register(QString::fromLatin1(WireDefaults::CallbackChannel), callbackId))
        return nullptr;
    return channel;
}

// Runs action and returns the code of a TDBXError it throws, or 0 if it returns normally. Any
// other exception passes through.
int ErrorCodeOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const TDBXError &error) {
        return error.ErrorCode();
    }
    return 0;
}

// Hex MD5 of the salt followed by the password: the digest a client sends to a server that uses
// this salt.
QString DigestWithSalt(const QString &salt, const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Md5).toHex());
}

// Builds one frame: the payload's length as four big-endian bytes, then the JSON hello itself. A
// 300-byte payload would be preceded by 0, 0, 1, 44. Tests send it and take any reply as a sign
// that the connection is being served.
QByteArray HelloFrame()
{
    const QByteArray payload = R"({"filters":[],"protocol":"tikla-wire","type":"hello","version":1})";
    const quint32 size = quint32(payload.size());
    QByteArray frame;
    for (int shift : {24, 16, 8, 0})
        frame.append(char((size >> shift) & 0xff));
    return frame + payload;
}

// The descriptor number a process would get for the next file it opens: the lowest free one.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIKLA_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TIKLA_ADDRESS_SANITIZER)
// Set under either of the two ways compilers signal the address sanitizer: __SANITIZE_ADDRESS__ or
// __has_feature.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
// The sanitizer runtime in the server opens and closes descriptors of its own at any time, so
// an exact descriptor limit can be met or missed by chance there.
constexpr const char *kSanitizerDescriptors = "the address sanitizer uses descriptors of its own";

// The names of the entries in /proc/<pid>/fd are the open descriptor numbers; this returns the
// smallest number not among them. With 0, 1, 2 and 4 open it returns 3. Setting RLIMIT_NOFILE to
// that value leaves the process unable to open another descriptor, since new ones must be below
// the limit.
int LowestFreeDescriptor(qint64 pid)
{
    QSet<int> open;
    const QStringList entries =
        QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    for (const QString &entry : entries)
        open.insert(entry.toInt());
    int lowest = 0;
    while (open.contains(lowest))
        ++lowest;
    return lowest;
}

int SystemBacklog()
{
    QFile file(QStringLiteral("/proc/sys/net/core/somaxconn"));
    // The kernel's cap on listen backlogs. It is 0 when the file cannot be read, which makes the
    // burst test skip.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

} // namespace

class TestServerProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
    }

    void adminCommandThenLogin()
    {
        TServerProcess server;
        // The password is read from standard input without its newline: the later login uses the
        // digest of "sala sana", space included.
        TRun created = server.Admin({QStringLiteral("user"), QStringLiteral("set"), QStringLiteral("liisa@tikla.example"),
                                     QStringLiteral("--name"), QStringLiteral("Liisa Laine"),
                                     QStringLiteral("--password-stdin"), QStringLiteral("--hnro"), QStringLiteral("77")},
                                    "sala sana\n");
        QCOMPARE(created.exitCode, 0);
        QVERIFY2(created.out.contains(QLatin1String("created liisa@tikla.example (hnro 77)")), qPrintable(created.out));
        TRun gone = server.Admin({QStringLiteral("user"), QStringLiteral("set"), QStringLiteral("olli@tikla.example"),
                                  QStringLiteral("--password-stdin"), QStringLiteral("--disabled")},
                                 "salasana\n");
        QCOMPARE(gone.exitCode, 0);
        TRun list = server.Admin({QStringLiteral("user"), QStringLiteral("list")});
        QCOMPARE(list.exitCode, 0);
        // The list prints tab-separated fields ending with the state. olli was given no name, so
        // that field of his line is empty.
        QVERIFY2(list.out.contains(QLatin1String("77\tliisa@tikla.example\tLiisa Laine\tactive")), qPrintable(list.out));
        QVERIFY2(list.out.contains(QLatin1String("olli@tikla.example\t\tdisabled")), qPrintable(list.out));
        // Usage errors exit with 2: here the email is missing, and in the next call no password
        // comes on standard input.
        QCOMPARE(server.Admin({QStringLiteral("user"), QStringLiteral("set")}).exitCode, 2);
        QCOMPARE(server.Admin({QStringLiteral("user"), QStringLiteral("set"), QStringLiteral("x@tikla.example"),
                               QStringLiteral("--password-stdin")})
                     .exitCode,
                 2); // nothing on standard input

        QVERIFY(server.Start({}));
        TWireClient client;
        client.Open(
            server.Endpoint(QStringLiteral("liisa@tikla.example"), PasswordDigest(QStringLiteral("sala sana"))));
        const QJsonArray name = client.Call(QStringLiteral("TServerMethods1.GetSessionName"));
        QCOMPARE(name.size(), 1);
        QVERIFY(!name[0].toString().isEmpty());
        const QJsonArray info = client.Call(QStringLiteral("TLeimausServerMethods.GetLoginInfo"));
        // GetLoginInfo answers 18 values; this test checks the name at index 1, the hnro at 3 and
        // true at 17.
        QCOMPARE(info.size(), 18);
        QCOMPARE(info[1].toString(), QStringLiteral("Liisa Laine"));
        QCOMPARE(info[3].toInt(), 77);
        QCOMPARE(info[17].toBool(), true);
        // Without --interface-version, the interface version answers 30.
        QCOMPARE(client.Call(QStringLiteral("TLeimausServerMethods.GetVersion")), QJsonArray{30});

        // The plain password, a wrong one and a disabled person are refused with the client's codes.
        TWireClient other;
        QCOMPARE(ErrorCodeOf([&] {
                     other.Open(server.Endpoint(QStringLiteral("liisa@tikla.example"), QStringLiteral("sala sana")));
                 }),
                 12);
        QCOMPARE(ErrorCodeOf([&] {
                     other.Open(
                         server.Endpoint(QStringLiteral("liisa@tikla.example"), PasswordDigest(QStringLiteral("x"))));
                 }),
                 12);
        // A disabled user gets a code of its own, 113, rather than the 12 given for a bad
        // password.
        QCOMPARE(ErrorCodeOf([&] {
                     other.Open(server.Endpoint(QStringLiteral("olli@tikla.example"),
                                                PasswordDigest(QStringLiteral("salasana"))));
                 }),
                 113);
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonArray>("answer");
        // Each row sets one reported version and calls the method that reports it.
        QTest::newRow("interface version")
            << QStringList{QStringLiteral("--interface-version"), QStringLiteral("19")}
            << "TLeimausServerMethods.GetVersion" << QJsonArray{19};
        QTest::newRow("product version")
            << QStringList{QStringLiteral("--product-version"), QStringLiteral("4.2.0.17")}
            << "TServerMethods1.GetVersion" << QJsonArray{"4.2.0.17"};
    }

    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, method);
        QFETCH(QJsonArray, answer);
        TServerProcess server;
        QVERIFY(server.Start(args + QStringList{QStringLiteral("--demo")}));
        TWireClient client;
        client.Open(server.Endpoint(QStringLiteral("demo@tikla.example"), PasswordDigest(QStringLiteral("demo"))));
        QCOMPARE(client.Call(method), answer);
    }

    void badOptionsRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        // Each value is malformed for its option: three version parts, a port above 65535, a
        // too-short key and an address that does not parse.
        QTest::newRow("update version") << QStringList{QStringLiteral("--update-version"), QStringLiteral("1.2.3")};
        QTest::newRow("port") << QStringList{QStringLiteral("--port"), QStringLiteral("70000")};
        QTest::newRow("transport key") << QStringList{QStringLiteral("--transport-key"), QStringLiteral("SHORT")};
        QTest::newRow("listen") << QStringList{QStringLiteral("--listen"), QStringLiteral("not-an-address")};
    }

    void badOptionsRefused()
    {
        QFETCH(QStringList, args);
        TServerProcess server;
        // Admin runs the process with these arguments alone. A bad option ends it with exit code 2
        // and a message prefixed with the program name.
        const TRun run = server.Admin(args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.contains(QLatin1String("tikla-server:")));
    }

    void updateServer()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString installer = dir.filePath(QStringLiteral("installer.bin"));
        // 200 KiB plus a tail marker, so a truncated download misses the end.
        QByteArray content(200 * 1024, 'x');
        content.append("end of installer");
        {
            QFile file(installer);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        TServerProcess server;
        QVERIFY(server.Start({QStringLiteral("--http-port"), TServerProcess::FreePort, QStringLiteral("--update-version"),
                              QStringLiteral("1.0.1030.7"), QStringLiteral("--installer"), installer},
                             2));
        // The port the server reports for its HTTP listener; 0 would mean none was found.
        const quint16 httpPort = server.HttpPort();
        QVERIFY(httpPort != 0);

        QNetworkAccessManager manager;
        const auto get = [&](const QString &path) {
            QUrl url;
            url.setScheme(QStringLiteral("http"));
            url.setHost(QStringLiteral("127.0.0.1"));
            url.setPort(httpPort);
            url.setPath(path);
            return std::unique_ptr<QNetworkReply>(manager.get(QNetworkRequest(url)));
        };
        std::unique_ptr<QNetworkReply> version =
            get(QStringLiteral("/Tikla/updatesrv.dll/datasnap/rest/TTiklaServerMethods/GetVersion/"));
        QTRY_VERIFY_WITH_TIMEOUT(version->isFinished(), 30000);
        QCOMPARE(version->error(), QNetworkReply::NoError);
        // (1 << 48) | (1030 << 16) | 7
        QCOMPARE(version->readAll(), QByteArray(R"({"result":["281475044212743",true]})"));

        std::unique_ptr<QNetworkReply> setup = get(QStringLiteral("/Tikla/setup.exe"));
        QTRY_VERIFY_WITH_TIMEOUT(setup->isFinished(), 30000);
        QCOMPARE(setup->error(), QNetworkReply::NoError);
        // The installer arrives byte for byte, tail marker included.
        QCOMPARE(setup->readAll(), content);
    }

    void portLookup()
    {
        TServerProcess server;
        QVERIFY(server.Start({QStringLiteral("--port-lookup-port"), TServerProcess::FreePort}, 2));
        QVERIFY(server.LookupPort() != 0);

        // As the session's lookup connection: service account, no transport filter.
        TWireEndpoint endpoint = server.Endpoint(QString::fromLatin1(WireDefaults::ServiceUser),
                                                 QString::fromLatin1(WireDefaults::ServicePassword));
        // The lookup listener has a port of its own and takes connections without the transport
        // filter.
        endpoint.port = server.LookupPort();
        endpoint.filter = false;
        TWireClient client;
        client.Open(endpoint);
        // The lookup answers with the main wire port, whatever email is asked about.
        QCOMPARE(client.Call(QStringLiteral("TServerMethods2.FindUserDataSnapPort"), {QStringLiteral("anyone@tikla.example")}),
                 QJsonArray{server.Port()});
    }

    // A notification reaches only the channels of the sessions it concerns: a channel is tied
    // to the person session whose login named its callback id. A service session of its own
    // (anyone may open one: the service account ships in every client) hears nothing of
    // persons, nor does another person's channel.
    void notificationsReachOnlyTheSessionsConcerned()
    {
        TServerProcess server;
        QVERIFY(server.Start({QStringLiteral("--demo")}));
        // Logs in with the password's digest and names a callback id in the client info; the
        // server ties the channel registered under that id to the session.
        const auto login = [&server](TWireClient &client, const char *email, const char *password, const char *callbackId) {
            TWireEndpoint endpoint =
                server.Endpoint(QString::fromLatin1(email), PasswordDigest(QString::fromLatin1(password)));
            endpoint.clientInfo.insert(QStringLiteral("callbackId"), QString::fromLatin1(callbackId));
            client.Open(endpoint);
        };
        TReceived received, watching, maijas;
        // first-callback belongs to demo's first session, watcher to no login, and maija-callback
        // to Maija's first session. second-callback is named at login but never registered.
        std::unique_ptr<TWireCallbackChannel> channel = OpenCallback(server, received, QStringLiteral("first-callback"));
        std::unique_ptr<TWireCallbackChannel> watcher = OpenCallback(server, watching, QStringLiteral("watcher"));
        std::unique_ptr<TWireCallbackChannel> maijaChannel = OpenCallback(server, maijas, QStringLiteral("maija-callback"));
        QVERIFY(channel && watcher && maijaChannel);

        TWireClient first;
        login(first, "demo@tikla.example", "demo", "first-callback");
        const QString firstName = first.Call(QStringLiteral("TServerMethods1.GetSessionName"))[0].toString();
        TWireClient another; // another person: nobody is told
        login(another, "maija@tikla.example", "maija", "maija-callback");
        TWireClient second;
        login(second, "demo@tikla.example", "demo", "second-callback");
        // After the second demo login, first-callback holds exactly one message, naming the first
        // session. Maija's earlier login added nothing to it.
        QTRY_COMPARE_WITH_TIMEOUT(received.Texts().size(), 1, 30000);
        QCOMPARE(received.Texts().first(), QStringLiteral("\"Session=") + firstName + QLatin1Char('"'));

        // A stamp of the demo user: his sessions' channel hears of it, nobody else's.
        const int hnro = first.Call(QStringLiteral("TLeimausServerMethods.GetLoginInfo"))[3].toInt();
        // The stamp uses the server's own time and the demo hnro from index 3 of the login info.
        const double now = first.Call(QStringLiteral("TLeimausServerMethods.GetTime"))[0].toDouble();
        // The second session stamps for the demo hnro, and the message reaches the first session's
        // channel.
        QCOMPARE(second.Call(QStringLiteral("TLeimausServerMethods.SignIn"), {hnro, 1, now}), QJsonArray{true});
        QTRY_COMPARE_WITH_TIMEOUT(received.Texts().size(), 2, 30000);
        QCOMPARE(received.Texts().last(), QStringLiteral("\"Hnro=%1\"").arg(hnro));
        // A stamp of Maija's from another workstation reaches her channel: by then anything
        // sent before it has arrived.
        const int maijaHnro = another.Call(QStringLiteral("TLeimausServerMethods.GetLoginInfo"))[3].toInt();
        TWireClient anotherAgain;
        login(anotherAgain, "maija@tikla.example", "maija", "maija-elsewhere");
        // Waiting for her Session message before stamping fixes the order: the Hnro message must
        // arrive second.
        QTRY_COMPARE_WITH_TIMEOUT(maijas.Texts().size(), 1, 30000); // "Session=" of her first session
        QCOMPARE(anotherAgain.Call(QStringLiteral("TLeimausServerMethods.SignIn"), {maijaHnro, 1, now}), QJsonArray{true});
        QTRY_COMPARE_WITH_TIMEOUT(maijas.Texts().size(), 2, 30000);
        QCOMPARE(maijas.Texts().last(), QStringLiteral("\"Hnro=%1\"").arg(maijaHnro));
        // The watcher has heard nothing about any person so far.
        QCOMPARE(watching.Texts(), QStringList());

        // The announcement that the service stops concerns everybody.
        QCOMPARE(server.Stop(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(watching.Texts(), QStringList{QStringLiteral("\"ViloServiceShutdown=1\"")}, 30000);
    }

    void adminCommandUsesTheServersSalt()
    {
        const QString salt = QStringLiteral("Oma suola 7");
        TServerProcess server;
        // The deployment's own salt, given to the server once.
        QVERIFY(server.Start({QStringLiteral("--password-salt"), salt}));
        // The server keeps the salt it was given, and stopping leaves it stored for the admin
        // command.
        QCOMPARE(server.Stop(), 0);
        // The admin command is not told: it reads the salt the server keeps.
        QVERIFY(server.AddUser(QStringLiteral("liisa@tikla.example"), QStringLiteral("sala"), 77));
        QVERIFY(server.Start({}));
        TWireClient client;
        // A digest made with the deployment's salt logs in (code 0), while PasswordDigest's digest
        // is refused with 12. So the stored password is salted with the deployment's salt.
        QCOMPARE(ErrorCodeOf([&] {
                     client.Open(server.Endpoint(QStringLiteral("liisa@tikla.example"),
                                                 DigestWithSalt(salt, QStringLiteral("sala"))));
                 }),
                 0);
        QCOMPARE(client.Call(QStringLiteral("TLeimausServerMethods.GetVersion")), QJsonArray{30});
        TWireClient defaultSalt;
        QCOMPARE(ErrorCodeOf([&] {
                     defaultSalt.Open(
                         server.Endpoint(QStringLiteral("liisa@tikla.example"), PasswordDigest(QStringLiteral("sala"))));
                 }),
                 12);
        // The session is closed before the server stops.
        client.Close();
        QCOMPARE(server.Stop(), 0);

        // Another salt would leave the stored passwords unusable: refused by both.
        const TRun admin = server.Admin({QStringLiteral("user"), QStringLiteral("set"), QStringLiteral("olli@tikla.example"),
                                         QStringLiteral("--password-stdin"), QStringLiteral("--password-salt"),
                                         QStringLiteral("toinen")},
                                        "salasana\n");
        // The admin command refuses another salt with exit code 1 and a message naming the
        // password salt.
        QCOMPARE(admin.exitCode, 1);
        QVERIFY2(admin.err.contains(QLatin1String("password salt")), qPrintable(admin.err));
        // The server also refuses to start with another salt, exiting with 1 and a message naming
        // the password salt.
        QVERIFY(!server.Start({QStringLiteral("--password-salt"), QStringLiteral("toinen")}));
        QCOMPARE(server.Process().exitCode(), 1);
        QVERIFY(QString::fromUtf8(server.Process().readAllStandardError()).contains(QLatin1String("password salt")));
        // The same salt again is fine.
        QVERIFY(server.Start({QStringLiteral("--password-salt"), salt}));
    }

    void burstOfConnectsWaitsInTheBacklog()
    {
        // More connects than the old fixed backlog of 50 held, while the server takes none.
        const int count = qMin(200, SystemBacklog() - 8);
        if (count <= 60)
            QSKIP("the system's listen backlog is too small to tell");
        TServerProcess server;
        QVERIFY(server.Start({}));
        // While paused, the server accepts nothing, so the connects can complete only in the
        // kernel backlog.
        server.Pause();
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, server.Port());
        }
        const auto connected = [&] {
            return std::count_if(sockets.begin(), sockets.end(), [](const std::unique_ptr<QTcpSocket> &socket) {
                return socket->state() == QAbstractSocket::ConnectedState;
            });
        };
        // All sockets reach the connected state while the server is paused, so the backlog holds
        // more than 50.
        QTRY_COMPARE_WITH_TIMEOUT(int(connected()), count, 30000);
        server.Resume();
        // And each is served once the server runs again.
        for (auto &socket : sockets)
            socket->write(HelloFrame());
        for (auto &socket : sockets)
            QTRY_VERIFY_WITH_TIMEOUT(socket->bytesAvailable() > 0, 30000);
    }

    void acceptPausesWithoutDescriptors()
    {
        if (kAddressSanitizer)
            QSKIP(kSanitizerDescriptors);
        TServerProcess server;
        QVERIFY(server.Start({}));
        const qint64 pid = server.Process().processId();
        QString log;
        // readAllStandardError returns only new output, so said keeps everything in log and counts
        // over all output since the test began.
        const auto said = [&](const char *text) {
            log += QString::fromUtf8(server.Process().readAllStandardError());
            return log.count(QLatin1String(text));
        };
        const auto connectAndGreet = [&] {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, server.Port());
            socket->write(HelloFrame());
            return socket;
        };
        std::unique_ptr<QTcpSocket> first = connectAndGreet();
        // The first connection is served before the limit is lowered, so it holds a descriptor in
        // the server.
        QTRY_VERIFY_WITH_TIMEOUT(first->bytesAvailable() > 0, 30000);

        // No descriptor left for another connection.
        rlimit limit{};
        QCOMPARE(::prlimit(pid_t(pid), RLIMIT_NOFILE, nullptr, &limit), 0);
        // The limit is set to the lowest free descriptor, so the server cannot open one for the
        // next connection.
        limit.rlim_cur = rlim_t(LowestFreeDescriptor(pid));
        QCOMPARE(::prlimit(pid_t(pid), RLIMIT_NOFILE, &limit, nullptr), 0);
        std::unique_ptr<QTcpSocket> second = connectAndGreet();
        // The connect completes in the kernel backlog even though the server cannot accept it.
        QVERIFY(second->waitForConnected(30000)); // the backlog holds it
        QTRY_COMPARE_WITH_TIMEOUT(said("cannot accept connections"), 1, 30000);
        // Nothing is answered while the server cannot accept.
        QCOMPARE(second->bytesAvailable(), qint64(0));

        // A connection closes: the waiting one is taken and greeted.
        first->abort();
        QTRY_VERIFY_WITH_TIMEOUT(second->bytesAvailable() > 0, 30000);
        // Still at the limit (the freed descriptor is in use again), and said once, not for
        // every attempt.
        QCOMPARE(said("cannot accept connections"), 1);
        QCOMPARE(said("accepting connections again"), 0);

        // Room to spare again: the server says so.
        limit.rlim_cur += 8;
        QCOMPARE(::prlimit(pid_t(pid), RLIMIT_NOFILE, &limit, nullptr), 0);
        std::unique_ptr<QTcpSocket> third = connectAndGreet();
        QTRY_VERIFY_WITH_TIMEOUT(third->bytesAvailable() > 0, 30000);
        // Leaving the shortage is logged once.
        QTRY_COMPARE_WITH_TIMEOUT(said("accepting connections again"), 1, 30000);
        QCOMPARE(said("cannot accept connections"), 1);
    }

    // The update server's listener after the same shortage: it takes the waiting connection
    // once descriptors are free again, though none of its own connections closed.
    void updateServerAcceptsAgainAfterShortage()
    {
        if (kAddressSanitizer)
            QSKIP(kSanitizerDescriptors);
        TServerProcess server;
        QVERIFY(server.Start({QStringLiteral("--http-port"), TServerProcess::FreePort, QStringLiteral("--update-version"),
                              QStringLiteral("1.0.1030.7")},
                             2));
        const qint64 pid = server.Process().processId();
        QString log;
        const auto said = [&](const char *text) {
            log += QString::fromUtf8(server.Process().readAllStandardError());
            return log.count(QLatin1String(text));
        };
        const QByteArray request =
            "GET /Tikla/updatesrv.dll/datasnap/rest/TTiklaServerMethods/GetVersion/ HTTP/1.1\r\n\r\n";
        {
            // One answered request first: the server has settled and closed what it opened.
            QTcpSocket first;
            first.connectToHost(QHostAddress::LocalHost, server.HttpPort());
            QVERIFY(first.waitForConnected(30000));
            first.write(request);
            // The server closes after answering, so once that close is seen, the request's
            // descriptor is released before the lowest free one is read.
            QTRY_VERIFY_WITH_TIMEOUT(first.state() == QAbstractSocket::UnconnectedState, 30000);
        }
        rlimit limit{};
        QCOMPARE(::prlimit(pid_t(pid), RLIMIT_NOFILE, nullptr, &limit), 0);
        limit.rlim_cur = rlim_t(LowestFreeDescriptor(pid));
        QCOMPARE(::prlimit(pid_t(pid), RLIMIT_NOFILE, &limit, nullptr), 0);

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.HttpPort());
        QVERIFY(client.waitForConnected(30000)); // the backlog holds it
        client.write(request);
        // The HTTP listener logs the same shortage message as the wire listener.
        QTRY_COMPARE_WITH_TIMEOUT(said("cannot accept connections"), 1, 30000);
        QCOMPARE(client.bytesAvailable(), qint64(0));

        // No connection closes here: raising the limit alone must let the listener accept again.
        limit.rlim_cur += 8;
        QCOMPARE(::prlimit(pid_t(pid), RLIMIT_NOFILE, &limit, nullptr), 0);
        QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() > 0, 30000);
        // The waiting request is answered with 200 once accepted.
        QVERIFY(client.readAll().startsWith("HTTP/1.1 200"));
        QCOMPARE(said("cannot accept connections"), 1);
    }

    void sigtermTellsCallbacksAndExits()
    {
        TServerProcess server;
        QVERIFY(server.Start({}));
        TReceived received;
        std::unique_ptr<TWireCallbackChannel> channel = OpenCallback(server, received, QStringLiteral("stop-callback"));
        QVERIFY(channel);

        // The spy is set up before the signal is sent, so an early finish is not missed.
        QSignalSpy finished(&server.Process(), &QProcess::finished);
        QVERIFY(::kill(pid_t(server.Process().processId()), SIGTERM) == 0);
        // wait reports only emissions after it starts; the isEmpty check covers an exit recorded
        // before that.
        QVERIFY(finished.wait(30000) || !finished.isEmpty());
        QCOMPARE(server.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.Process().exitCode(), 0);
        // Even a SIGTERM stop announces the shutdown on the callback channel.
        QTRY_COMPARE_WITH_TIMEOUT(received.Texts(), QStringList{QStringLiteral("\"ViloServiceShutdown=1\"")}, 30000);
    }
};

QTEST_GUILESS_MAIN(TestServerProcess)
#include "tst_serverprocess.moc"
