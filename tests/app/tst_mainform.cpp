// The main window against the real tikla-server: the style of the settings file, the
// automatic login at start and what the window shows of the session, closing while a login
// runs, and the program's unattended screenshot.

#include "ProxyFixtures.h"
#include "ServerProcess.h"
#include "TestSupport.h"
#include "app/MainForm.h"
#include "app/Themes.h"
#include "platform/ApplicationUtils.h"
#include "platform/NetworkState.h"
#include "platform/TestNetworkState.h"
#include "session/DBModule.h"
#include "session/IniFile.h"
#include "session/PasswordStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using TestSupport::TServerProcess;

namespace {
const QString kUser = QStringLiteral("liisa@tikla.example");
const QString kPassword = QStringLiteral("Kello-7");
const QString kName = QStringLiteral("Liisa Laine");
const int kHnro = 3001;

QString LabelText(const QWidget &form, const char *name)
{
    const QLabel *label = form.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

QByteArray FileBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<TServerProcess> m_server;
    std::unique_ptr<TestSupport::TTempHome> m_home;
    bool m_networkUp = true;

    // Settings that lead straight to the test server, with the update server's address too
    // so that nothing leaves the machine.
    void WriteSettings(const QString &fileName, bool autoLogin, const QString &password)
    {
        TIniFile ini(fileName);
        const QString s = QStringLiteral("Settings");
        ini.WriteString(s, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        ini.WriteInteger(s, QStringLiteral("Port"), m_server->Port());
        ini.WriteString(s, QStringLiteral("Username"), kUser);
        ini.WriteString(s, QStringLiteral("Password"), TDBModule::EncodeSetting(password));
        ini.WriteBool(s, QStringLiteral("Login"), autoLogin);
        ini.WriteBool(s, QStringLiteral("AutoServer"), false);
        ini.WriteString(QStringLiteral("Deployment"), QStringLiteral("UpdateHost"), QStringLiteral("127.0.0.1"));
        ini.WriteInteger(QStringLiteral("Deployment"), QStringLiteral("UpdatePort"), m_server->HttpPort());
        QVERIFY(QDir().mkpath(TApplicationUtils::GetHomePath()));
        QVERIFY(ini.Save());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
        TPasswordStore::SetDefaultBackend(std::make_shared<TMemoryPasswordBackend>());
        m_server = std::make_unique<TServerProcess>();
        QVERIFY(m_server->AddUser(kUser, kPassword, kHnro, kName));
        QVERIFY(m_server->Start({QStringLiteral("--http-port"), TServerProcess::FreePort,
                                 QStringLiteral("--update-version"), QStringLiteral("1.0.2048.1")},
                                2));
    }

    void init()
    {
        m_home = std::make_unique<TestSupport::TTempHome>();
        m_networkUp = true;
        DestroyNetworkState();
        SetNetworkBackendFactory([this] {
            auto state = std::make_unique<TTestNetworkState>();
            state->SetConnectionType(ncEthernet);
            state->SetConnected(m_networkUp);
            return state;
        });
    }

    void cleanup()
    {
        DestroyNetworkState();
        m_home.reset();
    }

    void cleanupTestCase()
    {
        m_server.reset();
        SetNetworkBackendFactory({});
        TPasswordStore::SetDefaultBackend(nullptr);
    }

    void settingsStyle_data()
    {
        QTest::addColumn<QByteArray>("before"); // empty: no file
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QByteArray>("after");
        const QByteArray other = "; oma kommentti\r\n[Settings]\r\nHost=palvelin\r\n";
        QTest::newRow("no file") << QByteArray() << "Luna" << QByteArray("<missing>");
        QTest::newRow("no key") << other << "Luna" << other;
        QTest::newRow("known") << other + "[Application]\r\nStyle=Carbon\r\n" << "Carbon"
                               << other + "[Application]\r\nStyle=Carbon\r\n";
        QTest::newRow("known, any case") << QByteArray("[application]\nstyle=fusion\n") << "Fusion"
                                         << QByteArray("[application]\nstyle=fusion\n");
        QTest::newRow("unknown") << other + "[Application]\r\nStyle=Aqua\r\nMuu=1\r\n" << "Luna"
                                 << other + "[Application]\r\nStyle=Luna\r\nMuu=1\r\n";
        QTest::newRow("empty") << QByteArray("[Application]\nStyle=\n") << "Luna"
                               << QByteArray("[Application]\nStyle=Luna\n");
    }

    // The window applies the file's style when it is built; no session module is needed.
    void settingsStyle()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, theme);
        QFETCH(QByteArray, after);
        const QString fileName = TDBModule::SettingsFileName();
        if (!before.isEmpty()) {
            QVERIFY(QDir().mkpath(TApplicationUtils::GetHomePath()));
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        QVERIFY(TThemes::TrySetStyle(QStringLiteral("Windows")));
        QVERIFY(!DBModule());

        TMainForm form;
        QCOMPARE(TThemes::Current(), theme);
        QCOMPARE(FileBytes(fileName), after);
    }

    void autoLogin_data()
    {
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("remembered login") << true << true << kPassword << kName << "Yhdistetty 127.0.0.1" << ""
                                          << "";
        QTest::newRow("wrong password") << true << true << "väärä" << "" << "Ei yhteyttä" << ""
                                        << "Käyttäjätunnus tai salasana ei kelpaa.";
        QTest::newRow("login not remembered") << true << false << kPassword << "" << "Ei yhteyttä"
                                              << "Automaattinen kirjautuminen ei ole käytössä." << "";
        QTest::newRow("no network") << false << true << kPassword << "" << "Ei verkkoyhteyttä" << "" << "";
    }

    void autoLogin()
    {
        QFETCH(bool, network);
        QFETCH(bool, remembered);
        QFETCH(QString, password);
        QFETCH(QString, name);
        QFETCH(QString, state);
        QFETCH(QString, status);
        QFETCH(QString, error);
        m_networkUp = network;
        WriteSettings(TDBModule::SettingsFileName(), remembered, password);

        TDBModule module;
        TMainForm form;
        QSignalSpy attempts(&form, &TMainForm::ConnectAttemptFinished);
        form.show();
        QVERIFY(attempts.wait(30000));
        QVERIFY(!form.LoginRunning());
        QTRY_COMPARE(LabelText(form, "NameLabel"), name);
        QTRY_COMPARE(LabelText(form, "ConnectionLabel"), state);
        QCOMPARE(LabelText(form, "StatusText"), status);
        QCOMPARE(LabelText(form, "ServerLabel"), QStringLiteral("127.0.0.1:%1").arg(m_server->Port()));
        auto *box = form.findChild<QMessageBox *>(QStringLiteral("ErrorMessage"));
        QCOMPARE(box ? box->text() : QString(), error);

        if (name.isEmpty()) {
            QCOMPARE(LabelText(form, "SessionLabel"), QString());
            return;
        }
        QCOMPARE(LabelText(form, "HnroLabel"), QString::number(kHnro));
        QVERIFY(!module.SessionName().isEmpty());
        QCOMPARE(LabelText(form, "SessionLabel"), module.SessionName());

        // The session's own events keep the window current.
        module.Disconnect();
        QCOMPARE(LabelText(form, "NameLabel"), QString());
        QCOMPARE(LabelText(form, "ConnectionLabel"), QStringLiteral("Ei yhteyttä"));
        QVERIFY(module.Login());
        QCOMPARE(LabelText(form, "NameLabel"), name);
        QCOMPARE(LabelText(form, "SessionLabel"), module.SessionName());

        // Closing the window ends the session and lets go of the module.
        QSignalSpy closed(&form, &TMainForm::Closed);
        QVERIFY(form.close());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!module.Connected());
        QVERIFY(!module.AfterConnect);
        QVERIFY(!module.OnException);
    }

    void loginErrorSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("error");
        QTest::newRow("proxy without address")
            << "Proxy"
            << "Välityspalvelimen osoite on puutteellinen: anna välityspalvelimen nimi ja portti (1–65535) asetuksissa.";
        QTest::newRow("cloud lookup on a port without TLS")
            << "AutoServer"
            << "Palvelimeen '127.0.0.1' ei saada yhteyttä (Virhe: 19020).\n"
               "Suojatun yhteyden muodostaminen epäonnistui.";
    }

    void loginErrorSaysWhatHappened()
    {
        QFETCH(QString, setting);
        QFETCH(QString, error);
        // A web server's plain answer where the cloud lookup expects TLS.
        TestSupport::TEchoServer plain("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
        const QString fileName = TDBModule::SettingsFileName();
        WriteSettings(fileName, true, kPassword);
        TIniFile ini(fileName);
        QVERIFY(ini.Load());
        if (setting == QLatin1String("Proxy")) {
            ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("Proxy"), 1);
            ini.WriteString(QStringLiteral("Settings"), QStringLiteral("ProxyHost"), QString());
        } else {
            ini.WriteBool(QStringLiteral("Settings"), QStringLiteral("AutoServer"), true);
            ini.WriteString(QStringLiteral("Deployment"), QStringLiteral("CloudHost"), QStringLiteral("127.0.0.1"));
            ini.WriteInteger(QStringLiteral("Deployment"), QStringLiteral("CloudPort"), plain.Port());
        }
        QVERIFY(ini.Save());

        TDBModule module;
        TMainForm form;
        QSignalSpy attempts(&form, &TMainForm::ConnectAttemptFinished);
        form.show();
        QVERIFY(attempts.wait(30000));
        QCOMPARE(LabelText(form, "ConnectionLabel"), QStringLiteral("Ei yhteyttä"));
        auto *box = form.findChild<QMessageBox *>(QStringLiteral("ErrorMessage"));
        QCOMPARE(box ? box->text() : QString(), error);
        QVERIFY(form.close());
    }

    // A close asked for while the login runs waits for the login, then ends the session.
    void closeWaitsForTheLogin()
    {
        WriteSettings(TDBModule::SettingsFileName(), true, kPassword);
        TDBModule module;
        m_server->Pause();
        struct TResume
        {
            TServerProcess *server;
            ~TResume() { server->Resume(); }
        } resume{m_server.get()};

        TMainForm form;
        QSignalSpy closed(&form, &TMainForm::Closed);
        form.show();
        QTRY_VERIFY(form.LoginRunning());
        QCOMPARE(LabelText(form, "ConnectionLabel"), QStringLiteral("Yhdistetään..."));
        QVERIFY(!form.close());
        QVERIFY(form.isHidden());
        QCOMPARE(closed.count(), 0);

        m_server->Resume();
        QVERIFY(closed.wait(30000));
        QVERIFY(!form.LoginRunning());
        QVERIFY(!module.Connected());
        QVERIFY(!module.AfterConnect);
    }

    // The program itself, headless: the picture is taken once the automatic login has ended
    // and the program then ends by itself.
    void screenshotAfterTheLogin()
    {
        const QString tikla = TestSupport::ExecutablePath(QStringLiteral("tikla"));
        QVERIFY2(!tikla.isEmpty(), "tikla is not built");
        WriteSettings(TApplicationUtils::GetHomePath() + QStringLiteral("tikla.ini"), true, kPassword);
        const QString picture = QDir(m_home->Path()).filePath(QStringLiteral("shot.png"));

        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TIKLA_SCREENSHOT"), picture);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tikla.trace=true"));
        // The single-instance socket lives in the temporary folder: keep it apart from
        // other tests' copies of the program.
        env.insert(QStringLiteral("TMPDIR"), m_home->Path());
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(tikla, {});
        QVERIFY(client.waitForFinished(60000));
        const QByteArray output = client.readAll();
        QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, output.constData());
        const QImage image(picture);
        QVERIFY2(!image.isNull(), output.constData());
        QVERIFY(image.width() >= 400 && image.height() >= 200);
        // The platform decides whether the network is up; when it is, the login ran first.
        if (output.contains("Login Begins"))
            QVERIFY2(output.indexOf("Login Ends") < output.indexOf("Closing application"), output.constData());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestMainForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainform.moc"
