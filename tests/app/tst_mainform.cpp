// The main window against the real tikla-server with its demo data: the automatic login,
// stamping with reason codes, double codes, return times and quick codes, the balances and
// the work-time bank, allocations, the error messages, the server's notifications, the idle
// refresh, logging out, and the program itself headless with its screenshot.
//
// The client's clock stands on 14 June 2090 at 09:10, so that the day's figures, the return
// times and the validity of projects do not depend on when the test runs. What the server
// stored is read from its database.

#include "ProxyFixtures.h"
#include "WhenShown.h"
#include "ServerDatabase.h"
#include "ServerProcess.h"
#include "TestSupport.h"
#include "toolkit/AmountEdit.h"
#include "toolkit/DownloadForm.h"
#include "app/MainForm.h"
#include "app/DesktopNotifier.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Preferences.h"
#include "toolkit/Shell.h"
#include "toolkit/Themes.h"
#include "toolkit/Translations.h"
#include "app/TrayIcon.h"
#include "toolkit/WideComboBox.h"
#include "platform/ApplicationUtils.h"
#include "platform/Clock.h"
#include "platform/NetworkState.h"
#include "platform/SingleInstance.h"
#include "platform/StartupOptions.h"
#include "platform/TestNetworkState.h"
#include "data/ClientDataSet.h"
#include "session/DBModule.h"
#include "session/IniFile.h"
#include "session/PasswordStore.h"
#include "windows/SettingsDlg.h"
#include "wire/WireClient.h"
#include "wire/WireErrors.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFileInfo>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QSystemTrayIcon>
#include <QWindow>

#include <memory>

using TestSupport::TServerProcess;

namespace {
const QString kUser = QStringLiteral("maija@tikla.example");
const QString kPassword = QStringLiteral("maija");
const QString kName = QStringLiteral("Maija Meikäläinen");
const int kHnro = 1002;
const QDate kToday(2090, 6, 14);
const QDateTime kNow(kToday, QTime(9, 10));
const QString kOwnProject = QStringLiteral("Testiprojekti");
const QString kDemoProject = QStringLiteral("Asiakas Oy / Toimitilat / Suunnittelu");

QByteArray FileBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct TEvent
{
    int type = -1;
    int code = 0;
    int code2 = 0;
    QString returnTime;
    QString comment;
    double amount = 0;
    int project = 0;
};
} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSupport::TTempHome> m_home;
    std::unique_ptr<TServerProcess> m_server;
    std::unique_ptr<TServerDatabase> m_db;
    std::unique_ptr<TDBModule> m_module;
    std::unique_ptr<TMainForm> m_form;
    bool m_networkUp = true;
    int m_personId = 0;
    QTemporaryDir m_tmp;
    QList<QUrl> m_opened;
    // The login window, whenever it shows: what the test does there (by default "Peruuta").
    std::unique_ptr<TWhenShown> m_loginWindow;
    std::function<void(QWidget *)> m_loginSteps;

    // ---- the server --------------------------------------------------------------------------

    // The demo data, and a person of our own without shifts: her day needs 450 minutes, her
    // balance and bank are what the test says, and one project of the demo is valid for the
    // whole century, so that the client's 2090 can finish it.
    void StartServer(const QStringList &extra = {})
    {
        m_server = std::make_unique<TServerProcess>();
        QVERIFY(m_server->Start(QStringList{QStringLiteral("--demo"), QStringLiteral("--http-port"),
                                            TServerProcess::FreePort, QStringLiteral("--update-version"),
                                            QStringLiteral("1.0.2048.1")} +
                                    extra,
                                2));
        m_db = std::make_unique<TServerDatabase>(m_server->DbPath());
        m_personId = Count(QStringLiteral("SELECT id FROM persons WHERE hnro = ?"), {kHnro});
        QVERIFY(m_personId > 0);
        Exec("DELETE FROM shifts WHERE person_id = ?", {m_personId});
        Exec("INSERT INTO work_time (person_id, day, tarve) VALUES (?, ?, 450)",
             {m_personId, kToday.toString(Qt::ISODate)});
        SetBalance(0, -75, 125);
        Exec("INSERT INTO projects (viivakoodi, projektikoodi, selite, kaytossa, alkaa, paattyy)"
             " VALUES ('900101', '90000101', ?, 1, '2000-01-01T00:00:00.000', '2099-12-31T00:00:00.000')",
             {kOwnProject});
    }

    void Exec(const char *sql, const QVariantList &values = {})
    {
        m_db->Exec(QString::fromUtf8(sql), values);
    }
    int Count(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q = m_db->Exec(sql, values);
        return q.next() ? q.value(0).toInt() : -1;
    }
    void SetBalance(int type, int balance, int bank)
    {
        Exec("DELETE FROM balances WHERE person_id = ?", {m_personId});
        Exec("INSERT INTO balances (person_id, balance_type, balance, bank) VALUES (?, ?, ?, ?)",
             {m_personId, type, balance, bank});
    }
    int ProjectId(const QString &barcode)
    {
        return Count(QStringLiteral("SELECT id FROM projects WHERE viivakoodi = ?"), {barcode});
    }
    QList<TEvent> Events()
    {
        QSqlQuery q = m_db->Exec(QStringLiteral("SELECT tyyppi, koodi, koodi2, COALESCE(paluu, ''), kommentti, maara,"
                                                " prtunnus FROM events WHERE person_id = ? AND poistettu = 0"
                                                " ORDER BY rivi"),
                                 {m_personId});
        QList<TEvent> events;
        while (q.next()) {
            events.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toString(),
                           q.value(4).toString(), q.value(5).toDouble(), q.value(6).toInt()});
        }
        return events;
    }
    TEvent LastEvent()
    {
        const QList<TEvent> events = Events();
        return events.isEmpty() ? TEvent() : events.last();
    }

    // A second device of a person, talking to the server without any window.
    std::unique_ptr<TWireClient> OtherDevice(const QString &user, const QString &password)
    {
        auto client = std::make_unique<TWireClient>();
        client->Open(m_server->Endpoint(user, TestSupport::PasswordDigest(password)));
        return client;
    }
    static QJsonValue ServerTime(TWireClient &client)
    {
        return client.Call(QStringLiteral("TLeimausServerMethods.GetTime")).at(0);
    }
    void AllocateElsewhere(const QStringList &barcodes)
    {
        auto device = OtherDevice(kUser, kPassword);
        for (const QString &barcode : barcodes) {
            device->Call(QStringLiteral("TLeimausServerMethods.OpenProject"),
                         {kHnro, ServerTime(*device), barcode, QString(), 0.0});
        }
    }

    // ---- the client --------------------------------------------------------------------------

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

    // The window of a remembered login, once its first connect attempt has ended.
    void OpenWindow(bool autoLogin = true, const QString &password = kPassword)
    {
        WriteSettings(TDBModule::SettingsFileName(), autoLogin, password);
        m_module = std::make_unique<TDBModule>();
        m_form = std::make_unique<TMainForm>();
        QSignalSpy attempts(m_form.get(), &TMainForm::ConnectAttemptFinished);
        m_form->show();
        QVERIFY(attempts.wait(30000));
        QVERIFY(!m_form->LoginRunning());
    }
    void OpenConnected()
    {
        OpenWindow();
        QVERIFY(m_module->Connected());
        QCOMPARE(Text("NameLabel"), kName);
    }

    template<typename T = QWidget>
    T *W(const char *name) const
    {
        T *widget = m_form->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    QString Text(const char *name) const { return W<QLabel>(name)->text(); }
    QAction *Act(const char *name) const { return m_form->findChild<QAction *>(QString::fromLatin1(name)); }
    QStringList Items(const char *name) const
    {
        auto *combo = W<QComboBox>(name);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
    void Choose(const char *combo, const QString &text)
    {
        auto *box = W<QComboBox>(combo);
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
    }
    // A click on the stamp button's main part, as the user makes it.
    void ClickStamp()
    {
        auto *button = W<QToolButton>("SignBtn");
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 3, button->height() / 2));
    }
    void TypeReturnTime(const QString &text)
    {
        QLineEdit *edit = W<QComboBox>("ComboBox3")->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    void StampIn(const QString &code = QStringLiteral("Työ"))
    {
        Choose("ComboBox1", code);
        ClickStamp();
        QCOMPARE(W<QToolButton>("SignBtn")->text(), QStringLiteral("ULOS"));
    }
    QList<TShownMessage> Messages() const { return TMessageUtils::Answered(); }
    QString LastMessage() const { return Messages().isEmpty() ? QString() : Messages().last().Text; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
        TPasswordStore::SetDefaultBackend(std::make_shared<TMemoryPasswordBackend>());
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
        TFormatSettings::SetTimeSeparator(QStringLiteral(":"));
        // Report files land here.
        QVERIFY(m_tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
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
        TClock::setSource([] { return kNow; });
        m_opened.clear();
        TShell::SetHandler([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
        m_loginSteps = nullptr;
        m_loginWindow = std::make_unique<TWhenShown>(QStringLiteral("LoginView"), [this](QWidget *window) {
            if (m_loginSteps)
                m_loginSteps(window);
            else
                window->findChild<QPushButton *>(QStringLiteral("Peruuta"))->click();
        });
        TMessageUtils::ClearAnswered();
        TMessageUtils::SetAnswerer([](const TShownMessage &) { return int(TMessageUtils::IDOK); });
        // The first dialog of a run hides the main window; only its own test looks at that.
        if (qstrcmp(QTest::currentTestFunction(), "firstModalWindow") != 0)
            TStartupOptions::ClearFirstModal();
    }

    void cleanup()
    {
        m_form.reset();
        m_module.reset();
        m_db.reset();
        m_server.reset();
        m_loginWindow.reset();
        TShell::SetHandler(nullptr);
        TMessageUtils::SetAnswerer(nullptr);
        TMessageUtils::ClearAnswered();
        TClock::setSource({});
        DestroyNetworkState();
        m_home.reset();
    }

    void cleanupTestCase()
    {
        SetNetworkBackendFactory({});
        TPasswordStore::SetDefaultBackend(nullptr);
    }

    // ---- the frame -------------------------------------------------------------------------

    // The first dialog of the run is shown without the main window behind it; the window
    // comes back when a dialog closes, and later dialogs leave it where it is.
    void firstModalWindow()
    {
        QVERIFY(TStartupOptions::FirstModal());
        TMainForm form;
        form.show();
        QDialog first(&form);
        first.setModal(true);
        first.show();
        QVERIFY(form.isHidden());
        QVERIFY(!TStartupOptions::FirstModal());
        first.hide();
        QVERIFY(form.isVisible());
        QDialog second(&form);
        second.setModal(true);
        second.show();
        QVERIFY(form.isVisible());
        second.hide();
        QVERIFY(form.isVisible());
    }

    // A second copy of the program brings the running one back.
    void secondCopyRestoresTheWindow()
    {
        const QString key = QStringLiteral("tst_mainform_%1").arg(QCoreApplication::applicationPid());
        TSingleInstance running(key);
        QCOMPARE(running.Start(), TSingleInstance::TOutcome::FirstCopy);
        TMainForm form;
        connect(&running, &TSingleInstance::restartRequested, &form, &TMainForm::RestoreFromRestart);
        form.show();
        form.hide();
        QVERIFY(form.isHidden());
        QSignalSpy restored(&running, &TSingleInstance::restartRequested);
        TSingleInstance second(key);
        QCOMPARE(second.Start(), TSingleInstance::TOutcome::SecondCopy);
        QVERIFY(restored.count() > 0 || restored.wait(10000));
        QVERIFY(form.isVisible());
    }

    // An installer ends the session: the window stays registered for the restart and closes.
    void endOfSessionForAnInstaller()
    {
        StartServer();
        OpenConnected();
        QVERIFY(!m_form->RestartRequested());
        m_form->EndSessionQuery(true);
        QVERIFY(m_form->RestartRequested());
        QSignalSpy closed(m_form.get(), &TMainForm::Closed);
        m_form->EndSession(true);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!m_module->Connected());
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
        QVERIFY(TThemes::TrySetStyle(QStringLiteral("Luna")));
    }

    // The tool bar's actions in their order, with their captions and shortcuts; the ones whose
    // windows come later are there but never enabled.
    void actions()
    {
        StartServer();
        OpenConnected();
        const QList<std::tuple<const char *, QString, QKeySequence, bool>> expected = {
            {"ModifyAct", "Leimausten muokkaus", {}, true},
            {"ReportAct", "Työaikaraportti", {}, true},
            {"AbsencesAct", "Tulevat poissaolot", {}, true},
            {"SalaryEventAction", "Lisää palkkatapahtuma", {}, true},
            {"MessageAct", "Viesti läsnäolotauluun", {}, true},
            {"ShiftsAction", "Työvuorolista", {}, true},
            {"NotifyAbsenceAction", "Ilmoita poissaolo", {}, true},
            {"SettingsAct", "Ohjelman asetukset", {}, true},
            {"CloseAct", "Lopeta", QKeySequence(Qt::ALT | Qt::Key_F4), true},
            {"LogoutAct", "Kirjaudu ulos", {}, true},
            {"AboutAct", "Tietoja ohjelmasta", {}, true},
            {"HelpAct", "Avaa käyttöohjeet", QKeySequence(Qt::Key_F1), false},
            // The demo server offers a newer version: the idle rules give the action its caption.
            {"UpdateAct", "Päivitä", {}, true},
        };
        QStringList order;
        const auto buttons = W<QWidget>("ActionToolBar1")->findChildren<QPushButton *>();
        for (QPushButton *button : buttons)
            order << button->text();
        QStringList expectedOrder;
        for (const auto &[name, caption, shortcut, enabled] : expected) {
            QAction *action = Act(name);
            QVERIFY2(action, name);
            QCOMPARE(action->text(), caption);
            QCOMPARE(action->shortcut(), shortcut);
            QVERIFY2(action->isEnabled() == enabled, name);
            QVERIFY2(!action->icon().isNull(), name);
            expectedOrder << caption;
        }
        QCOMPARE(order, expectedOrder);
        // No manual beside the test program: the help action is not offered.
        QVERIFY(!Act("HelpAct")->isVisible());
        // Logging out is offered only to a remembered login.
        QVERIFY(Act("LogoutAct")->isVisible());
        // The picture at the top right opens the About window.
        TWhenShown about(QStringLiteral("About"), [](QWidget *window) { window->close(); });
        QTest::mouseClick(W<QLabel>("Image1"), Qt::LeftButton);
        QCOMPARE(about.Count(), 1);
        // The settings action opens "Asetukset" (whose search stays off the network here).
        TSettingsDlg::SetServerFinder([](TSettingsDlg::TServerList &servers, quint32) {
            servers = {{QStringLiteral("Automaattinen"), 0}};
        });
        TWhenShown settings(QStringLiteral("SettingsDlg"), [](QWidget *window) { window->close(); });
        Act("SettingsAct")->trigger();
        QCOMPARE(settings.Count(), 1);
        TSettingsDlg::SetServerFinder({});
    }

    void autoLogin_data()
    {
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("loginWindows");
        QTest::newRow("remembered login") << true << true << kPassword << kName << "Yhdistetty 127.0.0.1" << "" << 0;
        // The refused remembered login is told, and the login window follows.
        QTest::newRow("wrong password") << true << true << "väärä" << "" << "Ei yhteyttä"
                                        << "Käyttäjätunnus tai salasana ei kelpaa." << 1;
        QTest::newRow("login not remembered") << true << false << kPassword << "" << "Ei yhteyttä" << "" << 1;
        QTest::newRow("no network") << false << true << kPassword << "" << "Ei verkkoyhteyttä" << "" << 0;
    }

    void autoLogin()
    {
        QFETCH(bool, network);
        QFETCH(bool, remembered);
        QFETCH(QString, password);
        QFETCH(QString, name);
        QFETCH(QString, state);
        QFETCH(QString, error);
        QFETCH(int, loginWindows);
        m_networkUp = network;
        StartServer();
        bool serverRowHidden = true;
        m_loginSteps = [&serverRowHidden](QWidget *window) {
            serverRowHidden = serverRowHidden && window->findChild<QWidget *>(QStringLiteral("Panel3"))->isHidden();
            window->findChild<QPushButton *>(QStringLiteral("Peruuta"))->click();
        };
        OpenWindow(remembered, password);
        QCOMPARE(Text("NameLabel"), name);
        QTRY_COMPARE(Text("ConnectionLabel"), state);
        QCOMPARE(LastMessage(), error);
        if (!error.isEmpty()) {
            QCOMPARE(Messages().last().Icon, QMessageBox::Warning);
            QCOMPARE(Messages().last().Title, TMainForm::ProgramTitle());
            // A refused remembered login turns automatic login off and brings the login
            // window back through the connect timer.
            QVERIFY(!m_module->AutoLogin());
            auto *timer = m_form->findChild<QTimer *>(QStringLiteral("ConnectTimer"));
            QVERIFY(timer->isActive());
            QCOMPARE(timer->interval(), 100);
        }
        QTRY_COMPARE(m_loginWindow->Count(), loginWindows);
        QVERIFY(serverRowHidden);
        QCOMPARE(Messages().size(), error.isEmpty() ? 0 : 1);
        const bool connected = !name.isEmpty();
        QCOMPARE(W<QGroupBox>("SignGb")->isEnabled(), connected);
        QCOMPARE(W<QPushButton>("RefreshBtn")->isEnabled(), network);
        QTRY_COMPARE(W<QPushButton>("RefreshBtn")->text(),
                     connected ? QStringLiteral("Päivitä") : QStringLiteral("Yhdistä"));
        if (!connected)
            return;
        // The panels are filled from the session.
        QCOMPARE(Text("Label10"), QStringLiteral("Ei työaikaleimauksia"));
        QCOMPARE(W<QToolButton>("SignBtn")->text(), QStringLiteral("SISÄÄN"));
        QCOMPARE(Items("ComboBox1"),
                 QStringList({"Ei syykoodia", "Työ", "Koulutus", "Sairaus", "Oma asia"}));
        QCOMPARE(Items("ComboBox2"), QStringList({"Ei syykoodia", "Etätyö", "Työmatka", "Lomapäivä", "Sairausloma"}));
        QCOMPARE(Text("Label26"), QString());

        // The session's own events keep the window current.
        m_module->Disconnect();
        QCOMPARE(Text("NameLabel"), QString());
        QCOMPARE(Text("ConnectionLabel"), QStringLiteral("Ei yhteyttä"));
        QVERIFY(!W<QGroupBox>("SignGb")->isEnabled());
        QVERIFY(m_module->Login());
        QCOMPARE(Text("NameLabel"), name);

        // Closing the window ends the session and lets go of the module.
        QSignalSpy closed(m_form.get(), &TMainForm::Closed);
        QVERIFY(m_form->close());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!m_module->Connected());
        QVERIFY(!m_module->AfterConnect);
        QVERIFY(!m_module->OnException);
        QVERIFY(!m_module->OnCallback);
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
            << "Ei yhteyttä palvelimeen '127.0.0.1' (verkkovirhe: 19020).\n"
               "Suojatun yhteyden muodostaminen epäonnistui.";
    }

    void loginErrorSaysWhatHappened()
    {
        QFETCH(QString, setting);
        QFETCH(QString, error);
        StartServer();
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

        m_module = std::make_unique<TDBModule>();
        m_form = std::make_unique<TMainForm>();
        QSignalSpy attempts(m_form.get(), &TMainForm::ConnectAttemptFinished);
        m_form->show();
        QVERIFY(attempts.wait(30000));
        QCOMPARE(Text("ConnectionLabel"), QStringLiteral("Ei yhteyttä"));
        QCOMPARE(LastMessage(), error);
    }

    // A close asked for while the login runs waits for the login, then ends the session.
    void closeWaitsForTheLogin()
    {
        StartServer();
        WriteSettings(TDBModule::SettingsFileName(), true, kPassword);
        m_module = std::make_unique<TDBModule>();
        m_server->Pause();
        struct TResume
        {
            TServerProcess *server;
            ~TResume() { server->Resume(); }
        } resume{m_server.get()};

        m_form = std::make_unique<TMainForm>();
        QSignalSpy closed(m_form.get(), &TMainForm::Closed);
        bool asked = false;
        TWhenShown connecting(QStringLiteral("SplashScreenDlg"), [&](QWidget *) {
            QVERIFY(m_form->LoginRunning());
            QCOMPARE(Text("ConnectionLabel"), QStringLiteral("Yhdistetään..."));
            QVERIFY(!m_form->close());
            QVERIFY(m_form->isHidden());
            QCOMPARE(closed.count(), 0);
            asked = true;
            m_server->Resume();
        });
        m_form->show();
        QVERIFY(closed.count() > 0 || closed.wait(30000));
        QVERIFY(asked);
        QCOMPARE(connecting.Count(), 1);
        QVERIFY(!m_form->LoginRunning());
        QVERIFY(!m_module->Connected());
        QVERIFY(!m_module->AfterConnect);
    }

    // Without a remembered login the login window asks, with its server fields hidden; the
    // remembered-login choice is stored once the login has worked.
    void manualLogin()
    {
        StartServer();
        bool filled = false;
        m_loginSteps = [&filled](QWidget *window) {
            QVERIFY(window->findChild<QWidget *>(QStringLiteral("Panel3"))->isHidden());
            QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("UsernameEdt"))->text(), kUser);
            auto *password = window->findChild<QLineEdit *>(QStringLiteral("PasswordEdt"));
            QCOMPARE(password->text(), QString());
            password->setText(kPassword);
            window->findChild<QCheckBox *>(QStringLiteral("AutoLoginChb"))->setChecked(true);
            filled = true;
            window->findChild<QPushButton *>(QStringLiteral("LoginBtn"))->click();
        };
        OpenWindow(false, QString());
        QVERIFY(filled);
        QCOMPARE(m_loginWindow->Count(), 1);
        QVERIFY(m_module->Connected());
        QCOMPARE(Text("NameLabel"), kName);
        QCOMPARE(Text("Label10"), QStringLiteral("Ei työaikaleimauksia"));
        TIniFile ini(TDBModule::SettingsFileName());
        QVERIFY(ini.Load());
        QVERIFY(ini.ReadBool(QStringLiteral("Settings"), QStringLiteral("Login"), false));
        QVERIFY(Act("LogoutAct")->isVisible());
    }

    // While the login window waits for the user, and after an attempt that failed, nothing is
    // connecting: the status bar says so.
    void connectionStateWhileTheLoginWindowWaits()
    {
        StartServer();
        QStringList shown;
        m_loginSteps = [this, &shown](QWidget *window) {
            auto *clock = m_form->findChild<QTimer *>(QStringLiteral("ClockTimer"));
            const auto nextTick = [this, clock, &shown] {
                QSignalSpy tick(clock, &QTimer::timeout);
                if (tick.wait(5000))
                    shown << Text("ConnectionLabel");
            };
            nextTick();
            window->findChild<QLineEdit *>(QStringLiteral("PasswordEdt"))->setText(QStringLiteral("väärä"));
            window->findChild<QPushButton *>(QStringLiteral("LoginBtn"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!Messages().isEmpty(), 30000);
            nextTick();
            window->findChild<QPushButton *>(QStringLiteral("Peruuta"))->click();
        };
        OpenWindow(false, QString());
        QCOMPARE(m_loginWindow->Count(), 1);
        QCOMPARE(shown, QStringList({QStringLiteral("Ei yhteyttä"), QStringLiteral("Ei yhteyttä")}));
        QVERIFY(!m_module->Connected());
    }

    // Disconnected, the refresh button reads "Yhdistä" and logs in again, here with the
    // remembered login behind the connecting window.
    void refreshButtonReconnects()
    {
        StartServer();
        OpenConnected();
        m_module->Disconnect();
        auto *refresh = W<QPushButton>("RefreshBtn");
        QCOMPARE(refresh->text(), QStringLiteral("Yhdistä"));
        TWhenShown connecting(QStringLiteral("SplashScreenDlg"), [](QWidget *) {});
        refresh->click();
        QCOMPARE(connecting.Count(), 1);
        QCOMPARE(m_loginWindow->Count(), 0);
        QVERIFY(m_module->Connected());
        QCOMPARE(Text("NameLabel"), kName);
        QCOMPARE(refresh->text(), QStringLiteral("Päivitä"));
    }

    // Without a server and without the automatic server choice the program waits
    // disconnected: the server is chosen in the settings first.
    void noServerNoLoginWindow()
    {
        StartServer();
        WriteSettings(TDBModule::SettingsFileName(), false, QString());
        TIniFile ini(TDBModule::SettingsFileName());
        QVERIFY(ini.Load());
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Host"), QString());
        QVERIFY(ini.Save());
        m_module = std::make_unique<TDBModule>();
        m_form = std::make_unique<TMainForm>();
        QSignalSpy attempts(m_form.get(), &TMainForm::ConnectAttemptFinished);
        m_form->show();
        QVERIFY(attempts.wait(30000));
        QCOMPARE(m_loginWindow->Count(), 0);
        QCOMPARE(Text("ConnectionLabel"), QStringLiteral("Ei yhteyttä"));
        QVERIFY(!m_module->Connected());
    }

    // With the network down the refresh button does nothing.
    void refreshWithoutNetwork()
    {
        StartServer();
        m_networkUp = false;
        OpenWindow();
        auto *refresh = W<QPushButton>("RefreshBtn");
        QVERIFY(!refresh->isEnabled());
        QCOMPARE(Text("ConnectionLabel"), QStringLiteral("Ei verkkoyhteyttä"));
        m_form->findChild<QTimer *>(QStringLiteral("idler"))->start(1);
        QSignalSpy idle(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock);
        QVERIFY(idle.wait(5000));
        QCOMPARE(m_loginWindow->Count(), 0);
        QVERIFY(!m_module->Connected());
    }

    // ---- stamping --------------------------------------------------------------------------

    void stampInWithReasonCode()
    {
        StartServer();
        OpenConnected();
        QVERIFY(!W<QComboBox>("ComboBox2")->isEnabled());
        QVERIFY(!W<QDateEdit>("DatePicker")->isEnabled());
        StampIn(QStringLiteral("Koulutus"));
        const TEvent event = LastEvent();
        QCOMPARE(event.type, 1);
        QCOMPARE(event.code, 2);
        QCOMPARE(Events().size(), 1);
        QVERIFY2(Text("Label10").startsWith(QStringLiteral("SISÄÄN, ")), qPrintable(Text("Label10")));
        QCOMPARE(Text("Label6"), QStringLiteral("Koulutus"));
        // In: the codes of a stamp out, and the double codes.
        QCOMPARE(Items("ComboBox1"),
                 QStringList({"Ei syykoodia", "Lounas", "Työasia", "Lääkäri", "Sairaus", "Oma asia"}));
        QVERIFY(W<QComboBox>("ComboBox2")->isEnabled());
        // "Ei syykoodia" asks for no return time.
        QVERIFY(!W<QDateEdit>("DatePicker")->isEnabled());
    }

    void stampOut_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("doubleCode");
        QTest::addColumn<QString>("typed"); // empty: the return controls are not touched
        QTest::addColumn<int>("storedCode");
        QTest::addColumn<int>("storedCode2");
        QTest::addColumn<QString>("storedReturn");
        QTest::newRow("reason, double code and return time") << "Lounas" << "Etätyö" << "12:30" << 10 << 20
                                                              << "2090-06-14T12:30";
        QTest::newRow("return controls not touched: none sent") << "Lounas" << "Ei syykoodia" << "" << 10 << 0 << "";
        QTest::newRow("no reason code") << "Ei syykoodia" << "Ei syykoodia" << "" << 0 << 0 << "";
    }

    void stampOut()
    {
        QFETCH(QString, code);
        QFETCH(QString, doubleCode);
        QFETCH(QString, typed);
        QFETCH(int, storedCode);
        QFETCH(int, storedCode2);
        QFETCH(QString, storedReturn);
        StartServer();
        OpenConnected();
        StampIn();
        Choose("ComboBox1", code);
        Choose("ComboBox2", doubleCode);
        // The controls show a value even when the user leaves them alone.
        if (code == QLatin1String("Lounas"))
            QCOMPARE(W<QComboBox>("ComboBox3")->currentText(), QStringLiteral("09:30"));
        if (!typed.isEmpty())
            TypeReturnTime(typed);
        ClickStamp();
        QCOMPARE(Messages().size(), 0);
        const TEvent event = LastEvent();
        QCOMPARE(event.type, 0);
        QCOMPARE(event.code, storedCode);
        QCOMPARE(event.code2, storedCode2);
        QCOMPARE(event.returnTime.left(16), storedReturn);
        QCOMPARE(W<QToolButton>("SignBtn")->text(), QStringLiteral("SISÄÄN"));
        QVERIFY2(Text("Label10").startsWith(QStringLiteral("ULOS, ")), qPrintable(Text("Label10")));
        QCOMPARE(Text("Label25"), storedReturn.isEmpty() ? QString() : QStringLiteral("12:30 14.6.2090"));
    }

    // The return controls follow the codes: a code without the return bit leaves them off
    // even while in, a double code with it turns them on.
    void returnControlsFollowTheCodes()
    {
        StartServer();
        OpenConnected();
        StampIn();
        auto *date = W<QDateEdit>("DatePicker");
        auto *time = W<QComboBox>("ComboBox3");
        Choose("ComboBox1", QStringLiteral("Sairaus"));
        QVERIFY(!date->isEnabled());
        QVERIFY(!time->isEnabled());
        Choose("ComboBox2", QStringLiteral("Työmatka"));
        QVERIFY(date->isEnabled());
        QVERIFY(time->isEnabled());
        QCOMPARE(date->minimumDate(), kToday);
        // Today's slots start at the next half hour; a later day offers the whole day.
        QCOMPARE(time->itemText(0), QStringLiteral("09:30"));
        QCOMPARE(time->count(), 29);
        date->setDate(kToday.addDays(1));
        QCOMPARE(time->count(), 48);
        QCOMPARE(time->currentText(), QString());
        QVERIFY(m_form->AskReturnTimeTouched());
        QCOMPARE(m_form->ReturnTime(), QDateTime(kToday.addDays(1), QTime(0, 0)));
        Choose("ComboBox2", QStringLiteral("Etätyö"));
        QVERIFY(!date->isEnabled());
        // Not in use, not sent.
        QCOMPARE(m_form->ReturnTime(), QDateTime());
    }

    void badReturnTime_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("in the past") << "08:00"
                                     << "Paluuaika 08:00 14.6.2090 on jo mennyt. Valitse tuleva paluuaika.";
        QTest::newRow("not a time") << "12:7x" << "'12:7x' ei ole kelvollinen kellonaika.";
    }

    // A return time that cannot be used is told and nothing is stamped; the choices stay,
    // and the corrected stamp goes through.
    void badReturnTime()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        StartServer();
        OpenConnected();
        StampIn();
        Choose("ComboBox1", QStringLiteral("Lounas"));
        TypeReturnTime(typed);
        ClickStamp();
        QCOMPARE(LastMessage(), message);
        QCOMPARE(Messages().last().Icon, QMessageBox::Critical);
        QCOMPARE(Events().size(), 1);
        QCOMPARE(W<QComboBox>("ComboBox1")->currentText(), QStringLiteral("Lounas"));
        QCOMPARE(W<QComboBox>("ComboBox3")->currentText(), typed);
        TypeReturnTime(QStringLiteral("13:00"));
        ClickStamp();
        QCOMPARE(Events().size(), 2);
        QCOMPARE(LastEvent().returnTime.left(16), QStringLiteral("2090-06-14T13:00"));
    }

    void quickCodes()
    {
        StartServer();
        // A name with an ampersand keeps it.
        Exec("INSERT INTO reason_codes (koodi, nimi, ltapa, paluu, suunta) VALUES (30, 'T&K', 0, 0, 1)");
        OpenConnected();
        auto *menu = W<QMenu>("CodesMenu");
        QStringList captions;
        for (QAction *action : menu->actions())
            captions << action->text();
        QCOMPARE(captions, QStringList({"Työ (SISÄÄN)", "Koulutus (SISÄÄN)", "Lounas (ULOS)", "Työasia (ULOS)",
                                        "Lääkäri (ULOS)", "T&&K (SISÄÄN)"}));
        auto *button = W<QToolButton>("SignBtn");
        QCOMPARE(button->menu(), menu);
        QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);

        menu->actions().at(5)->trigger();
        QCOMPARE(LastEvent().type, 1);
        QCOMPARE(LastEvent().code, 30);
        // Out with a quick code carries the chosen double code, and no return time untouched.
        Choose("ComboBox2", QStringLiteral("Etätyö"));
        menu->actions().at(2)->trigger();
        const TEvent out = LastEvent();
        QCOMPARE(out.type, 0);
        QCOMPARE(out.code, 10);
        QCOMPARE(out.code2, 20);
        QCOMPARE(out.returnTime, QString());
        QCOMPARE(button->text(), QStringLiteral("SISÄÄN"));
    }

    // Before the first connect the return date reads today, not a date of the past.
    void returnDateBeforeTheFirstConnect()
    {
        m_networkUp = false;
        StartServer();
        OpenWindow();
        QVERIFY(!m_module->Connected());
        QCOMPARE(W<QDateEdit>("DatePicker")->date(), kToday);
    }

    void formatsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Finnish") << "fi";
        QTest::newRow("English") << "en";
    }

    // Dates, times and day names follow the program's language whatever the machine's own
    // locale is (here C, as in a container): dates read d.M.yyyy in both languages.
    void formatsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QLocale::setDefault(QLocale::c());
        const auto back = qScopeGuard([] {
            TTranslations::Install(QStringLiteral("fi"));
            QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
        });
        TTranslations::Install(language);
        StartServer();
        AllocateElsewhere({QStringLiteral("900101")});
        OpenConnected();
        QCOMPARE(W<QDateEdit>("DatePicker")->text(), QStringLiteral("14.6.2090"));
        QTRY_COMPARE(Text("ClockLabel"), QStringLiteral("09:10:00 14.6.2090"));
        const QStringList allocated = Text("Label14").split(QLatin1Char(' '));
        QCOMPARE(allocated.size(), 3);
        const QDate day = QDate::fromString(allocated.at(1), QStringLiteral("d.M.yyyy"));
        QVERIFY2(day.isValid(), qPrintable(Text("Label14")));
        const QLocale names(language == QLatin1String("en") ? QLocale::English : QLocale::Finnish);
        QCOMPARE(allocated.at(0), names.dayName(day.dayOfWeek(), QLocale::ShortFormat));
        QVERIFY2(QTime::fromString(allocated.at(2), QStringLiteral("HH:mm")).isValid(), qPrintable(Text("Label14")));
        // The amount takes the decimal comma of Finland in both languages.
        QTest::keyClicks(W<TAmountEdit>("edtAmount"), QStringLiteral("1,5"));
        QCOMPARE(W<TAmountEdit>("edtAmount")->text(), QStringLiteral("1,5"));
    }

    // ---- the tray and the reminders ----------------------------------------------------------

    // The tray icon follows the window's state; its menu stamps with the code last used for
    // that direction (kept in the settings file), and opens the window again. The close box
    // hides the window in the tray only when that was chosen; "Lopeta" always ends it.
    void trayIcon()
    {
        StartServer();
        OpenConnected();
        QCOMPARE(m_form->Tray(), nullptr); // no tray on this platform: nothing changes
        m_form->CreateTray();
        TTrayIcon *tray = m_form->Tray();
        QVERIFY(tray);
        auto *stamp = tray->Menu()->findChild<QAction *>(QStringLiteral("TrayStampAct"));
        QVERIFY(stamp);
        QCOMPARE(tray->State(), TMainForm::TStampState::SignedOut);
        QCOMPARE(stamp->text(), QStringLiteral("Leimaa sisään"));

        StampIn(QStringLiteral("Koulutus"));
        const int training = LastEvent().code;
        QCOMPARE(tray->State(), TMainForm::TStampState::SignedIn);
        QCOMPARE(stamp->text(), QStringLiteral("Leimaa ulos"));
        QVERIFY2(tray->ToolTip().contains(Text("Label10")), qPrintable(tray->ToolTip()));
        QCOMPARE(TPreferences::Load().LastInCode, training);
        // For looking at: TIKLA_GRAB_DIR=folder keeps a picture of the icon and its menu.
        if (const QString folder = qEnvironmentVariable("TIKLA_GRAB_DIR"); !folder.isEmpty()) {
            tray->Menu()->popup(QPoint(0, 0));
            QVERIFY(QTest::qWaitForWindowExposed(tray->Menu()));
            const QPixmap menu = tray->Menu()->grab();
            const QPixmap icon = tray->Icon()->icon().pixmap(QSize(32, 32));
            QImage picture(menu.width() + icon.width() + 12, qMax(menu.height(), icon.height()) + 8,
                           QImage::Format_ARGB32);
            picture.fill(Qt::white);
            QPainter painter(&picture);
            painter.drawPixmap(4, 4, icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            painter.drawPixmap(icon.width() / qMax<qreal>(1, icon.devicePixelRatio()) + 8, 4, menu);
            painter.end();
            QVERIFY(picture.save(QDir(folder).filePath(QStringLiteral("tray-menu.png"))));
            tray->Menu()->hide();
        }

        stamp->trigger();
        QCOMPARE(LastEvent().type, 0);
        QCOMPARE(LastEvent().code, 0);
        QCOMPARE(tray->State(), TMainForm::TStampState::SignedOut);
        QCOMPARE(stamp->text(), QStringLiteral("Leimaa sisään (Koulutus)"));
        stamp->trigger();
        QCOMPARE(LastEvent().type, 1);
        QCOMPARE(LastEvent().code, training);

        // Close box with closing to the tray chosen: hidden, not ended; "Avaa" brings it back.
        QSignalSpy closed(m_form.get(), &TMainForm::Closed);
        TPreferences preferences = m_form->Preferences();
        preferences.CloseToTray = true;
        m_form->SetPreferences(preferences);
        QStringList notices;
        TDesktopNotifier::SetHandler([&notices](const QString &, const QString &text) { notices << text; });
        auto restore = qScopeGuard([] { TDesktopNotifier::SetHandler(nullptr); });
        {
            // As the window system delivers it: to the window, which tells the widget.
            QCloseEvent closeBox;
            QCoreApplication::sendEvent(m_form->windowHandle(), &closeBox);
        }
        QVERIFY(!m_form->isVisible());
        QCOMPARE(closed.count(), 0);
        QCOMPARE(notices, QStringList({"Ohjelma jatkaa toimintaansa ilmoitusalueella."}));
        tray->Menu()->findChild<QAction *>(QStringLiteral("TrayOpenAct"))->trigger();
        QVERIFY(m_form->isVisible());
        tray->Menu()->findChild<QAction *>(QStringLiteral("TrayQuitAct"))->trigger();
        QCOMPARE(closed.count(), 1);

        // Without a connection the state says so and the menu cannot stamp.
        OpenWindow(true, QStringLiteral("wrong"));
        m_form->CreateTray();
        QCOMPARE(m_form->Tray()->State(), TMainForm::TStampState::NotConnected);
        QVERIFY(!m_form->Tray()->Menu()->findChild<QAction *>(QStringLiteral("TrayStampAct"))->isEnabled());
    }

    // Reminders run on the window's clock: the long-day one once an hour after signing in,
    // and once only; off by default.
    void reminders()
    {
        StartServer();
        OpenConnected();
        QStringList notices;
        TDesktopNotifier::SetHandler([&notices](const QString &title, const QString &text) {
            notices << title + QStringLiteral(": ") + text;
        });
        auto restore = qScopeGuard([] { TDesktopNotifier::SetHandler(nullptr); });
        StampIn();
        // The sign-in carries the server's time.
        const QDateTime since = m_form->SignedInSince();
        QVERIFY(since.isValid());
        TClock::setSource([since] { return since.addSecs(2 * 3600); });
        m_form->CheckReminders();
        QCOMPARE(notices, QStringList());

        TPreferences preferences = m_form->Preferences();
        preferences.RemindAfterHours = 1;
        m_form->SetPreferences(preferences);
        TClock::setSource([since] { return since.addSecs(3599); });
        m_form->CheckReminders();
        QCOMPARE(notices, QStringList());
        TClock::setSource([since] { return since.addSecs(3600); });
        m_form->CheckReminders();
        m_form->CheckReminders();
        QCOMPARE(notices, QStringList({"Muistutus: Olet ollut sisään leimattuna jo 1 h. Muista leimata ulos."}));
    }

    // ---- language ----------------------------------------------------------------------------

    void language_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no setting, Finnish system") << "" << QStringList{"fi-FI", "en-US"} << "fi";
        QTest::newRow("no setting, English system") << "" << QStringList{"en-GB", "fi"} << "en";
        QTest::newRow("no setting, other language: Finnish") << "" << QStringList{"de-DE", "en"} << "fi";
        QTest::newRow("no setting, C locale") << "" << QStringList{"C"} << "fi";
        QTest::newRow("setting wins") << "EN" << QStringList{"fi-FI"} << "en";
        QTest::newRow("Finnish setting on an English system") << "fi" << QStringList{"en-US"} << "fi";
    }

    void language()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, system);
        QFETCH(QString, expected);
        QCOMPARE(TTranslations::Choose(setting, system), expected);
    }

    // In English the main window and its dialogs read English; Finnish again without the
    // translation.
    void english()
    {
        StartServer();
        QVERIFY(TTranslations::Install(QStringLiteral("en")));
        auto finnish = qScopeGuard([] { TTranslations::Install(QStringLiteral("fi")); });
        OpenConnected();
        QCOMPARE(Act("ModifyAct")->text(), QStringLiteral("Edit stamps"));
        QCOMPARE(Act("ReportAct")->text(), QStringLiteral("Work-time report"));
        QCOMPARE(W<QToolButton>("SignBtn")->text(), QStringLiteral("IN"));
        QCOMPARE(W<QLabel>("NameCaption")->text(), QStringLiteral("Name:"));
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Tikla Time Clock"));
        QString aboutTitle;
        TWhenShown about(QStringLiteral("About"), [&aboutTitle](QWidget *window) {
            aboutTitle = window->windowTitle();
            static_cast<QDialog *>(window)->accept();
        });
        Act("AboutAct")->trigger();
        QCOMPARE(aboutTitle, QStringLiteral("About"));
        if (const QString folder = qEnvironmentVariable("TIKLA_GRAB_DIR"); !folder.isEmpty())
            QVERIFY(m_form->grab().save(QDir(folder).filePath(QStringLiteral("main-window-english.png"))));

        m_form.reset();
        m_module.reset();
        QVERIFY(TTranslations::Install(QStringLiteral("fi")));
        OpenConnected();
        QCOMPARE(Act("ModifyAct")->text(), QStringLiteral("Leimausten muokkaus"));
        // Qt's own buttons speak the language too (the test command installs Qt's translations).
        const auto yesText = [] {
            QMessageBox box;
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            return box.button(QMessageBox::Yes)->text();
        };
        QCOMPARE(yesText(), QStringLiteral("&Kyllä"));
        QVERIFY(TTranslations::Install(QStringLiteral("en")));
        QCOMPARE(yesText(), QStringLiteral("&Yes"));
    }

    // ---- balances and the work-time bank ---------------------------------------------------

    void balances_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("balance");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("hint");
        QTest::newRow("Saldo, short") << 0 << -75 << "Saldo:" << "-01:15"
                                      << "Tämän hetkinen saldosi. Paina Päivitä päivittääksesi saldo.";
        QTest::newRow("Liukuma, over") << 1 << 75 << "Liukuma:" << "01:15"
                                       << "Tämän hetkinen liukumasi. Paina Päivitä päivittääksesi liukuma.";
        QTest::newRow("Jousto, even") << 2 << 0 << "Jousto:" << "00:00"
                                      << "Tämän hetkinen joustosi. Paina Päivitä päivittääksesi jousto.";
    }

    void balances()
    {
        QFETCH(int, type);
        QFETCH(int, balance);
        QFETCH(QString, caption);
        QFETCH(QString, value);
        QFETCH(QString, hint);
        StartServer();
        SetBalance(type, balance, 125);
        OpenConnected();
        QCOMPARE(Text("LbLiukuma"), caption);
        QCOMPARE(Text("Label2"), value);
        QCOMPARE(W<QLabel>("LbLiukuma")->statusTip(), hint);
        QCOMPARE(W<QLabel>("Label2")->toolTip(), caption.chopped(1));
        // 450 minutes needed today and nothing done yet.
        QCOMPARE(Text("Label4"), QStringLiteral("00:00"));
        QCOMPARE(Text("Label3"), QStringLiteral("07:30"));
        QCOMPARE(Text("Label8"), QStringLiteral("02:05"));
        QVERIFY(W<QLabel>("Label8")->isVisible());
        QVERIFY(W<QLabel>("LblTyoaikaPankki")->isVisible());
    }

    // Without a bank the row goes, and the window is that much lower.
    void bankRowComesAndGoes()
    {
        StartServer();
        OpenConnected();
        const int withBank = m_form->height();
        QVERIFY(W<QLabel>("Label8")->isVisible());
        // Refreshed while the window is hidden (as behind the connecting window at start).
        m_form->hide();
        m_module->Disconnect();
        QVERIFY(m_module->Login());
        m_form->show();
        QVERIFY(W<QLabel>("Label8")->isVisible());
        QCOMPARE(m_form->height(), withBank);
        Exec("DELETE FROM balances WHERE person_id = ?", {m_personId});
        W<QPushButton>("RefreshBtn")->click();
        QVERIFY(!W<QLabel>("Label8")->isVisible());
        QVERIFY(!W<QLabel>("LblTyoaikaPankki")->isVisible());
        QCOMPARE(Text("Label8"), QStringLiteral("--:--"));
        QVERIFY2(m_form->height() < withBank, qPrintable(QStringLiteral("%1 %2").arg(m_form->height()).arg(withBank)));
        SetBalance(1, 0, -30);
        W<QPushButton>("RefreshBtn")->click();
        QCOMPARE(Text("Label8"), QStringLiteral("-00:30"));
        QCOMPARE(m_form->height(), withBank);
    }

    // The remaining time never goes below zero; three failed queries in a row leave the
    // figures, the fourth shows that they are unknown; a success counts from zero again.
    void balanceFailures()
    {
        StartServer();
        OpenConnected();
        m_form->ShowBalance(true, 1, 500, 450, 30);
        QCOMPARE(Text("Label3"), QStringLiteral("00:00"));
        QCOMPARE(Text("Label4"), QStringLiteral("08:20"));
        for (int failure = 1; failure <= 3; ++failure) {
            m_form->ShowBalance(false, 0, 0, 0, 0);
            QCOMPARE(Text("Label2"), QStringLiteral("00:30"));
            QCOMPARE(Text("LbLiukuma"), QStringLiteral("Liukuma:"));
            QCOMPARE(W<QLabel>("Label2")->statusTip(), QString());
        }
        m_form->ShowBalance(false, 0, 0, 0, 0);
        QCOMPARE(Text("LbLiukuma"), QStringLiteral("Saldo:"));
        for (const char *label : {"Label2", "Label3", "Label4"})
            QCOMPARE(Text(label), QStringLiteral("---"));
        m_form->ShowBalance(true, 2, 0, 0, -5);
        QCOMPARE(Text("Label2"), QStringLiteral("-00:05"));
        m_form->ShowBalance(false, 0, 0, 0, 0);
        QCOMPARE(Text("Label2"), QStringLiteral("-00:05"));
    }

    // ---- allocation ------------------------------------------------------------------------

    // The browse button's bar code search picks a target that the next save sends.
    void browseChoosesATarget()
    {
        StartServer();
        OpenConnected();
        TWhenShown search(QStringLiteral("SearchBarcodesDlg"), [](QWidget *dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("SearchBox")), QStringLiteral("900101"));
            dialog->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        });
        QTest::mouseClick(W<QPushButton>("BrowseBtn"), Qt::LeftButton);
        QCOMPARE(search.Count(), 1);
        QVERIFY(W<TWideComboBox>("ComboBox4")->currentIndex() >= 0);
        auto *open = W<QPushButton>("OpenBtn");
        QVERIFY(open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(LastEvent().project, ProjectId(QStringLiteral("900101")));
    }

    // Long texts stay in their own column: the automatic stamp's text wraps instead of pushing
    // the allocation's column aside, and a long allocation target ends in an ellipsis in its
    // closed field.
    void longTextsKeepTheirPlace()
    {
        StartServer();
        OpenConnected();
        auto *latest = W<QLabel>("Label10");
        const QLabel *caption = nullptr;
        for (QLabel *label : m_form->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Viimeisin kohdennus:"))
                caption = label;
        QVERIFY(caption);
        const int captionLeft = caption->mapTo(m_form.get(), QPoint(0, 0)).x();
        const int before = captionLeft;
        latest->setText(QStringLiteral("AUTOMAATTILEIMAUS  ULOS 24:00 13.12.2026"));
        m_form->layout()->activate();
        QCoreApplication::processEvents();
        QCOMPARE(caption->mapTo(m_form.get(), QPoint(0, 0)).x(), before);
        QVERIFY(latest->mapTo(m_form.get(), QPoint(latest->width(), 0)).x() < captionLeft);

        auto *targets = W<TWideComboBox>("ComboBox4");
        const QString longTarget = QStringLiteral("Asiakasprojekti, jonka nimi on pidempi kuin kenttä mihin se mahtuu");
        targets->addItem(longTarget);
        targets->setCurrentIndex(targets->count() - 1);
        QVERIFY(targets->ShownText().endsWith(QChar(0x2026)));
        QVERIFY(longTarget.startsWith(targets->ShownText().chopped(1)));
        targets->addItem(QStringLiteral("Lyhyt"));
        targets->setCurrentIndex(targets->count() - 1);
        QCOMPARE(targets->ShownText(), QStringLiteral("Lyhyt"));
    }

    void allocation()
    {
        StartServer();
        // Allocated before on another device: the own project, a demo project, then ended.
        AllocateElsewhere({QStringLiteral("900101"), QStringLiteral("100101"), QStringLiteral("000000")});
        OpenConnected();
        auto *targets = W<TWideComboBox>("ComboBox4");
        auto *open = W<QPushButton>("OpenBtn");
        auto *close = W<QPushButton>("CloseBtn");
        auto *ready = W<QPushButton>("ProjectReadyBtn");
        auto *comment = W<QLineEdit>("edtComment");
        auto *amount = W<TAmountEdit>("edtAmount");
        QStringList items = Items("ComboBox4");
        items.sort();
        QCOMPARE(items, QStringList({kDemoProject, kOwnProject}));
        QCOMPARE(targets->currentIndex(), -1);
        QCOMPARE(Text("Label17"), QStringLiteral("Kohdennus lopetettu"));
        QVERIFY(!Text("Label14").isEmpty());
        QVERIFY(W<QPushButton>("BrowseBtn")->isEnabled());
        QVERIFY(!open->isEnabled());
        QVERIFY(!close->isEnabled());
        QVERIFY(!ready->isEnabled());
        // Nothing chosen and nothing running: typing does not make anything savable.
        comment->setText(QStringLiteral("kommentti"));
        QVERIFY(!open->isEnabled());
        comment->clear();

        // Save: the comment as typed, blanks and all, and the amount.
        Choose("ComboBox4", kDemoProject);
        QVERIFY(open->isEnabled());
        comment->setText(QStringLiteral("  suunnittelu"));
        amount->setText(QStringLiteral("2,5"));
        QTest::mouseClick(open, Qt::LeftButton);
        TEvent event = LastEvent();
        QCOMPARE(event.type, 3);
        QCOMPARE(event.project, ProjectId(QStringLiteral("100101")));
        QCOMPARE(event.comment, QStringLiteral("  suunnittelu"));
        QCOMPARE(event.amount, 2.5);
        // In 2090 the demo project's validity is long over: shown as finished.
        QCOMPARE(Text("Label17"), QStringLiteral("KOHDENNUS VALMIS: '%1'").arg(kDemoProject));
        QCOMPARE(Text("Label23"), QStringLiteral("  suunnittelu"));
        QCOMPARE(Text("Label24"), QStringLiteral("2,5"));
        QCOMPARE(comment->text(), QString());
        QVERIFY(close->isEnabled());
        // Its validity ended long before 2090: it cannot be marked finished.
        QVERIFY(!ready->isEnabled());

        // The running allocation chosen again: saving is offered once something is typed.
        Choose("ComboBox4", kDemoProject);
        QVERIFY(!open->isEnabled());
        comment->setText(QStringLiteral("lisää"));
        QVERIFY(open->isEnabled());
        comment->clear();
        QVERIFY(!open->isEnabled());
        amount->setText(QStringLiteral("3"));
        QVERIFY(open->isEnabled());
        amount->clear();

        // End.
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(Text("Label17"), QStringLiteral("Kohdennus lopetettu"));
        QCOMPARE(Text("Label23"), QString());
        QCOMPARE(Text("Label24"), QString());
        QVERIFY(!close->isEnabled());

        // Finish: the own project is valid in 2090.
        Choose("ComboBox4", kOwnProject);
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(Text("Label17"), kOwnProject);
        QVERIFY(close->isEnabled());
        QVERIFY(ready->isEnabled());
        QTest::mouseClick(ready, Qt::LeftButton);
        QCOMPARE(Text("Label17"), QStringLiteral("KOHDENNUS VALMIS: '%1'").arg(kOwnProject));
        // The identifiers the session holds still call it open; the server refuses a second
        // finish, which only turns the action off.
        QVERIFY(ready->isEnabled());
        QTest::mouseClick(ready, Qt::LeftButton);
        QVERIFY(!ready->isEnabled());
        QVERIFY(!Act("ProjectReadyAct")->isEnabled());
        QCOMPARE(Messages().size(), 0);
    }

    void latestAmount_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("hundred thousand") << 100000.0 << "100000";
        QTest::newRow("twenty thousand") << 20000.0 << "20000";
        QTest::newRow("no group separator") << 12345.5 << "12345,5";
        QTest::newRow("a fraction") << 0.25 << "0,25";
        QTest::newRow("negative") << -1.5 << "-1,5";
        QTest::newRow("a millionth") << 0.000001 << "0,000001";
    }

    // The latest allocation's amount reads as plain decimal text, never in an exponent.
    void latestAmount()
    {
        QFETCH(double, amount);
        QFETCH(QString, text);
        StartServer();
        auto device = OtherDevice(kUser, kPassword);
        device->Call(QStringLiteral("TLeimausServerMethods.OpenProject"),
                     {kHnro, ServerTime(*device), QStringLiteral("900101"), QString(), amount});
        OpenConnected();
        QCOMPARE(Text("Label24"), text);
    }

    void amountKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::newRow("sign, no separator next, digits, one separator") << "-,5,a,3" << "-5,3";
        QTest::newRow("letters and blanks never") << "1a 2b" << "12";
        QTest::newRow("the point is not the separator here") << "1.5" << "15";
        QTest::newRow("a lone minus goes with Backspace") << "-\b" << "";
        QTest::newRow("a sign and a digit go one by one") << "+5\b\b" << "";
    }

    void amountKeys()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        StartServer();
        OpenConnected();
        auto *amount = W<TAmountEdit>("edtAmount");
        QTest::keyClicks(amount, typed);
        QCOMPARE(amount->text(), text);
    }

    // Leaving the amount mends a separator after a sign and tells about text that is no
    // number; such an amount is not saved as 0, and nothing typed is lost.
    void amountLeavingTheField()
    {
        StartServer();
        AllocateElsewhere({QStringLiteral("100101")});
        OpenConnected();
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        auto *amount = W<TAmountEdit>("edtAmount");
        auto *comment = W<QLineEdit>("edtComment");
        amount->setFocus();
        QTest::keyClicks(amount, QStringLiteral("+5"));
        amount->setCursorPosition(1);
        QTest::keyClicks(amount, QStringLiteral(","));
        QCOMPARE(amount->text(), QStringLiteral("+,5"));
        comment->setFocus();
        QCOMPARE(amount->text(), QStringLiteral("+0,5"));
        QCOMPARE(Messages().size(), 0);

        // Pasted text is not filtered key by key.
        amount->setFocus();
        amount->setText(QStringLiteral("12abc"));
        comment->setFocus();
        QCOMPARE(LastMessage(), QStringLiteral("'12abc' ei ole kelvollinen desimaaliluku"));
        QCOMPARE(Messages().last().Icon, QMessageBox::Critical);
        QTRY_VERIFY(amount->hasFocus());
        const int before = Events().size();
        comment->setText(QStringLiteral("tärkeä"));
        QVERIFY(W<QPushButton>("OpenBtn")->isEnabled());
        W<QPushButton>("OpenBtn")->click();
        QCOMPARE(Events().size(), before);
        QCOMPARE(amount->text(), QStringLiteral("12abc"));
        QCOMPARE(comment->text(), QStringLiteral("tärkeä"));
    }

    // A target chosen in a browsing dialog: one the list holds is selected, not added again;
    // a new one is put first.
    void browsedTarget()
    {
        StartServer();
        AllocateElsewhere({QStringLiteral("900101"), QStringLiteral("100101"), QStringLiteral("000000")});
        OpenConnected();
        auto *targets = W<TWideComboBox>("ComboBox4");
        const int first = targets->itemData(0).toInt();
        const QString firstText = targets->itemText(0);
        m_form->SelectBrowsedTarget(first, QStringLiteral("100101"), firstText);
        QCOMPARE(targets->count(), 2);
        QCOMPARE(targets->currentIndex(), 0);
        QCOMPARE(targets->toolTip(), QLatin1Char('\'') + firstText + QLatin1Char('\''));
        const int other = ProjectId(QStringLiteral("100202"));
        m_form->SelectBrowsedTarget(other, QStringLiteral("100202"), QStringLiteral("Toinen"));
        QCOMPARE(targets->count(), 3);
        QCOMPARE(targets->currentIndex(), 0);
        QCOMPARE(targets->currentText(), QStringLiteral("Toinen"));
        QVERIFY(W<QPushButton>("OpenBtn")->isEnabled());
        W<QPushButton>("OpenBtn")->click();
        QCOMPARE(LastEvent().project, other);
    }

    // A list wider than the combo opens leftwards, as wide as its longest item.
    void wideTargetList()
    {
        StartServer();
        const QString longName = QStringLiteral("Asiakas Oy / Tietojärjestelmän uudistus / Suunnittelu ja "
                                                "määrittely, vaihe kaksi, alkuperäinen tarjous");
        Exec("UPDATE projects SET selite = ? WHERE viivakoodi = '900101'", {longName});
        AllocateElsewhere({QStringLiteral("900101")});
        OpenConnected();
        auto *targets = W<TWideComboBox>("ComboBox4");
        QVERIFY(targets->ListWidth() > targets->width());
        targets->showPopup();
        QWidget *popup = targets->view()->window();
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(popup->width() >= targets->ListWidth());
        QCOMPARE(popup->geometry().right(), targets->mapToGlobal(QPoint(targets->width(), 0)).x() - 1);
        targets->hidePopup();
    }

    // ---- errors ----------------------------------------------------------------------------

    void errorsReachTheWindow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("staysConnected");
        QTest::newRow("server's own words") << 0 << "Syykoodi 3 ei sovi." << int(QMessageBox::Warning) << true;
        QTest::newRow("broken connection")
            << 1 << "Ei yhteyttä palvelimeen '127.0.0.1' (verkkovirhe: 10054)." << int(QMessageBox::Warning) << false;
        QTest::newRow("validation") << 2 << "Anna päivämäärä." << int(QMessageBox::Critical) << true;
        QTest::newRow("no access") << 3 << "Ei käyttöoikeutta." << int(QMessageBox::Warning) << false;
    }

    // A window of the program passes its failure to the session module, which hands it to
    // the main window: one message, and the session closed where the tables say so.
    void errorsReachTheWindow()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, icon);
        QFETCH(bool, staysConnected);
        StartServer();
        OpenConnected();
        std::exception_ptr error;
        switch (kind) {
        case 0:
            error = std::make_exception_ptr(TDBXError(5, QStringLiteral("Syykoodi 3 ei sovi.")));
            break;
        case 1:
            error = std::make_exception_ptr(EIdSocketError(10054, QString()));
            break;
        case 2:
            error = std::make_exception_ptr(EValidateError(QStringLiteral("Anna päivämäärä.")));
            break;
        default:
            error = std::make_exception_ptr(TDBXError(113, QStringLiteral("x")));
            break;
        }
        m_module->HandleException(error);
        QCOMPARE(Messages().size(), 1);
        QCOMPARE(LastMessage(), text);
        QCOMPARE(int(Messages().last().Icon), icon);
        QCOMPARE(m_module->Connected(), staysConnected);
        QTRY_COMPARE(W<QPushButton>("RefreshBtn")->text(),
                     staysConnected ? QStringLiteral("Päivitä") : QStringLiteral("Yhdistä"));
        // Nothing reaches the user once the window is closing.
        m_form->close();
        m_module->HandleException(error);
        QCOMPARE(Messages().size(), 1);
    }

    void serverVanishes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("stamp") << "stamp";
        QTest::newRow("save allocation") << "save";
        QTest::newRow("end allocation") << "end";
    }

    // The server goes away under a call: the user hears that nothing was stored, once, and
    // what he typed is still there.
    void serverVanishes()
    {
        QFETCH(QString, action);
        StartServer();
        AllocateElsewhere({QStringLiteral("100101")});
        OpenConnected();
        Choose("ComboBox1", QStringLiteral("Koulutus"));
        Choose("ComboBox4", kDemoProject);
        W<QLineEdit>("edtComment")->setText(QStringLiteral("tärkeä"));
        W<TAmountEdit>("edtAmount")->setText(QStringLiteral("1,5"));
        const int before = Events().size();
        m_server->Kill();
        if (action == QLatin1String("stamp"))
            ClickStamp();
        else if (action == QLatin1String("save"))
            W<QPushButton>("OpenBtn")->click();
        else
            W<QPushButton>("CloseBtn")->click();
        QCOMPARE(Messages().size(), 1);
        QCOMPARE(LastMessage(), QStringLiteral("Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen."));
        QVERIFY(!m_module->Connected());
        QCOMPARE(Text("ConnectionLabel"), QStringLiteral("Ei yhteyttä"));
        if (action != QLatin1String("stamp")) {
            QCOMPARE(W<QLineEdit>("edtComment")->text(), QStringLiteral("tärkeä"));
            QCOMPARE(W<TAmountEdit>("edtAmount")->text(), QStringLiteral("1,5"));
        }
        QCOMPARE(Events().size(), before);
    }

    // A message typed while the server went away is not lost: the next prompt offers it.
    void messageWhenServerVanishes()
    {
        StartServer();
        OpenConnected();
        QStringList offered;
        auto answer = [this, &offered](bool kill) {
            QTimer::singleShot(0, this, [this, &offered, kill] {
                auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                offered << dialog->textValue();
                // The program's own button texts, and room for a sentence.
                QCOMPARE(dialog->cancelButtonText(), QStringLiteral("Peruuta"));
                QVERIFY(dialog->width() >= dialog->fontMetrics().averageCharWidth() * 40);
                if (kill)
                    m_server->Kill();
                dialog->setTextValue(QStringLiteral("Lounaalla"));
                dialog->accept();
            });
        };
        answer(true);
        Act("MessageAct")->trigger();
        QCOMPARE(LastMessage(), QStringLiteral("Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen."));
        QVERIFY(m_server->Restart());
        QVERIFY(m_module->Login());
        answer(false);
        Act("MessageAct")->trigger();
        QCOMPARE(offered, QStringList({QString(), QStringLiteral("Lounaalla")}));
        QCOMPARE(Text("Label26"), QStringLiteral("Lounaalla"));
        QCOMPARE(Messages().size(), 1);
    }

    // ---- notifications ---------------------------------------------------------------------

    // The same person logs in elsewhere: a notice that closes itself after 10 s, then the
    // program ends.
    void sessionTakenElsewhere()
    {
        StartServer();
        OpenConnected();
        QSignalSpy closed(m_form.get(), &TMainForm::Closed);
        auto device = OtherDevice(kUser, kPassword);
        QVERIFY(closed.wait(30000));
        QCOMPARE(LastMessage(), QStringLiteral("Käyttäjä käynnisti toisen istunnon. Ohjelma suljetaan."));
        QCOMPARE(Messages().last().TimeoutMs, 10000);
        QCOMPARE(Messages().last().Icon, QMessageBox::Warning);
        QCOMPARE(Messages().last().OwnerName, QStringLiteral("MainForm"));
        QVERIFY(!m_module->Connected());
    }

    void serviceStops()
    {
        StartServer();
        OpenConnected();
        QSignalSpy closed(m_form.get(), &TMainForm::Closed);
        QCOMPARE(m_server->Stop(), 0);
        QVERIFY(closed.wait(30000));
        QCOMPARE(LastMessage(), QStringLiteral("VILO Työajanseuranta -palvelu on pysäytetty."));
        QCOMPARE(Messages().last().TimeoutMs, 10000);
        QVERIFY(!m_module->Connected());
    }

    // Another device of the same person stamps: the panels refresh. A stamp of somebody else
    // changes nothing here.
    void anotherDeviceOfThePerson()
    {
        StartServer();
        auto device = OtherDevice(kUser, kPassword);
        auto matti = OtherDevice(QStringLiteral("matti@tikla.example"), QStringLiteral("matti"));
        auto matti2 = OtherDevice(QStringLiteral("matti@tikla.example"), QStringLiteral("matti"));
        OpenConnected();
        QCOMPARE(Text("Label10"), QStringLiteral("Ei työaikaleimauksia"));
        QSignalSpy refreshed(m_form.get(), &TMainForm::Refreshed);

        matti2->Call(QStringLiteral("TLeimausServerMethods.SignIn"), {1003, 1, ServerTime(*matti2)});
        device->Call(QStringLiteral("TLeimausServerMethods.SignIn"), {kHnro, 2, ServerTime(*device)});
        QVERIFY(refreshed.wait(30000));
        // Notifications arrive in order: the other person's came first and did nothing.
        QCOMPARE(refreshed.count(), 1);
        QVERIFY2(Text("Label10").startsWith(QStringLiteral("SISÄÄN, ")), qPrintable(Text("Label10")));
        QCOMPARE(Text("Label6"), QStringLiteral("Koulutus"));
        QCOMPARE(W<QToolButton>("SignBtn")->text(), QStringLiteral("ULOS"));
        QVERIFY(m_module->Connected());
    }

    // ---- idle refresh and the refresh button -----------------------------------------------

    void idleRefresh()
    {
        StartServer();
        OpenConnected();
        auto *idler = m_form->findChild<QTimer *>(QStringLiteral("idler"));
        QVERIFY(idler);
        QCOMPARE(idler->interval(), 60000);
        QTRY_VERIFY(idler->isActive());
        // Input postpones the refresh: the timer stops, and starts again from the beginning.
        QTest::keyClick(W<QLineEdit>("edtComment"), Qt::Key_A);
        QVERIFY(!idler->isActive());
        QTest::mouseMove(W<QWidget>("GroupBox4"));
        QVERIFY(!idler->isActive());
        // The idle rules run when the event loop has nothing left to do and waits.
        QSignalSpy idle(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock);
        QVERIFY(idle.wait(5000));
        QVERIFY(idler->isActive());

        Exec("UPDATE persons SET board_message = 'Palaverissa' WHERE id = ?", {m_personId});
        QCOMPARE(Text("Label26"), QString());
        idler->setInterval(1);
        idler->start();
        QTRY_COMPARE(Text("Label26"), QStringLiteral("Palaverissa"));
        idler->setInterval(60000);
    }

    void messageToTheBoard()
    {
        StartServer();
        OpenConnected();
        bool asked = false;
        QTimer::singleShot(0, this, [&asked] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            asked = dialog->windowTitle() == QLatin1String("Viesti") &&
                    dialog->labelText() == QLatin1String("Kirjoita viesti");
            dialog->setTextValue(QStringLiteral("Etätöissä"));
            dialog->accept();
        });
        Act("MessageAct")->trigger();
        QVERIFY(asked);
        QCOMPARE(Text("Label26"), QStringLiteral("Etätöissä"));
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM persons WHERE id = ? AND board_message = ?"),
                       {m_personId, QStringLiteral("Etätöissä")}),
                 1);
    }

    // An absence announced with OK reads the person's data again from the server, the
    // session's code lists included.
    void absenceNoticeRefreshesAll()
    {
        StartServer();
        OpenConnected();
        // A salary kind added on the server meanwhile: the session's list holds it only once
        // its data sets are read again.
        Exec("INSERT INTO salary_kinds (nro, nimi, muokkaus, maara_plaji) VALUES (931, 'Päiväraha', 1, 1)");
        QVERIFY(!m_module->CDSPalkkalajit().Locate(QStringLiteral("Nro"), 931));
        QVERIFY(Act("NotifyAbsenceAction")->isEnabled());
        TWhenShown notice(QStringLiteral("AbsenceForm"), [](QWidget *window) {
            auto *codes = window->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
            if (QTest::qWaitFor([codes] { return codes->count() > 0; }))
                window->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
            else
                window->close();
        });
        Act("NotifyAbsenceAction")->trigger();
        QCOMPARE(notice.Count(), 1);
        QCOMPARE(Messages().size(), 0);
        QVERIFY(m_module->CDSPalkkalajit().Locate(QStringLiteral("Nro"), 931));
    }

    // Logging out forgets the remembered login and ends the program.
    void logout()
    {
        StartServer();
        OpenConnected();
        QSignalSpy closed(m_form.get(), &TMainForm::Closed);
        Act("LogoutAct")->trigger();
        QCOMPARE(closed.count(), 1);
        TIniFile ini(TDBModule::SettingsFileName());
        QVERIFY(ini.Load());
        QCOMPARE(ini.ReadBool(QStringLiteral("Settings"), QStringLiteral("Login"), true), false);
        TDBModule after;
        QCOMPARE(after.Password(), QString());
        QVERIFY(!after.AutoLogin());
    }

    // The server goes away while nothing runs: the window shows what a disconnect shows, so
    // that nothing of the person stays on screen or takes input.
    void lostConnectionClearsTheWindow()
    {
        StartServer();
        OpenConnected();
        QVERIFY(Act("LogoutAct")->isVisible());
        m_server->Kill();
        QTRY_COMPARE_WITH_TIMEOUT(Text("ConnectionLabel"), QStringLiteral("Ei yhteyttä"), 30000);
        QTRY_COMPARE(Text("NameLabel"), QString());
        QVERIFY(!Act("LogoutAct")->isVisible());
        for (const char *value : {"Label2", "Label3", "Label4", "Label10", "Label17"})
            QCOMPARE(Text(value), QString());
        QVERIFY(!W<QComboBox>("ComboBox1")->isEnabled());
        QVERIFY(!W<QLineEdit>("edtComment")->isEnabled());
        QCOMPARE(W<QComboBox>("ComboBox1")->count(), 0);
    }

    // Logging out with the connection gone still forgets the login: the next start must not
    // log the same person in.
    void logoutWithoutConnection()
    {
        StartServer();
        OpenConnected();
        const auto keychain = std::dynamic_pointer_cast<TMemoryPasswordBackend>(TPasswordStore::DefaultBackend());
        QVERIFY(keychain);
        const QString entry = TPasswordStore::EntryKey(TDBModule::SettingsFileName(), QStringLiteral("Password"));
        // The press comes before the window has heard of the loss (its refresh would hide the
        // action): the session is gone all the same.
        m_module->AfterDisconnect = nullptr;
        m_server->Kill();
        QTRY_VERIFY_WITH_TIMEOUT(!m_module->Connected(), 30000);
        QVERIFY(Act("LogoutAct")->isEnabled());
        QSignalSpy closed(m_form.get(), &TMainForm::Closed);
        Act("LogoutAct")->trigger();
        QCOMPARE(closed.count(), 1);
        TIniFile ini(TDBModule::SettingsFileName());
        QVERIFY(ini.Load());
        QCOMPARE(ini.ReadBool(QStringLiteral("Settings"), QStringLiteral("Login"), true), false);
        QCOMPARE(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Password"), QString()), QString());
        QVERIFY(keychain->Entries().value(entry).isEmpty());
        TDBModule after;
        QCOMPARE(after.Password(), QString());
        QVERIFY(!after.AutoLogin());
    }

    void reportDownload_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::newRow("downloaded and opened") << false;
        QTest::newRow("aborted: still opened") << true;
    }

    // The report action: the period in the report dialog, then the download window with its
    // progress, then the PDF in the desktop's viewer. The action waits for both windows.
    void reportDownload()
    {
        QFETCH(bool, abort);
        StartServer({QStringLiteral("--report-test-size"), QStringLiteral("5000")});
        OpenConnected();
        QAction *report = Act("ReportAct");
        QVERIFY(report->isEnabled());
        TWhenShown dialog(QStringLiteral("ReportDlg"), [&](QWidget *window) {
            QVERIFY(!report->isEnabled());
            // Held until the download window is up, so that its progress can be seen.
            m_server->Pause();
            window->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        });
        int progress = 0;
        TWhenShown download(QStringLiteral("DownloadForm"), [&](QWidget *window) {
            QVERIFY(!report->isEnabled());
            QVERIFY(window->findChild<QProgressBar *>(QStringLiteral("ProgressBar")));
            connect(static_cast<TDownloadForm *>(window), &TDownloadForm::ProgressShown, this,
                    [&progress] { ++progress; });
            if (abort)
                window->findChild<QPushButton *>(QStringLiteral("AbortBtn"))->click();
            m_server->Resume();
        });
        report->trigger();
        m_server->Resume();
        QCOMPARE(dialog.Count(), 1);
        QCOMPARE(download.Count(), 1);
        QVERIFY(progress > 0);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(QFileInfo(m_opened[0].toLocalFile()).size(), 5000);
        QVERIFY(report->isEnabled());
        QCOMPARE(Messages().size(), 0);
    }

    // The manual opens with the desktop's viewer when it lies beside the program.
    void help()
    {
        StartServer();
        const QFileInfo program(QCoreApplication::applicationFilePath());
        const QString manual =
            program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QStringLiteral(".pdf");
        QFile file(manual);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        struct TRemove
        {
            QString name;
            ~TRemove() { QFile::remove(name); }
        } remove{manual};
        OpenConnected();
        QAction *help = Act("HelpAct");
        QVERIFY(help->isVisible());
        QVERIFY(help->isEnabled());
        help->trigger();
        QCOMPARE(m_opened, QList<QUrl>({QUrl::fromLocalFile(manual)}));
        // A viewer that cannot be started is an error like any other.
        TShell::SetHandler([](const QUrl &) { return false; });
        help->trigger();
        QCOMPARE(LastMessage(), QStringLiteral("Käyttöohjetta %1 ei voi avata.").arg(manual));
    }

    // ---- the program -----------------------------------------------------------------------

    // The program itself, headless: it logs in, stamps in with the reason code the demo names,
    // takes the picture once the figures are back, and ends by itself.
    void demoRun()
    {
        StartServer();
        const QString tikla = TestSupport::ExecutablePath(QStringLiteral("tikla"));
        QVERIFY2(!tikla.isEmpty(), "tikla is not built");
        WriteSettings(TApplicationUtils::GetHomePath() + QStringLiteral("tikla.ini"), true, kPassword);
        const QString picture = QDir(m_home->Path()).filePath(QStringLiteral("shot.png"));

        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The display of the test's own (xcb on Xvfb), as the demo runs it without a desktop.
        env.insert(QStringLiteral("TIKLA_SCREENSHOT"), picture);
        env.insert(QStringLiteral("TIKLA_DEMO_STAMP"), QStringLiteral("Koulutus"));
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
        QVERIFY(image.width() >= 1000 && image.height() >= 600);
        // The platform decides whether the network is up; when it is, the login ran first
        // and the stamp was stored.
        if (output.contains("Login Begins")) {
            QVERIFY2(output.indexOf("Login Ends") < output.indexOf("Closing application"), output.constData());
            const TEvent event = LastEvent();
            QCOMPARE(event.type, 1);
            QCOMPARE(event.code, 2);
        }
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestMainForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainform.moc"
