// Loaded into a program under test with LD_PRELOAD by bench_startup, so that the program
// itself stays untouched. It reports on stderr, with the monotonic clock and the processor
// time of the whole process (all its threads) in nanoseconds:
//
//   TIKLA-PROBE window <ns> <cpu-ns> <name>  the first paint of any top-level window (its name)
//   TIKLA-PROBE main <ns> <cpu-ns>           the first paint of the window named "MainForm"
//   TIKLA-PROBE ready <ns> <cpu-ns>          the main window says it is connected
//                                            ("Yhdistetty ..."), or at once after its first
//                                            paint when TIKLA_PROBE_READY is "paint"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

long long ClockNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void Report(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "TIKLA-PROBE %s %lld %lld %s\n", what, ClockNs(CLOCK_MONOTONIC),
                 ClockNs(CLOCK_PROCESS_CPUTIME_ID), qPrintable(detail));
    std::fflush(stderr);
}

QWidget *MainForm()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("MainForm"))
            return widget;
    }
    return nullptr;
}

class TProbe : public QObject
{
public:
    TProbe() { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || FMainPainted)
            return false;
        QWidget *window = static_cast<QWidget *>(watched)->window();
        if (!FWindowPainted) {
            FWindowPainted = true;
            const QString name = window->objectName();
            // After the paint has been delivered.
            QTimer::singleShot(0, this, [name] { Report("window", name); });
        }
        if (window->objectName() == QLatin1String("MainForm")) {
            FMainPainted = true;
            QTimer::singleShot(0, this, [this] {
                Report("main");
                WatchReady();
            });
        }
        return false;
    }

private:
    void WatchReady()
    {
        if (qEnvironmentVariable("TIKLA_PROBE_READY") == QLatin1String("paint")) {
            Report("ready");
            return;
        }
        // A probe cannot wait for a signal of a program it knows nothing of: it looks.
        auto *poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [poll] {
            QWidget *main = MainForm();
            if (!main)
                return;
            for (QLabel *label : main->findChildren<QLabel *>()) {
                if (label->text().startsWith(QLatin1String("Yhdistetty "))) {
                    poll->stop();
                    Report("ready");
                    return;
                }
            }
        });
        poll->start();
    }

    bool FWindowPainted = false;
    bool FMainPainted = false;
};

void Install()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        new TProbe;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
