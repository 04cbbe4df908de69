// The login window against the real tikla-server: the remembered login, logging in by hand,
// the error table of "Yhdistä", the stored choice, the server row and password renewal.

#include "ServerDatabase.h"
#include "SessionFixture.h"
#include "WhenShown.h"
#include "app/LoginView.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Shell.h"
#include "toolkit/Worker.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "session/IniFile.h"
#include "session/ProxyErrors.h"
#include "wire/WireErrors.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// Finds a descendant of the given type and object name. It stops the whole run with qFatal when
// there is none, so a renamed widget fails at once and names itself, instead of causing a null
// dereference later inside a shown-window callback.
template<typename T>
T *Child(QWidget *window, const char *name)
{
    T *child = window->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("no %s in %s", name, qPrintable(window->objectName()));
    return child;
}

QString IniValue(const QString &key)
{
    TIniFile ini(TDBModule::SettingsFileName());
    ini.Load();
    return ini.ReadString(QStringLiteral("Settings"), key, QStringLiteral("<none>"));
}

} // namespace

// Each test calls TLoginView::Login and acts inside the window from TWhenShown callbacks, which
// run when a window with the given object name is shown. Locals captured by reference stay valid
// because the checks on them come only after Login has returned.
class TestLoginView : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;
    // Texts that the session module reports through the OnException hook set in Module; init
    // clears them for each test.
    QStringList m_errors;
    // URLs handed to TShell; the handler records them instead of letting the desktop open them.
    QList<QUrl> m_opened;

    // A session module for the test server; the settings file holds its server and user.
    TDBModule &Module(bool remembered, const QString &password, const QMap<QString, QVariant> &settings = {})
    {
        // Settings/Login holds the remembered-login choice as 1 or 0. The caller's settings are
        // inserted after it, so they win on a shared key.
        QMap<QString, QVariant> all{{QStringLiteral("Settings/Login"), remembered ? 1 : 0}};
        all.insert(settings);
        // qFatal instead of QVERIFY: this helper returns a reference, and QVERIFY's bare return
        // would not compile here.
        if (!f->WriteSettings(all))
            qFatal("the settings were not written");
        TDBModule &module = f->NewModule(password);
        // Errors become strings the tests can compare; the QObject argument is ignored.
        module.OnException = [this](QObject *, std::exception_ptr e) { m_errors << ExceptionMessage(e); };
        return module;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
        TSessionFixture::InitOnce();
        // Returning true tells the caller that the URL was opened. The handler is installed once
        // for the case because m_opened is cleared in each init.
        TShell::SetHandler([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }

    void init()
    {
        // A new fixture per test, whose server is started just below, so no test sees another
        // test's server state or settings.
        f = std::make_unique<TSessionFixture>();
        QVERIFY(f->StartServer());
        m_errors.clear();
        m_opened.clear();
        // Messages recorded by TMessageUtils are cleared, so each test's counts of answered
        // messages start from zero.
        TMessageUtils::ClearAnswered();
    }

    void cleanup()
    {
        // Waits up to 30 s for workers started by a login to finish before the fixture and its
        // server go away.
        QTRY_COMPARE_WITH_TIMEOUT(TWorker::Running(), 0, 30000);
        // No login window may outlive a test.
        QVERIFY(!TLoginView::Current());
        f.reset();
        // passwordRenewal installs an answerer that captures a local list, so the answerer must
        // not outlast the test.
        TMessageUtils::SetAnswerer(nullptr);
        TMessageUtils::ClearAnswered();
    }

    // A remembered login is tried first, behind the connecting window; the login window
    // comes only when it fails, and that failure is not shown.
    void rememberedLogin_data()
    {
        // The password the remembered login uses, and whether the login window is expected to
        // appear.
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("windowShown");
        QTest::newRow("valid") << TSessionFixture::UserPassword << false;
        QTest::newRow("refused") << "väärä" << true;
    }

    void rememberedLogin()
    {
        QFETCH(QString, password);
        QFETCH(bool, windowShown);
        // The settings file stores the login as remembered, with this password.
        TDBModule &module = Module(true, password);
        int splashes = 0;
        TWhenShown splash(QStringLiteral("SplashScreenDlg"), [&](QWidget *) { ++splashes; });
        QString shownPassword;
        TWhenShown login(QStringLiteral("LoginView"), [&](QWidget *w) {
            shownPassword = Child<QLineEdit>(w, "PasswordEdt")->text();
            QVERIFY(Child<QCheckBox>(w, "AutoLoginChb")->isChecked());
            // Cancelling makes Login return false in the refused row; in the valid row this
            // callback never runs.
            Child<QPushButton>(w, "Peruuta")->click();
        });
        QCOMPARE(TLoginView::Login(false), !windowShown);
        QCOMPARE(login.Count(), windowShown ? 1 : 0);
        // The connecting window shows exactly once in both rows, also when the remembered login
        // fails and the login window follows.
        QCOMPARE(splashes, 1);
        QCOMPARE(module.Connected(), !windowShown);
        if (windowShown)
            QCOMPARE(shownPassword, password);
        // The refused remembered login reports nothing, neither through the exception hook nor as
        // a message box.
        QCOMPARE(m_errors, QStringList());
        QCOMPARE(TMessageUtils::Answered().size(), 0);
    }

    // By hand: the typed user and password go to the session, and the remembered-login
    // choice reaches the settings file only after the login worked.
    void manualLogin_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("connected");
        // "*" only says that one error is expected; its text is not compared.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("storedLogin");
        QTest::newRow("remembered") << TSessionFixture::UserPassword << true << true << "" << "1";
        QTest::newRow("not remembered") << TSessionFixture::UserPassword << false << true << "" << "0";
        QTest::newRow("wrong password, tick not stored") << "vaara-1" << true << false << "*" << "0";
    }

    void manualLogin()
    {
        QFETCH(QString, password);
        QFETCH(bool, remember);
        QFETCH(bool, connected);
        QFETCH(QString, error);
        QFETCH(QString, storedLogin);
        // No remembered login and no stored password, so the login window opens at once and the
        // file starts with Login=0.
        TDBModule &module = Module(false, QString());
        QCOMPARE(IniValue(QStringLiteral("Login")), QStringLiteral("0"));
        int attempts = 0;
        QStringList afterAttempt;
        TWhenShown login(QStringLiteral("LoginView"), [&](QWidget *w) {
            auto *view = static_cast<TLoginView *>(w);
            QCOMPARE(TLoginView::Current(), view);
            // The server row is hidden in the main window's use.
            QVERIFY(!Child<QWidget>(w, "Panel3")->isVisible());
            QCOMPARE(Child<QLineEdit>(w, "UsernameEdt")->text(), TSessionFixture::User);
            QCOMPARE(Child<QLineEdit>(w, "PasswordEdt")->text(), QString());
            QCOMPARE(Child<QLineEdit>(w, "PasswordEdt")->echoMode(), QLineEdit::Password);
            // The typing starts where something is missing: the password.
            QCOMPARE(w->focusWidget(), Child<QLineEdit>(w, "PasswordEdt"));
            QTest::keyClicks(Child<QLineEdit>(w, "PasswordEdt"), password);
            Child<QCheckBox>(w, "AutoLoginChb")->setChecked(remember);
            // Using the view as context ties the connection to the window. Login blocks until the
            // window closes, so the captured locals outlive the connection.
            connect(view, &TLoginView::LoginAttemptEnded, view, [&, view](bool ok) {
                ++attempts;
                afterAttempt << QStringLiteral("%1 %2").arg(ok).arg(view->isVisible());
                if (!ok) {
                    // The window stays with what was typed, for another attempt.
                    QCOMPARE(view->Password(), password);
                    // Queued, so the cancel runs after the attempt's own handling has returned
                    // instead of closing the window from inside it.
                    QMetaObject::invokeMethod(Child<QPushButton>(view, "Peruuta"), &QPushButton::click,
                                              Qt::QueuedConnection);
                }
            });
            QTest::mouseClick(Child<QPushButton>(w, "LoginBtn"), Qt::LeftButton);
        });
        QCOMPARE(TLoginView::Login(false), connected);
        QCOMPARE(attempts, 1);
        // A single "connected 1" entry: the window is still visible when the attempt ends, on
        // success as well as on failure.
        QCOMPARE(afterAttempt, QStringList{QStringLiteral("%1 1").arg(connected)});
        QCOMPARE(module.Connected(), connected);
        QCOMPARE(module.Username(), TSessionFixture::User);
        QCOMPARE(module.AutoLogin(), connected && remember);
        // In the wrong-password row the box was ticked, but the file still reads "0" because the
        // login did not work.
        QCOMPARE(IniValue(QStringLiteral("Login")), storedLogin);
        if (error.isEmpty())
            QCOMPARE(m_errors, QStringList());
        else
            QCOMPARE(m_errors.size(), 1);
        if (connected)
            QCOMPARE(module.Hnro(), TSessionFixture::UserHnro);
    }

    // A session that is open when the window is asked for is closed first.
    void openSessionIsClosedFirst()
    {
        TDBModule &module = Module(false, TSessionFixture::UserPassword);
        // The session is connected before the login window is asked for.
        QVERIFY(module.Login());
        bool connectedWhenShown = true;
        TWhenShown login(QStringLiteral("LoginView"), [&](QWidget *w) {
            connectedWhenShown = module.Connected();
            Child<QPushButton>(w, "Peruuta")->click();
        });
        QVERIFY(!TLoginView::Login(false));
        QVERIFY(!connectedWhenShown);
        QVERIFY(!module.Connected());
    }

    // In cloud mode the port goes to the session empty, whatever the field holds.
    void cloudModeStoresAnEmptyPort()
    {
        // A free port with nothing listening on it, so the cloud connect fails; only the port
        // handed to the session is checked.
        const quint16 closed = TestSupport::FreeTcpPort();
        TDBModule &module =
            Module(false, QString(),
                   {{QStringLiteral("Settings/Proxy"), 3},
                    {QStringLiteral("Deployment/CloudHost"), QStringLiteral("127.0.0.1")},
                    {QStringLiteral("Deployment/CloudPort"), closed}});
        // Proxy 3 together with a cloud host puts the module in cloud mode, as this check
        // confirms.
        QVERIFY(module.IsCloudMode());
        TWhenShown login(QStringLiteral("LoginView"), [&](QWidget *w) {
            auto *view = static_cast<TLoginView *>(w);
            view->SetCanChange(true);
            view->SetPort(QStringLiteral("4321"));
            view->SetPassword(TSessionFixture::UserPassword);
            // After the single attempt, the dialog is rejected queued so that Login returns false;
            // that one failure is the only entry in m_errors.
            connect(view, &TLoginView::LoginAttemptEnded, view, [view] {
                QMetaObject::invokeMethod(view, &QDialog::reject, Qt::QueuedConnection);
            });
            Child<QPushButton>(w, "LoginBtn")->click();
        });
        QVERIFY(!TLoginView::Login(true));
        QCOMPARE(module.Port(), QString());
        QCOMPARE(m_errors.size(), 1);
    }

    void serverRowOnlyWhenItMayChange()
    {
        Module(false, QString());
        QMap<bool, QSize> sizes;
        // Both modes are shown in turn, so their window sizes can be compared below.
        for (bool canChange : {true, false}) {
            TWhenShown login(QStringLiteral("LoginView"), [&](QWidget *w) {
                QCOMPARE(Child<QWidget>(w, "Panel3")->isVisible(), canChange);
                QCOMPARE(Child<QWidget>(w, "Panel3")->isEnabled(), canChange);
                QCOMPARE(Child<QComboBox>(w, "ServerEdt")->currentText(), QStringLiteral("127.0.0.1"));
                QCOMPARE(Child<QLineEdit>(w, "PortEdt")->text(), QString::number(f->Server().Port()));
                QCOMPARE(Child<QLineEdit>(w, "PortEdt")->placeholderText(), QStringLiteral("Portti"));
                QCOMPARE(Child<QLineEdit>(w, "UsernameEdt")->placeholderText(), QStringLiteral("sähköpostiosoite"));
                QVERIFY(Child<QPushButton>(w, "LoginBtn")->isDefault());
                QCOMPARE(w->windowTitle(), QStringLiteral("Kirjautuminen VILO työajanseurantaan"));
                sizes[canChange] = w->size();
                static_cast<QDialog *>(w)->reject();
            });
            QVERIFY(!TLoginView::Login(canChange));
        }
        QCOMPARE(sizes[true].width(), sizes[false].width());
        // The server row adds at least 30 pixels of height and no width.
        QVERIFY(sizes[true].height() - sizes[false].height() >= 30);
    }

    // Choosing a listed server takes its port and locks the port field; typing a host frees it.
    void serverListGivesThePort()
    {
        // Built directly, without Login, so no session module takes part.
        TLoginView view;
        view.AddServer(QStringLiteral("palvelin.example"), 4001);
        view.AddServer(QStringLiteral("toinen.example"), 4002);
        auto *server = Child<QComboBox>(&view, "ServerEdt");
        auto *port = Child<QLineEdit>(&view, "PortEdt");
        QCOMPARE(server->currentText(), QString());
        server->setCurrentIndex(1);
        // activated is the signal of a user's choice, and setCurrentIndex does not emit it, so the
        // test emits it by hand.
        Q_EMIT server->activated(1);
        QCOMPARE(port->text(), QStringLiteral("4002"));
        QVERIFY(port->isReadOnly());
        QCOMPARE(view.Host(), QStringLiteral("toinen.example"));
        // Typing into the editable combo leaves the list entry, so the index becomes -1 and the
        // port is freed.
        QTest::keyClicks(server->lineEdit(), QStringLiteral("x"));
        QCOMPARE(server->currentIndex(), -1);
        QVERIFY(!port->isReadOnly());
        QCOMPARE(view.Host(), QStringLiteral("toinen.examplex"));
        // The field holds "4002". The letters are refused and the digit 1 makes "40021"; the
        // remaining digits are refused at five characters.
        QTest::keyClicks(port, QStringLiteral("12ab345678"));
        QCOMPARE(port->text(), QStringLiteral("40021")); // digits only, five at most
        QCOMPARE(view.Protocol(), QStringLiteral("tcp/ip"));
        // Only "tcp/ip" is kept; "http" is ignored.
        view.SetProtocol(QStringLiteral("http"));
        QCOMPARE(view.Protocol(), QStringLiteral("tcp/ip"));
    }

    // What "Yhdistä" makes of the exceptions of its own steps.
    void exceptionTable_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<bool>("disconnect");
        QTest::addColumn<QString>("text"); // "<none>": nothing is shown
        auto e = [](auto exception) { return std::make_exception_ptr(exception); };
        QTest::newRow("abort") << e(EAbort()) << false << "<none>";
        QTest::newRow("closed gracefully") << e(EIdConnClosedGracefully()) << true << "Palvelin katkaisi yhteyden.";
        QTest::newRow("socks target unreachable")
            << e(EIdSocksServerTTLExpiredError(QStringLiteral("TTL expired"), 6)) << true
            << "Ei yhteyttä palvelimeen 'palvelin''s.example'.";
        QTest::newRow("socket error -1") << e(EIdSocketError(-1, QString())) << true
                                         << "Palvelimeen 'palvelin''s.example' ei saada yhteyttä.";
        QTest::newRow("socket error 10061") << e(EIdSocketError(10061, QStringLiteral("refused"))) << true
                                            << "Palvelimeen 'palvelin''s.example' ei saada yhteyttä (Virhe: 10061).";
        QTest::newRow("socket error of our own")
            << e(EIdSocketError(19013, QString())) << true
            << "Palvelimeen 'palvelin''s.example' ei saada yhteyttä (Virhe: 19013).\n"
               "Välityspalvelin ei vastannut ajoissa.";
        // Remote codes 0 and 12 both read as a refused user name or password. Code 5 shows the
        // server's own text, 21 and 113 have fixed texts, and other codes show their number.
        QTest::newRow("remote 0") << e(TDBXError(0, QStringLiteral("x"))) << true
                                  << "Käyttäjätunnus tai salasana ei kelpaa.";
        QTest::newRow("remote 12") << e(TDBXError(12, QStringLiteral("x"))) << true
                                   << "Käyttäjätunnus tai salasana ei kelpaa.";
        QTest::newRow("remote 5") << e(TDBXError(5, QStringLiteral("Palvelimen oma teksti"))) << true
                                  << "Palvelimen oma teksti";
        QTest::newRow("remote 21") << e(TDBXError(21, QStringLiteral("x"))) << true << "Yhteysvirhe.";
        QTest::newRow("remote 113") << e(TDBXError(113, QStringLiteral("x"))) << true << "Ei käyttöoikeutta.";
        QTest::newRow("remote 7") << e(TDBXError(7, QStringLiteral("x"))) << true << "Etävirhe (Koodi: 7).";
        // Exceptions outside the table do not disconnect, and the very same exception_ptr comes
        // back, as exceptionTable checks.
        QTest::newRow("anything else") << e(TException(QStringLiteral("Muu virhe"))) << false << "Muu virhe";
        QTest::newRow("not ours") << e(std::runtime_error("runtime")) << false << "runtime";
    }

    void exceptionTable()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(bool, disconnect);
        QFETCH(QString, text);
        // Starts from the opposite of the expected value, so the comparison proves that
        // TranslateException wrote the flag.
        bool disconnects = !disconnect;
        const std::exception_ptr shown =
            TLoginView::TranslateException(error, QStringLiteral("palvelin's.example"), &disconnects);
        QCOMPARE(disconnects, disconnect);
        // A null result means that nothing is shown, as for EAbort.
        QCOMPARE(shown ? ExceptionMessage(shown) : QStringLiteral("<none>"), text);
        if (text == QLatin1String("Muu virhe") || text == QLatin1String("runtime"))
            QVERIFY(shown == error);
    }

    // "Uusi salasanasi": the cloud service's page, or a renewal asked from the server.
    void passwordRenewal_data()
    {
        QTest::addColumn<bool>("autoServer");
        QTest::addColumn<bool>("serverGone");
        QTest::newRow("own server") << false << false;
        QTest::newRow("own server gone") << false << true;
        QTest::newRow("cloud service") << true << false;
    }

    // With a cloud host and the automatic server, the button opens the cloud service's page.
    // Otherwise an e-mail address is asked for, prefilled with the user, and the server sends the
    // new password; with the server killed, the failure goes to the exception hook instead of a
    // message box.
    void passwordRenewal()
    {
        QFETCH(bool, autoServer);
        QFETCH(bool, serverGone);
        QMap<QString, QVariant> settings;
        if (autoServer)
            settings.insert(QStringLiteral("Deployment/CloudHost"), QStringLiteral("pilvi.tikla.example"));
        TDBModule &module = Module(false, QString(), settings);
        if (autoServer)
            module.SetAutoServer(true);
        if (serverGone)
            f->Server().Kill();
        QStringList messages;
        // Each shown message is recorded and answered with OK, so no box waits for a user.
        TMessageUtils::SetAnswerer([&](const TShownMessage &m) {
            messages << m.Text;
            return TMessageUtils::IDOK;
        });
        QString prefilled;
        TWhenShown ask(QStringLiteral("EmailDlg"), [&](QWidget *w) {
            auto *dialog = static_cast<QInputDialog *>(w);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Anna sähköpostiosoitteesi"));
            QCOMPARE(dialog->labelText(), QStringLiteral("Sähköposti"));
            // Room for an address longer than the one offered.
            QVERIFY(dialog->width() >= dialog->fontMetrics().averageCharWidth() * 40);
            prefilled = dialog->textValue();
            dialog->accept();
        });
        bool enabled = false;
        TWhenShown login(QStringLiteral("LoginView"), [&](QWidget *w) {
            auto *button = Child<QPushButton>(w, "ResetPwBtn");
            QCOMPARE(button->text(), QStringLiteral("Uusi salasanasi"));
            enabled = button->isEnabled();
            button->click();
            // The window is closed right after the click; the checks below run once Login has
            // returned.
            static_cast<QDialog *>(w)->reject();
        });
        QVERIFY(!TLoginView::Login(false));
        QVERIFY(enabled);
        if (autoServer) {
            QCOMPARE(ask.Count(), 0);
            QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://pilvi.tikla.example/vilo/pwnew.php"))});
            QCOMPARE(messages, QStringList());
            return;
        }
        QCOMPARE(ask.Count(), 1);
        QCOMPARE(prefilled, TSessionFixture::User);
        if (serverGone) {
            QCOMPARE(messages, QStringList());
            QCOMPARE(m_errors, QStringList{"Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen."});
            return;
        }
        QCOMPARE(messages, QStringList{"Uusi salasana lähetetty osoitteeseen 'anna@tikla.example'."});
        TServerDatabase db(f->Server().DbPath());
        // The server's outbox table holds the mail it sent; its recipient must be the user.
        QSqlQuery mail = db.Exec(QStringLiteral("SELECT recipient FROM outbox"));
        QVERIFY(mail.next());
        QCOMPARE(mail.value(0).toString(), TSessionFixture::User);
    }
};

int main(int argc, char **argv)
{
    // QApplication rather than QCoreApplication, because the tests build and show widgets.
    QApplication app(argc, argv);
    TestLoginView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_loginview.moc"
