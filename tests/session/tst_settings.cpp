/*
 * Checks how the session module loads, checks, saves and removes its settings file. It also covers
 * how passwords move between that file and a keychain backend, how deployment values fall back to
 * defaults, and how the autostart entry is written. Before every test, init gives it a fresh
 * temporary home, makes an in-memory keychain the default backend and reports that keychain
 * unavailable, and turns the cloud switch off; cleanup undoes these in reverse. Most tests follow
 * the same path: write raw bytes with writeSettings, build a TDBModule (which loads them when
 * constructed), then compare its getters, or the exact bytes that readSettings returns after a
 * save. Each _data slot supplies the rows for the slot of the same name.
 */
#include "TestSupport.h"
#include "platform/ApplicationUtils.h"
#include "platform/Autostart.h"
#include "platform/StartupOptions.h"
#include "session/DBModule.h"
#include "session/DataSnapConnection.h"
#include "session/PasswordStore.h"
#include "session/SessionExceptions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

// The session module's connection settings and their file, the password keychain, the
// deployment values and the autostart entry.
class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void connectionParams();
    void noSettingsFile();
    // QtTest runs the matching slot once for each row added here.
    void loadRules_data();
    void loadRules();
    void addedKeysOnly();
    void passwordReadRule_data();
    void passwordReadRule();
    void hashPassword_data();
    void hashPassword();
    void base64_data();
    void base64();
    void proxyPortIndex_data();
    void proxyPortIndex();
    void quotedValues();
    void saveKeepsWhatItDoesNotOwn();
    void saveRoundTrip();
    void removeSettings();
    void unreadableFileNotRewritten();
    void saveErrors_data();
    void saveErrors();
    void keychainMigration();
    void keychainUnavailableUsesBase64();
    void keychainAskedWhenNeeded();
    void systemKeychainWithoutSessionBus();
    void deployment();
    void deploymentDiscovery_data();
    void deploymentDiscovery();
    void autostart_data();
    void autostart();

private:
    // Wherever TDBModule puts its file; while a test runs, that is under the temporary home.
    static QString settingsFile() { return TDBModule::SettingsFileName(); }
    static void writeSettings(const QByteArray &content);
    static QByteArray readSettings();
    static QString digest(const QString &salt, const QString &password);

    // Temporary home for a single test; destroying it removes everything the test wrote there.
    std::unique_ptr<TestSupport::TTempHome> m_home;
    // Kept so tests can switch its availability and inspect its entries.
    std::shared_ptr<TMemoryPasswordBackend> m_keychain;
};

// The cloud switch starts off here, so loadRules rows that set it cannot leak into later tests.
void TestSettings::init()
{
    m_home = std::make_unique<TestSupport::TTempHome>();
    m_keychain = std::make_shared<TMemoryPasswordBackend>(false);
    TPasswordStore::SetDefaultBackend(m_keychain);
    TStartupOptions::SetCloudFlag(false);
}

void TestSettings::cleanup()
{
    // Teardown in reverse order: the store drops its default backend before the test's pointer is
    // released, and the home goes last, taking the settings file with it.
    TStartupOptions::SetCloudFlag(false);
    TPasswordStore::SetDefaultBackend(nullptr);
    m_keychain.reset();
    m_home.reset();
}

void TestSettings::writeSettings(const QByteArray &content)
{
    // The home folder may not exist yet in a fresh temporary home.
    QDir().mkpath(TApplicationUtils::GetHomePath());
    QFile file(settingsFile());
    // A short write also counts as a failure; qFatal stops the run, since every later comparison
    // would be meaningless.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write the settings file");
}

QByteArray TestSettings::readSettings()
{
    QFile file(settingsFile());
    // A missing or unopenable file reads as the marker, which matches no expected content, so the
    // comparison fails and shows why.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString TestSettings::digest(const QString &salt, const QString &password)
{
    // MD5 over the UTF-8 bytes of salt followed by password, as 32 lowercase hex digits; tests
    // compare the module's hash and the connection's DSAuthenticationPassword with it.
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Md5).toHex());
}

void TestSettings::connectionParams()
{
    // The designed parameters come in a fixed order, which the first comparison pins down.
    TConnectionParams params = TDataSnapConnection::DesignedParams();
    QCOMPARE(params.Names(),
             (QStringList{"DriverUnit", "HostName", "Port", "CommunicationProtocol", "DatasnapContext", "Filters",
                          "CommunicationIPVersion", "User_Name", "DSAuthenticationUser", "DSAuthenticationPassword",
                          "ConnectTimeout", "CommunicationTimeout"}));
    // Lookup ignores case: "filters" finds the entry spelled "Filters".
    QCOMPARE(params.Value(QStringLiteral("filters")), QStringLiteral("{\"MyXOR\":{}}"));
    QCOMPARE(params.Value(QStringLiteral("Port")), QStringLiteral("3678"));

    // The copy is independent: changing params afterwards makes the two differ.
    const TConnectionParams copy = params;
    QCOMPARE(copy, params);
    // Setting an existing name in other letter case replaces the value in place, at index 1 with
    // the original spelling; a new name is appended, and an unknown name reads as empty.
    params.SetValue(QStringLiteral("HOSTNAME"), QStringLiteral("example.org"));
    QCOMPARE(params.Names().at(1), QStringLiteral("HostName")); // place and spelling kept
    QCOMPARE(params.Value(QStringLiteral("hostname")), QStringLiteral("example.org"));
    QVERIFY(copy != params);
    params.SetValue(QStringLiteral("Extra"), QStringLiteral("1"));
    QCOMPARE(params.Names().last(), QStringLiteral("Extra"));
    QCOMPARE(params.Value(QStringLiteral("Unknown")), QString());
}

void TestSettings::noSettingsFile()
{
    {
        // Constructing a module registers it where DBModule() returns it; leaving the block clears
        // that again, as checked after the braces.
        TDBModule module;
        QCOMPARE(DBModule(), &module);
        QCOMPARE(module.ConnectionStatus(), csNoConnection);
        QVERIFY(!module.Connected());
        // Without a file AutoServer is on; in unreadableFileNotRewritten, an unreadable file
        // leaves it off.
        QVERIFY(module.AutoServer());
        QCOMPARE(module.Port(), QStringLiteral("3678"));
        QCOMPARE(module.ProxyType(), 0);
        QCOMPARE(module.ProxyPort(), QStringLiteral("1080"));
        QCOMPARE(module.SocksVersion(), 3);
        QCOMPARE(module.SocksAuthentication(), 0);
        QCOMPARE(module.Username(), QString());
        module.SetAutoLogin(true);
        // Even with auto-login on, there is no stored password to show.
        QCOMPARE(module.Password(), QString());
        QVERIFY(module.AskSettings());
        QVERIFY(!module.ViloCloudService());
        QVERIFY(!module.UseLocation());
        QCOMPARE(module.Protocol(), QStringLiteral("tcp/ip"));
        QCOMPARE(module.ConnectionTimeout(), QStringLiteral("10000"));
        // The connection always carries a hash; here it is the hash of the empty password with the
        // default salt.
        QCOMPARE(module.DBConnection()->Params().Value(QStringLiteral("DSAuthenticationPassword")),
                 digest(QStringLiteral("CONF\\Mirtu4.kbx"), QString()));
        QVERIFY(module.IsTunnelMode()); // the automatic server goes through the tunnel
        QVERIFY(!module.IsCloudMode());

        // The folders exist, the file does not.
        QVERIFY(QFileInfo(TApplicationUtils::GetDataPath()).isDir());
        // Loading without a file creates the folders but not the file, and destroying the module
        // does not write one either.
        QVERIFY(!QFileInfo::exists(settingsFile()));
    }
    QCOMPARE(DBModule(), nullptr);
    QVERIFY(!QFileInfo::exists(settingsFile()));
}

void TestSettings::loadRules_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("cloudSwitch");
    QTest::addColumn<bool>("autoServer");
    QTest::addColumn<bool>("askSettings");
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<bool>("useLocation");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("proxyPort");

    // Every row starts from a host and a port, and each adds the keys of one rule; the columns
    // after the cloud switch are the expected AutoServer, AskSettings, proxy type, UseLocation,
    // host, port and proxy port.
    const QByteArray base = "[Settings]\nHost=server.example\nPort=4000\n";
    // Without an AutoServer key the default depends on cloud mode: off here, on when the cloud
    // switch is set or Proxy is 3.
    QTest::newRow("no AutoServer, not cloud")
        << base << false << false << true << 0 << false << "server.example" << "4000" << "1080";
    QTest::newRow("no AutoServer, cloud switch")
        << base << true << true << true << 0 << false << "server.example" << "4000" << "1080";
    QTest::newRow("no AutoServer, cloud proxy type")
        << base + "Proxy=3\n" << false << true << true << 3 << false << "server.example" << "4000" << "1080";
    QTest::newRow("AutoServer on") << base + "AutoServer=1\n" << false << true << true << 0 << false
                                   << "server.example" << "4000" << "1080";
    // In cloud mode with AutoServer 0, the host is replaced by the cloud host: the built-in one,
    // or the Deployment section's CloudHost in the next row.
    QTest::newRow("cloud host in cloud mode")
        << base + "AutoServer=0\n" << true << true << true << 0 << false << "cloud.tikla.example" << "4000" << "1080";
    QTest::newRow("cloud host from the deployment")
        << base + "Proxy=3\nAutoServer=0\n[Deployment]\nCloudHost=cloud.test\n" << false << true << true << 3
        << false << "cloud.test" << "4000" << "1080";
    // AskSettings follows Login. With no Login key it is true and the AskSettings key is ignored;
    // Login 0 makes it false; Login 1 reads AskSettings, which defaults to true.
    QTest::newRow("Login 1 without AskSettings")
        << base + "Login=1\n" << false << false << true << 0 << false << "server.example" << "4000" << "1080";
    QTest::newRow("Login 0 without AskSettings")
        << base + "Login=0\n" << false << false << false << 0 << false << "server.example" << "4000" << "1080";
    QTest::newRow("AskSettings without Login")
        << base + "AskSettings=0\n" << false << false << true << 0 << false << "server.example" << "4000" << "1080";
    QTest::newRow("AskSettings read with Login")
        << base + "Login=1\nAskSettings=0\n" << false << false << false << 0 << false << "server.example" << "4000"
        << "1080";
    // UseLocation needs AllowUseLocation 1 and a Location/Accuracy above 0; of these four rows,
    // only the one with accuracy 50 turns it on.
    QTest::newRow("location allowed, no accuracy")
        << base + "AllowUseLocation=1\n" << false << false << true << 0 << false << "server.example" << "4000" << "1080";
    QTest::newRow("location allowed, accuracy 0")
        << base + "AllowUseLocation=1\n[Location]\nAccuracy=0\n" << false << false << true << 0 << false
        << "server.example" << "4000" << "1080";
    QTest::newRow("location allowed, accuracy 50")
        << base + "AllowUseLocation=1\n[Location]\nAccuracy=50\n" << false << false << true << 0 << true
        << "server.example" << "4000" << "1080";
    QTest::newRow("location not allowed, accuracy 50")
        << base + "AllowUseLocation=0\n[Location]\nAccuracy=50\n" << false << false << true << 0 << false
        << "server.example" << "4000" << "1080";
    QTest::newRow("proxy settings")
        << base + "Proxy=2\nProxyPort=1081\n" << false << false << true << 2 << false << "server.example" << "4000"
        << "1081";
    // Ports that are not numbers, or lie outside 0 to 65535, fall back to 3678 and 1080.
    QTest::newRow("port not a number")
        << QByteArray("[Settings]\nHost=h\nPort=abc\nProxyPort=x1\n") << false << false << true << 0 << false << "h"
        << "3678" << "1080";
    QTest::newRow("ports out of range")
        << QByteArray("[Settings]\nHost=h\nPort=70000\nProxyPort=-1\n") << false << false << true << 0 << false
        << "h" << "3678" << "1080";
    // An unknown proxy type falls back to 0; the invalid socks values are present, but no column
    // checks them.
    QTest::newRow("unknown proxy type")
        << base + "Proxy=9\nSocksVersion=7\nSocksAuth=5\n" << false << false << true << 0 << false << "server.example"
        << "4000" << "1080";
    // An invalid value does not end the load: Proxy, Login and AutoServer after it still apply,
    // and the missing Host reads as empty.
    QTest::newRow("later keys survive an invalid one")
        << QByteArray("[Settings]\nProxyPort=junk\nProxy=1\nLogin=1\nAutoServer=1\n") << false << true << true << 1
        << false << "" << "3678" << "1080";
}

void TestSettings::loadRules()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, cloudSwitch);
    QFETCH(bool, autoServer);
    QFETCH(bool, askSettings);
    QFETCH(int, proxyType);
    QFETCH(bool, useLocation);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, proxyPort);

    // Set before the module exists, because the module reads the switch while loading.
    TStartupOptions::SetCloudFlag(cloudSwitch);
    writeSettings(content);
    TDBModule module;
    QCOMPARE(module.AutoServer(), autoServer);
    QCOMPARE(module.AskSettings(), askSettings);
    QCOMPARE(module.ProxyType(), proxyType);
    QCOMPARE(module.UseLocation(), useLocation);
    QCOMPARE(module.Host(), host);
    QCOMPARE(module.Port(), port);
    QCOMPARE(module.ProxyPort(), proxyPort);
    // Cloud mode means the switch is set or the proxy type is 3. Tunnel mode adds any proxy and
    // AutoServer: the proxy settings row has Proxy 2 and AutoServer off, yet it still tunnels.
    QCOMPARE(module.ViloCloudService(), cloudSwitch || proxyType == 3);
    QCOMPARE(module.IsCloudMode(), cloudSwitch || proxyType == 3);
    QCOMPARE(module.IsTunnelMode(), module.IsCloudMode() || proxyType > 0 || module.AutoServer());
}

void TestSettings::addedKeysOnly()
{
    // Loading adds the two location keys and nothing else; every other byte stays.
    const QByteArray before = "; mine\n[Settings]\nHost=h\nPort=oops\n\n[Application]\nStyle=Luna\n";
    // The invalid Port must not be rewritten either; only the two keys are added.
    writeSettings(before);
    {
        TDBModule module;
        QCOMPARE(module.LocationAccuracy(), 0);
        QVERIFY(!module.UseLocation());
    }
    // AllowUseLocation goes after the last existing Settings key, before the blank line; the
    // missing Location section is appended at the very end of the file.
    const QByteArray added = "; mine\n[Settings]\nHost=h\nPort=oops\nAllowUseLocation=0\n\n[Application]\nStyle=Luna\n"
                             "[Location]\nAccuracy=0\n";
    QCOMPARE(readSettings(), added);

    // With both keys present the file is left alone.
    { TDBModule module; }
    QCOMPARE(readSettings(), added);
}

void TestSettings::passwordReadRule_data()
{
    QTest::addColumn<QByteArray>("login");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("login not remembered") << QByteArray("0") << QString();
    QTest::newRow("login remembered") << QByteArray("1") << QStringLiteral("sälasana");
}

void TestSettings::passwordReadRule()
{
    QFETCH(QByteArray, login);
    QFETCH(QString, readBack);
    const QString password = QStringLiteral("sälasana");
    // The file holds the password Base64-encoded, the form a save uses when there is no keychain.
    writeSettings("[Settings]\nUsername=me@example.org\nLogin=" + login + "\nPassword="
                  + password.toUtf8().toBase64() + "\n");
    TDBModule module;
    QCOMPARE(module.Username(), QStringLiteral("me@example.org"));
    // Password() shows the stored value only when Login is 1; with Login 0 it reads empty, yet in
    // both rows the connection's hash is built from the real password.
    QCOMPARE(module.Password(), readBack);
    // The connection gets the digest either way; the password is kept in memory.
    QCOMPARE(module.DBConnection()->Params().Value(QStringLiteral("DSAuthenticationPassword")),
             digest(QStringLiteral("CONF\\Mirtu4.kbx"), password));
    // Turning auto-login on makes the kept password readable.
    module.SetAutoLogin(true);
    QCOMPARE(module.Password(), password);
}

void TestSettings::hashPassword_data()
{
    QTest::addColumn<QByteArray>("deployment");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("password");
    const QString salt = QStringLiteral("CONF\\Mirtu4.kbx");
    QTest::newRow("empty password") << QByteArray() << salt << QString();
    QTest::newRow("ascii") << QByteArray() << salt << QStringLiteral("secret");
    QTest::newRow("utf8") << QByteArray() << salt << QStringLiteral("pässwörd€");
    // A PasswordSalt in the Deployment section replaces the default salt.
    QTest::newRow("deployment salt") << QByteArray("[Deployment]\nPasswordSalt=other\n") << QStringLiteral("other")
                                     << QStringLiteral("secret");
}

void TestSettings::hashPassword()
{
    QFETCH(QByteArray, deployment);
    QFETCH(QString, salt);
    QFETCH(QString, password);
    // The other rows run without a file, so the built-in salt applies.
    if (!deployment.isEmpty())
        writeSettings(deployment);
    TDBModule module;
    const QString hash = module.HashPassword(password);
    QCOMPARE(hash, digest(salt, password));
    // 32 lowercase hex digits, the length of an MD5 digest in hex.
    QCOMPARE(hash.size(), 32);
    QCOMPARE(hash, hash.toLower());
    // SetPassword puts the hash straight into the connection parameters.
    module.SetPassword(password);
    QCOMPARE(module.DBConnection()->Params().Value(QStringLiteral("DSAuthenticationPassword")), hash);
}

void TestSettings::base64_data()
{
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("decoded"); // "<fallback>" when invalid
    // Valid input must be standard, padded Base64 that decodes to UTF-8 text; anything else,
    // including a plain password, yields the fallback.
    QTest::newRow("empty") << "" << "";
    QTest::newRow("ascii") << "c2VjcmV0" << "secret";
    QTest::newRow("padding") << "c2VjcmV0MQ==" << "secret1";
    QTest::newRow("utf8") << QString::fromLatin1(QStringLiteral("pässwörd").toUtf8().toBase64()) << "pässwörd";
    QTest::newRow("not base64") << "not base64!" << "<fallback>";
    QTest::newRow("missing padding") << "c2VjcmV0MQ" << "<fallback>";
    // "QR==" carries 12 bits for a single byte; the last 4 bits of R are not zero, so strict
    // decoding rejects it.
    QTest::newRow("stray bits") << "QR==" << "<fallback>";
    QTest::newRow("url alphabet") << "-_-_" << "<fallback>";
    QTest::newRow("line break inside") << "c2Vj\ncmV0" << "<fallback>";
    QTest::newRow("not utf8") << "////" << "<fallback>";
    QTest::newRow("non-ascii text") << "c2Vjc\u00e4V0" << "<fallback>";
    // Seven characters is not a multiple of four, so the text cannot be padded Base64.
    QTest::newRow("plain password left in the file") << "hunter2" << "<fallback>";
}

void TestSettings::base64()
{
    QFETCH(QString, encoded);
    QFETCH(QString, decoded);
    const QString fallback = QStringLiteral("<fallback>");
    QCOMPARE(TDBModule::DecodeSetting(encoded, fallback), decoded);
    // Valid rows must also round-trip: encoding the decoded text gives back exactly the input, so
    // the encoder pads in the same standard way.
    if (decoded != fallback) {
        QCOMPARE(TDBModule::EncodeSetting(decoded), encoded);
        QCOMPARE(TDBModule::DecodeSetting(TDBModule::EncodeSetting(decoded), fallback), decoded);
    }
}

void TestSettings::proxyPortIndex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: EConvertError
    QTest::newRow("port") << "8080" << "8080";
    QTest::newRow("zero") << "0" << "0";
    QTest::newRow("highest") << "65535" << "65535";
    QTest::newRow("word") << "abc" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("trailing letters") << "12ab" << "";
    QTest::newRow("too large") << "65536" << "";
    QTest::newRow("negative") << "-1" << "";
    QTest::newRow("hex") << "0x50" << "";
}

void TestSettings::proxyPortIndex()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    TDBModule module;
    // A known non-default value makes it visible when rejected text leaves the port unchanged.
    module.SetProxyPort(QStringLiteral("1234"));
    if (expected.isEmpty()) {
        // SetByIndex accepts only plain decimal text from 0 to 65535; empty text, signs, hex
        // prefixes and trailing letters throw EConvertError before the port is touched.
        QVERIFY_THROWS_EXCEPTION(EConvertError, module.SetByIndex(TDBModule::siProxyPort, text));
        QCOMPARE(module.ProxyPort(), QStringLiteral("1234"));
    } else {
        module.SetByIndex(TDBModule::siProxyPort, text);
        QCOMPARE(module.ProxyPort(), expected);
    }
}

void TestSettings::quotedValues()
{
    // Values in quotes, as people write them by hand: read without the quotes, and a save
    // that does not change them keeps them as they are.
    const QByteArray password = QStringLiteral("sälasana").toUtf8().toBase64();
    const QByteArray before = "[Settings]\nHost=\"127.0.0.1\"\nPort='4000'\nUsername=\"me@example.org\"\n"
                              "Password=\"" + password + "\"\nLogin=1\nProxy=\"2\"\nProxyHost='proxy.example'\n"
                              "ProxyPort=\"1081\"\nProxyPassword='cHA='\nAutoServer=\"0\"\n"
                              "AllowUseLocation=0\n[Location]\nAccuracy=0\n";
    writeSettings(before);
    {
        // Both double and single quotes are stripped when reading, including around the Base64
        // password.
        TDBModule module;
        QVERIFY(!module.AutoServer());
        QCOMPARE(module.Host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(module.Port(), QStringLiteral("4000"));
        QCOMPARE(module.Username(), QStringLiteral("me@example.org"));
        QCOMPARE(module.Password(), QStringLiteral("sälasana"));
        QCOMPARE(module.ProxyType(), 2);
        QCOMPARE(module.ProxyHost(), QStringLiteral("proxy.example"));
        QCOMPARE(module.ProxyPort(), QStringLiteral("1081"));
        QCOMPARE(module.ProxyPassword(), QStringLiteral("pp"));
        // Nothing changes before the save, so the quoted lines must come back byte for byte.
        module.SaveSettings();
    }
    // Keys the file lacked are appended at the end of the Settings section, before the Location
    // section; the quoted lines stay where they were.
    const QByteArray after = "[Settings]\nHost=\"127.0.0.1\"\nPort='4000'\nUsername=\"me@example.org\"\n"
                             "Password=\"" + password + "\"\nLogin=1\nProxy=\"2\"\nProxyHost='proxy.example'\n"
                             "ProxyPort=\"1081\"\nProxyPassword='cHA='\nAutoServer=\"0\"\n"
                             "AllowUseLocation=0\nProtocol=tcp/ip\nSocksAuth=0\nSocksVersion=3\nProxyUsername=\n"
                             "[Location]\nAccuracy=0\n";
    QCOMPARE(readSettings(), after);
}

void TestSettings::saveKeepsWhatItDoesNotOwn()
{
    // Section and key names here differ in case from the module's; they are matched anyway and
    // keep the file's spelling.
    writeSettings("; written by hand\n"
                  "[application]\nstyle=Carbon\n\n"
                  "[settings]\nhost=old.example\nAskSettings=0\nport=3678\nExtra=kept\n\n"
                  "[TBrowseCodeDlg]\nField1=a,b\nIndex1=2\n\n"
                  "[Deployment]\nUpdatePort=8080\n");
    {
        // Loading adds AllowUseLocation, which the file lacks.
        TDBModule module;
        module.SetAutoServer(false);
        module.SetHost(QStringLiteral("new.example"));
        module.SaveSettings();
    }
    // Host is replaced in place. The comment, the other sections, the unknown Extra key and the
    // blank line that ends the section all survive, and the missing keys follow the existing ones
    // in a fixed order.
    const QByteArray expected =
        "; written by hand\n"
        "[application]\nstyle=Carbon\n\n"
        "[settings]\nhost=new.example\nAskSettings=0\nport=3678\nExtra=kept\n"
        "AllowUseLocation=0\n" // added by loading
        "Username=\nPassword=\nProtocol=tcp/ip\nLogin=0\nProxy=0\nSocksAuth=0\nProxyHost=\nProxyPort=1080\n"
        "SocksVersion=3\nProxyUsername=\nProxyPassword=\nAutoServer=0\n\n"
        "[TBrowseCodeDlg]\nField1=a,b\nIndex1=2\n\n"
        "[Deployment]\nUpdatePort=8080\n"
        "[Location]\nAccuracy=0\n";
    QCOMPARE(readSettings(), expected);
}

void TestSettings::saveRoundTrip()
{
    {
        TDBModule module;
        module.SetAutoServer(false);
        module.SetHost(QStringLiteral("server.example"));
        module.SetPort(QStringLiteral("4000"));
        module.SetUsername(QStringLiteral("me@example.org"));
        module.SetPassword(QStringLiteral("sälasana"));
        module.SetAutoLogin(true);
        module.SetProxyType(2);
        module.SetSocksAuthentication(1);
        module.SetSocksVersion(2);
        module.SetProxyHost(QStringLiteral("proxy.example"));
        module.SetProxyPort(QStringLiteral("1081"));
        module.SetProxyUsername(QStringLiteral("pu"));
        module.SetProxyPassword(QStringLiteral("pp"));
        module.SetUseLocation(true);
        module.SetLocationAccuracy(100);
        module.SaveSettings();
    }
    // A new file gets the keys in a fixed order; ProxyPassword is Base64-encoded too, and the
    // password stays in the file because the keychain is unavailable.
    QCOMPARE(readSettings(),
             QByteArray("[Settings]\nHost=server.example\nPort=4000\nUsername=me@example.org\nPassword="
                        + QStringLiteral("sälasana").toUtf8().toBase64()
                        + "\nProtocol=tcp/ip\nLogin=1\nProxy=2\nSocksAuth=1\nProxyHost=proxy.example\n"
                          "ProxyPort=1081\nSocksVersion=2\nProxyUsername=pu\nProxyPassword=cHA=\n"
                          "AllowUseLocation=1\nAutoServer=0\n[Location]\nAccuracy=100\n"));
    // Group and others get no read permission on the saved file.
    QCOMPARE(QFileInfo(settingsFile()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // A second module loads every value back, with the passwords decoded.
    TDBModule module;
    QCOMPARE(module.Host(), QStringLiteral("server.example"));
    QCOMPARE(module.Port(), QStringLiteral("4000"));
    QCOMPARE(module.Password(), QStringLiteral("sälasana"));
    QCOMPARE(module.ProxyType(), 2);
    QCOMPARE(module.SocksAuthentication(), 1);
    QCOMPARE(module.SocksVersion(), 2);
    QCOMPARE(module.ProxyHost(), QStringLiteral("proxy.example"));
    QCOMPARE(module.ProxyPort(), QStringLiteral("1081"));
    QCOMPARE(module.ProxyUsername(), QStringLiteral("pu"));
    QCOMPARE(module.ProxyPassword(), QStringLiteral("pp"));
    QVERIFY(module.UseLocation());
    QCOMPARE(module.LocationAccuracy(), 100);
    QVERIFY(!module.AutoServer());
}

void TestSettings::removeSettings()
{
    // Every section except Settings, Location included, must survive the removal.
    const QByteArray others = "[Application]\nStyle=Luna\n[Location]\nAccuracy=10\n[TBrowseCodeDlg]\nField1=x\n"
                              "[TSearchBarcodesDlg]\nBrowse=1\n[Deployment]\nCloudHost=c.example\n";
    // Two Settings sections in different letter case, one at the start and one at the end; both
    // go.
    writeSettings("[Settings]\nHost=h\nAllowUseLocation=1\n" + others + "[settings]\nPort=1\n");
    TDBModule module;
    module.RemoveSettings();
    QCOMPARE(readSettings(), others);
    // The second call finds no Settings section and leaves the file as it is.
    module.RemoveSettings(); // nothing left to remove
    QCOMPARE(readSettings(), others);
}

void TestSettings::unreadableFileNotRewritten()
{
    // A folder in place of the file: unreadable for every user, root included.
    QVERIFY(QDir().mkpath(settingsFile()));
    TDBModule module;
    // Loading falls back to the defaults, and here AutoServer is off, unlike the missing-file
    // case.
    QVERIFY(!module.AutoServer()); // every key at its default
    QCOMPARE(module.Port(), QStringLiteral("3678"));
    QVERIFY(module.AskSettings());
    QVERIFY(QFileInfo(settingsFile()).isDir());
    // Loading must not create anything inside the directory or replace it.
    QVERIFY(QDir(settingsFile()).isEmpty());
    try {
        module.SaveSettings();
        QFAIL("SaveSettings over an unreadable file succeeded");
    } catch (const EInOutError &e) {
        // The message names the path with native separators.
        QVERIFY2(e.Message().contains(QDir::toNativeSeparators(settingsFile())), qPrintable(e.Message()));
    }
    QVERIFY(QFileInfo(settingsFile()).isDir());
}

void TestSettings::saveErrors_data()
{
    QTest::addColumn<QString>("how");
    // The home's place is taken by a file, so the folder cannot be created; the second row, Unix
    // only, makes the save fail at the write itself.
    QTest::newRow("home folder cannot be created") << "home is a file";
#ifdef Q_OS_UNIX
    QTest::newRow("file cannot be written") << "write limit";
#endif
}

void TestSettings::saveErrors()
{
    QFETCH(QString, how);
    // The old file already has both location keys, so creating the module writes nothing and the
    // file stays exactly as old until the save.
    const QByteArray old = "[Settings]\nHost=old.example\nAllowUseLocation=0\n[Location]\nAccuracy=0\n";
    QString mustName;
    if (how == QLatin1String("home is a file")) {
        // The home folder's place is taken by a file.
        QFile blocker(QDir::cleanPath(TApplicationUtils::GetHomePath()));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        mustName = QDir::toNativeSeparators(QDir::cleanPath(TApplicationUtils::GetHomePath()));
    } else {
        writeSettings(old);
        mustName = QDir::toNativeSeparators(settingsFile());
    }

    TDBModule module;
    module.SetHost(QStringLiteral("new.example"));
    module.SetAutoServer(false);
    QString message;
    bool thrown = false;
#ifdef Q_OS_UNIX
    // A file size limit makes every write fail, also for root (permissions would not).
    rlimit saved{};
    // The previous limit and signal handler are kept so both can be restored afterwards.
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going past the size limit otherwise sends SIGXFSZ, which ends the process by default; with
    // the signal ignored, the write fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (how == QLatin1String("write limit")) {
        rlimit tiny = saved;
        // 8 bytes is less than any settings content written here, so the save's write fails.
        tiny.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
#endif
    try {
        module.SaveSettings();
    } catch (const EInOutError &e) {
        thrown = true;
        message = e.Message();
    }
#ifdef Q_OS_UNIX
    // Restored before any QVERIFY, because a failed check returns from the test and would leave
    // the limit in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
#endif
    QVERIFY(thrown);
    QVERIFY2(message.contains(mustName), qPrintable(message));
    if (how == QLatin1String("write limit")) {
        // The failed write leaves the old file intact.
        QCOMPARE(readSettings(), old);
        // No temporary file is left behind.
        QCOMPARE(QDir(TApplicationUtils::GetHomePath()).entryList(QDir::Files), QStringList{QFileInfo(settingsFile()).fileName()});
    }
}

void TestSettings::keychainMigration()
{
    // Only this test turns the memory keychain on; EntryKey names each entry after the key and the
    // settings file's name.
    m_keychain->SetAvailable(true);
    const QString userKey = TPasswordStore::EntryKey(settingsFile(), QStringLiteral("Password"));
    const QString proxyKey = TPasswordStore::EntryKey(settingsFile(), QStringLiteral("ProxyPassword"));
    QVERIFY(userKey.startsWith(QLatin1String("Password@")));
    QVERIFY(userKey.endsWith(QFileInfo(settingsFile()).fileName()));

    // An old file with Base64 passwords: taken on load, moved to the keychain on save.
    writeSettings("[Settings]\nLogin=1\nPassword=" + QByteArray("old").toBase64() + "\nProxyPassword="
                  + QByteArray("proxy").toBase64() + "\n");
    {
        TDBModule module;
        QCOMPARE(module.Password(), QStringLiteral("old"));
        QCOMPARE(module.ProxyPassword(), QStringLiteral("proxy"));
        module.SaveSettings();
    }
    // After the save, the file keeps empty Password and ProxyPassword lines and the values live in
    // the keychain.
    QVERIFY(readSettings().contains("\nPassword=\n"));
    QVERIFY(readSettings().contains("\nProxyPassword=\n"));
    QCOMPARE(m_keychain->Entries().value(userKey), QStringLiteral("old"));
    QCOMPARE(m_keychain->Entries().value(proxyKey), QStringLiteral("proxy"));

    {
        TDBModule module;
        QCOMPARE(module.Password(), QStringLiteral("old"));
        QCOMPARE(module.ProxyPassword(), QStringLiteral("proxy"));
        // Logging out clears the password: the entry goes away.
        module.SetPassword(QString());
        module.SaveSettings();
    }
    // Only the cleared entry goes; the proxy password stays.
    QVERIFY(!m_keychain->Entries().contains(userKey));
    QVERIFY(m_keychain->Entries().contains(proxyKey));

    // Removing the settings removes what the keychain holds for them.
    {
        TDBModule module;
        module.RemoveSettings();
    }
    QVERIFY(m_keychain->Entries().isEmpty());
    // With both keychain entries gone, the proxy password reads as empty.
    TDBModule module;
    QCOMPARE(module.ProxyPassword(), QString());
}

namespace {

// Counts the questions put to the keychain.
class TCountingBackend : public TMemoryPasswordBackend
{
public:
    // Counts availability checks and reads only; the test's own writes that fill the keychain are
    // not counted.
    int calls = 0;
    bool IsAvailable() override
    {
        ++calls;
        return TMemoryPasswordBackend::IsAvailable();
    }
    TStatus Read(const QString &key, QString *value, QString *error) override
    {
        ++calls;
        return TMemoryPasswordBackend::Read(key, value, error);
    }
};

} // namespace

void TestSettings::keychainAskedWhenNeeded()
{
    // Installed in place of init's backend for this test only; cleanup clears the default again.
    auto keychain = std::make_shared<TCountingBackend>();
    TPasswordStore::SetDefaultBackend(keychain);
    const QString userKey = TPasswordStore::EntryKey(settingsFile(), QStringLiteral("Password"));
    const QString proxyKey = TPasswordStore::EntryKey(settingsFile(), QStringLiteral("ProxyPassword"));
    // Writes both entries through the backend directly and resets the count, so each block below
    // starts with known entries and zero calls.
    const auto fill = [&] {
        QVERIFY(keychain->Write(userKey, QStringLiteral("kept"), nullptr) == TPasswordBackend::TStatus::Ok);
        QVERIFY(keychain->Write(proxyKey, QStringLiteral("proxy"), nullptr) == TPasswordBackend::TStatus::Ok);
        keychain->calls = 0;
    };
    // Both passwords are empty in the file, so any value must come from the keychain; Login 1
    // makes the password readable.
    writeSettings("[Settings]\nLogin=1\nAskSettings=0\nPassword=\nProxyPassword=\n");
    fill();

    // The start does not ask; the first reader does, once, and the login's hash follows.
    {
        TDBModule module;
        // Construction asks nothing; the first Password() reads the keychain, and the connection's
        // hash follows from the value read.
        QCOMPARE(keychain->calls, 0);
        QCOMPARE(module.Password(), QStringLiteral("kept"));
        QCOMPARE(module.DBConnection()->Params().Value(QStringLiteral("DSAuthenticationPassword")),
                 module.HashPassword(QStringLiteral("kept")));
        QCOMPARE(module.ProxyPassword(), QStringLiteral("proxy"));
        const int calls = keychain->calls;
        QVERIFY(calls > 0);
        QCOMPARE(module.Password(), QStringLiteral("kept"));
        // A second read is answered without asking the keychain again.
        QCOMPARE(keychain->calls, calls);
    }

    // A save before anyone read them keeps them, instead of storing empty ones.
    {
        TDBModule module;
        // A save without any read must keep the stored entries instead of overwriting them with
        // values the module never loaded.
        module.SaveSettings();
    }
    QCOMPARE(keychain->Entries().value(userKey), QStringLiteral("kept"));
    QCOMPARE(keychain->Entries().value(proxyKey), QStringLiteral("proxy"));

    // A password set before the keychain was read is the one that counts.
    fill();
    {
        TDBModule module;
        module.SetPassword(QStringLiteral("typed"));
        module.SetProxyPassword(QStringLiteral("typed proxy"));
        QCOMPARE(module.Password(), QStringLiteral("typed"));
        QCOMPARE(module.ProxyPassword(), QStringLiteral("typed proxy"));
        // Values set before any read win, and the keychain is never consulted.
        QCOMPARE(keychain->calls, 0);
    }

    // Not logged in and not connected, the password is not shown, so not read either.
    writeSettings("[Settings]\nLogin=0\nPassword=\n");
    fill();
    {
        TDBModule module;
        QCOMPARE(module.Password(), QString());
        QCOMPARE(keychain->calls, 0);
    }
}

void TestSettings::keychainUnavailableUsesBase64()
{
    {
        TDBModule module;
        // init's memory keychain reports itself unavailable, so the saved password falls back to
        // Base64 in the file; the expected text is the ascii row of base64_data.
        module.SetPassword(QStringLiteral("secret"));
        module.SaveSettings();
    }
    QVERIFY(readSettings().contains("\nPassword=c2VjcmV0\n"));
    QVERIFY(m_keychain->Entries().isEmpty());
}

void TestSettings::systemKeychainWithoutSessionBus()
{
    // Without a session bus (as on build machines) the keychain reports itself unavailable
    // instead of hanging, and the settings fall back to the file.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        QSKIP("a desktop session is present; its keychain is not touched by the tests");
    // With no bus every operation fails at once: IsAvailable is false, Write returns false and
    // Read returns nothing.
    TPasswordStore store(TPasswordStore::SystemBackend());
    QVERIFY(!store.IsAvailable());
    QVERIFY(!store.Write(settingsFile(), QStringLiteral("Password"), QStringLiteral("x")));
    QVERIFY(!store.Read(settingsFile(), QStringLiteral("Password")).has_value());
}

void TestSettings::deployment()
{
    // Mixes valid values with an out-of-range port, an unknown scheme, an empty host and a
    // non-numeric port, to show that each invalid value falls back to its own default without
    // affecting the others.
    const QByteArray section = "[Deployment]\nCloudHost=cloud.test\nCloudSocksPort=1085\nCloudPort=70000\n"
                               "CloudScheme=ftp\nUpdateHost=\nUpdatePort=8080\nPortLookupPort=x\n"
                               "CloudCaFile=/etc/ca.pem\nServiceUser=svc\n";
    writeSettings(section);
    TDBModule module;
    const TDeploymentSettings &d = module.Deployment();
    QCOMPARE(d.CloudHost(), QStringLiteral("cloud.test"));
    QCOMPARE(d.CloudSocksPort(), quint16(1085));
    QCOMPARE(d.CloudPort(), quint16(443));                            // out of range: default
    QCOMPARE(d.CloudScheme(), QStringLiteral("https"));               // unknown scheme: default
    QCOMPARE(d.UpdateHost(), QStringLiteral("update.tikla.example")); // empty host: default
    QCOMPARE(d.UpdatePort(), quint16(8080));
    QCOMPARE(d.PortLookupHost(), QStringLiteral("portlookup.tikla.example"));
    QCOMPARE(d.PortLookupPort(), quint16(2121));
    QCOMPARE(d.CloudCaFile(), QStringLiteral("/etc/ca.pem"));
    QCOMPARE(d.ServiceUser(), QStringLiteral("svc"));
    // Values absent from the section come from built-in defaults.
    QCOMPARE(d.ServicePassword(), QStringLiteral("pm4t"));
    QCOMPARE(d.CloudSocksUser(), QStringLiteral("vilo"));
    QCOMPARE(d.CloudSocksPassword(), QStringLiteral("Hq3vNb7XpW2mTz9LcR4kDs6Y"));
    QCOMPARE(d.CloudRestUser(), QStringLiteral("#ViloRestTiklaClient#"));
    QCOMPARE(d.CloudRestPassword(), QStringLiteral("Kd8wQn3LxT6bHs2VfJ9cYr5G"));
    QCOMPARE(d.PasswordSalt(), QStringLiteral("CONF\\Mirtu4.kbx"));
    QCOMPARE(d.TransportKey(), QStringLiteral("SWS743HBWNUHDADGNW6CREIA90EVHOHAM0N8"));

    // Saving never writes into the section.
    module.SaveSettings();
    // The section stays first and unchanged, and the new Settings section is appended after it.
    QVERIFY(readSettings().startsWith(QByteArray(section + "[Settings]\n")));
    QCOMPARE(readSettings().count("[Deployment]"), 1);
}

void TestSettings::deploymentDiscovery_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    // Only an IPv4 address is accepted, with surrounding blanks trimmed; IPv6, a host name or
    // empty text fall back to the broadcast address, and port 0 or text falls back to 6682.
    QTest::newRow("defaults") << QByteArray() << "255.255.255.255" << 6682;
    QTest::newRow("set") << QByteArray("DiscoveryAddress= 10.1.2.255\nDiscoveryPort=7000\n") << "10.1.2.255" << 7000;
    QTest::newRow("IPv6 and port 0") << QByteArray("DiscoveryAddress=ff02::1\nDiscoveryPort=0\n") << "255.255.255.255"
                                     << 6682;
    QTest::newRow("a name and text") << QByteArray("DiscoveryAddress=lan.example\nDiscoveryPort=x\n")
                                     << "255.255.255.255" << 6682;
    QTest::newRow("empty") << QByteArray("DiscoveryAddress=\n") << "255.255.255.255" << 6682;
}

void TestSettings::deploymentDiscovery()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, address);
    QFETCH(int, port);
    writeSettings("[Deployment]\n" + section);
    TDBModule module;
    QCOMPARE(module.Deployment().DiscoveryAddress(), address);
    QCOMPARE(module.Deployment().DiscoveryPort(), quint16(port));
}

void TestSettings::autostart_data()
{
    QTest::addColumn<QString>("exePath");
    QTest::newRow("plain") << "/opt/tikla/bin/tikla";
    // Blanks, quotes, a dollar sign, backquotes, a percent sign and a backslash must all survive
    // quoting in the entry.
    QTest::newRow("blanks and specials") << "/home/a b/Työ \"x\" $HOME `y` 100%/tikla\\z";
}

void TestSettings::autostart()
{
    QFETCH(QString, exePath);
#ifdef Q_OS_WIN
    QSKIP("the Run value lives in the real registry, which tests leave alone");
#endif
    QVERIFY(!TAutostart::IsEnabled(exePath));
    QString error;
    QVERIFY2(TAutostart::SetEnabled(true, exePath, &error), qPrintable(error));
    QVERIFY(TAutostart::IsEnabled(exePath));
    QVERIFY(TAutostart::IsEnabled(exePath.toUpper())); // compared without regard to case
    // A different path does not match the entry.
    QVERIFY(!TAutostart::IsEnabled(exePath + QStringLiteral("2")));
#ifndef Q_OS_WIN
    QFile desktop(TAutostart::DesktopFilePath());
    QVERIFY(desktop.open(QIODevice::ReadOnly));
    const QByteArray content = desktop.readAll();
    QVERIFY(content.startsWith("[Desktop Entry]\n"));
    QVERIFY(content.contains("\nType=Application\n"));
    QVERIFY(content.contains("\nName=Tikla\n"));
    // Exec begins with a quote, so the path is written quoted.
    QVERIFY(content.contains("\nExec=\""));
    // The entry goes under the temporary home's configuration folder.
    QCOMPARE(TAutostart::DesktopFilePath(),
             QDir(m_home->ConfigPath()).filePath(QStringLiteral("autostart/tikla.desktop")));
#endif
    QVERIFY2(TAutostart::SetEnabled(false, exePath, &error), qPrintable(error));
    QVERIFY(!TAutostart::IsEnabled(exePath));
    // Disabling an entry that is already gone still succeeds.
    QVERIFY(TAutostart::SetEnabled(false, exePath, &error)); // already off
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
