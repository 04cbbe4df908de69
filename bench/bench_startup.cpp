// Cold start and resident memory of tikla against a minimal Qt window program, in one run.
//
//   bench_startup [--runs 10] [--settle-ms 1000]
//
// Both programs run offscreen, untouched, with the probe library (StartupProbe.cpp) preloaded:
// the start is the moment before the process is started, the end the probe's report of the
// first painted window and of the first painted main window. Memory is read from /proc after
// tikla has logged in to a tikla-server with demo data (every code list loaded) and after the
// minimal program has painted, each left to settle for --settle-ms first. The minimal program
// also runs at tikla's window size, for the start and for memory.

#include "ServerProcess.h"
#include "TestSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct TMeasure
{
    double windowMs = -1; // first painted top-level window
    double mainMs = -1;   // first painted main window
    double mainCpuMs = -1; // processor time of all threads up to that paint
    long rssKiB = -1;
    long pssKiB = -1;
};

// A "Key:   1234 kB" line of a /proc file.
long ProcKiB(qint64 pid, const char *file, const QByteArray &key)
{
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(file)));
    if (!proc.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : proc.readAll().split('\n')) {
        if (line.startsWith(QByteArray(key + ':')))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// One start of `program` in a home of its own with `settings` as its settings file.
TMeasure RunOnce(const QString &program, const QString &probe, const QByteArray &settings, bool untilReady,
                 int settleMs, const QString &minimalSize = QString())
{
    TMeasure measure;
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("config/Vilo"));
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile ini(home.filePath(QStringLiteral("config/Vilo/tikla.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(settings);
    ini.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), probe);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("TMPDIR"), home.path());
    if (!minimalSize.isEmpty())
        env.insert(QStringLiteral("TIKLA_MINIMAL_SIZE"), minimalSize);
    if (untilReady && !program.endsWith(QLatin1String("/tikla")))
        env.insert(QStringLiteral("TIKLA_PROBE_READY"), QStringLiteral("paint"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);

    const long long start = MonotonicNs();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return measure;
    QByteArray pending;
    bool ready = false;
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && (measure.mainMs < 0 || (untilReady && !ready))) {
        if (!process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        pending += process.readAllStandardError();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> fields = pending.left(end).split(' ');
            pending.remove(0, end + 1);
            if (fields.value(0) != "TIKLA-PROBE")
                continue;
            const double ms = (fields.value(2).toLongLong() - start) / 1e6;
            if (fields.value(1) == "window")
                measure.windowMs = ms;
            else if (fields.value(1) == "main") {
                measure.mainMs = ms;
                measure.mainCpuMs = fields.value(3).toLongLong() / 1e6;
            }
            else if (fields.value(1) == "ready")
                ready = true;
        }
    }
    if (untilReady && ready) {
        // Settled: what the program keeps, not what it passed through on the way.
        process.waitForFinished(settleMs);
        measure.rssKiB = ProcKiB(process.processId(), "status", "VmRSS");
        measure.pssKiB = ProcKiB(process.processId(), "smaps_rollup", "Pss");
        // For finding where the memory goes: the last run's mappings, kept by program name.
        const QString dumpDir = qEnvironmentVariable("TIKLA_BENCH_SMAPS_DIR");
        if (!dumpDir.isEmpty()) {
            QFile smaps(QStringLiteral("/proc/%1/smaps").arg(process.processId()));
            QFile out(QDir(dumpDir).filePath(QFileInfo(program).fileName() + QStringLiteral(".smaps")));
            if (smaps.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                out.write(smaps.readAll());
        }
    }
    process.kill();
    process.waitForFinished(10000);
    return measure;
}

double Median(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Row(const char *what, double minimal, double tikla, const char *unit)
{
    std::printf("%-34s %10.1f %10.1f %8.2fx  %s\n", what, minimal, tikla, minimal > 0 ? tikla / minimal : 0.0, unit);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("Starts of each program."), QStringLiteral("n"),
                               QStringLiteral("10"));
    QCommandLineOption settleOpt(QStringLiteral("settle-ms"), QStringLiteral("Wait before memory is read."),
                                 QStringLiteral("ms"), QStringLiteral("1000"));
    parser.addOptions({runsOpt, settleOpt});
    parser.process(app);
    const int runs = qMax(1, parser.value(runsOpt).toInt());
    const int settleMs = qMax(0, parser.value(settleOpt).toInt());

    const QString tikla = TestSupport::ExecutablePath(QStringLiteral("tikla"));
    const QString minimal = TestSupport::ExecutablePath(QStringLiteral("bench_minimal_window"));
    const QString probe = QStringLiteral(TIKLA_STARTUP_PROBE);
    if (tikla.isEmpty() || minimal.isEmpty() || !QFile::exists(probe)) {
        std::fprintf(stderr, "build tikla, bench_minimal_window and tikla_startup_probe first\n");
        return 1;
    }

    TestSupport::TServerProcess server;
    if (!server.Start({QStringLiteral("--demo")})) {
        std::fprintf(stderr, "tikla-server did not start\n");
        return 1;
    }
    const quint16 closed = TestSupport::FreeTcpPort();
    // Nothing to connect to: the window comes up and stays disconnected.
    const QByteArray idle = QStringLiteral("[Settings]\nHost=127.0.0.1\nPort=%1\nLogin=0\nAutoServer=0\n"
                                           "[Deployment]\nUpdateHost=127.0.0.1\nUpdatePort=%1\n")
                                .arg(closed)
                                .toUtf8();
    // The demo user, remembered: the program logs in and loads every code list.
    const QByteArray loggedIn = QStringLiteral("[Settings]\nHost=127.0.0.1\nPort=%1\nUsername=demo@tikla.example\n"
                                               "Password=%2\nLogin=1\nAutoServer=0\n"
                                               "[Deployment]\nUpdateHost=127.0.0.1\nUpdatePort=%3\n")
                                    .arg(server.Port())
                                    .arg(QString::fromLatin1(QByteArray("demo").toBase64()))
                                    .arg(closed)
                                    .toUtf8();

    std::vector<double> rssSized, pssSized, mainSized, cpuSized;
    std::vector<double> windowMin, windowTikla, mainMin, mainTikla, cpuMin, cpuTikla, rssMin, rssTikla, pssMin, pssTikla;
    for (int i = 0; i < runs; ++i) {
        // Alternating, so that both see the same machine.
        const TMeasure m = RunOnce(minimal, probe, idle, false, 0);
        const TMeasure t = RunOnce(tikla, probe, idle, false, 0);
        // The first paint fills the whole window: a larger one costs more of it.
        const TMeasure s = RunOnce(minimal, probe, idle, false, 0, QStringLiteral("1030x660"));
        mainSized.push_back(s.mainMs);
        cpuSized.push_back(s.mainCpuMs);
        windowMin.push_back(m.windowMs);
        windowTikla.push_back(t.windowMs);
        mainMin.push_back(m.mainMs);
        mainTikla.push_back(t.mainMs);
        cpuMin.push_back(m.mainCpuMs);
        cpuTikla.push_back(t.mainCpuMs);
    }
    const int memoryRuns = qMax(1, runs / 3);
    for (int i = 0; i < memoryRuns; ++i) {
        const TMeasure m = RunOnce(minimal, probe, idle, true, settleMs);
        const TMeasure t = RunOnce(tikla, probe, loggedIn, true, settleMs);
        // tikla's main window at 96 dots per inch.
        const TMeasure sized = RunOnce(minimal, probe, idle, true, settleMs, QStringLiteral("1030x660"));
        rssSized.push_back(sized.rssKiB);
        pssSized.push_back(sized.pssKiB);
        rssMin.push_back(m.rssKiB);
        rssTikla.push_back(t.rssKiB);
        pssMin.push_back(m.pssKiB);
        pssTikla.push_back(t.pssKiB);
    }

    std::printf("Offscreen, %d starts each (memory: %d, settled %d ms), medians\n\n", runs, memoryRuns, settleMs);
    std::printf("%-34s %10s %10s %9s\n", "", "minimal", "tikla", "ratio");
    Row("start to first painted window", Median(windowMin), Median(windowTikla), "ms");
    Row("start to first painted main window", Median(mainMin), Median(mainTikla), "ms");
    // Less at the mercy of other work on the machine than the elapsed time.
    Row("processor time to that paint", Median(cpuMin), Median(cpuTikla), "ms");
    Row("resident set (VmRSS)", Median(rssMin) / 1024.0, Median(rssTikla) / 1024.0, "MiB");
    Row("proportional set (Pss)", Median(pssMin) / 1024.0, Median(pssTikla) / 1024.0, "MiB");
    std::printf("The minimal window at tikla's size (1030 x 660):\n");
    Row("start to first painted main window", Median(mainSized), Median(mainTikla), "ms");
    Row("processor time to that paint", Median(cpuSized), Median(cpuTikla), "ms");
    Row("resident set (VmRSS)", Median(rssSized) / 1024.0, Median(rssTikla) / 1024.0, "MiB");
    Row("proportional set (Pss)", Median(pssSized) / 1024.0, Median(pssTikla) / 1024.0, "MiB");
    return 0;
}
