/*
 * Checks of the program's start: command-line switches, the choice of time separator, the home and
 * data paths, themes, the single-instance lock, and two runs of the built program as a child
 * process. The child-process tests write settings under a temporary home with WriteProgramSettings
 * and start the program with ProgramEnvironment. They then follow its merged output for trace
 * lines that mark how far it has got. main builds a QApplication itself, because the theme checks
 * read the widget palette.
 */
#include "TestSupport.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Themes.h"
#include "platform/ApplicationUtils.h"
#include "platform/SingleInstance.h"
#include "platform/StartupOptions.h"
#include "session/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// Settings for a started program: its update check goes to a closed loopback port,
// never to the default host. Answers false when they cannot be written.
bool WriteProgramSettings(bool withoutServer)
{
    // The settings file lives in the home path, so the caller's TTempHome must exist first for the
    // file to land in the temporary home.
    TIniFile ini(TApplicationUtils::GetHomePath() + QStringLiteral("tikla.ini"));
    // An empty Host leaves the program with no server to connect to.
    if (withoutServer)
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Host"), QString());
    ini.WriteString(QStringLiteral("Deployment"), QStringLiteral("UpdateHost"), QStringLiteral("127.0.0.1"));
    ini.WriteInteger(QStringLiteral("Deployment"), QStringLiteral("UpdatePort"), TestSupport::FreeTcpPort());
    // The folder is made before saving because the path functions never create it.
    return QDir().mkpath(TApplicationUtils::GetHomePath()) && ini.Save();
}

// A started program's environment: offscreen, tracing, and its single-instance socket in the
// temporary folder of `home`, apart from other tests' copies of the program.
QProcessEnvironment ProgramEnvironment(const TestSupport::TTempHome &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Turns on the trace category whose lines, such as "CREATED", the tests wait for.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tikla.trace=true"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), home.Path());
    return env;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void switches_data();
    void switches();
    void timeSeparator_data();
    void timeSeparator();
    void homeAndDataPath();
    void themes();
    void secondInstanceWakesFirst();
    void staleLockDoesNotBlock();
    void secondProcessExitsWithZero();
    void startLoadsOnlyWhatItUses();
};

void TestStartup::switches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("cloud");
    // A switch is a single dash or slash followed by the exact word, in any case; bare words, a
    // double dash and longer words are not switches, and unknown arguments are ignored.
    QTest::newRow("none") << QStringList{} << false << false;
    QTest::newRow("dash") << QStringList{"-update"} << true << false;
    QTest::newRow("slash upper") << QStringList{"/UPDATE"} << true << false;
    QTest::newRow("mixed case cloud") << QStringList{"-ClOuD"} << false << true;
    QTest::newRow("both") << QStringList{"/cloud", "-Update"} << true << true;
    QTest::newRow("bare word") << QStringList{"update", "cloud"} << false << false;
    QTest::newRow("double dash") << QStringList{"--update"} << false << false;
    QTest::newRow("prefix only") << QStringList{"-updates", "/clouds"} << false << false;
    QTest::newRow("other args ignored") << QStringList{"foo", "-x", "/cloud"} << false << true;
}

void TestStartup::switches()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, update);
    QFETCH(bool, cloud);
    // The first element is the program's path, so the parsed switches start after it.
    TStartupOptions::Parse(QStringList{QStringLiteral("tikla")} + arguments);
    QCOMPARE(TStartupOptions::UpdateFlag(), update);
    QCOMPARE(TStartupOptions::CloudFlag(), cloud);
    // The program's own path is never taken as a switch.
    TStartupOptions::Parse({QStringLiteral("/update")});
    QVERIFY(!TStartupOptions::UpdateFlag());
}

void TestStartup::timeSeparator_data()
{
    QTest::addColumn<QString>("dateSep");
    QTest::addColumn<QString>("timeSep");
    QTest::addColumn<QString>("expected");
    // Only when both separators are a point does the time separator become a colon; otherwise the
    // time separator is kept as it is.
    QTest::newRow("both points") << "." << "." << ":";
    QTest::newRow("already different") << "." << ":" << ":";
    QTest::newRow("equal but not point") << "/" << "/" << "/";
    QTest::newRow("point time only") << "-" << "." << ".";
}

void TestStartup::timeSeparator()
{
    QFETCH(QString, dateSep);
    QFETCH(QString, timeSep);
    QFETCH(QString, expected);
    QCOMPARE(TFormatSettings::FixedTimeSeparator(dateSep, timeSep), expected);
    // These separator checks are the same in every row and do not use the row's data.
    QCOMPARE(TFormatSettings::SeparatorOf(QStringLiteral("d.M.yyyy")), QStringLiteral("."));
    QCOMPARE(TFormatSettings::SeparatorOf(QStringLiteral("HH.mm")), QStringLiteral("."));
    QCOMPARE(TFormatSettings::SeparatorOf(QStringLiteral("h:mm AP")), QStringLiteral(":"));
}

void TestStartup::homeAndDataPath()
{
    TestSupport::TTempHome home;
    const QString sep = QDir::separator();
    const QString homePath = TApplicationUtils::GetHomePath();
    // The home path is the native config path plus "Vilo" and ends with a separator; the data path
    // adds "Data" and another separator.
    QCOMPARE(homePath, QDir::toNativeSeparators(home.ConfigPath()) + sep + "Vilo" + sep);
    QCOMPARE(TApplicationUtils::GetDataPath(), homePath + "Data" + sep);
    QVERIFY2(!QDir(homePath).exists(), "the path functions must not create the folder");
}

void TestStartup::themes()
{
    QVERIFY(TThemes::Names().contains(QStringLiteral("Luna")));
    // Names are matched without regard to case, and Current reports the name as listed.
    QVERIFY(TThemes::TrySetStyle(QStringLiteral("luna")));
    QCOMPARE(TThemes::Current(), QStringLiteral("Luna"));
    // A failed choice leaves the current theme unchanged.
    QVERIFY(!TThemes::TrySetStyle(QStringLiteral("No Such Theme")));
    QCOMPARE(TThemes::Current(), QStringLiteral("Luna"));
    // Asked to, the failure is shown as the program shows every message.
    TMessageUtils::ClearAnswered();
    TMessageUtils::AnswerNext(TMessageUtils::IDOK);
    QVERIFY(!TThemes::TrySetStyle(QStringLiteral("No Such Theme"), true));
    QCOMPARE(TMessageUtils::Answered().size(), 1);
    QCOMPARE(TMessageUtils::Answered().first().Text, QStringLiteral("Tyyliä 'No Such Theme' ei löydy."));
    QCOMPARE(TMessageUtils::Answered().first().Icon, QMessageBox::Critical);
    QCOMPARE(TThemes::Current(), QStringLiteral("Luna"));

    // The automatic choice keeps its name and takes the desktop's light or dark colours.
    const auto windowLightness = [] { return QApplication::palette().color(QPalette::Window).lightness(); };
    // true means the desktop prefers dark; the window colour's lightness, on a 0 to 255 scale,
    // must then be below 80.
    TThemes::SetDesktopPreference(true);
    QVERIFY(TThemes::TrySetStyle(QStringLiteral("Automaattinen")));
    QCOMPARE(TThemes::Current(), QStringLiteral("Automaattinen"));
    QVERIFY(windowLightness() < 80);
    TThemes::SetDesktopPreference(false);
    // A lower-case name is accepted; with light preferred, the window colour's lightness must be
    // above 200.
    QVERIFY(TThemes::TrySetStyle(QStringLiteral("automaattinen")));
    QCOMPARE(TThemes::Current(), QStringLiteral("Automaattinen"));
    QVERIFY(windowLightness() > 200);
    // Without a portal (as here) the platform's own colours decide: light.
    TThemes::SetDesktopPreference(std::nullopt);
    QVERIFY(!TThemes::DesktopPrefersDark());
    // Luna is set again, leaving the automatic choice behind.
    QVERIFY(TThemes::TrySetStyle(QStringLiteral("Luna")));
}

void TestStartup::secondInstanceWakesFirst()
{
    TestSupport::TTempHome home;
    TSingleInstance first(QStringLiteral("TiklaTest"));
    // The first instance with this name takes the lock; the spy is attached before the second
    // start so its request is not missed.
    QCOMPARE(first.Start(), TSingleInstance::TOutcome::FirstCopy);
    QSignalSpy restarts(&first, &TSingleInstance::restartRequested);

    TSingleInstance second(QStringLiteral("TiklaTest"));
    // A second instance with the same name finds the first and asks it to restart; the signal
    // arrives through the event loop, hence the wait of up to 5 s.
    QCOMPARE(second.Start(), TSingleInstance::TOutcome::SecondCopy);
    QVERIFY(restarts.wait(5000));
    QCOMPARE(restarts.count(), 1);
}

void TestStartup::staleLockDoesNotBlock()
{
    TestSupport::TTempHome home;
    TSingleInstance probe(QStringLiteral("TiklaStale"));
    // A lock file whose holder has ended, as a crashed first copy leaves it.
    QProcess dead;
    // Running "true" to its end gives a process id that no running process holds; QProcess reports
    // 0 once the process has ended, and a large id is used instead.
    dead.start(QStringLiteral("true"));
    QVERIFY(dead.waitForFinished());
    const qint64 deadPid = dead.processId() ? dead.processId() : 999999;
    QFile lock(probe.LockFilePath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    // The lock file holds the process id, an application name and this host's name on separate
    // lines, so the holder is judged as a local process that has ended.
    lock.write(QByteArray::number(deadPid) + "\ntikla\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    // The lock left by the ended process is taken over.
    QCOMPARE(probe.Start(), TSingleInstance::TOutcome::FirstCopy);
}

void TestStartup::secondProcessExitsWithZero()
{
    const QString tikla = TestSupport::ExecutablePath(QStringLiteral("tikla"));
    // Fails rather than skips when the program was not built.
    QVERIFY2(!tikla.isEmpty(), "tikla executable not built");
    TestSupport::TTempHome home;
    QVERIFY(WriteProgramSettings(false));

    QProcess first;
    const QProcessEnvironment env = ProgramEnvironment(home);
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(tikla, {});
    QVERIFY(first.waitForStarted());
    // Collects the first copy's output; each poll below appends what arrived since the last one,
    // because readAll consumes it.
    QByteArray firstOutput;
    // The first copy announces its lock; only then is a second start meaningful.
    QTRY_VERIFY_WITH_TIMEOUT((firstOutput += first.readAll()).contains("CREATED"), 20000);

    QProcess second;
    second.setProcessEnvironment(env);
    // Given "-update", the second copy must hand over to the first and end normally with code 0.
    second.start(tikla, {QStringLiteral("-update")});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // The first copy logs that it received the restart request.
    QTRY_VERIFY_WITH_TIMEOUT((firstOutput += first.readAll()).contains("WM_TIKLA_RESTART RECEIVED"), 20000);
    // Asked to end, killed if still running after 5 s, then waited for, so no process outlives the
    // test.
    first.terminate();
    if (!first.waitForFinished(5000))
        first.kill();
    first.waitForFinished();
}

void TestStartup::startLoadsOnlyWhatItUses()
{
    // What the start maps is paid by every start in memory and time. These are loaded when
    // first needed: libcrypto for an update's signature, the location plugins when location is
    // allowed; and the network monitor works without GLib's (GIO). Nor is the keychain's
    // thread (with its D-Bus connection) started before a password is needed.
    const QString tikla = TestSupport::ExecutablePath(QStringLiteral("tikla"));
    QVERIFY2(!tikla.isEmpty(), "tikla executable not built");
    TestSupport::TTempHome home;
    // No server in the settings, so the start does no connection work that could load libraries.
    QVERIFY(WriteProgramSettings(true));

    QProcess program;
    QProcessEnvironment env = ProgramEnvironment(home);
    // Removed so that a network backend chosen through the environment does not decide what the
    // program loads.
    env.remove(QStringLiteral("TIKLA_NETWORK_BACKEND"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(tikla, {});
    QVERIFY(program.waitForStarted());
    QByteArray output;
    // The measurement waits until the main form's creation has ended, which the trace reports.
    QTRY_VERIFY_WITH_TIMEOUT((output += program.readAll()).contains("TMainForm.FormCreate Ends"), 20000);

    // Linux's /proc maps file lists every file mapped into the process; it and the thread names
    // are read before the kill, because the entries vanish when the process ends.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QStringList threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(program.processId());
    // Each thread is a directory under task, and its comm file holds the thread's name.
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            threads << QString::fromUtf8(comm.readAll().trimmed());
    }
    program.kill();
    program.waitForFinished();
    // Shows that the maps text holds library paths at all, so the absences checked below mean
    // something.
    QVERIFY(mapped.contains("libQt6Widgets.so"));
    // The slashes make each pattern match only a path part: a library file or a plugin folder.
    for (const char *library : {"/libcrypto.so", "/libgio-2.0.so", "/networkinformation/", "/position/"})
        QVERIFY2(!mapped.contains(library), library);
    // An empty list would let the keychain check pass without any thread having been read.
    QVERIFY2(!threads.isEmpty(), "no threads read");
    QVERIFY2(!threads.contains(QStringLiteral("keychain")), qPrintable(threads.join(QLatin1Char(' '))));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
