// The update server's HTTP side in-process: the routes the client uses and how malformed or
// oversized requests are answered.

#include "HttpAnswer.h"
#include "HttpServer.h"
#include "UpdateServer.h"
#include "wire/UpdateManifest.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Exercises the update server's HTTP routes in-process. Start replaces m_server with a fresh
// THttpServer that has limits applied and TUpdateServer routes registered before it listens on a
// free loopback port, so the previous server is destroyed first. Requests go either through
// QNetworkAccessManager, to see the answer as the client does, or as raw bytes through Raw, to
// send malformed input and read the whole answer until the server closes. The installer file
// written once in initTestCase is shared by every download test. VersionPath holds the version
// route's path as bytes so rows can append suffixes to it.
const QByteArray VersionPath = TUpdateServer::VersionPath;

} // namespace

class TestServerHttp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<THttpServer> m_server;
    QTemporaryDir m_dir;
    QByteArray m_installer;

    // Path of the installer inside the temporary folder: initTestCase writes it, and the download
    // tests serve it.
    QString InstallerFile() const { return m_dir.filePath(QStringLiteral("setup.exe")); }

    // Limits are set before the routes and before Listen, so they already hold for the first
    // connection. Port 0 lets the system pick a free port, which is read back through Port().
    void Start(std::optional<quint64> version, const QString &installer, THttpServer::TLimits limits = {})
    {
        m_server = std::make_unique<THttpServer>();
        m_server->SetLimits(limits);
        TUpdateServer::AddRoutes(*m_server, version, installer);
        QVERIFY(m_server->Listen(QHostAddress::LocalHost, 0));
    }

    // Sends raw bytes and reads until the server closes the connection.
    THttpAnswer Raw(const QByteArray &request)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_server->Port());
        if (!socket.waitForConnected(10000))
            return {};
        socket.write(request);
        QByteArray data;
        // The lambda appends each chunk as it arrives. The final readAll after the disconnect
        // picks up anything still buffered that no readyRead delivered.
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { data += socket.readAll(); });
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        // Only a server-side close ends this wait. A server that answers but keeps the connection
        // open makes Raw return an empty answer after 20 seconds, as a failed connect does after
        // 10.
        if (!closed.wait(20000))
            return {};
        return THttpAnswer::Parse(data + socket.readAll());
    }

    QNetworkReply *Get(QNetworkAccessManager &manager, const QByteArray &path)
    {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(m_server->Port());
        url.setPath(QString::fromLatin1(path));
        QNetworkRequest request(url);
        // A browser-like Accept header that does not ask for JSON: the version route must still
        // answer with application/json.
        request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        return manager.get(request);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Bigger than one chunk, so that streaming goes through several writes.
        m_installer.resize(300 * 1024 + 17);
        // Each byte depends on its position, so a chunk that is sent twice, dropped or reordered
        // changes the body and the comparison fails.
        for (qsizetype i = 0; i < m_installer.size(); ++i)
            m_installer[i] = char((i * 31 + 7) & 0xFF);
        QFile file(InstallerFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(m_installer), m_installer.size());
    }

    void parseVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("value");
        QTest::newRow("1.2.3.4") << "1.2.3.4" << true << ((quint64(1) << 48) | (quint64(2) << 32) | (3u << 16) | 4u);
        QTest::newRow("release 1030 build 7") << "1.0.1030.7" << true << ((quint64(1) << 48) | (1030u << 16) | 7u);
        // Four parts of 65535 fill all 64 bits, so the largest version equals ~0.
        QTest::newRow("largest") << "65535.65535.65535.65535" << true << ~quint64(0);
        QTest::newRow("zero") << "0.0.0.0" << true << quint64(0);
        // A version must be exactly four plain decimal parts, each within 0..65535; any other form
        // yields no value.
        QTest::newRow("part too big") << "1.65536.0.0" << false << quint64(0);
        QTest::newRow("three parts") << "1.2.3" << false << quint64(0);
        QTest::newRow("five parts") << "1.2.3.4.5" << false << quint64(0);
        QTest::newRow("negative") << "1.-2.3.4" << false << quint64(0);
        QTest::newRow("letters") << "1.2.x.4" << false << quint64(0);
        QTest::newRow("empty part") << "1..3.4" << false << quint64(0);
    }

    void parseVersion()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(quint64, value);
        const std::optional<quint64> version = TUpdateServer::ParseVersion(text);
        QCOMPARE(version.has_value(), valid);
        // The value column is compared only for valid rows; for invalid rows it is ignored.
        if (valid)
            QCOMPARE(*version, value);
    }

    void getVersion_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QByteArray>("body");
        const QByteArray configured = R"({"result":["281479271677956",true]})"; // 1.1.0.4
        // A trailing slash, any suffix or no suffix after the version path is answered the same
        // way.
        QTest::newRow("trailing slash") << VersionPath + '/' << true << configured;
        QTest::newRow("request filter") << VersionPath + "/filter" << true << configured;
        QTest::newRow("bare") << VersionPath << true << configured;
        // Without a configured version the route still answers 200, with "0" and false.
        QTest::newRow("not configured") << VersionPath + '/' << false << QByteArray(R"({"result":["0",false]})");
    }

    void getVersion()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, configured);
        QFETCH(QByteArray, body);
        // Only configured rows get a version. No installer is needed for this route.
        Start(configured ? TUpdateServer::ParseVersion(QStringLiteral("1.1.0.4")) : std::nullopt, QString());
        QNetworkAccessManager manager;
        // The reply is declared after the manager, so it is deleted first.
        std::unique_ptr<QNetworkReply> reply(Get(manager, path));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith(QLatin1String("application/json")));
        QCOMPARE(reply->readAll(), body);
    }

    void installerDownload()
    {
        Start(std::nullopt, InstallerFile());
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(Get(manager, TUpdateServer::InstallerPath));
        // The spy records every progress report; the total in the last one shows whether
        // Content-Length was sent up front.
        QSignalSpy progress(reply.get(), &QNetworkReply::downloadProgress);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), m_installer.size());
        QCOMPARE(reply->readAll(), m_installer);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(1).toLongLong(), m_installer.size()); // the total was known from the start
    }

    void installerMissing_data()
    {
        QTest::addColumn<QString>("file");
        // An empty path, a path to no file and a path to a folder all make the installer route
        // answer 404.
        QTest::newRow("none configured") << QString();
        QTest::newRow("file absent") << m_dir.filePath(QStringLiteral("absent.exe"));
        QTest::newRow("a folder") << m_dir.path();
    }

    void installerMissing()
    {
        QFETCH(QString, file);
        Start(std::nullopt, file);
        QCOMPARE(Raw("GET /Tikla/setup.exe HTTP/1.1\r\nHost: x\r\n\r\n").status, 404);
    }

    // From the update folder only the manifest, its signature and the file the manifest names
    // are served: a key or anything else lying beside them stays private.
    void updateFolderServesTheManifestsFilesOnly_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("manifest") << QByteArray("/Tikla/update.manifest") << 200 << QByteArray();
        QTest::newRow("its signature") << QByteArray("/Tikla/update.manifest.sig") << 200 << QByteArray("signature");
        QTest::newRow("the package it names") << QByteArray("/Tikla/tikla_1.0.0.2_amd64.deb") << 200
                                              << QByteArray("package");
        QTest::newRow("another package") << QByteArray("/Tikla/tikla_1.0.0.1_amd64.deb") << 404 << QByteArray();
        QTest::newRow("the publisher's key") << QByteArray("/Tikla/publisher.pem") << 404 << QByteArray();
        QTest::newRow("a hidden file") << QByteArray("/Tikla/.update.manifest") << 404 << QByteArray();
        QTest::newRow("up a folder") << QByteArray("/Tikla/%2e%2e%2fsecret") << 404 << QByteArray();
    }

    void updateFolderServesTheManifestsFilesOnly()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // The served files live in a folder named published. The installer path names a setup.exe
        // inside it that is never written; the rows request the update files beside it.
        const QDir folder(m_dir.filePath(QStringLiteral("published")));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        TUpdateManifest manifest;
        manifest.Package = QStringLiteral("tikla");
        manifest.Version = 0x0001000000000002;
        manifest.Architecture = QStringLiteral("amd64");
        manifest.File = QStringLiteral("tikla_1.0.0.2_amd64.deb");
        // Matches the 7 bytes of "package", the content written for that file below.
        manifest.Size = 7;
        manifest.Sha256 = QByteArray(32, 'x');
        // Each neighbour covers one exclusion: an older package, the key and a dot file named like
        // the manifest. Each has content different from the allowed files.
        const QList<QPair<QString, QByteArray>> files = {{QStringLiteral("update.manifest"), manifest.Text()},
                                                         {QStringLiteral("update.manifest.sig"), "signature"},
                                                         {manifest.File, "package"},
                                                         {QStringLiteral("tikla_1.0.0.1_amd64.deb"), "old"},
                                                         {QStringLiteral("publisher.pem"), "private"},
                                                         {QStringLiteral(".update.manifest"), "hidden"}};
        for (const auto &[name, data] : files) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(data), data.size());
        }
        // secret sits one folder above published, so the percent-encoded ../secret row would reach
        // an existing file if the decoded path escaped the folder.
        QFile secret(m_dir.filePath(QStringLiteral("secret")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        Start(std::nullopt, folder.filePath(QStringLiteral("setup.exe")));
        const THttpAnswer answer = Raw("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(answer.status, status);
        if (status == 200)
            QCOMPARE(answer.body, body.isEmpty() ? manifest.Text() : body);
    }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");

        // The closing blank line is left off, so rows can add headers before ending the head.
        const QByteArray get = "GET " + VersionPath + "/ HTTP/1.1\r\nHost: x\r\n";
        QTest::newRow("good") << get + "\r\n" << 200;
        // HTTP/1.0 needs no Host header.
        QTest::newRow("HTTP/1.0") << "GET " + VersionPath + " HTTP/1.0\r\n\r\n" << 200;
        // Absolute form: the path is taken from a full URL in the request target.
        QTest::newRow("absolute form") << "GET http://x" + VersionPath + " HTTP/1.1\r\n\r\n" << 200;
        // %2E decodes to a dot, so this reaches the installer route.
        QTest::newRow("percent-encoded path") << QByteArray("GET /Tikla/setup%2Eexe HTTP/1.1\r\n\r\n") << 200;
        QTest::newRow("query ignored") << "GET " + VersionPath + "/?x=1 HTTP/1.1\r\n\r\n" << 200;
        QTest::newRow("unknown path") << QByteArray("GET /nothing HTTP/1.1\r\n\r\n") << 404;
        QTest::newRow("path traversal") << QByteArray("GET /Tikla/../etc/passwd HTTP/1.1\r\n\r\n") << 404;
        QTest::newRow("wrong method") << "POST " + VersionPath + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n" << 405;
        QTest::newRow("garbage") << QByteArray("\x01\x02\x03 hello\r\n\r\n") << 400;
        // A request line with a method and a target but no protocol version is answered 400.
        QTest::newRow("missing version") << QByteArray("GET /\r\n\r\n") << 400;
        // An unknown protocol version gets 505 rather than 400.
        QTest::newRow("unknown HTTP version") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505;
        // Bare LF line endings are refused, even though a CRLF pair follows them.
        QTest::newRow("bare line feeds") << QByteArray("GET / HTTP/1.1\nHost: x\n\n\r\n\r\n") << 400;
        QTest::newRow("header without colon") << get + "Broken header\r\n\r\n" << 400;
        // A line that starts with a space would continue the previous header by folding; it is
        // refused.
        QTest::newRow("folded header") << get + " continued\r\n\r\n" << 400;
        // %00 decodes to NUL inside the path, which gives 400 rather than 404.
        QTest::newRow("NUL in path") << QByteArray("GET /Tikla/setup.exe%00 HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("bad length") << get + "Content-Length: -1\r\n\r\n" << 400;
        // Two Content-Length headers are refused even though the body bytes are present.
        QTest::newRow("two lengths") << get + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab" << 400;
        // Chunked bodies are answered 501, even an empty one.
        QTest::newRow("chunked") << get + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" << 501;
        // Under the default limits, a declared 2000000-byte body is refused from the header alone,
        // before any body arrives.
        QTest::newRow("body too large") << get + "Content-Length: 2000000\r\n\r\n" << 413;
        // A 10000-character target exceeds the request-line limit and gets 414. Oversized or too
        // numerous headers get 431 instead.
        QTest::newRow("request line too long") << "GET /" + QByteArray(10000, 'a') + " HTTP/1.1\r\n\r\n" << 414;
        QTest::newRow("headers too large") << get + "X: " + QByteArray(40000, 'a') + "\r\n\r\n" << 431;
        QByteArray many = get;
        // Adds 150 short headers, X0: 1 through X149: 1.
        for (int i = 0; i < 150; ++i)
            many += "X" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("too many headers") << many + "\r\n" << 431;
    }

    void requests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // Every row uses a server with a version and an installer, so the well-formed rows can
        // answer 200.
        Start(TUpdateServer::ParseVersion(QStringLiteral("1.0.0.1")), InstallerFile());
        const THttpAnswer answer = Raw(request);
        QCOMPARE(answer.status, status);
        // Every answer, error or not, closes the connection, which Raw needs in order to finish
        // reading.
        QVERIFY(answer.head.contains("Connection: close"));
    }

    void headAnswersWithoutBody()
    {
        Start(std::nullopt, InstallerFile());
        const THttpAnswer answer = Raw("HEAD /Tikla/setup.exe HTTP/1.1\r\n\r\n");
        QCOMPARE(answer.status, 200);
        const QByteArray length = "Content-Length: " + QByteArray::number(m_installer.size());
        // Content-Length gives the full file size even though no body follows.
        QVERIFY(answer.head.contains(length));
        QVERIFY(answer.body.isEmpty());
    }

    void stalledRequestDropped()
    {
        THttpServer::TLimits limits;
        // A 300 ms timeout, so the stalled request is dropped quickly.
        limits.requestTimeoutMs = 300;
        Start(std::nullopt, QString(), limits);
        // A client that sends half a request and stops gets 408 and is closed.
        QCOMPARE(Raw("GET " + VersionPath + " HTTP/1.1\r\nHost:").status, 408);
        // The server still serves others.
        QCOMPARE(Raw("GET " + VersionPath + " HTTP/1.1\r\n\r\n").status, 200);
    }

    void connectionLimit()
    {
        THttpServer::TLimits limits;
        // Allows only one connection at a time.
        limits.maxConnections = 1;
        Start(std::nullopt, QString(), limits);
        QTcpSocket holder;
        holder.connectToHost(QHostAddress::LocalHost, m_server->Port());
        QVERIFY(holder.waitForConnected(10000));
        holder.write("GET / HTTP/1.1\r\n"); // keeps its slot while the request is incomplete
        // Waits until the server holds the connection as a QTcpSocket child, so the slot is really
        // taken before the next connect.
        QTRY_VERIFY(m_server->findChildren<QTcpSocket *>().size() == 1);
        // The second connection gets 503 while the holder keeps the only slot.
        QCOMPARE(Raw("GET / HTTP/1.1\r\n\r\n").status, 503);
    }

    void destroyingClosesConnectionsOnly()
    {
        Start(std::nullopt, QString());
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, m_server->Port());
        QVERIFY(client.waitForConnected(10000));
        client.write("GET / HTTP/1.1\r\n"); // incomplete: the connection stays open
        QTRY_COMPARE(m_server->findChildren<QTcpSocket *>().size(), 1);

        // The server deletes its connections itself; any other child (the listener, this
        // one) is not a connection and is left to QObject's own clean-up.
        THttpServer *server = m_server.get();
        bool deletedAsServerPart = false;
        // A plain QObject child of the server, destroyed along with it.
        QObject *other = new QObject(server);
        connect(other, &QObject::destroyed, this,
                [&] { deletedAsServerPart = qobject_cast<THttpServer *>(server) != nullptr; });
        // Destroys the server while the client still has an incomplete request pending.
        m_server.reset();
        QVERIFY(!deletedAsServerPart);
        // The connection the server owned is closed, so the client sees the disconnect.
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
    }
};

QTEST_GUILESS_MAIN(TestServerHttp)
#include "tst_serverhttp.moc"
