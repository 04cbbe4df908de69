// "Asetukset" and "Yhteysasetukset" driven offscreen against the real tikla-server (and danted
// for the SOCKS route): the server list, the connection test, applying with a good and a bad
// server, the proxy choices, the style preview and start with the system.

#include "ProxyFixtures.h"
#include "SessionFixture.h"
#include "WhenShown.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Preferences.h"
#include "toolkit/Shell.h"
#include "toolkit/Themes.h"
#include "toolkit/Translations.h"
#include "toolkit/Worker.h"
#include "platform/Autostart.h"
#include "platform/Exception.h"
#include "session/DataSnapConnection.h"
#include "session/IniFile.h"
#include "windows/ProxyDlg.h"
#include "windows/SettingsDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Looks up a descendant widget by object name and aborts the run with qFatal when none is found,
// so a renamed or removed widget stops everything at once with its name in the message instead of
// crashing later on a null pointer.
template<typename T>
T *Child(QWidget *window, const char *name)
{
    T *child = window->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("no %s in %s", name, qPrintable(window->objectName()));
    return child;
}

// Reads the whole file as raw bytes and returns an empty array when it cannot be opened, so byte
// comparisons before and after an action see any change to the file, even a reordering of keys.
QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Stored(const QString &section, const QString &key)
{
    TIniFile ini(TDBModule::SettingsFileName());
    ini.Load();
    return ini.ReadString(section, key, QStringLiteral("<none>"));
}

// A loopback port where nobody listens.
quint16 ClosedPort()
{
    // Asks the system for a free loopback port by listening on port 0. The server closes when it
    // is destroyed on return, so the returned port has no listener afterwards.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Types into a line edit as a user would: select all, then the keys.
void Retype(QLineEdit *edit, const QString &text)
{
    // Key events go through the edit's validator and emit the edit signals as typing would, which
    // setText would skip. Clearing first makes the result exactly the given text, and an empty
    // text leaves the edit empty.
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
}

// The server box is an editable combo box, so typing goes into its line edit and turns its entry
// into free text.
void RetypeServer(QWidget *dialog, const QString &text)
{
    Retype(Child<QComboBox>(dialog, "ServerEdt")->lineEdit(), text);
}

using TSettingsMap = QMap<QString, QVariant>;

} // namespace

// Registers the map type with the meta-type system so QTest::addColumn and QFETCH accept it as a
// data column in proxyChoices_data.
Q_DECLARE_METATYPE(TSettingsMap)

class TestSettingsDlg : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;
    // Holds the danted fixture only while a SOCKS test runs; it stays empty otherwise, and cleanup
    // resets it after the session fixture.
    std::unique_ptr<TestSupport::TPeerProcess> m_proxy;
    // A QPointer turns null when the dialog is destroyed, so tests can wait for closing to free it
    // with QTRY_VERIFY(!m_dialog), and cleanup's delete does nothing when it is already gone.
    QPointer<TSettingsDlg> m_dialog;
    // Messages of exceptions the module reported through its OnException handler; filled by Module
    // and cleared before each test.
    QStringList m_errors;
    // Texts of the message boxes raised through TMessageUtils. The answerer set in init records
    // each one and answers it at once, so no modal box blocks a test.
    QStringList m_shown;
    // Addresses handed to TShell by the dialog; the handler set in initTestCase only records them
    // and reports them as opened.
    QList<QUrl> m_opened;

    // The dialog over a module of the test server, shown, after its first list refresh.
    TSettingsDlg *OpenDialog()
    {
        // The spy is made before show() so the first refresh is not missed if it ends quickly. A
        // refresh that takes more than five seconds is fatal. The pointer is kept in m_dialog so
        // cleanup frees the dialog when a test leaves it open.
        m_dialog = new TSettingsDlg;
        QSignalSpy refreshed(m_dialog.data(), &TSettingsDlg::ServerListRefreshed);
        m_dialog->show();
        if (!refreshed.wait(5000))
            qFatal("the server list was not refreshed");
        return m_dialog;
    }

    // Writes the given settings to the settings file before the module is made, so the new module
    // starts from them; an empty map writes none. With connect set, a failed login is fatal. Every
    // exception the module reports lands in m_errors.
    TDBModule &Module(const TSettingsMap &settings = {}, bool connect = false)
    {
        if (!f->WriteSettings(settings))
            qFatal("cannot write the settings");
        TDBModule &module = f->NewModule();
        module.OnException = [this](QObject *, std::exception_ptr e) { m_errors << ExceptionMessage(e); };
        if (connect && !module.Login())
            qFatal("the module did not log in");
        return module;
    }

    // Returns false only outside CI when danted cannot be found, letting the caller skip; under CI
    // a missing danted is fatal, so the SOCKS tests cannot pass by being skipped there. The proxy
    // is started without authentication, and a failed start is fatal with its error text.
    bool StartDante()
    {
        if (TestSupport::FindProgram(QStringLiteral("danted"), {QStringLiteral("/usr/sbin")}).isEmpty()) {
            if (TestSupport::IsCi())
                qFatal("danted is required under CI");
            return false;
        }
        m_proxy = std::make_unique<TestSupport::TDanteFixture>(TestSupport::TDanteFixture::TAuth::None);
        QString error;
        if (!m_proxy->Start(&error))
            qFatal("%s", qPrintable(error));
        return true;
    }

private Q_SLOTS:
    // Runs once for the whole run. "Luna" is the style the other tests treat as the starting one,
    // and the shell handler returns true as if each address had been opened.
    void initTestCase()
    {
        TSessionFixture::InitOnce();
        QVERIFY(TThemes::TrySetStyle(QStringLiteral("Luna")));
        TShell::SetHandler([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }

    void init()
    {
        f = std::make_unique<TSessionFixture>();
        QVERIFY(f->StartServer());
        m_errors.clear();
        m_shown.clear();
        m_opened.clear();
        // No test searches the real network: the search answers at once with nothing found.
        TSettingsDlg::SetServerFinder([](TSettingsDlg::TServerList &servers, quint32) {
            // Only the automatic entry, with port 0, the way a search that finds no server
            // answers.
            servers = {{QStringLiteral("Automaattinen"), 0}};
        });
        TMessageUtils::SetAnswerer([this](const TShownMessage &m) {
            m_shown << m.Text;
            return TMessageUtils::IDOK;
        });
    }

    // The order matters. The dialog goes first and the workers must end before the fixture and its
    // server are reset. The hooks are cleared so no lambda holding this object outlives the test.
    // The style is put back to "Luna" because stylePreview changes it.
    void cleanup()
    {
        delete m_dialog.data();
        // Nothing of a dialog may still run when the server goes.
        QTRY_COMPARE(TWorker::Running(), 0);
        TSettingsDlg::SetServerFinder({});
        TMessageUtils::SetAnswerer(nullptr);
        TMessageUtils::ClearAnswered();
        f.reset();
        m_proxy.reset();
        TThemes::TrySetStyle(QStringLiteral("Luna"));
    }

    // The server's and the login's fields start at one edge, in both languages.
    void fieldsLineUp()
    {
        // Makes a module without logging in, which the dialog needs to open.
        Module();
        for (const QString &language : {QStringLiteral("fi"), QStringLiteral("en")}) {
            QVERIFY(TTranslations::Install(language));
            // The guard reinstalls Finnish at the end of each pass, also when a failed check
            // returns early, so later tests see Finnish texts.
            auto finnish = qScopeGuard([] { TTranslations::Install(QStringLiteral("fi")); });
            TSettingsDlg *d = OpenDialog();
            // Field positions are only settled once the window is shown and laid out, so the check
            // waits for exposure first.
            QVERIFY(QTest::qWaitForWindowExposed(d));
            // Maps each field's top-left corner into the dialog's coordinates, so fields in
            // different group boxes or layouts can be compared.
            const auto left = [d](QWidget *field) { return field->mapTo(d, QPoint(0, 0)).x(); };
            const int server = left(Child<QComboBox>(d, "ServerEdt"));
            QCOMPARE(left(Child<QLineEdit>(d, "PortEdt")), server);
            QCOMPARE(left(Child<QLineEdit>(d, "Username")), server);
            QCOMPARE(left(Child<QLineEdit>(d, "Password")), server);
            // Deleting it here clears m_dialog, so the next pass opens a fresh dialog in the next
            // language.
            delete d;
        }
    }

    // ---- filling ------------------------------------------------------------------------------

    void opensWithTheModulesSettings()
    {
        // Settings/Login 1 is what makes the "AutoLogin" box start checked. The password is given
        // to the module, not the file, and the dialog shows it.
        TDBModule &module = Module({{QStringLiteral("Settings/Login"), 1}});
        module.SetPassword(TSessionFixture::UserPassword);
        TSettingsDlg *d = OpenDialog();
        QCOMPARE(d->windowTitle(), QStringLiteral("Asetukset"));
        auto *pages = Child<QTabWidget>(d, "PageControl1");
        QCOMPARE(pages->count(), 3);
        QCOMPARE(pages->tabText(0), QStringLiteral("Palvelin"));
        QCOMPARE(pages->tabText(1), QStringLiteral("Muut"));
        QCOMPARE(pages->tabText(2), QStringLiteral("Tietoja ohjelmasta"));
        QCOMPARE(Child<QComboBox>(d, "ServerEdt")->currentText(), QStringLiteral("127.0.0.1"));
        // Index -1: the stored server is shown as text, not as an entry of the searched list.
        QCOMPARE(Child<QComboBox>(d, "ServerEdt")->currentIndex(), -1);
        QCOMPARE(Child<QLineEdit>(d, "PortEdt")->text(), QString::number(f->Server().Port()));
        QVERIFY(Child<QLineEdit>(d, "PortEdt")->isEnabled());
        QCOMPARE(Child<QLineEdit>(d, "Username")->text(), TSessionFixture::User);
        QCOMPARE(Child<QLineEdit>(d, "Password")->text(), TSessionFixture::UserPassword);
        QCOMPARE(Child<QLineEdit>(d, "Password")->echoMode(), QLineEdit::Password);
        QVERIFY(Child<QCheckBox>(d, "AutoLogin")->isChecked());
        // Nothing has been changed yet, so Apply stays off until an edit differs from the module.
        QVERIFY(!Child<QPushButton>(d, "ApplyBtn")->isEnabled());
        QVERIFY(Child<QPushButton>(d, "OKBtn")->isDefault());
        // Not connected: the test is offered, the password change is not.
        QVERIFY(Child<QPushButton>(d, "TestBtn")->isEnabled());
        QVERIFY(!Child<QPushButton>(d, "ChangeBtn")->isEnabled());
        QVERIFY(Child<QPushButton>(d, "Button4")->isEnabled());
        QVERIFY(Child<QLabel>(d, "Label15")->isEnabled());
        QCOMPARE(Child<QLabel>(d, "Label1")->text(), QStringLiteral("Tikla Etäleimaus"));
        QVERIFY(!Child<QLabel>(d, "Label6")->text().isEmpty());
        // Empty while not connected; connectedShowsTheServerVersion checks the version text shown
        // once logged in.
        QCOMPARE(Child<QLabel>(d, "Label16")->text(), QString());
        QCOMPARE(Child<QLabel>(d, "LinkLabel1")->toolTip(), TSettingsDlg::WebAddress());
        QCOMPARE(Child<QComboBox>(d, "StyleCmb")->currentText(), QStringLiteral("Luna"));
        QStringList styles;
        for (int i = 0; i < Child<QComboBox>(d, "StyleCmb")->count(); ++i)
            styles << Child<QComboBox>(d, "StyleCmb")->itemText(i);
        // The combo box lists the theme names sorted without regard to case, so the same ordering
        // of TThemes::Names() must match it item by item.
        QStringList sorted = TThemes::Names();
        sorted.sort(Qt::CaseInsensitive);
        QCOMPARE(styles, sorted);
        QVERIFY(!Child<QCheckBox>(d, "RunOnStartupChb")->isChecked());
    }

    void connectedShowsTheServerVersion()
    {
        // Logged in before the dialog opens, so the dialog compares its fields against a connected
        // server.
        TDBModule &module = Module({}, true);
        TSettingsDlg *d = OpenDialog();
        QCOMPARE(Child<QLabel>(d, "Label16")->text(), QStringLiteral("Vilo versio: %1").arg(module.KeltaVersion()));
        QVERIFY(!module.KeltaVersion().isEmpty());
        QVERIFY(Child<QPushButton>(d, "ChangeBtn")->isEnabled());
        // Nothing differs from the connected server: nothing to test.
        QVERIFY(!Child<QPushButton>(d, "TestBtn")->isEnabled());
        QCOMPARE(Child<QLineEdit>(d, "Password")->text(), TSessionFixture::UserPassword);
        // A different port is worth a test.
        Retype(Child<QLineEdit>(d, "PortEdt"), QStringLiteral("1"));
        QVERIFY(Child<QPushButton>(d, "TestBtn")->isEnabled());
        QVERIFY(Child<QPushButton>(d, "ApplyBtn")->isEnabled());
    }

    void autoServerSelectsAutomatic()
    {
        // Settings/AutoServer 1 selects the automatic entry, index 0, when the dialog opens.
        Module({{QStringLiteral("Settings/AutoServer"), 1}});
        TSettingsDlg *d = OpenDialog();
        auto *server = Child<QComboBox>(d, "ServerEdt");
        QCOMPARE(server->currentIndex(), 0);
        QCOMPARE(server->currentText(), QStringLiteral("Automaattinen"));
        // With the automatic server the port is shown as "Auto" and cannot be edited, and there is
        // nothing to test or apply.
        QCOMPARE(Child<QLineEdit>(d, "PortEdt")->text(), QStringLiteral("Auto"));
        QVERIFY(!Child<QLineEdit>(d, "PortEdt")->isEnabled());
        QVERIFY(!Child<QPushButton>(d, "Button4")->isEnabled());
        QVERIFY(!Child<QPushButton>(d, "TestBtn")->isEnabled());
        QVERIFY(!Child<QPushButton>(d, "ApplyBtn")->isEnabled());
        // The renewal goes to the cloud service's page.
        Child<QLabel>(d, "Label15")->linkActivated(QStringLiteral("#"));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().path(), QStringLiteral("/vilo/pwnew.php"));
        QCOMPARE(m_opened.first().scheme(), QStringLiteral("https"));
    }

    void serverListFromTheSearch()
    {
        Module();
        // Atomic because the finder runs on a worker thread while the test reads the count on the
        // main thread.
        std::atomic_int calls{0};
        TSettingsDlg::SetServerFinder([&calls](TSettingsDlg::TServerList &servers, quint32 timeout) {
            ++calls;
            // Each search is given the dialog's FindTimeoutMs.
            QCOMPARE(timeout, TSettingsDlg::FindTimeoutMs);
            servers = {{QStringLiteral("Automaattinen"), 0}, {QStringLiteral("srv-a"), 3700},
                       {QStringLiteral("srv-b"), 3800}};
        });
        TSettingsDlg *d = OpenDialog();
        // Opening the dialog runs exactly one search.
        QCOMPARE(calls.load(), 1);
        auto *server = Child<QComboBox>(d, "ServerEdt");
        auto *port = Child<QLineEdit>(d, "PortEdt");
        QCOMPARE(server->count(), 3);
        QCOMPARE(server->itemText(0), QStringLiteral("Automaattinen"));
        // The stored server is free text, not an entry.
        QCOMPARE(server->currentIndex(), -1);
        QCOMPARE(server->currentText(), QStringLiteral("127.0.0.1"));

        // Picking a found server takes its port from the entry, here 3800 for srv-b, and locks the
        // port field, while the proxy, test and apply buttons turn on.
        server->setCurrentIndex(2);
        QCOMPARE(port->text(), QStringLiteral("3800"));
        QVERIFY(!port->isEnabled());
        QVERIFY(Child<QPushButton>(d, "Button4")->isEnabled());
        QVERIFY(Child<QPushButton>(d, "TestBtn")->isEnabled());
        QVERIFY(Child<QPushButton>(d, "ApplyBtn")->isEnabled());

        // Back on the automatic entry the port reads "Auto" again and the proxy and test buttons
        // turn off.
        server->setCurrentIndex(0);
        QCOMPARE(port->text(), QStringLiteral("Auto"));
        QVERIFY(!port->isEnabled());
        QVERIFY(!Child<QPushButton>(d, "Button4")->isEnabled());
        QVERIFY(!Child<QPushButton>(d, "TestBtn")->isEnabled());

        // Typing makes it free text again, with the default port to edit.
        RetypeServer(d, QStringLiteral("palvelin.example"));
        QCOMPARE(server->currentIndex(), -1);
        QCOMPARE(server->currentText(), QStringLiteral("palvelin.example"));
        QCOMPARE(port->text(), QStringLiteral("3678"));
        QVERIFY(port->isEnabled());
        // A port of its own, to check below that a refresh does not overwrite it.
        Retype(port, QStringLiteral("4000"));

        // Refreshing the list keeps what was typed.
        QSignalSpy refreshed(d, &TSettingsDlg::ServerListRefreshed);
        QTest::mouseClick(Child<QPushButton>(d, "Button2"), Qt::LeftButton);
        // Checked right after the click: the refresh button stays off while the search runs on its
        // worker.
        QVERIFY(!Child<QPushButton>(d, "Button2")->isEnabled());
        QVERIFY(refreshed.wait(5000));
        // The refresh ran one more search on top of the first.
        QCOMPARE(calls.load(), 2);
        QVERIFY(Child<QPushButton>(d, "Button2")->isEnabled());
        QVERIFY(server->isEnabled());
        QCOMPARE(server->currentText(), QStringLiteral("palvelin.example"));
        QCOMPARE(port->text(), QStringLiteral("4000"));
        // The busy cursor shown during the search has been taken down.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void searchFailureLeavesTheListUsable()
    {
        Module();
        // A search that throws must not break the dialog: the list and the refresh button stay
        // enabled and the stored server stays in the field.
        TSettingsDlg::SetServerFinder([](TSettingsDlg::TServerList &, quint32) {
            throw std::runtime_error("no network");
        });
        TSettingsDlg *d = OpenDialog();
        QVERIFY(Child<QComboBox>(d, "ServerEdt")->isEnabled());
        QVERIFY(Child<QPushButton>(d, "Button2")->isEnabled());
        QCOMPARE(Child<QComboBox>(d, "ServerEdt")->currentText(), QStringLiteral("127.0.0.1"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // No message box is raised for a failed search.
        QVERIFY(m_shown.isEmpty());
    }

    // The window closes at once also while the search runs; the search's result is dropped.
    void closesWhileTheListIsSearched()
    {
        Module();
        // Shared pointers keep both semaphores alive for as long as the worker holds the lambda,
        // which may be after this function has returned. "entered" tells the test the worker is
        // inside the search; "release" holds it there.
        auto release = std::make_shared<QSemaphore>();
        auto entered = std::make_shared<QSemaphore>();
        TSettingsDlg::SetServerFinder([release, entered](TSettingsDlg::TServerList &servers, quint32) {
            entered->release();
            release->acquire();
            servers = {{QStringLiteral("Automaattinen"), 0}, {QStringLiteral("late"), 1}};
        });
        // Made by hand rather than with OpenDialog, which would wait for a refresh that cannot end
        // while the search is held.
        m_dialog = new TSettingsDlg;
        m_dialog->show();
        QTRY_COMPARE(entered->available(), 1);
        // The busy cursor is up while the search is held.
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QTest::keyClick(m_dialog.data(), Qt::Key_Escape);
        // Escape closes the dialog, and closing destroys it, which clears the QPointer.
        QTRY_VERIFY(!m_dialog);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // Letting the held search finish only after the dialog is gone, then waiting for the
        // worker, makes its late result meet no dialog.
        release->release();
        QTRY_COMPARE(TWorker::Running(), 0);
    }

    // Freed with its owner while shown, with the focus in an edit that reports leaving it (a
    // fault the sanitizer run shows).
    void freedWhileShown()
    {
        // The dialog must be active and the port edit must really have focus, so that destroying
        // the dialog delivers a focus change to the edit while the dialog is being torn down.
        Module();
        TSettingsDlg *d = OpenDialog();
        d->activateWindow();
        Child<QLineEdit>(d, "PortEdt")->setFocus();
        QTRY_VERIFY(Child<QLineEdit>(d, "PortEdt")->hasFocus());
        delete d;
        // Deleting the dialog directly clears the QPointer as well.
        QVERIFY(!m_dialog);
    }

    // ---- test button ------------------------------------------------------------------------------

    void testButton_data()
    {
        // Each row types a server and a port, clicks Test and expects exactly one message; "tried"
        // marks rows that reach a real connection attempt, while the others are refused by checks
        // before any connection.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port"); // "$PORT" the server's, "$CLOSED" one nobody listens on
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("tried");
        QTest::newRow("reachable") << "127.0.0.1" << "$PORT" << "Yhteys onnistui." << true;
        QTest::newRow("nobody listens") << "127.0.0.1" << "$CLOSED" << "Yhteys epäonnistui." << true;
        // 70000 and 0 are outside 1 to 65535, and an empty port gets the same message.
        QTest::newRow("port too large") << "127.0.0.1" << "70000" << "Portin on oltava luku väliltä 1–65535." << false;
        QTest::newRow("port 0") << "127.0.0.1" << "0" << "Portin on oltava luku väliltä 1–65535." << false;
        QTest::newRow("no port") << "127.0.0.1" << "" << "Portin on oltava luku väliltä 1–65535." << false;
        // Two blanks count as no server, so the check trims the name before testing whether it is
        // empty.
        QTest::newRow("no server") << "  " << "$PORT" << "Anna palvelimen nimi tai IP-osoite." << false;
        QTest::newRow("blank in the name") << "my server" << "$PORT" << "Palvelimen nimessä ei voi olla välilyöntejä."
                                           << false;
    }

    void testButton()
    {
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, message);
        QFETCH(bool, tried);
        // Replacing the placeholders in each row makes the reachable row use the server started
        // for this test and the closed row a port found free just now.
        port.replace(QStringLiteral("$PORT"), QString::number(f->Server().Port()));
        port.replace(QStringLiteral("$CLOSED"), QString::number(ClosedPort()));
        TDBModule &module = Module();
        TSettingsDlg *d = OpenDialog();
        RetypeServer(d, server);
        Retype(Child<QLineEdit>(d, "PortEdt"), port);
        // Letters never get in.
        QTest::keyClicks(Child<QLineEdit>(d, "PortEdt"), QStringLiteral("ab"));
        QCOMPARE(Child<QLineEdit>(d, "PortEdt")->text(), port);
        QSignalSpy tested(d, &TSettingsDlg::ConnectionTested);
        auto *test = Child<QPushButton>(d, "TestBtn");
        QVERIFY(test->isEnabled());
        QTest::mouseClick(test, Qt::LeftButton);
        // An attempted test runs in the background: the button is off until ConnectionTested
        // arrives, which may take up to 15 seconds for a port nobody listens on. A refused input
        // shows its message at once, without the signal.
        if (tried) {
            QVERIFY(!test->isEnabled());
            QVERIFY(tested.wait(15000));
        }
        QCOMPARE(m_shown, QStringList{message});
        QVERIFY(test->isEnabled());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // A test changes nothing in force.
        QCOMPARE(module.Port(), QString::number(f->Server().Port()));
        QVERIFY(!module.Connected());
        QVERIFY(m_errors.isEmpty());
    }

    // ---- applying ---------------------------------------------------------------------------------

    void apply_data()
    {
        // "connectedBefore" decides both whether the module logs in first and which port is
        // stored: the server's when it does, a closed one when it does not, so the first row
        // starts from a stored port that cannot work.
        QTest::addColumn<bool>("connectedBefore");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("works");
        QTest::newRow("good server after a wrong port") << false << "127.0.0.1" << "$PORT" << true;
        QTest::newRow("port where nobody listens") << true << "127.0.0.1" << "$CLOSED" << false;
        QTest::newRow("other host") << true << "127.0.0.2" << "$PORT" << false;
    }

    void apply()
    {
        QFETCH(bool, connectedBefore);
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(bool, works);
        port.replace(QStringLiteral("$PORT"), QString::number(f->Server().Port()));
        port.replace(QStringLiteral("$CLOSED"), QString::number(ClosedPort()));
        // For the first row, for example, the stored port is a closed one and the typed port is
        // the server's, so only applying can connect.
        const QString storedPort = connectedBefore ? QString::number(f->Server().Port()) : QString::number(ClosedPort());
        TDBModule &module = Module({{QStringLiteral("Settings/Port"), storedPort}}, connectedBefore);
        // Kept to check byte by byte that a failed apply writes nothing.
        const QByteArray before = FileBytes(TDBModule::SettingsFileName());
        TSettingsDlg *d = OpenDialog();

        RetypeServer(d, server);
        Retype(Child<QLineEdit>(d, "PortEdt"), port);
        Retype(Child<QLineEdit>(d, "Password"), TSessionFixture::UserPassword);
        // Settings/Login is not written here, so the box starts unchecked and this click checks
        // it.
        QTest::mouseClick(Child<QCheckBox>(d, "AutoLogin"), Qt::LeftButton);
        // No action is given; the object is used only to count how often a window with this name
        // appears.
        TWhenShown splash(QStringLiteral("SplashScreenDlg"), {});
        QVERIFY(Child<QPushButton>(d, "ApplyBtn")->isEnabled());
        QTest::mouseClick(Child<QPushButton>(d, "ApplyBtn"), Qt::LeftButton);
        // Applying shows the splash window exactly once, for its one connection attempt.
        QCOMPARE(splash.Count(), 1);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(module.Connected(), works);
        if (works) {
            QVERIFY(m_errors.isEmpty());
            // On success the typed port and the remembered login are stored.
            QCOMPARE(Stored(QStringLiteral("Settings"), QStringLiteral("Port")), port);
            QCOMPARE(Stored(QStringLiteral("Settings"), QStringLiteral("Login")), QStringLiteral("1"));
            QVERIFY(module.AutoLogin());
            // Once applied, nothing differs from the module, and the now connected session allows
            // changing the password.
            QVERIFY(!Child<QPushButton>(d, "ApplyBtn")->isEnabled());
            QVERIFY(Child<QPushButton>(d, "ChangeBtn")->isEnabled());
            QCOMPARE(Child<QLabel>(d, "Label16")->text(), QStringLiteral("Vilo versio: %1").arg(module.KeltaVersion()));
            QCOMPARE(Child<QLineEdit>(d, "PortEdt")->text(), port);
        } else {
            // Told through the session's handler; nothing stored and nothing left in force.
            QCOMPARE(m_errors.size(), 1);
            QCOMPARE(FileBytes(TDBModule::SettingsFileName()), before);
            // The module is back on its stored host and port, and AutoLogin stays off although it
            // was checked in the dialog.
            QCOMPARE(module.Host(), QStringLiteral("127.0.0.1"));
            QCOMPARE(module.Port(), storedPort);
            QVERIFY(!module.AutoLogin());
            // What was typed stays for another try, and OK does not throw it away.
            QCOMPARE(Child<QComboBox>(d, "ServerEdt")->currentText(), server);
            QCOMPARE(Child<QLineEdit>(d, "PortEdt")->text(), port);
            QVERIFY(Child<QPushButton>(d, "ApplyBtn")->isEnabled());
            // OK after a failed apply tries again (a second splash) and keeps the dialog open when
            // that fails too, so no typed value is lost.
            QTest::mouseClick(Child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
            QCOMPARE(splash.Count(), 2);
            QVERIFY(d->isVisible());
            QCOMPARE(FileBytes(TDBModule::SettingsFileName()), before);
        }
    }

    void badInputChangesNothing_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        // Each row is refused before any connection, with exactly one message.
        QTest::newRow("port 70000") << "127.0.0.1" << "70000" << "Portin on oltava luku väliltä 1–65535.";
        QTest::newRow("no server") << "" << "$PORT" << "Anna palvelimen nimi tai IP-osoite.";
        QTest::newRow("blank in the name") << "127.0.0.1 x" << "$PORT" << "Palvelimen nimessä ei voi olla välilyöntejä.";
    }

    void badInputChangesNothing()
    {
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, message);
        port.replace(QStringLiteral("$PORT"), QString::number(f->Server().Port()));
        // A connected module, to check that refused input leaves the working connection alone.
        TDBModule &module = Module({}, true);
        const QByteArray before = FileBytes(TDBModule::SettingsFileName());
        TSettingsDlg *d = OpenDialog();
        RetypeServer(d, server);
        Retype(Child<QLineEdit>(d, "PortEdt"), port);
        TWhenShown splash(QStringLiteral("SplashScreenDlg"), {});
        // Pressed OK rather than Apply: the checks run first, so no splash is shown and the dialog
        // stays open.
        QTest::mouseClick(Child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        QCOMPARE(m_shown, QStringList{message});
        QCOMPARE(splash.Count(), 0);
        QVERIFY(d->isVisible());
        QVERIFY(module.Connected());
        QCOMPARE(module.Port(), QString::number(f->Server().Port()));
        QCOMPARE(FileBytes(TDBModule::SettingsFileName()), before);
        // The refused server stays in the field for mending.
        QCOMPARE(Child<QComboBox>(d, "ServerEdt")->currentText(), server);
    }

    void rememberLoginAloneDoesNotReconnect()
    {
        TDBModule &module = Module({}, true);
        TSettingsDlg *d = OpenDialog();
        // The Login key is absent before the change.
        QCOMPARE(Stored(QStringLiteral("Settings"), QStringLiteral("Login")), QStringLiteral("<none>"));
        QTest::mouseClick(Child<QCheckBox>(d, "AutoLogin"), Qt::LeftButton);
        QVERIFY(Child<QPushButton>(d, "ApplyBtn")->isEnabled());
        TWhenShown splash(QStringLiteral("SplashScreenDlg"), {});
        // Kept to compare afterwards: OK with only the login choice changed must keep the very
        // same connection.
        const TDataSnapConnection *connection = module.DBConnection();
        QTest::mouseClick(Child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        QCOMPARE(splash.Count(), 0);
        // OK closes the dialog without a splash, so no connection attempt was made.
        QVERIFY(!d->isVisible());
        QVERIFY(module.Connected());
        // The same connection object: a disconnect would have replaced it.
        QCOMPARE(module.DBConnection(), connection);
        QVERIFY(module.AutoLogin());
        // The login choice is stored as "1".
        QCOMPARE(Stored(QStringLiteral("Settings"), QStringLiteral("Login")), QStringLiteral("1"));
    }

    void changePassword()
    {
        // Changing the password needs a connected module; the change button is off otherwise.
        TDBModule &module = Module({}, true);
        TSettingsDlg *d = OpenDialog();
        const QString newPassword = QStringLiteral("Uusi-Salasana-3");
        // The callback fills the password dialog as a user would: the current password, then the
        // new one twice, then Button1.
        TWhenShown change(QStringLiteral("ChangePasswordDlg"), [&](QWidget *w) {
            QTest::keyClicks(Child<QLineEdit>(w, "Edit2"), TSessionFixture::UserPassword);
            QTest::keyClicks(Child<QLineEdit>(w, "Edit3"), newPassword);
            QTest::keyClicks(Child<QLineEdit>(w, "Edit4"), newPassword);
            Child<QPushButton>(w, "Button1")->click();
        });
        QTest::mouseClick(Child<QPushButton>(d, "ChangeBtn"), Qt::LeftButton);
        QCOMPARE(change.Count(), 1);
        // One message confirms the change, and the settings' password field now holds the new
        // password.
        QCOMPARE(m_shown, QStringList{QStringLiteral("Salasana vaihdettu.")});
        QCOMPARE(Child<QLineEdit>(d, "Password")->text(), newPassword);
        QVERIFY(module.Connected());
        // The module has it already: nothing left to apply.
        QVERIFY(!Child<QPushButton>(d, "ApplyBtn")->isEnabled());
    }

    void forgottenPassword_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::newRow("known address, not connected")
            << false << TSessionFixture::User << "Uusi salasana on lähetty sähköpostiosoitteesesi.";
        QTest::newRow("known address, connected")
            << true << TSessionFixture::User << "Uusi salasana on lähetty sähköpostiosoitteesesi.";
        QTest::newRow("server not reached") << false << "$CLOSED" << "Salasana uusinta epäonnistui.";
    }

    void forgottenPassword()
    {
        QFETCH(bool, connected);
        QFETCH(QString, email);
        QFETCH(QString, message);
        // The renewal is asked from the typed server, so it works whether or not the module is
        // logged in.
        Module({}, connected);
        TSettingsDlg *d = OpenDialog();
        // The closed port is typed before the link is used, so the request goes nowhere.
        if (email == QLatin1String("$CLOSED")) {
            email = TSessionFixture::User;
            Retype(Child<QLineEdit>(d, "PortEdt"), QString::number(ClosedPort()));
        }
        QString asked;
        TWhenShown ask(QStringLiteral("EmailDlg"), [&](QWidget *w) {
            // The window shown under the name "EmailDlg" is taken as a QInputDialog. Its prefilled
            // text is read before the row's address is put in and accepted.
            auto *input = static_cast<QInputDialog *>(w);
            QCOMPARE(input->windowTitle(), QStringLiteral("Anna sähköpostisoitteesi"));
            QCOMPARE(input->labelText(), QStringLiteral("Sähköpostiosoite"));
            asked = input->textValue();
            input->setTextValue(email);
            input->accept();
        });
        auto *label = Child<QLabel>(d, "Label15");
        QVERIFY(label->isEnabled());
        label->linkActivated(QStringLiteral("#"));
        QCOMPARE(ask.Count(), 1);
        // The address is prefilled with the user name from the settings.
        QCOMPARE(asked, TSessionFixture::User);
        QCOMPARE(m_shown, QStringList{message});
        // A typed server asks by e-mail; no page is opened, unlike with the automatic server.
        QVERIFY(m_opened.isEmpty());
        // Without a server and port there is nowhere to ask.
        RetypeServer(d, QString());
        QVERIFY(!label->isEnabled());
    }

    // ---- proxy dialog -----------------------------------------------------------------------------

    void proxyChoices_data()
    {
        QTest::addColumn<TSettingsMap>("stored");
        QTest::addColumn<QString>("choice"); // the radio button clicked; empty: none
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("version"); // Socks4Rb, Socks5Rb or empty
        QTest::addColumn<QString>("user");
        // What the module holds after OK: type, host, port, version, auth, user, password.
        QTest::addColumn<QStringList>("expected");
        // A stored SOCKS proxy with version 1, authentication on and user "olli". The password is
        // written encoded, as the file holds it, and the module gives it back plain as "pw".
        const TSettingsMap socks{{QStringLiteral("Settings/Proxy"), 2},
                                 {QStringLiteral("Settings/ProxyHost"), QStringLiteral("socks.example")},
                                 {QStringLiteral("Settings/ProxyPort"), 1081},
                                 {QStringLiteral("Settings/SocksVersion"), 1},
                                 {QStringLiteral("Settings/SocksAuth"), 1},
                                 {QStringLiteral("Settings/ProxyUsername"), QStringLiteral("olli")},
                                 {QStringLiteral("Settings/ProxyPassword"), TDBModule::EncodeSetting(QStringLiteral("pw"))}};
        QTest::newRow("none after SOCKS") << socks << "NoProxyRb" << "" << "" << "" << ""
                                          << QStringList{"0", "", "0", "1", "1", "", ""};
        // Blanks around the host are trimmed before storing: " proxy.example " is stored as
        // "proxy.example". With no user name, authentication is stored as 0.
        QTest::newRow("SOCKS v4 without a user") << TSettingsMap{} << "SocksProxyRb" << " proxy.example " << "1090"
                                                 << "Socks4Rb" << ""
                                                 << QStringList{"2", "proxy.example", "1090", "1", "0", "", ""};
        // A user name turns authentication on (1) and the typed password "salainen" is stored with
        // it; Socks5Rb is stored as version 3.
        QTest::newRow("SOCKS v5 with a user") << TSettingsMap{} << "SocksProxyRb" << "10.0.0.5" << "1080" << "Socks5Rb"
                                              << "maija" << QStringList{"2", "10.0.0.5", "1080", "3", "1", "maija", "salainen"};
        // With neither version button picked, version 3 is stored, the same as with Socks5Rb.
        QTest::newRow("SOCKS, no version picked is v5") << TSettingsMap{} << "SocksProxyRb" << "p" << "1" << ""
                                                        << "" << QStringList{"2", "p", "1", "3", "0", "", ""};
        // With no input at all, OK keeps every stored value, the decoded password included.
        QTest::newRow("stored SOCKS kept with OK") << socks << "" << "" << "" << "" << ""
                                                   << QStringList{"2", "socks.example", "1081", "1", "1", "olli", "pw"};
        QTest::newRow("stored HTTP kept with OK")
            << TSettingsMap{{QStringLiteral("Settings/Proxy"), 1},
                            {QStringLiteral("Settings/ProxyHost"), QStringLiteral("http.example")},
                            {QStringLiteral("Settings/ProxyPort"), 8080}}
            << "" << "" << "" << "" << "" << QStringList{"1", "http.example", "8080", "3", "0", "", ""};
        // Stored type 3 is shown by none of the three radio buttons and survives OK unchanged,
        // with the SOCKS port reading "1080".
        QTest::newRow("cloud: nothing changes") << TSettingsMap{{QStringLiteral("Settings/Proxy"), 3}} << "" << ""
                                                << "" << "" << "" << QStringList{"3", "", "1080", "3", "0", "", ""};
    }

    void proxyChoices()
    {
        QFETCH(TSettingsMap, stored);
        QFETCH(QString, choice);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, version);
        QFETCH(QString, user);
        QFETCH(QStringList, expected);
        // The proxy dialog reads the module when it is built, so the settings must be written and
        // the module made first.
        TDBModule &module = Module(stored);
        TProxyDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Yhteysasetukset"));
        auto *none = Child<QRadioButton>(&dialog, "NoProxyRb");
        auto *http = Child<QRadioButton>(&dialog, "HTTPProxyRb");
        auto *socks = Child<QRadioButton>(&dialog, "SocksProxyRb");
        // The HTTP choice is never enabled, also when HTTP is the stored type.
        QVERIFY(!http->isEnabled());
        const int type = module.ProxyType();
        QCOMPARE(none->isChecked(), type == 0);
        QCOMPARE(http->isChecked(), type == 1);
        QCOMPARE(socks->isChecked(), type == 2);
        // Each host field is enabled only while its type is the stored one, and the version
        // buttons only for SOCKS.
        QCOMPARE(Child<QLineEdit>(&dialog, "HTTPProxyEdt")->isEnabled(), type == 1);
        QCOMPARE(Child<QLineEdit>(&dialog, "SocksProxyEdt")->isEnabled(), type == 2);
        QCOMPARE(Child<QRadioButton>(&dialog, "Socks4Rb")->isEnabled(), type == 2);
        if (type == 1)
            QCOMPARE(Child<QLineEdit>(&dialog, "HTTPProxyPortEdt")->text(), module.ProxyPort());
        if (type == 2) {
            QCOMPARE(Child<QLineEdit>(&dialog, "SocksProxyEdt")->text(), module.ProxyHost());
            QCOMPARE(Child<QLineEdit>(&dialog, "ProxyUsername")->text(), module.ProxyUsername());
            QCOMPARE(Child<QRadioButton>(&dialog, "Socks4Rb")->isChecked(), module.SocksVersion() == 1);
        } else {
            // Without a stored SOCKS proxy, the SOCKS port field shows 1080 and neither version
            // button is checked.
            QCOMPARE(Child<QLineEdit>(&dialog, "SocksProxyPortEdt")->text(), QStringLiteral("1080"));
            QVERIFY(!Child<QRadioButton>(&dialog, "Socks4Rb")->isChecked());
            QVERIFY(!Child<QRadioButton>(&dialog, "Socks5Rb")->isChecked());
        }

        // Input in the order a user would give it: the type first, then host and port, version and
        // user; empty columns skip a step.
        if (!choice.isEmpty())
            QTest::mouseClick(Child<QRadioButton>(&dialog, choice.toLatin1()), Qt::LeftButton);
        if (!host.isEmpty()) {
            Retype(Child<QLineEdit>(&dialog, "SocksProxyEdt"), host);
            Retype(Child<QLineEdit>(&dialog, "SocksProxyPortEdt"), port);
        }
        if (!version.isEmpty())
            QTest::mouseClick(Child<QRadioButton>(&dialog, version.toLatin1()), Qt::LeftButton);
        if (!user.isEmpty()) {
            Retype(Child<QLineEdit>(&dialog, "ProxyUsername"), user);
            Retype(Child<QLineEdit>(&dialog, "ProxyPassword"), QStringLiteral("salainen"));
        }
        // OK must be accepted without any message, and the module then holds what the row expects.
        QTest::mouseClick(Child<QPushButton>(&dialog, "OKBtn"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(m_shown.isEmpty());
        const QStringList actual{QString::number(module.ProxyType()),
                                 module.ProxyHost(),
                                 module.ProxyPort(),
                                 QString::number(module.SocksVersion()),
                                 QString::number(module.SocksAuthentication()),
                                 module.ProxyUsername(),
                                 module.ProxyPassword()};
        QCOMPARE(actual, expected);
    }

    void proxyUpDownSteps()
    {
        // Only a module is needed; the dialog is used without showing it.
        Module();
        TProxyDlg dialog;
        QTest::mouseClick(Child<QRadioButton>(&dialog, "SocksProxyRb"), Qt::LeftButton);
        auto *upDown = Child<QWidget>(&dialog, "SocksProxyUpDown");
        auto *port = Child<QLineEdit>(&dialog, "SocksProxyPortEdt");
        // One step up from the shown 1080 gives 1081.
        Child<QToolButton>(upDown, "Up")->click();
        QCOMPARE(port->text(), QStringLiteral("1081"));
        Retype(port, QStringLiteral("65535"));
        // 65535 is the top and a step up leaves it there.
        Child<QToolButton>(upDown, "Up")->click();
        QCOMPARE(port->text(), QStringLiteral("65535"));
        Retype(port, QString());
        // From an empty field one step down gives 65534.
        Child<QToolButton>(upDown, "Down")->click();
        QCOMPARE(port->text(), QStringLiteral("65534"));
    }

    void proxyBadInput_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        // Each row puts one bad value beside otherwise good input, and OK must refuse it with
        // exactly this message.
        QTest::newRow("blank in the host") << "proxy example" << "1080" << "Välityspalvelimen nimessä ei voi olla välilyöntejä.";
        QTest::newRow("no host") << "   " << "1080" << "Anna välityspalvelimen nimi tai IP-osoite.";
        QTest::newRow("port 70000") << "proxy.example" << "70000" << "Välityspalvelimen portin on oltava luku väliltä 1–65535.";
        QTest::newRow("port of letters") << "proxy.example" << "abc" << "Välityspalvelimen portin on oltava luku väliltä 1–65535.";
        QTest::newRow("port 0") << "proxy.example" << "0" << "Välityspalvelimen portin on oltava luku väliltä 1–65535.";
    }

    void proxyBadInput()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, message);
        TDBModule &module = Module();
        TProxyDlg dialog;
        // Shown so that the dialog still being visible after OK proves it was not closed.
        dialog.show();
        QTest::mouseClick(Child<QRadioButton>(&dialog, "SocksProxyRb"), Qt::LeftButton);
        Retype(Child<QLineEdit>(&dialog, "SocksProxyEdt"), host);
        Retype(Child<QLineEdit>(&dialog, "SocksProxyPortEdt"), port);
        // A user name is typed too, so the refusal must also leave authentication and the user
        // unchanged in the module.
        Retype(Child<QLineEdit>(&dialog, "ProxyUsername"), QStringLiteral("u"));
        QTest::mouseClick(Child<QPushButton>(&dialog, "OKBtn"), Qt::LeftButton);
        QCOMPARE(m_shown, QStringList{message});
        QVERIFY(dialog.isVisible());
        // Nothing reaches the module: it keeps its defaults of no proxy and no user.
        QCOMPARE(module.ProxyType(), 0);
        QCOMPARE(module.ProxyHost(), QString());
        QCOMPARE(module.ProxyUsername(), QString());
        QCOMPARE(module.SocksAuthentication(), 0);
        // The input stays for mending.
        QCOMPARE(Child<QLineEdit>(&dialog, "SocksProxyEdt")->text(), host);
    }

    void proxyWithoutModule()
    {
        // No module exists in this test, so the dialog is not opened and Execute reports false.
        QVERIFY(!DBModule());
        QVERIFY(!TProxyDlg::Execute());
    }

    // Cancel (and Escape) put back the proxy that the proxy dialog wrote into the module.
    void cancelRestoresTheProxy_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Peruuta") << false;
        QTest::newRow("Escape") << true;
    }

    void cancelRestoresTheProxy()
    {
        QFETCH(bool, escape);
        // A stored SOCKS v4 proxy with a user, every value of which the proxy dialog changes
        // below.
        TDBModule &module = Module({{QStringLiteral("Settings/Proxy"), 2},
                                    {QStringLiteral("Settings/ProxyHost"), QStringLiteral("old.example")},
                                    {QStringLiteral("Settings/ProxyPort"), 1081},
                                    {QStringLiteral("Settings/SocksVersion"), 1},
                                    {QStringLiteral("Settings/SocksAuth"), 1},
                                    {QStringLiteral("Settings/ProxyUsername"), QStringLiteral("olli")},
                                    {QStringLiteral("Settings/ProxyPassword"), TDBModule::EncodeSetting(QStringLiteral("vanha"))}});
        TSettingsDlg *d = OpenDialog();
        TWhenShown proxy(QStringLiteral("ProxyDlg"), [](QWidget *w) {
            Retype(Child<QLineEdit>(w, "SocksProxyEdt"), QStringLiteral("new.example"));
            Retype(Child<QLineEdit>(w, "SocksProxyPortEdt"), QStringLiteral("2000"));
            QTest::mouseClick(Child<QRadioButton>(w, "Socks5Rb"), Qt::LeftButton);
            Retype(Child<QLineEdit>(w, "ProxyUsername"), QStringLiteral("maija"));
            Retype(Child<QLineEdit>(w, "ProxyPassword"), QStringLiteral("uusi"));
            QTest::mouseClick(Child<QPushButton>(w, "OKBtn"), Qt::LeftButton);
        });
        // Button4 opens the proxy dialog; its OK writes straight into the module, so the new host
        // and port are in force before the settings dialog is closed.
        QTest::mouseClick(Child<QPushButton>(d, "Button4"), Qt::LeftButton);
        QCOMPARE(proxy.Count(), 1);
        QCOMPARE(module.ProxyHost(), QStringLiteral("new.example"));
        QCOMPARE(module.ProxyPort(), QStringLiteral("2000"));
        // The proxy change counts as a pending change of the settings.
        QVERIFY(Child<QPushButton>(d, "ApplyBtn")->isEnabled());
        if (escape)
            QTest::keyClick(d, Qt::Key_Escape);
        else
            QTest::mouseClick(Child<QPushButton>(d, "CancelBtn"), Qt::LeftButton);
        // Both ways close and free the dialog, and all seven proxy values are back to the stored
        // ones, the password decoded.
        QTRY_VERIFY(!m_dialog);
        QCOMPARE(module.ProxyType(), 2);
        QCOMPARE(module.ProxyHost(), QStringLiteral("old.example"));
        QCOMPARE(module.ProxyPort(), QStringLiteral("1081"));
        QCOMPARE(module.SocksVersion(), 1);
        QCOMPARE(module.SocksAuthentication(), 1);
        QCOMPARE(module.ProxyUsername(), QStringLiteral("olli"));
        QCOMPARE(module.ProxyPassword(), QStringLiteral("vanha"));
    }

    // A proxy picked in the dialog is put into force through danted and stored with its port.
    void proxyAppliedAndStored_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("socksVersion");
        // The stored SOCKS version for each button: 3 for Socks5Rb and 1 for Socks4Rb.
        QTest::newRow("SOCKS v5") << "Socks5Rb" << 3;
        QTest::newRow("SOCKS v4") << "Socks4Rb" << 1;
    }

    void proxyAppliedAndStored()
    {
        QFETCH(QString, version);
        QFETCH(int, socksVersion);
        // Skipped outside CI when danted is absent; StartDante is fatal under CI.
        if (!StartDante())
            QSKIP("danted is not available here");
        TDBModule &module = Module({}, true);
        TSettingsDlg *d = OpenDialog();
        const QString proxyPort = QString::number(m_proxy->Port());
        // The callback points the proxy dialog at the local danted port with the row's version and
        // accepts it.
        TWhenShown proxy(QStringLiteral("ProxyDlg"), [&](QWidget *w) {
            QTest::mouseClick(Child<QRadioButton>(w, "SocksProxyRb"), Qt::LeftButton);
            Retype(Child<QLineEdit>(w, "SocksProxyEdt"), QStringLiteral("127.0.0.1"));
            Retype(Child<QLineEdit>(w, "SocksProxyPortEdt"), proxyPort);
            QTest::mouseClick(Child<QRadioButton>(w, version.toLatin1()), Qt::LeftButton);
            QTest::mouseClick(Child<QPushButton>(w, "OKBtn"), Qt::LeftButton);
        });
        QTest::mouseClick(Child<QPushButton>(d, "Button4"), Qt::LeftButton);
        QVERIFY(Child<QPushButton>(d, "ApplyBtn")->isEnabled());
        // OK applies the proxy change, reconnecting through danted, and must raise neither an
        // error nor a message.
        QTest::mouseClick(Child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(QLatin1Char('\n'))));
        QVERIFY(module.Connected());
        QVERIFY(!d->isVisible());
        QVERIFY(module.Connected());
        // Through the tunnel: the connection points at its local end.
        QCOMPARE(module.DBConnection()->Params().Value(QStringLiteral("Port")),
                 QString::number(module.MainTunnelLocalPort()));
        QCOMPARE(Stored(QStringLiteral("Settings"), QStringLiteral("Proxy")), QStringLiteral("2"));
        QCOMPARE(Stored(QStringLiteral("Settings"), QStringLiteral("ProxyHost")), QStringLiteral("127.0.0.1"));
        QCOMPARE(Stored(QStringLiteral("Settings"), QStringLiteral("ProxyPort")), proxyPort);
        QCOMPARE(Stored(QStringLiteral("Settings"), QStringLiteral("SocksVersion")), QString::number(socksVersion));
        // The server, not the tunnel's end, is what is stored.
        QCOMPARE(Stored(QStringLiteral("Settings"), QStringLiteral("Port")), QString::number(f->Server().Port()));
        // The session is closed here, before cleanup resets the fixtures.
        module.Disconnect();
    }

    // ---- other page -------------------------------------------------------------------------------

    void stylePreview_data()
    {
        // Whether the dialog is left with OK or with cancel after a new style is picked.
        QTest::addColumn<bool>("ok");
        QTest::newRow("cancel") << false;
        QTest::newRow("OK") << true;
    }

    void stylePreview()
    {
        QFETCH(bool, ok);
        Module();
        TSettingsDlg *d = OpenDialog();
        auto *styles = Child<QComboBox>(d, "StyleCmb");
        // Picking a style applies it while the dialog is still open.
        styles->setCurrentIndex(styles->findText(QStringLiteral("Carbon")));
        // In force at once, for a look.
        QCOMPARE(TThemes::Current(), QStringLiteral("Carbon"));
        // A previewed style counts as a pending change.
        QVERIFY(Child<QPushButton>(d, "ApplyBtn")->isEnabled());
        QTest::mouseClick(Child<QPushButton>(d, ok ? "OKBtn" : "CancelBtn"), Qt::LeftButton);
        QTRY_VERIFY(!m_dialog);
        // OK keeps "Carbon" and stores it under Application/Style; cancel puts back "Luna" and
        // leaves the key unwritten.
        QCOMPARE(TThemes::Current(), ok ? QStringLiteral("Carbon") : QStringLiteral("Luna"));
        QCOMPARE(Stored(QStringLiteral("Application"), QStringLiteral("Style")),
                 ok ? QStringLiteral("Carbon") : QStringLiteral("<none>"));
        // The connection settings are kept as they were.
        QCOMPARE(Stored(QStringLiteral("Settings"), QStringLiteral("Port")), QString::number(f->Server().Port()));
    }

    void runOnStartup()
    {
        Module();
        // The check is made against this test program's own path, so the state starts off and is
        // turned on, then off again.
        const QString exe = QCoreApplication::applicationFilePath();
        QVERIFY(!TAutostart::IsEnabled(exe));
        // First pass turns the option on, second turns it off; each time the box shows the state
        // left by the pass before.
        for (bool on : {true, false}) {
            TSettingsDlg *d = OpenDialog();
            auto *check = Child<QCheckBox>(d, "RunOnStartupChb");
            QCOMPARE(check->text(), QStringLiteral("Käynnistä Windowsin käynnistyessä"));
            QCOMPARE(check->isChecked(), !on);
            QTest::mouseClick(check, Qt::LeftButton);
            QVERIFY(Child<QPushButton>(d, "ApplyBtn")->isEnabled());
            // Apply puts the choice into force at once, and cancel afterwards does not undo it.
            QTest::mouseClick(Child<QPushButton>(d, "ApplyBtn"), Qt::LeftButton);
            QCOMPARE(TAutostart::IsEnabled(exe), on);
            QVERIFY(!Child<QPushButton>(d, "ApplyBtn")->isEnabled());
            QTest::mouseClick(Child<QPushButton>(d, "CancelBtn"), Qt::LeftButton);
            QTRY_VERIFY(!m_dialog);
            QCOMPARE(TAutostart::IsEnabled(exe), on);
        }
    }

    // The tray, reminder and language choices: off at first, stored on apply, read back the
    // next time; the codes the tray remembers stay.
    void trayRemindersAndLanguage()
    {
        Module();
        // A remembered code saved before the dialog opens, to check that saving the dialog's
        // choices keeps it.
        TPreferences before;
        before.LastInCode = 7;
        QVERIFY(before.Save());
        TSettingsDlg *d = OpenDialog();
        auto *apply = Child<QPushButton>(d, "ApplyBtn");
        QVERIFY(!Child<QCheckBox>(d, "CloseToTrayChb")->isChecked());
        QVERIFY(!Child<QCheckBox>(d, "RemindAfterChb")->isChecked());
        // The hours field is enabled only while its box is checked.
        QVERIFY(!Child<QSpinBox>(d, "RemindAfterSpin")->isEnabled());
        // The first language entry, which follows the system.
        QCOMPARE(Child<QComboBox>(d, "LanguageCmb")->currentText(), QStringLiteral("Järjestelmän mukaan"));
        QVERIFY(!apply->isEnabled());

        Child<QCheckBox>(d, "CloseToTrayChb")->setChecked(true);
        Child<QCheckBox>(d, "RemindAfterChb")->setChecked(true);
        QVERIFY(Child<QSpinBox>(d, "RemindAfterSpin")->isEnabled());
        Child<QSpinBox>(d, "RemindAfterSpin")->setValue(8);
        Child<QCheckBox>(d, "RemindAtChb")->setChecked(true);
        Child<QTimeEdit>(d, "RemindAtEdit")->setTime(QTime(16, 45));
        // Index 2 is the entry stored as "en" and shown as "English" below.
        Child<QComboBox>(d, "LanguageCmb")->setCurrentIndex(2);
        QVERIFY(apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        // Apply stores the choices and turns itself off again.
        QVERIFY(!apply->isEnabled());

        const TPreferences stored = TPreferences::Load();
        QVERIFY(stored.CloseToTray);
        QCOMPARE(stored.RemindAfterHours, 8);
        QCOMPARE(stored.RemindAt, QTime(16, 45));
        QCOMPARE(stored.Language, QStringLiteral("en"));
        // The code saved before the dialog survives its save.
        QCOMPARE(stored.LastInCode, 7);
        QTest::mouseClick(Child<QPushButton>(d, "CancelBtn"), Qt::LeftButton);
        QTRY_VERIFY(!m_dialog);

        // A new dialog reads the stored choices back into its fields.
        d = OpenDialog();
        QVERIFY(Child<QCheckBox>(d, "CloseToTrayChb")->isChecked());
        QCOMPARE(Child<QSpinBox>(d, "RemindAfterSpin")->value(), 8);
        QCOMPARE(Child<QTimeEdit>(d, "RemindAtEdit")->time(), QTime(16, 45));
        QCOMPARE(Child<QComboBox>(d, "LanguageCmb")->currentText(), QStringLiteral("English"));
        // Turned off again: nothing stays behind.
        Child<QCheckBox>(d, "RemindAfterChb")->setChecked(false);
        QTest::mouseClick(Child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        QTRY_VERIFY(!m_dialog);
        QCOMPARE(TPreferences::Load().RemindAfterHours, 0);
    }

    // ---- pictures ---------------------------------------------------------------------------------

    // Not a check: with TIKLA_GRAB_DIR set, saves every page of both dialogs for looking at them
    // (run offscreen with QT_SCALE_FACTOR=1 and 1.5).
    void grab()
    {
        // Without the variable the test is skipped, so normal runs save nothing.
        const QString folder = qEnvironmentVariable("TIKLA_GRAB_DIR");
        if (folder.isEmpty())
            QSKIP("TIKLA_GRAB_DIR not set");
        QDir().mkpath(folder);
        // The suffix is 96 times the scale factor, rounded: QT_SCALE_FACTOR=1.5 gives
        // qRound(144.0) = 144, so "-144dpi"; unset, it counts as 1 and gives "-96dpi".
        const QString suffix = QStringLiteral("-%1dpi").arg(
            qRound(96 * qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble()));
        auto save = [&](QWidget *w, const QString &name) {
            QVERIFY(w->grab().save(QDir(folder).filePath(name + suffix + QStringLiteral(".png"))));
        };
        // TIKLA_GRAB_LANGUAGE=en grabs the English dialogs.
        TTranslations::Install(qEnvironmentVariable("TIKLA_GRAB_LANGUAGE", QStringLiteral("fi")));
        const auto finnish = qScopeGuard([] { TTranslations::Install(QStringLiteral("fi")); });
        TDBModule &module = Module({{QStringLiteral("Settings/Login"), 1}}, true);
        // A named server beside the automatic entry, so the grabbed list has something to show.
        TSettingsDlg::SetServerFinder([](TSettingsDlg::TServerList &servers, quint32) {
            servers = {{QStringLiteral("Automaattinen"), 0}, {QStringLiteral("palvelin1"), 3678}};
        });
        TSettingsDlg *d = OpenDialog();
        auto *pages = Child<QTabWidget>(d, "PageControl1");
        // Each tab is grabbed in turn as settings-1, settings-2 and so on.
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            save(d, QStringLiteral("settings-%1").arg(page + 1));
        }
        // The proxy dialog reads the module when it is built, so these values are set first to
        // fill its SOCKS fields.
        module.SetProxyType(2);
        module.SetProxyHost(QStringLiteral("socks.yritys.example"));
        module.SetProxyUsername(QStringLiteral("leimaaja"));
        module.SetProxyPassword(QStringLiteral("salainen"));
        TProxyDlg proxy;
        proxy.show();
        save(&proxy, QStringLiteral("proxy"));
        // The module is put back to no proxy and logged out before cleanup.
        module.SetProxyType(0);
        module.Disconnect();
    }
};

// QTEST_MAIN builds the application and runs the private slots in order, with init and cleanup
// around each. The .moc include supplies the meta-object code for the Q_OBJECT class declared in
// this file.
QTEST_MAIN(TestSettingsDlg)
#include "tst_settingsdlg.moc"
