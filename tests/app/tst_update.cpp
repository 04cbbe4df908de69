// The update: the offer for a table of versions and the "update" switch, the signed manifest
// and the key, and the main window's download against the real tikla-server: progress, abort,
// a flood without a length, failures, refused updates (unsigned, altered, truncated, foreign,
// tampered, older, for another package or architecture, a web page), the system-wide key, and
// the installation of real Debian packages (built here with dpkg-deb) through a stand-in for
// PackageKit on a private bus. The keys are made with openssl for each run.

#include "ServerProcess.h"
#include "TestCertificates.h"
#include "TestSupport.h"
#include "app/MainForm.h"
#include "app/PackageInstall.h"
#include "toolkit/MessageUtils.h"
#include "platform/ApplicationUtils.h"
#include "platform/Clock.h"
#include "platform/NetworkState.h"
#include "platform/StartupOptions.h"
#include "platform/TestNetworkState.h"
#include "session/DBModule.h"
#include "session/DeploymentSettings.h"
#include "session/IniFile.h"
#include "session/InstallerSignature.h"
#include "session/PasswordStore.h"
#include "session/UpdateDownload.h"
#include "session/VersionInfo.h"
#include "wire/UpdateManifest.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using TestSupport::TServerProcess;

namespace {
// The account the window signs in with, in the demo data that the server is started with (--demo).
const QString kUser = QStringLiteral("maija@tikla.example");
const QString kPassword = QStringLiteral("maija");
// More than the sockets between the server and the client hold, so that a server stopped at
// the first bytes keeps the transfer in the middle.
const int kLarge = 24 * 1024 * 1024;
// The window's exact texts; the tests compare them whole, so each must match the program's wording
// letter for letter.
const QString kFailed = QStringLiteral("Lataus epäonnistui.");
const QString kWebPage = QStringLiteral("Lataus epäonnistui: päivityspalvelin lähetti verkkosivun eikä "
                                        "asennusohjelmaa. Mitään ei asennettu.");
const QString kUnsigned = QStringLiteral("Ladatulla päivityksellä ei ole allekirjoitusta, joten sen aitoutta ei "
                                         "voi varmistaa. Päivitys poistettiin eikä sitä asennettu.");
const QString kBadSignature = QStringLiteral("Ladatun päivityksen allekirjoitus ei täsmää: tiedosto on muuttunut "
                                             "tai jäänyt vajaaksi. Päivitys poistettiin eikä sitä asennettu.");
const QString kNoKey = QStringLiteral("Päivitystä ei voi tarkistaa, koska asetuksissa ei ole kelvollista "
                                      "päivitysten julkista avainta. Ota yhteys järjestelmän ylläpitoon.");
const QString kNotNewer = QStringLiteral("Päivityspalvelimen tarjoama versio ei ole uudempi kuin käytössä oleva "
                                         "versio. Mitään ei asennettu.");
const QString kNotForThis = QStringLiteral("Päivityspalvelimen tarjoama päivitys on toiselle ohjelmalle tai "
                                           "toiselle laitteistolle. Mitään ei asennettu.");

// Spells a packed version as four dotted numbers; it is used for the server's --update-version,
// the packages' control Version and the manifest fields, so all of them describe the same version.
QString VersionString(quint64 version)
{
    const TVersionNumbers n = TVersionInfo::FromVersion(version);
    return QStringLiteral("%1.%2.%3.%4").arg(n.Major).arg(n.Minor).arg(n.Release).arg(n.Build);
}

QByteArray ReadAll(const QString &fileName)
{
    QFile file(fileName);
    // An unreadable or missing file gives an empty array, which makes a following comparison fail
    // rather than throw.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString &fileName, const QByteArray &data)
{
    QFile file(fileName);
    // True only when the file opened and every byte was written; Truncate lets a shorter content
    // replace a longer one, as the truncated-installer case needs.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when unknown.
qint64 ProcessMemory(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    // Lines look like "VmRSS:   2048 kB"; the first field after the colon is in kibibytes, so that
    // line gives 2048 × 1024 = 2097152 bytes.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak of the resident memory (VmHWM) afresh from the current size.
bool ResetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // The kernel refuses this write where clearing is not supported; the caller then fails before
    // measuring.
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}
} // namespace

// Each test builds its own home, server, module and window, and cleanup takes them down in a set
// order; the signing key, its public half and the temporary folder are made once for the whole run
// in initTestCase.
class TestUpdate : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSupport::TTempHome> m_home;
    std::unique_ptr<TServerProcess> m_server;
    std::unique_ptr<TDBModule> m_module;
    std::unique_ptr<TMainForm> m_form;
    QTemporaryDir m_dir; // keys, the update folder, what the installers write
    // The openssl program found in initTestCase; every key, public key and openssl signature is
    // made through it.
    QString m_openssl;
    QString m_key;       // the publisher's private key
    QString m_publicKey; // its public half, as the signing command prints it
    // The private bus that stands in for the system bus, and PackageKit's stand-in on it.
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_packageKit;
    // The address dbus-daemon printed, handed both to tikla-fake-packagekit and to
    // TPackageInstall.
    QString m_busAddress;

    // The file where tikla-fake-packagekit writes down what it was asked to install; it does not
    // exist while nothing was asked.
    QString Record() const { return m_dir.filePath(QStringLiteral("packagekit-record.txt")); }

    // A bus of its own, with a configuration of its own: no system service can answer on it.
    void StartBus()
    {
        TIKLA_REQUIRE_PROGRAM(daemon, "dbus-daemon");
        const QString folder = m_dir.filePath(QStringLiteral("bus"));
        QVERIFY(QDir().mkpath(folder));
        const QString config = folder + QStringLiteral("/bus.conf");
        // The configuration listens on a socket in the test's folder, accepts EXTERNAL
        // authentication and allows every send and every name, so tikla-fake-packagekit may own
        // its name on this bus.
        QVERIFY(WriteAll(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n  <type>session</type>\n  <listen>unix:tmpdir="
                                     + QFile::encodeName(folder)
                                     + "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                       "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                                       "  </policy>\n</busconfig>\n"));
        m_bus = std::make_unique<QProcess>();
        // --nofork keeps dbus-daemon as this child, so StopProcess can kill it; --print-address=1
        // writes the bus address to standard output, read as the first line below.
        m_bus->start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                              QStringLiteral("--print-address=1")});
        QVERIFY(m_bus->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_bus->canReadLine(), 10000);
        m_busAddress = QString::fromUtf8(m_bus->readLine()).trimmed();
        QVERIFY(!m_busAddress.isEmpty());
        // From here on, the installation's D-Bus calls go to this bus, until cleanup clears the
        // address.
        TPackageInstall::SetBusAddressForTest(m_busAddress);
    }
    // PackageKit's stand-in ends each transaction with `exit`, after `error` when one is given.
    void StartPackageKit(uint exit, const QString &error = QString())
    {
        const QString program = TestSupport::ExecutablePath(QStringLiteral("tikla-fake-packagekit"));
        QVERIFY2(!program.isEmpty(), "tikla-fake-packagekit is not built");
        m_packageKit = std::make_unique<QProcess>();
        m_packageKit->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The program takes the bus address, the record file and the exit value, then the error
        // text when there is one.
        QStringList args{m_busAddress, Record(), QString::number(exit)};
        if (!error.isEmpty())
            args << error;
        m_packageKit->start(program, args);
        // Waits for a line or for the program to stop; a program that stopped gives no "ready",
        // and the comparison fails with what it printed.
        QTRY_VERIFY_WITH_TIMEOUT(m_packageKit->canReadLine() || m_packageKit->state() == QProcess::NotRunning, 10000);
        QCOMPARE(m_packageKit->readLine().trimmed(), QByteArray("ready"));
    }
    // Kills rather than asks, waits up to 10 s and drops the process, so a second call, or a call
    // with nothing started, does nothing.
    void StopProcess(std::unique_ptr<QProcess> &process)
    {
        if (!process)
            return;
        process->kill();
        process->waitForFinished(10000);
        process.reset();
    }

    // A real Debian package of the client at `version`, built with dpkg-deb; `mark` varies its
    // content. Answers the package file's path.
    QString BuildPackage(quint64 version, const QString &mark = QString())
    {
        // One folder per version and mark, emptied first so nothing left from an earlier build is
        // packed.
        const QString root = m_dir.filePath(QStringLiteral("package-") + VersionString(version) + mark);
        QDir(root).removeRecursively();
        if (!QDir().mkpath(root + QStringLiteral("/DEBIAN")) || !QDir().mkpath(root + QStringLiteral("/usr/bin")))
            return QString();
        // The Architecture field is the build's own, so a package of the next version fits this
        // build.
        const QByteArray control = "Package: tikla\nVersion: " + VersionString(version).toUtf8()
                                   + "\nArchitecture: " + TUpdateManifest::BuildArchitecture().toUtf8()
                                   + "\nMaintainer: Tikla developers <dev@tikla.example>\n"
                                     "Description: Remote clocking client (test build)\n";
        const QString program = root + QStringLiteral("/usr/bin/tikla");
        // The packed program prints its version and mark, so packages of the same version with
        // different marks differ in content and hash.
        if (!WriteAll(root + QStringLiteral("/DEBIAN/control"), control)
            || !WriteAll(program, "#!/bin/sh\necho " + VersionString(version).toUtf8() + mark.toUtf8() + "\n")
            || !QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther))
            return QString();
        // Named as the update would be, with the mark placed before ".deb": a mark "-b" turns a
        // name ending "_amd64.deb" into one ending "_amd64-b.deb".
        const QString out = m_dir.filePath(PackageFile(version).replace(QStringLiteral(".deb"), mark + QStringLiteral(".deb")));
        QProcess dpkg;
        dpkg.setProcessChannelMode(QProcess::ForwardedChannels);
        // --root-owner-group records root as the owner of every file, whoever runs the test.
        dpkg.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), root, out});
        if (!dpkg.waitForFinished(60000) || dpkg.exitCode() != 0)
            return QString();
        return out;
    }
    // Copies a package into the update folder under its own name and signs it as published;
    // the signing command reads the package's fields itself.
    void PublishPackage(const QString &package)
    {
        QVERIFY(QDir().mkpath(UpdateDir()));
        // The file goes in under the next version's name whatever version it holds, so a package
        // of another version can be placed where the update is looked for.
        const QString target = UpdateDir() + QLatin1Char('/') + NextFile();
        QFile::remove(target);
        QVERIFY(QFile::copy(package, target));
        // No package fields are given: the signing command reads them from the package, so the
        // manifest states the package's own version.
        const TestSupport::TRun run = TServerProcess(m_dir.filePath(QStringLiteral("sign.db")))
                                          .Admin({QStringLiteral("installer"), QStringLiteral("sign"), target,
                                                  QStringLiteral("--signing-key"), m_key});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    }

    QString UpdateDir() const { return m_dir.filePath(QStringLiteral("published")); }
    // The package files of the running version and of the next one.
    static QString PackageFile(quint64 version)
    {
        // A package's file name is made from the package name, the version and the build's
        // architecture.
        return TUpdateManifest::PackageFileName(TUpdateDownload::PackageName, version,
                                                TUpdateManifest::BuildArchitecture());
    }
    static QString NextFile() { return PackageFile(TVersionInfo::CurrentVersion() + 1); }
    QString Installer() const { return UpdateDir() + QLatin1Char('/') + NextFile(); }
    static QString BuildTreeMessage()
    {
        // The warning shown when the program was not installed from a package; %1 is the
        // downloaded file's path.
        return QStringLiteral("Päivitys on ladattu, mutta tätä ohjelmaa ei ole asennettu paketista, joten "
                              "päivitystä ei asenneta automaattisesti. Päivitetty paketti on tiedostossa %1.")
            .arg(Downloaded());
    }
    QString Manifest() const { return UpdateDir() + QStringLiteral("/update.manifest"); }
    QString ManifestSignature() const { return Manifest() + QStringLiteral(".sig"); }
    // The downloaded file in the user's update folder.
    static QString Downloaded(const QString &name = QString())
    {
        // Without a name, this is the next version's file, as a successful download leaves it.
        return TMainForm::UpdateFolder() + QLatin1Char('/') + (name.isEmpty() ? NextFile() : name);
    }
    QString ArgsFile() const { return m_dir.filePath(QStringLiteral("args.txt")); }

    // The command's output; empty when it failed.
    QString Openssl(const QStringList &args, bool *ok = nullptr)
    {
        QProcess process;
        process.start(m_openssl, args);
        // Counts as done only when the command ended within 60 s, exited normally and returned 0;
        // otherwise its output is dropped and an empty string returned.
        const bool done = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                          process.exitCode() == 0;
        if (ok)
            *ok = done;
        return done ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
    }
    bool MakeKey(const QString &fileName, const QString &algorithm = QStringLiteral("ed25519"))
    {
        // Ed25519 unless told otherwise; "rsa" gives a 2048-bit RSA key for the cases where a key
        // of the wrong kind must be refused.
        QStringList args{QStringLiteral("genpkey"), QStringLiteral("-algorithm"), algorithm, QStringLiteral("-out"),
                         fileName};
        if (algorithm == QLatin1String("rsa"))
            args << QStringLiteral("-pkeyopt") << QStringLiteral("rsa_keygen_bits:2048");
        QProcess process;
        process.start(m_openssl, args);
        return process.waitForFinished(60000) && process.exitCode() == 0;
    }
    // The public key of a private key file as PEM.
    QString PublicPem(const QString &keyFile)
    {
        return Openssl({QStringLiteral("pkey"), QStringLiteral("-in"), keyFile, QStringLiteral("-pubout")});
    }

    // Signs through the server's admin command; answers the public key line it prints.
    // `fields`: the manifest's package, version and architecture; by default this program's
    // package for the next version.
    QString Sign(const QString &fileName, const QString &keyFile, QStringList fields = {})
    {
        // By default the package name, the next version and this build's architecture, so the
        // signed manifest offers exactly the expected update.
        if (fields.isEmpty())
            fields = {TUpdateDownload::PackageName, VersionString(TVersionInfo::CurrentVersion() + 1),
                      TUpdateManifest::BuildArchitecture()};
        const TestSupport::TRun run = TServerProcess(m_dir.filePath(QStringLiteral("sign.db")))
                                          .Admin({QStringLiteral("installer"), QStringLiteral("sign"), fileName,
                                                  QStringLiteral("--signing-key"), keyFile, QStringLiteral("--package"),
                                                  fields.value(0), QStringLiteral("--package-version"), fields.value(1),
                                                  QStringLiteral("--architecture"), fields.value(2)});
        // A failed signing logs the command's error output and answers empty, which the callers'
        // checks then reject.
        if (run.exitCode != 0) {
            qWarning() << run.err;
            return QString();
        }
        // The command prints "UpdatePublicKey=<key>"; mid(16) drops the 16 characters of
        // "UpdatePublicKey=".
        for (const QString &line : run.out.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("UpdatePublicKey=")))
                return line.mid(16);
        }
        return QString();
    }

    // A genuine manifest of a file as large as the client takes, which the server's flood
    // stands in for.
    void PublishFlood()
    {
        TUpdateManifest manifest;
        manifest.Package = TUpdateDownload::PackageName;
        manifest.Version = TVersionInfo::CurrentVersion() + 1;
        manifest.Architecture = TUpdateManifest::BuildArchitecture();
        manifest.File = NextFile();
        // The size is the client's maximum, so only the client's size limit can end the endless
        // body; the digest has SHA-256's 32-byte length.
        manifest.Size = TUpdateDownload::MaxInstallerSize;
        manifest.Sha256 = QByteArray(32, '\x11');
        // Only the manifest and its signature are published; no installer file is written for the
        // flood.
        PublishManifest(manifest);
    }

    // A program that writes down its arguments, padded to `size` bytes so that it arrives in
    // many pieces.
    QByteArray Script(int size = 256 * 1024) const
    {
        // The arguments go to a temporary file that is then moved into place, so the arguments
        // file appears whole or not at all, and its absence shows the script never ran.
        QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(ArgsFile()) + ".tmp' && mv '" +
                            QFile::encodeName(ArgsFile()) + ".tmp' '" + QFile::encodeName(ArgsFile()) + "'\nexit 0\n";
        // Each padding line is 81 bytes, so the script ends at least `size` bytes long and at most
        // 80 bytes over.
        while (script.size() < size)
            script += "# " + QByteArray(78, 'x') + '\n';
        return script;
    }
    void Publish(const QByteArray &installer, bool sign = true, const QStringList &fields = {})
    {
        QVERIFY(QDir().mkpath(UpdateDir()));
        // The signature files and manifest of an earlier publication are removed first, so an
        // unsigned publication leaves none of them.
        for (const QString &file : QStringList{Installer() + QStringLiteral(".sig"), Manifest(), ManifestSignature()})
            QFile::remove(file);
        QVERIFY(WriteAll(Installer(), installer));
        if (sign)
            QCOMPARE(Sign(Installer(), m_key, fields), m_publicKey);
    }
    // A manifest written by hand and signed with the openssl command itself.
    void PublishManifest(const TUpdateManifest &manifest)
    {
        QVERIFY(QDir().mkpath(UpdateDir()));
        QVERIFY(WriteAll(Manifest(), manifest.Text()));
        bool ok = false;
        // -rawin signs the manifest text itself, as openssl's pkeyutl needs for Ed25519; the
        // signature goes next to the manifest.
        Openssl({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"), m_key,
                 QStringLiteral("-rawin"), QStringLiteral("-in"), Manifest(), QStringLiteral("-out"),
                 ManifestSignature()},
                &ok);
        QVERIFY(ok);
    }

    void StartServer(const QStringList &extra = {}, const QString &version = QStringLiteral("next"))
    {
        m_server = std::make_unique<TServerProcess>();
        QStringList args{QStringLiteral("--demo"), QStringLiteral("--http-port"), TServerProcess::FreePort,
                         QStringLiteral("--update-dir"), UpdateDir()};
        // "next" offers the version after this build; an empty string passes no --update-version,
        // so the server reports no version; any other text is passed on as it is.
        if (version == QLatin1String("next"))
            args << QStringLiteral("--update-version") << VersionString(TVersionInfo::CurrentVersion() + 1);
        else if (!version.isEmpty())
            args << QStringLiteral("--update-version") << version;
        // With a cloud port the server prints three start-up lines instead of two, and Start waits
        // for that many.
        const int lines = extra.contains(QStringLiteral("--cloud-port")) ? 3 : 2;
        QVERIFY(m_server->Start(args + extra, lines));
    }

    // The window of a remembered login; `deployment` adds or replaces keys of [Deployment].
    void OpenWindow(const QMap<QString, QString> &deployment = {})
    {
        // A remembered login with Login set, so the window connects by itself as soon as it is
        // shown.
        TIniFile ini(TDBModule::SettingsFileName());
        const QString s = QStringLiteral("Settings");
        const QString d = QStringLiteral("Deployment");
        ini.WriteString(s, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        ini.WriteInteger(s, QStringLiteral("Port"), m_server->Port());
        ini.WriteString(s, QStringLiteral("Username"), kUser);
        // The password is stored in the encoded form the module reads back.
        ini.WriteString(s, QStringLiteral("Password"), TDBModule::EncodeSetting(kPassword));
        ini.WriteBool(s, QStringLiteral("Login"), true);
        ini.WriteString(d, QStringLiteral("UpdateHost"), QStringLiteral("127.0.0.1"));
        ini.WriteInteger(d, QStringLiteral("UpdatePort"), m_server->HttpPort());
        ini.WriteString(d, QStringLiteral("UpdatePublicKey"), m_publicKey);
        // Written after the defaults, so a given key replaces its default; an empty value writes
        // an empty key.
        for (auto it = deployment.begin(); it != deployment.end(); ++it)
            ini.WriteString(d, it.key(), it.value());
        QVERIFY(QDir().mkpath(TApplicationUtils::GetHomePath()));
        QVERIFY(ini.Save());
        // The module exists before the window is made, and cleanup destroys it after the window.
        m_module = std::make_unique<TDBModule>();
        m_form = std::make_unique<TMainForm>();
        // The spy is attached before show, since showing starts the connection; no finished
        // attempt within 30 s, or no connection, fails the test.
        QSignalSpy attempts(m_form.get(), &TMainForm::ConnectAttemptFinished);
        m_form->show();
        QVERIFY(attempts.wait(30000));
        QVERIFY(m_module->Connected());
    }

    // Looked up by object name, so renaming these objects in the window makes the lookups return
    // null.
    QAction *UpdateAct() const { return m_form->findChild<QAction *>(QStringLiteral("UpdateAct")); }
    QLabel *Image2() const { return m_form->findChild<QLabel *>(QStringLiteral("Image2")); }
    QProgressBar *Bar() const { return m_form->findChild<QProgressBar *>(QStringLiteral("ProgressBar1")); }
    QStringList Messages() const
    {
        QStringList texts;
        for (const TShownMessage &message : TMessageUtils::Answered())
            texts << message.Text;
        return texts;
    }
    // Presses the update action and waits until the window has dealt with the outcome.
    void RunUpdate()
    {
        // The action's enabled state is checked first, since a disabled action does nothing on
        // trigger.
        QVERIFY(UpdateAct()->isEnabled());
        QSignalSpy ended(m_form.get(), &TMainForm::UpdateEnded);
        UpdateAct()->trigger();
        // Right after the trigger the download is either running or has already ended, since a
        // refusal can end it before any transfer; only in the first case does the test wait, up to
        // 30 s.
        QVERIFY(m_form->Downloading() || ended.count() == 1);
        QVERIFY(ended.count() == 1 || ended.wait(30000));
        QVERIFY(!m_form->Downloading());
        // The caption must be back to "Päivitä" after every outcome.
        QCOMPARE(UpdateAct()->text(), QStringLiteral("Päivitä"));
    }
    // Returns at the first bytes of the installer, while the rest is still on its way.
    void WaitForProgress()
    {
        QVERIFY(Bar());
        // The first change of the bar's value means bytes arrived; during the transfer the bar is
        // shown and the status text hidden.
        QSignalSpy progress(Bar(), &QProgressBar::valueChanged);
        QVERIFY(progress.wait(30000));
        QVERIFY(Bar()->isVisible());
        QVERIFY(!m_form->findChild<QLabel *>(QStringLiteral("StatusText"))->isVisible());
    }
    // The download folder is empty: no installer, no partial file of any download.
    void VerifyNothingLeft()
    {
        const QDir folder(TMainForm::UpdateFolder());
        // Hidden and system files are listed too, so a partial file with a dot name would be
        // found.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        // An arguments file would mean the downloaded script was started.
        QVERIFY(!QFile::exists(ArgsFile()));
    }
    // The window's download object, found among its children; null when no download exists.
    TUpdateDownload *Download() const { return m_form->findChild<TUpdateDownload *>(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
        TIKLA_REQUIRE_PROGRAM(openssl, "openssl");
        m_openssl = openssl;
        QVERIFY(m_dir.isValid());
        // An in-memory password store, so no test touches a real keychain.
        TPasswordStore::SetDefaultBackend(std::make_shared<TMemoryPasswordBackend>());
        m_key = m_dir.filePath(QStringLiteral("publisher.pem"));
        QVERIFY(MakeKey(m_key));
        QVERIFY(QDir().mkpath(UpdateDir()));
        // A first installer is written and signed only to learn the public key line the signing
        // command prints; every test's window gets that key.
        QVERIFY(WriteAll(Installer(), Script()));
        m_publicKey = Sign(Installer(), m_key);
        QVERIFY(!m_publicKey.isEmpty());
    }

    void init()
    {
        // A fresh temporary home per test, so the settings and downloads of one test never reach
        // the next.
        m_home = std::make_unique<TestSupport::TTempHome>();
        DestroyNetworkState();
        // Every network state made during the test reports a connected Ethernet link.
        SetNetworkBackendFactory([] {
            auto state = std::make_unique<TTestNetworkState>();
            state->SetConnectionType(ncEthernet);
            state->SetConnected(true);
            return state;
        });
        // The clock always reads the same moment, in every test.
        TClock::setSource([] { return QDateTime(QDate(2090, 6, 14), QTime(9, 10)); });
        TMessageUtils::ClearAnswered();
        // Every message is answered OK and recorded, so no box blocks a test and Messages can be
        // compared.
        TMessageUtils::SetAnswerer([](const TShownMessage &) { return int(TMessageUtils::IDOK); });
        TStartupOptions::ClearFirstModal();
        TStartupOptions::SetUpdateFlag(false);
        // false makes the program count as not installed from a package, which leads to the
        // build-tree warning; the installation tests set true.
        TPackageInstall::SetInstalledForTest(false);
        QFile::remove(ArgsFile());
        QFile::remove(Record());
    }

    void cleanup()
    {
        // The window goes first, before PackageKit, the bus, the module and the server it works
        // with are taken down.
        m_form.reset();
        StopProcess(m_packageKit);
        TPackageInstall::SetBusAddressForTest(QString());
        StopProcess(m_bus);
        // nullopt hands the question of installation back to the program's own detection.
        TPackageInstall::SetInstalledForTest(std::nullopt);
        // Set only by the system-key test; unset here so no other test reads that system folder.
        qunsetenv("XDG_CONFIG_DIRS");
        m_module.reset();
        m_server.reset();
        TMessageUtils::SetAnswerer(nullptr);
        TMessageUtils::ClearAnswered();
        TClock::setSource({});
        TStartupOptions::SetUpdateFlag(false);
        DestroyNetworkState();
        m_home.reset();
    }

    void cleanupTestCase()
    {
        // Restores the default network backend and password store after the last test.
        SetNetworkBackendFactory({});
        TPasswordStore::SetDefaultBackend(nullptr);
    }

    // ---- the offer -------------------------------------------------------------------------

    void offer_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("server"); // empty: unknown (0)
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<bool>("action");
        QTest::addColumn<QString>("hint");
        const QString hint = QStringLiteral("Päivitys|Päivitys ladattavissa\n1.2.3.5 ( debug 3, build 5 )\n|7");
        QTest::newRow("newer build") << "1.2.3.4" << "1.2.3.5" << false << true << true << hint;
        QTest::newRow("newer build, switch") << "1.2.3.4" << "1.2.3.5" << true << true << true << hint;
        // An equal version offers nothing unless the switch asks for the update anyway.
        QTest::newRow("equal") << "1.2.3.4" << "1.2.3.4" << false << false << false << "";
        // With the switch, the equal version is offered and its hint shows it.
        QTest::newRow("equal, switch") << "1.2.3.4" << "1.2.3.4" << true << true << true
                                       << "Päivitys|Päivitys ladattavissa\n1.2.3.4 ( debug 3, build 4 )\n|7";
        QTest::newRow("older") << "1.2.3.4" << "1.2.3.3" << false << false << false << "";
        QTest::newRow("unknown") << "1.2.3.4" << "" << false << false << false << "";
        // An unknown version with the switch: the action is there, but there is no icon, since
        // there is no version to show in a hint.
        QTest::newRow("unknown, switch") << "1.2.3.4" << "" << true << false << true << "";
        // Versions compare as numbers: a higher minor beats any release and build.
        QTest::newRow("minor over build") << "1.2.65535.65535" << "1.3.0.0" << false << true << true
                                          << "Päivitys|Päivitys ladattavissa\n1.3.0.0 ( debug 0, build 0 )\n|7";
        QTest::newRow("release suffix") << "1.2.3.4" << "1.2.1030.7" << false << true << true
                                        << "Päivitys|Päivitys ladattavissa\n1.2.1030.7 ( release 6, build 7 )\n|7";
        QTest::newRow("final release") << "1.2.3.4" << "2.0.2048.1" << false << true << true
                                       << "Päivitys|Päivitys ladattavissa\n2.0.2048.1\n|7";
    }

    void offer()
    {
        QFETCH(QString, own);
        QFETCH(QString, server);
        QFETCH(bool, flag);
        QFETCH(bool, icon);
        QFETCH(bool, action);
        QFETCH(QString, hint);
        // Empty text means an unknown version, 0; otherwise the four dotted fields are packed.
        auto number = [](const QString &text) {
            const QStringList p = text.split(QLatin1Char('.'));
            return text.isEmpty() ? quint64(0)
                                  : TVersionInfo::ToVersion({quint16(p[0].toUInt()), quint16(p[1].toUInt()),
                                                             quint16(p[2].toUInt()), quint16(p[3].toUInt())});
        };
        const TMainForm::TUpdateOffer offer = TMainForm::UpdateOffer(number(own), number(server), flag);
        QCOMPARE(offer.IconShown, icon);
        QCOMPARE(offer.ActionEnabled, action);
        QCOMPARE(offer.Hint, hint);
    }

    void offerInTheWindow_data()
    {
        QTest::addColumn<QString>("server"); // "next", "own" or empty (no version)
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<bool>("action");
        QTest::newRow("newer") << "next" << false << true << true;
        QTest::newRow("same") << "own" << false << false << false;
        QTest::newRow("same, switch") << "own" << true << true << true;
        QTest::newRow("unknown, switch") << "" << true << false << true;
    }

    // The window asks the server at every connect and shows what the table says; the action
    // shows its caption and the hint of the icon.
    void offerInTheWindow()
    {
        QFETCH(QString, server);
        QFETCH(bool, flag);
        QFETCH(bool, icon);
        QFETCH(bool, action);
        TStartupOptions::SetUpdateFlag(flag);
        // "own" is turned into this build's version; "next" and the empty string pass through to
        // StartServer's rules.
        StartServer({}, server == QLatin1String("own") ? VersionString(TVersionInfo::CurrentVersion()) : server);
        OpenWindow();
        // The icon's visibility and enabled state follow the offer's icon; the action's follow its
        // enabled flag.
        QCOMPARE(Image2()->isVisible(), icon);
        QCOMPARE(Image2()->isEnabled(), icon);
        QCOMPARE(UpdateAct()->isEnabled(), action);
        QCOMPARE(UpdateAct()->isVisible(), action);
        if (action)
            QCOMPARE(UpdateAct()->text(), QStringLiteral("Päivitä"));
        if (icon) {
            QCOMPARE(UpdateAct()->toolTip(), Image2()->toolTip());
            // The hint ends with the text of the version the module received from the server.
            const QString text = TVersionInfo::VersionText(quint64(m_module->Version()));
            QCOMPARE(Image2()->toolTip(), QStringLiteral("Päivitys\nPäivitys ladattavissa\n") + text);
        } else {
            QVERIFY(Image2()->toolTip().isEmpty());
        }
    }

    // ---- the download ------------------------------------------------------------------------

    // A good installer arrives with progress and is started with the installer switches, after
    // the notice that the program closes; an earlier download is replaced.
    void goodInstallerIsStarted()
    {
        const QByteArray script = Script();
        Publish(script);
        StartServer();
        OpenWindow();
        QVERIFY(QDir().mkpath(TMainForm::UpdateFolder()));
        // An earlier download under another version's name, which starting the update must delete.
        QVERIFY(WriteAll(Downloaded(QStringLiteral("tikla_1.0.0.1_amd64.deb")), "an earlier download"));
        QSignalSpy ended(m_form.get(), &TMainForm::UpdateEnded);
        UpdateAct()->trigger();
        // While the download runs the caption is "Keskeytä", and pressing the action again aborts.
        QCOMPARE(UpdateAct()->text(), QStringLiteral("Keskeytä"));
        QVERIFY(!QFile::exists(Downloaded(QStringLiteral("tikla_1.0.0.1_amd64.deb"))));
        // The bar follows the bytes as they come, shown over the first panel.
        QVERIFY(Bar());
        QList<int> values;
        bool shownWhileMoving = true;
        // Records every value; shownWhileMoving turns false for good if the bar is ever visible at
        // 0 or hidden above 0.
        connect(Bar(), &QProgressBar::valueChanged, this, [&](int value) {
            values << value;
            shownWhileMoving = shownWhileMoving && Bar()->isVisibleTo(m_form.get()) == (value > 0);
        });
        QVERIFY(ended.count() == 1 || ended.wait(30000));
        // Loopback may bring it in one piece; the abort tests see the bar in the middle.
        QVERIFY(!values.isEmpty());
        // The values never go down.
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        QVERIFY(shownWhileMoving);
        // The bar counts bytes: its maximum and its last value are the installer's size.
        QCOMPARE(values.last(), int(script.size()));
        QCOMPARE(Bar()->maximum(), int(script.size()));
        QVERIFY(!Bar()->isVisible());
        QVERIFY(m_form->findChild<QLabel *>(QStringLiteral("StatusText"))->isVisible());

        // Run from the build tree, the program installs nothing and says so.
        const QList<TShownMessage> messages = TMessageUtils::Answered();
        QCOMPARE(Messages(), QStringList{BuildTreeMessage()});
        QCOMPARE(messages[0].Icon, QMessageBox::Warning);
        // The file kept is the published script byte for byte, and it is the only file in the
        // folder.
        QCOMPARE(ReadAll(Downloaded()), script);
        QCOMPARE(QDir(TMainForm::UpdateFolder()).entryList(QDir::Files), QStringList{NextFile()});
        // Nothing was installed, so there is no restart.
        QVERIFY(!m_form->RestartAfterUpdate());
        QCOMPARE(UpdateAct()->text(), QStringLiteral("Päivitä"));
        QVERIFY(UpdateAct()->isEnabled());
    }

    void refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("not published") << "none" << kFailed;
        QTest::newRow("unsigned") << "unsigned" << kUnsigned;
        QTest::newRow("altered") << "altered" << kBadSignature;
        QTest::newRow("truncated") << "truncated" << kBadSignature;
        QTest::newRow("longer") << "longer" << kBadSignature;
        QTest::newRow("other publisher") << "foreign" << kBadSignature;
        QTest::newRow("manifest of another file") << "swapped" << kBadSignature;
        QTest::newRow("signature cut short") << "short signature" << kBadSignature;
        QTest::newRow("tampered manifest") << "tampered" << kBadSignature;
        QTest::newRow("old genuine package") << "older" << kNotNewer;
        QTest::newRow("the running version again") << "same" << kNotNewer;
        QTest::newRow("another package") << "other package" << kNotForThis;
        QTest::newRow("another architecture") << "other architecture" << kNotForThis;
        QTest::newRow("web page") << "html" << kWebPage;
        QTest::newRow("no key") << "no key" << kNoKey;
        QTest::newRow("not a key") << "bad key" << kNoKey;
        QTest::newRow("RSA key") << "rsa key" << kNoKey;
    }

    // Whatever is wrong, the user is told once with the error icon, the download is deleted
    // (and the earlier one with it) and nothing runs.
    void refused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QByteArray script = Script();
        QStringList extra;
        QMap<QString, QString> deployment;
        const QString next = VersionString(TVersionInfo::CurrentVersion() + 1);
        const QString arch = TUpdateManifest::BuildArchitecture();
        if (kind == QLatin1String("none")) {
            // Nothing is published, so the manifest cannot be fetched.
            for (const QString &file : QStringList{Installer(), Installer() + QStringLiteral(".sig"), Manifest(), ManifestSignature()})
                QFile::remove(file);
        } else if (kind == QLatin1String("unsigned")) {
            Publish(script);
            // The manifest stays, but its signature is removed.
            QVERIFY(QFile::remove(ManifestSignature()));
        } else if (kind == QLatin1String("tampered")) {
            // The version raised by hand: the publisher never signed this text.
            Publish(script, true, {TUpdateDownload::PackageName, VersionString(TVersionInfo::CurrentVersion()), arch});
            // The version in the signed text is raised by hand to the next one, so the signature
            // no longer matches the text.
            QByteArray text = ReadAll(Manifest());
            const QByteArray own = "Version: " + VersionString(TVersionInfo::CurrentVersion()).toUtf8();
            QVERIFY(text.contains(own));
            text.replace(own, QByteArray("Version: " + next.toUtf8()));
            QVERIFY(WriteAll(Manifest(), text));
        } else if (kind == QLatin1String("older")) {
            // A genuine signed manifest of the version before this build.
            Publish(script, true, {TUpdateDownload::PackageName, VersionString(TVersionInfo::CurrentVersion() - 1), arch});
        } else if (kind == QLatin1String("same")) {
            Publish(script, true, {TUpdateDownload::PackageName, VersionString(TVersionInfo::CurrentVersion()), arch});
        } else if (kind == QLatin1String("other package")) {
            Publish(script, true, {QStringLiteral("tikla-server"), next, arch});
        } else if (kind == QLatin1String("other architecture")) {
            // Whichever of arm64 and amd64 this build is not.
            Publish(script, true, {TUpdateDownload::PackageName, next, arch == QLatin1String("arm64") ? QStringLiteral("amd64") : QStringLiteral("arm64")});
        } else if (kind == QLatin1String("altered")) {
            Publish(script);
            QByteArray altered = script;
            // After signing, one byte in the middle of the installer is changed.
            altered[altered.size() / 2] = 'y';
            QVERIFY(WriteAll(Installer(), altered));
        } else if (kind == QLatin1String("truncated")) {
            Publish(script);
            // The last 1000 bytes are cut off after signing.
            QVERIFY(WriteAll(Installer(), script.left(script.size() - 1000)));
        } else if (kind == QLatin1String("longer")) {
            Publish(script);
            QVERIFY(WriteAll(Installer(), script + "echo appended\n"));
        } else if (kind == QLatin1String("foreign")) {
            const QString other = m_dir.filePath(QStringLiteral("other.pem"));
            // other.pem is made on first need and reused by later rows and tests.
            QVERIFY(QFile::exists(other) || MakeKey(other));
            Publish(script, false);
            // Signed with the other key, not the one the window's settings hold.
            QVERIFY(!Sign(Installer(), other).isEmpty());
        } else if (kind == QLatin1String("swapped")) {
            // A genuine manifest, but of another build under the same name.
            Publish(script + "# another build\n");
            // The manifest and signature of the script with one line more are kept; then the plain
            // script is published unsigned under the same name and given them.
            const QByteArray manifest = ReadAll(Manifest());
            const QByteArray signature = ReadAll(ManifestSignature());
            Publish(script, false);
            QVERIFY(WriteAll(Manifest(), manifest));
            QVERIFY(WriteAll(ManifestSignature(), signature));
        } else if (kind == QLatin1String("short signature")) {
            Publish(script);
            // 63 bytes, one short of an Ed25519 signature's 64.
            QVERIFY(WriteAll(ManifestSignature(), ReadAll(ManifestSignature()).left(63)));
        } else if (kind == QLatin1String("html")) {
            Publish(script);
            // This server option makes the download a web page, as the row's message expects.
            extra << QStringLiteral("--installer-test-html");
        } else if (kind == QLatin1String("no key")) {
            Publish(script);
            // The user's settings hold an empty key.
            deployment.insert(QStringLiteral("UpdatePublicKey"), QString());
        } else if (kind == QLatin1String("bad key")) {
            Publish(script);
            // A PEM header followed by text that is not a key.
            deployment.insert(QStringLiteral("UpdatePublicKey"), QStringLiteral("-----BEGIN PUBLIC KEY----- abc"));
        } else if (kind == QLatin1String("rsa key")) {
            Publish(script);
            const QString rsa = m_dir.filePath(QStringLiteral("rsa.pem"));
            QVERIFY(QFile::exists(rsa) || MakeKey(rsa, QStringLiteral("rsa")));
            // A valid public key, but RSA rather than Ed25519, written on one line.
            deployment.insert(QStringLiteral("UpdatePublicKey"), PublicPem(rsa).simplified());
        }
        StartServer(extra);
        OpenWindow(deployment);
        QVERIFY(QDir().mkpath(TMainForm::UpdateFolder()));
        // This earlier download must be deleted along with the refused one.
        QVERIFY(WriteAll(Downloaded(QStringLiteral("tikla_1.0.0.1_amd64.deb")), "an earlier download"));

        RunUpdate();
        const QList<TShownMessage> messages = TMessageUtils::Answered();
        QCOMPARE(Messages(), QStringList{message});
        // The error icon and the program's title.
        QCOMPARE(messages[0].Icon, QMessageBox::Critical);
        QCOMPARE(messages[0].Title, TMainForm::ProgramTitle());
        VerifyNothingLeft();
        // The offer stays: the user may try again.
        QVERIFY(UpdateAct()->isEnabled());
    }

    // Pressed again while the installer comes, the action stops it without a word; so does
    // pressing twice in a row.
    void abortWithoutMessage()
    {
        // Any "device not open" warning fails the test: nothing may still read or write the file
        // after the download ended.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
        // An installer larger than the sockets hold, so the transfer can be caught in the middle.
        Publish(Script(kLarge));
        StartServer();
        OpenWindow();
        QSignalSpy ended(m_form.get(), &TMainForm::UpdateEnded);
        UpdateAct()->trigger();
        WaitForProgress();
        // The server stands still, so the transfer is surely in the middle.
        m_server->Pause();
        // The abort comes while the server is paused, so no bytes arrive while it is handled.
        UpdateAct()->trigger();
        m_server->Resume();
        // The abort ends the download inside the trigger: UpdateEnded has come once, with no
        // waiting.
        QCOMPARE(ended.count(), 1);
        QVERIFY(!m_form->Downloading());
        QCOMPARE(UpdateAct()->text(), QStringLiteral("Päivitä"));
        QVERIFY(!Bar()->isVisible());
        QVERIFY(Messages().isEmpty());
        VerifyNothingLeft();

        // Two presses in a row start a download and abort it at once, ending a second download.
        UpdateAct()->trigger();
        UpdateAct()->trigger();
        QCOMPARE(ended.count(), 2);
        QVERIFY(!m_form->Downloading());
        QVERIFY(Messages().isEmpty());
        VerifyNothingLeft();
    }

    // A body without a stated length that never ends is written to the file as it comes, with
    // a small buffer, and refused at the size limit by the bytes counted: memory stays bounded.
    void endlessBodyFailsWithBoundedMemory()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
        PublishFlood();
        StartServer({QStringLiteral("--installer-test-endless")});
        OpenWindow();
        // The resident size before the download; the peak is then reset to it, and the growth is
        // the new peak minus this value.
        const qint64 before = ProcessMemory("VmRSS");
        QVERIFY(before > 0);
        QVERIFY(ResetPeakMemory());
        qint64 received = 0;
        QSignalSpy ended(m_form.get(), &TMainForm::UpdateEnded);
        UpdateAct()->trigger();
        QVERIFY(Download());
        // Progress reports the bytes counted so far; the last value is kept.
        connect(Download(), &TUpdateDownload::Progress, this, [&received](qint64 bytes) { received = bytes; });
        // Up to 300 s, since the body must reach the size limit.
        QVERIFY(ended.wait(300000));
        const qint64 growth = ProcessMemory("VmHWM") - before;
        qInfo("peak resident memory grew by %lld KiB", growth >> 10);
        QVERIFY2(growth < 64 * 1024 * 1024, qPrintable(QStringLiteral("memory grew by %1 MiB").arg(growth >> 20)));
        // A single message, the general download failure text.
        QCOMPARE(Messages(), QStringList{kFailed});
        // Ended by the limit, not by anything else on the way.
        QVERIFY2(received > TUpdateDownload::MaxInstallerSize - 1024 * 1024
                     && received <= TUpdateDownload::MaxInstallerSize,
                 qPrintable(QString::number(received)));
        VerifyNothingLeft();
    }

    // An abort in the middle of a flood ends the download at once and without a word.
    void abortDuringFloodIsSilent()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
        PublishFlood();
        StartServer({QStringLiteral("--installer-test-endless")});
        OpenWindow();
        QSignalSpy ended(m_form.get(), &TMainForm::UpdateEnded);
        UpdateAct()->trigger();
        QVERIFY(Download());
        qint64 received = 0;
        connect(Download(), &TUpdateDownload::Progress, this, [&received](qint64 bytes) { received = bytes; });
        // Well into the flood: over 64 MiB received.
        QTRY_VERIFY_WITH_TIMEOUT(received > 64 * 1024 * 1024, 60000);
        QVERIFY(Bar()->isVisible());
        UpdateAct()->trigger();
        QCOMPARE(ended.count(), 1);
        QVERIFY(!m_form->Downloading());
        QVERIFY(!Bar()->isVisible());
        QCOMPARE(UpdateAct()->text(), QStringLiteral("Päivitä"));
        // Whatever was still on its way is dropped without a word.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // After those events, no message was added and UpdateEnded did not come a second time.
        QVERIFY(Messages().isEmpty());
        QCOMPARE(ended.count(), 1);
        VerifyNothingLeft();
    }

    // Aborted while its file is checked and started again at once: the old download never
    // touches the new download's file, and the new download completes.
    void abortDuringCheckThenRestart()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
        Publish(Script(kLarge));
        StartServer();
        OpenWindow();
        QSignalSpy ended(m_form.get(), &TMainForm::UpdateEnded);
        UpdateAct()->trigger();
        TUpdateDownload *first = Download();
        QVERIFY(first);
        bool restarted = false;
        // Checking comes while the downloaded file is being checked; the action is then pressed
        // twice, aborting the old download and starting a new one, and the flag makes later
        // emissions do nothing.
        connect(first, &TUpdateDownload::Checking, this, [&] {
            if (restarted)
                return;
            restarted = true;
            // The new download waits at the server until the old check is over.
            m_server->Pause();
            UpdateAct()->trigger();
            UpdateAct()->trigger();
        });
        QTRY_VERIFY_WITH_TIMEOUT(restarted, 30000);
        // The new download is running, and nothing was said about the old one.
        QVERIFY(m_form->Downloading());
        QVERIFY(Messages().isEmpty());
        // Whatever the old download still had under way is dealt with before the new transfer
        // goes on.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        m_server->Resume();
        // The signal may already have come while the events were processed, so a count above 0
        // also passes.
        QVERIFY(ended.wait(30000) || ended.count() > 0);
        QCOMPARE(Messages(), QStringList{BuildTreeMessage()});
        // Only the new download's file is left, the one the build-tree message names.
        QCOMPARE(QDir(TMainForm::UpdateFolder()).entryList(QDir::Files), QStringList{NextFile()});
    }

    // ---- the installation -------------------------------------------------------------------

    void packageInstall_data()
    {
        QTest::addColumn<QString>("packageKit"); // "none": nothing answers on the bus
        QTest::addColumn<uint>("exit");
        QTest::addColumn<QString>("message");    // after "Päivitys ladattu. Ohjelma suljetaan."; %1 the command
        // The exit values tikla-fake-packagekit ends with, as the rows pair them: 1 installed, 3
        // declined, 2 failed; the "none" row starts no such program.
        QTest::newRow("installed") << "yes" << 1u << "";
        QTest::newRow("consent declined") << "yes" << 3u
                                          << "Päivityksen asennus peruttiin. Ohjelmaa ei päivitetty. Päivityksen voi "
                                             "asentaa myös päätteessä komennolla:\n\n%1";
        QTest::newRow("installation fails") << "yes" << 2u
                                            << "Päivityksen asennus epäonnistui: a dependency is missing\nOhjelmaa ei "
                                               "päivitetty. Päivityksen voi asentaa myös päätteessä komennolla:\n\n%1";
        QTest::newRow("no PackageKit") << "none" << 0u
                                       << "Päivitystä ei voi asentaa automaattisesti, koska järjestelmän "
                                          "pakettienhallinta (PackageKit) ei ole käytettävissä. Asenna päivitys "
                                          "päätteessä komennolla:\n\n%1";
    }

    // The verified package goes to PackageKit's InstallFiles, interactively, as the file that
    // was published; once installed, the program ends to start its new version. Otherwise
    // the user is told what went wrong and the command that installs the package.
    void packageInstall()
    {
        QFETCH(QString, packageKit);
        QFETCH(uint, exit);
        QFETCH(QString, message);
        // A real package of the next version, published and signed as the update.
        const QString package = BuildPackage(TVersionInfo::CurrentVersion() + 1);
        QVERIFY(!package.isEmpty());
        PublishPackage(package);
        StartBus();
        // The bus runs in every row; in the "none" row nothing owns PackageKit's name on it, and
        // only exit value 2 comes with an error text.
        if (packageKit == QLatin1String("yes"))
            StartPackageKit(exit, exit == 2 ? QStringLiteral("a dependency is missing") : QString());
        // As if installed from a package, so the window goes on to install.
        TPackageInstall::SetInstalledForTest(true);
        StartServer();
        OpenWindow();
        QSignalSpy closed(m_form.get(), &TMainForm::Closed);
        RunUpdate();
        // The closing notice comes first, then a second message only when the installation did not
        // succeed.
        QTRY_VERIFY_WITH_TIMEOUT(Messages().size() == (message.isEmpty() ? 1 : 2), 30000);
        QCOMPARE(Messages().value(0), QStringLiteral("Päivitys ladattu. Ohjelma suljetaan."));
        // The terminal command offered in the failure texts names the downloaded file.
        const QString command = QStringLiteral("sudo apt install ") + Downloaded();
        if (packageKit == QLatin1String("yes")) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Record()), 30000);
            // The record holds the flags, the interactive hint, the downloaded file's path, the
            // SHA-256 of the package as built (the bytes published and downloaded) and the
            // package's name, version and architecture.
            const QString sha = QString::fromLatin1(
                QCryptographicHash::hash(ReadAll(package), QCryptographicHash::Sha256).toHex());
            QCOMPARE(QString::fromUtf8(ReadAll(Record())),
                     QStringLiteral("flags=0\nhints=interactive=true\nfile=%1\nsha256=%2\npackage=tikla %3 %4\n")
                         .arg(Downloaded(), sha, VersionString(TVersionInfo::CurrentVersion() + 1),
                              TUpdateManifest::BuildArchitecture()));
        }
        if (message.isEmpty()) {
            // Installed: the window closes once, asks for a restart and is no longer visible.
            QTRY_VERIFY_WITH_TIMEOUT(closed.count() == 1, 30000);
            QVERIFY(m_form->RestartAfterUpdate());
            QVERIFY(!m_form->isVisible());
            return;
        }
        QCOMPARE(Messages().value(1), message.arg(command));
        // Not installed: error icon, no restart, the window not closed, and the download kept for
        // the command above.
        QCOMPARE(TMessageUtils::Answered().value(1).Icon, QMessageBox::Critical);
        QVERIFY(!m_form->RestartAfterUpdate());
        QCOMPARE(closed.count(), 0);
        QVERIFY(QFile::exists(Downloaded()));
    }

    void packagesRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("the running version's package") << "old" << kNotNewer;
        QTest::newRow("the old package behind the new manifest") << "swapped" << kBadSignature;
        QTest::newRow("a manifest rewritten for the old package") << "tampered" << kBadSignature;
    }

    // Genuine packages of the publisher, yet not the update: refused, and PackageKit is never
    // asked.
    void packagesRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString old = BuildPackage(TVersionInfo::CurrentVersion());
        const QString next = BuildPackage(TVersionInfo::CurrentVersion() + 1);
        QVERIFY(!old.isEmpty() && !next.isEmpty());
        QVERIFY(QDir().mkpath(UpdateDir()));
        // Files from earlier tests are removed, so only this row's publication is in the folder.
        for (const QString &file : QDir(UpdateDir()).entryList(QDir::Files))
            QVERIFY(QFile::remove(UpdateDir() + QLatin1Char('/') + file));
        if (kind == QLatin1String("old")) {
            // Published under its own name and signed with fields read from the package, so the
            // manifest offers the running version.
            const QString target = UpdateDir() + QLatin1Char('/') + QFileInfo(old).fileName();
            QVERIFY(QFile::copy(old, target));
            const TestSupport::TRun run = TServerProcess(m_dir.filePath(QStringLiteral("sign.db")))
                                              .Admin({QStringLiteral("installer"), QStringLiteral("sign"), target,
                                                      QStringLiteral("--signing-key"), m_key});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        } else if (kind == QLatin1String("swapped")) {
            // The next version is signed, then its file is replaced by the old package under the
            // same name.
            PublishPackage(next);
            QVERIFY(QFile::remove(Installer()));
            QVERIFY(QFile::copy(old, Installer()));
        } else if (kind == QLatin1String("tampered")) {
            PublishPackage(next);
            const QString oldName = QFileInfo(old).fileName();
            QVERIFY(QFile::copy(old, UpdateDir() + QLatin1Char('/') + oldName));
            // The manifest is pointed at the old package with its true size and digest, but the
            // signature is still of the text as signed.
            std::optional<TUpdateManifest> manifest = TUpdateManifest::Parse(ReadAll(Manifest()));
            QVERIFY(manifest);
            manifest->File = oldName;
            manifest->Size = QFileInfo(old).size();
            manifest->Sha256 = QCryptographicHash::hash(ReadAll(old), QCryptographicHash::Sha256);
            QVERIFY(WriteAll(Manifest(), manifest->Text()));
        }
        StartBus();
        // PackageKit is ready to install, so an absent record shows it was never asked.
        StartPackageKit(1);
        TPackageInstall::SetInstalledForTest(true);
        StartServer();
        OpenWindow();
        RunUpdate();
        QCOMPARE(Messages(), QStringList{message});
        VerifyNothingLeft();
        QVERIFY(!QFile::exists(Record()));
        QVERIFY(!m_form->RestartAfterUpdate());
    }

    // The system-wide deployment file sets the key: another key written into the user's file,
    // and a manifest signed with it, change nothing.
    void systemKeyCannotBeOverridden()
    {
        const QString system = m_dir.filePath(QStringLiteral("xdg/Vilo"));
        QVERIFY(QDir().mkpath(system));
        // A folder that does not exist comes first and the test's folder second, so the search
        // must go past a missing folder.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("xdg-none")) + QLatin1Char(':')
                                                     + m_dir.filePath(QStringLiteral("xdg"))));
        // The system-wide file holds the publisher's key and a host.
        QVERIFY(WriteAll(system + QLatin1Char('/') + QFileInfo(TDBModule::SettingsFileName()).fileName(),
                         "[Deployment]\nUpdatePublicKey=" + m_publicKey.toLatin1() + "\nUpdateHost=127.0.0.1\n"));
        const QString other = m_dir.filePath(QStringLiteral("other.pem"));
        QVERIFY(QFile::exists(other) || MakeKey(other));
        Publish(Script(), false);
        // The installer is signed with another key, which the user's file below claims, along with
        // an unusable host.
        const QString otherKey = Sign(Installer(), other);
        QVERIFY(!otherKey.isEmpty());
        StartServer();
        OpenWindow({{QStringLiteral("UpdatePublicKey"), otherKey}, {QStringLiteral("UpdateHost"), QStringLiteral("localhost.invalid")}});
        // The system file's key and host win over the user's.
        QCOMPARE(m_module->Deployment().UpdatePublicKey(), m_publicKey);
        QCOMPARE(m_module->Deployment().UpdateHost(), QStringLiteral("127.0.0.1"));
        // A key the system file leaves open still comes from the user's file.
        QCOMPARE(m_module->Deployment().UpdatePort(), m_server->HttpPort());
        // The installer signed with the other key fails against the system key.
        RunUpdate();
        QCOMPARE(Messages(), QStringList{kBadSignature});
        VerifyNothingLeft();
    }

    // An earlier download that cannot be deleted stops the update with the reason; the action
    // keeps "Keskeytä" until it is pressed again, which resets it.
    void earlierDownloadThatCannotGo()
    {
        Publish(Script());
        StartServer();
        OpenWindow();
        // A folder in the file's place, with something in it, cannot be removed as a file.
        QVERIFY(QDir().mkpath(Downloaded() + QStringLiteral("/inside")));
        QSignalSpy ended(m_form.get(), &TMainForm::UpdateEnded);
        UpdateAct()->trigger();
        // The reason is shown at once, inside the trigger.
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages()[0].contains(QStringLiteral("Aiemmin ladattua päivitystä")), qPrintable(Messages()[0]));
        QCOMPARE(UpdateAct()->text(), QStringLiteral("Keskeytä"));
        UpdateAct()->trigger();
        QCOMPARE(UpdateAct()->text(), QStringLiteral("Päivitä"));
        QVERIFY(!m_form->Downloading());
        // The second press only resets the action; no UpdateEnded comes.
        QCOMPARE(ended.count(), 0);
        QCOMPARE(Messages().size(), 1);
        // QDir::Files leaves the folder itself out: no file was downloaded.
        QCOMPARE(QDir(TMainForm::UpdateFolder()).entryList(QDir::Files), QStringList());
        QVERIFY(!QFile::exists(ArgsFile()));
    }

    // The server goes away in the middle: the failure is told and the partial file deleted.
    void networkLossIsTold()
    {
        Publish(Script(kLarge));
        StartServer();
        OpenWindow();
        QSignalSpy ended(m_form.get(), &TMainForm::UpdateEnded);
        UpdateAct()->trigger();
        WaitForProgress();
        // Paused first so no more bytes arrive, then killed so the connection breaks mid-transfer.
        m_server->Pause();
        m_server->Kill();
        QVERIFY(ended.count() == 1 || ended.wait(30000));
        QCOMPARE(Messages(), QStringList{kFailed});
        VerifyNothingLeft();
    }

    // Closing the window during the download stops it without a message.
    void closingStopsTheDownload()
    {
        Publish(Script(kLarge));
        StartServer();
        OpenWindow();
        UpdateAct()->trigger();
        WaitForProgress();
        m_server->Pause();
        // The window closes while the server is paused; resuming afterwards must bring no message
        // and leave no file.
        m_form->close();
        m_server->Resume();
        QVERIFY(Messages().isEmpty());
        VerifyNothingLeft();
    }

    // A deployment on HTTPS: the version and the installer come over TLS from a server of the
    // deployment's own CA.
    void overHttps()
    {
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("tls"))));
        // A test CA and a server certificate and key are made in the folder; the error text
        // explains a failure.
        const TestSupport::TTestCertificates tls = TestSupport::MakeTestCa(m_dir.filePath(QStringLiteral("tls")));
        QVERIFY2(tls.IsValid(), qPrintable(tls.error));
        Publish(Script());
        StartServer({QStringLiteral("--cloud-port"), TServerProcess::FreePort, QStringLiteral("--tls-cert"),
                     tls.serverCertificate, QStringLiteral("--tls-key"), tls.serverKey});
        // The update is fetched over https from the server's cloud port, with the CA just made
        // given as UpdateCaFile.
        OpenWindow({{QStringLiteral("UpdateScheme"), QStringLiteral("https")},
                    {QStringLiteral("UpdateHost"), QStringLiteral("localhost")},
                    {QStringLiteral("UpdatePort"), QString::number(m_server->CloudPort())},
                    {QStringLiteral("UpdateCaFile"), tls.caCertificate}});
        // The icon shows only if the version query over TLS succeeded.
        QVERIFY(Image2()->isVisible());
        RunUpdate();
        QCOMPARE(Messages(), QStringList{BuildTreeMessage()});
        QVERIFY(QFile::exists(Downloaded()));
    }

    // ---- the pieces ----------------------------------------------------------------------------

    void deploymentSettings_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("caFile");
        // Defaults: plain http, the default host and port 80, with the manifest at
        // /Tikla/update.manifest.
        QTest::newRow("defaults") << QByteArray() << "http://update.tikla.example:80/Tikla/update.manifest" << "";
        // The scheme is matched without regard to case; https takes port 443 unless one is given.
        QTest::newRow("https takes 443") << QByteArray("UpdateScheme=HTTPS\n")
                                         << "https://update.tikla.example:443/Tikla/update.manifest" << "";
        QTest::newRow("https with port")
            << QByteArray("UpdateScheme=https\nUpdatePort=8443\nUpdateHost=u.example\nUpdateCaFile=/etc/ca.pem\n")
            << "https://u.example:8443/Tikla/update.manifest" << "/etc/ca.pem";
        // A scheme other than http or https falls back to http.
        QTest::newRow("unknown scheme") << QByteArray("UpdateScheme=ftp\n")
                                        << "http://update.tikla.example:80/Tikla/update.manifest" << "";
    }

    void deploymentSettings()
    {
        QFETCH(QByteArray, section);
        QFETCH(QString, url);
        QFETCH(QString, caFile);
        const QString fileName = m_dir.filePath(QStringLiteral("deployment.ini"));
        QVERIFY(WriteAll(fileName, "[Deployment]\n" + section));
        TDeploymentSettings settings;
        settings.Load(fileName);
        QCOMPARE(TUpdateDownload::ManifestUrl(settings).toString(QUrl::None), url);
        // The file URL replaces only the manifest's name in the path.
        QCOMPARE(TUpdateDownload::FileUrl(settings, QStringLiteral("tikla_1.0.0.2_amd64.deb")).toString(QUrl::None),
                 QString(url).replace(QStringLiteral("update.manifest"), QStringLiteral("tikla_1.0.0.2_amd64.deb")));
        QCOMPARE(settings.UpdateCaFile(), caFile);
        // The key is not in these sections, so it reads empty.
        QVERIFY(settings.UpdatePublicKey().isEmpty());
    }

    void keyForms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("usable");
        QTest::newRow("PEM") << "pem" << true;
        QTest::newRow("PEM on one line") << "one line" << true;
        QTest::newRow("Base64 body") << "body" << true;
        QTest::newRow("body with a character changed") << "changed" << false;
        QTest::newRow("body cut short") << "short" << false;
        QTest::newRow("body with more after it") << "longer" << false;
        QTest::newRow("private key") << "private" << false;
        QTest::newRow("empty") << "empty" << false;
    }

    // The key of the settings may be written as the deployment has it at hand; a signature
    // made with the openssl command itself is as good as the server's.
    void keyForms()
    {
        QFETCH(QString, form);
        QFETCH(bool, usable);
        const QString pem = PublicPem(m_key);
        QVERIFY(pem.startsWith(QLatin1String("-----BEGIN PUBLIC KEY-----")));
        QString key;
        // "changed" swaps the character at index 14 of the Base64 body between A and B, changing
        // the decoded key bytes; "short" drops one decoded byte and "longer" appends one before
        // encoding again; "private" is the PEM private key; the "empty" row matches no branch and
        // leaves the key empty.
        if (form == QLatin1String("pem"))
            key = pem;
        else if (form == QLatin1String("one line"))
            key = pem.simplified();
        else if (form == QLatin1String("body"))
            key = m_publicKey;
        else if (form == QLatin1String("changed"))
            key = m_publicKey.left(14) + (m_publicKey[14] == QLatin1Char('A') ? u'B' : u'A') + m_publicKey.mid(15);
        else if (form == QLatin1String("short"))
            key = QString::fromLatin1(QByteArray::fromBase64(m_publicKey.toLatin1()).chopped(1).toBase64());
        else if (form == QLatin1String("longer"))
            key = QString::fromLatin1(QByteArray(QByteArray::fromBase64(m_publicKey.toLatin1()) + "x").toBase64());
        else if (form == QLatin1String("private"))
            key = QString::fromLatin1(ReadAll(m_key));
        QCOMPARE(TInstallerSignature::IsUsableKey(key), usable);

        const QString file = m_dir.filePath(QStringLiteral("signed-by-openssl"));
        QVERIFY(WriteAll(file, "some installer\n"));
        bool signedByOpenssl = false;
        Openssl({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"), m_key,
                 QStringLiteral("-rawin"), QStringLiteral("-in"), file, QStringLiteral("-out"),
                 file + QStringLiteral(".sig")},
                &signedByOpenssl);
        QVERIFY(signedByOpenssl);
        const QByteArray signature = ReadAll(file + QStringLiteral(".sig"));
        // openssl's signature is exactly SignatureSize bytes long.
        QCOMPARE(signature.size(), TInstallerSignature::SignatureSize);
        using R = TInstallerSignature::TResult;
        // An empty key gives NoKey; any other unusable form gives BadKey.
        const R expected = usable ? R::Valid : (form == QLatin1String("empty") ? R::NoKey : R::BadKey);
        QCOMPARE(TInstallerSignature::Verify(key, file, signature), expected);
        if (usable) {
            // The file changed after signing gives Mismatch; a file that does not exist gives
            // Unreadable.
            QVERIFY(WriteAll(file, "some installer!\n"));
            QCOMPARE(TInstallerSignature::Verify(key, file, signature), R::Mismatch);
            QCOMPARE(TInstallerSignature::Verify(key, m_dir.filePath(QStringLiteral("missing")), signature),
                     R::Unreadable);
        }
    }

    // The signing command refuses what it cannot sign with a clear word and writes nothing.
    void signingCommand_data()
    {
        QTest::addColumn<QString>("key"); // "none", "rsa", "missing", "garbage"
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("no key given") << "none" << 2 << "needs --signing-key";
        QTest::newRow("RSA key") << "rsa" << 1 << "is not an Ed25519 key";
        QTest::newRow("missing key") << "missing" << 1 << "cannot read the key";
        QTest::newRow("not a key") << "garbage" << 1 << "holds no unencrypted PEM private key";
        QTest::newRow("no package fields") << "no fields" << 2 << "needs --package, --package-version and --architecture";
        QTest::newRow("version of three numbers") << "bad version" << 1 << "is not four numbers";
        QTest::newRow("not a Debian package") << "bad deb" << 1 << "cannot read the package fields";
    }

    void signingCommand()
    {
        QFETCH(QString, key);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        // A folder per row, so the closing file list sees only this row's file.
        const QDir folder(m_dir.filePath(QStringLiteral("to-sign-") + key));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        // Named like a package so the signing command tries to read its fields, which the text
        // "installer" does not hold.
        const QString file = folder.filePath(key == QLatin1String("bad deb") ? QStringLiteral("tikla_1.0.0.2_amd64.deb")
                                                                            : QStringLiteral("to-sign"));
        QVERIFY(WriteAll(file, "installer"));
        QFile::remove(file + QStringLiteral(".sig"));
        QStringList args{QStringLiteral("installer"), QStringLiteral("sign"), file};
        // Package fields are given except in the rows that test their absence or their reading
        // from the file.
        if (key != QLatin1String("no fields") && key != QLatin1String("bad deb")) {
            args << QStringLiteral("--package") << QStringLiteral("tikla") << QStringLiteral("--package-version")
                 << (key == QLatin1String("bad version") ? QStringLiteral("1.0.2") : QStringLiteral("1.0.0.2"))
                 << QStringLiteral("--architecture") << QStringLiteral("amd64");
        }
        // A good key in the rows that test something other than the key.
        if (key == QLatin1String("no fields") || key == QLatin1String("bad version") || key == QLatin1String("bad deb"))
            args << QStringLiteral("--signing-key") << m_key;
        if (key == QLatin1String("rsa")) {
            const QString rsa = m_dir.filePath(QStringLiteral("rsa.pem"));
            QVERIFY(QFile::exists(rsa) || MakeKey(rsa, QStringLiteral("rsa")));
            args << QStringLiteral("--signing-key") << rsa;
        } else if (key == QLatin1String("missing")) {
            args << QStringLiteral("--signing-key") << m_dir.filePath(QStringLiteral("nothing.pem"));
        } else if (key == QLatin1String("garbage")) {
            // The file to be signed is offered as its own key.
            args << QStringLiteral("--signing-key") << file;
        }
        const TestSupport::TRun run = TServerProcess(m_dir.filePath(QStringLiteral("sign.db"))).Admin(args);
        // Missing arguments end with 2 and unusable input with 1, as the rows expect.
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
        // Only the input is left: the command wrote no signature.
        QCOMPARE(folder.entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});
    }
};

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
