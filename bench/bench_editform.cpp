// The stamp editing window against tikla-server with the demo data and a heavy user: a month
// of events with allocations switching every few minutes.
//  1. opening the window (today's events),
//  2. a month of events shown as a range, and a single heavy day,
// each measured from the server's last answer to the window painted (offscreen), and as a whole.
// With --grab DIR the window and its dialogs are saved as pictures instead (run once with
// QT_SCALE_FACTOR=1 and once with 1.5); the file names carry the scale.
//
//   bench_editform [--runs 20] [--events-per-day 60] [--grab DIR]

#include "PasswordHasher.h"
#include "ServerDatabase.h"
#include "SessionFixture.h"
#include "DemoData.h"
#include "TimeStore.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Themes.h"
#include "toolkit/Translations.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "platform/ApplicationUtils.h"
#include "platform/Clock.h"
#include "session/IniFile.h"
#include "windows/editform/EditForm.h"
#include "windows/editform/EventGrid.h"
#include "windows/editform/EventModel.h"
#include "windows/BrowseCodeDlg.h"
#include "windows/ReconcileErrorForm.h"
#include "windows/SearchBarcodesDlg.h"
#include "windows/SelectCodeDlg.h"
#include "windows/SelectSalaryDlg.h"
#include "wire/WireDefaults.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The demo's "today": a Thursday, so that the week before is full of working days.
const QDateTime kNow(QDate(2024, 3, 14), QTime(15, 0));
const QDate kToday = kNow.date();

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct TTimes
{
    std::vector<double> fromAnswer; // ms from the last server answer to the painted window
    std::vector<double> whole;      // ms of the whole step
    void Print(const char *what) const
    {
        std::printf("%-34s answer->painted median %6.1f ms (min %6.1f, max %6.1f); whole median %6.1f ms\n", what,
                    Median(fromAnswer), *std::min_element(fromAnswer.begin(), fromAnswer.end()),
                    *std::max_element(fromAnswer.begin(), fromAnswer.end()), Median(whole));
    }
};

// Times every answer of the window's datasets; the latest one is where "after the answer" starts.
class TAnswerClock
{
public:
    void Watch(TClientDataSet &dataSet)
    {
        auto previous = dataSet.AfterGetRecords;
        dataSet.AfterGetRecords = [this, previous](TClientDataSet &ds, const QJsonValue &ownerData) {
            m_last = m_timer.nsecsElapsed();
            if (previous)
                previous(ds, ownerData);
        };
    }
    void Start() { m_timer.start(); m_last = 0; }
    double SinceLastAnswerMs() const { return double(m_timer.nsecsElapsed() - m_last) / 1e6; }
    double ElapsedMs() const { return double(m_timer.nsecsElapsed()) / 1e6; }

private:
    QElapsedTimer m_timer;
    qint64 m_last = 0;
};

// Paints the window as the screen would get it.
void Paint(QWidget &widget)
{
    QApplication::processEvents();
    widget.grab();
}

// Runs `answer` on the next modal dialog of type T, from the event loop.
template<typename T>
void WhenModal(std::function<void(T *)> answer)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, answer] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

void WaitFigures(TEditForm &form)
{
    QEventLoop loop;
    QObject::connect(&form, &TEditForm::FiguresShown, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
}

// A heavy user's month: `perDay` events on every working day (the demo's own stamps stay),
// allocations switching every few minutes between the demo projects, with comments.
void AddHeavyMonth(TServerDatabase &db, int personId, int perDay)
{
    TServerDatabase::TTransaction transaction(db);
    QList<int> projects;
    for (QSqlQuery q = db.Exec(QStringLiteral("SELECT id FROM projects")); q.next();)
        projects << q.value(0).toInt();
    for (int offset = -31; offset < 0; ++offset) {
        const QDate day = kToday.addDays(offset);
        if (day.dayOfWeek() > 5)
            continue;
        for (int i = 0; i < perDay; ++i) {
            const QDateTime at(day, QTime(8, 0).addSecs(qint64(i) * 8 * 60));
            db.Exec(QStringLiteral("INSERT INTO events (person_id, tyyppi, paiva, prtunnus, kommentti, lahde)"
                                   " VALUES (?, 3, ?, ?, ?, 'I')"),
                    {personId, TTimeStore::LocalText(at), projects.value(i % std::max<qsizetype>(1, projects.size())),
                     QStringLiteral("Työvaihe %1").arg(i + 1)});
        }
    }
    transaction.Commit();
}

bool WriteSettings(quint16 port)
{
    TIniFile ini(TDBModule::SettingsFileName());
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("Port"), port);
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Username"), QStringLiteral("demo@tikla.example"));
    ini.WriteBool(QStringLiteral("Settings"), QStringLiteral("AutoServer"), false);
    ini.WriteString(QStringLiteral("Deployment"), QStringLiteral("UpdateHost"), QStringLiteral("127.0.0.1"));
    return QDir().mkpath(TApplicationUtils::GetHomePath()) && ini.Save();
}

void Grab(QWidget &widget, const QString &dir, const QString &name)
{
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    const QString file = QDir(dir).filePath(QStringLiteral("%1@%2.png").arg(name, scale));
    if (!widget.grab().save(file))
        std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
    else
        std::printf("saved %s\n", qPrintable(file));
}

int GrabAll(TDBModule &module, TServerDatabase &db, const QString &dir)
{
    // The program's own look.
    TThemes::TrySetStyle(QString::fromLatin1(TThemes::DefaultTheme));
    // Two days back, with a salary event of each unit, so that every kind of row shows.
    const QDate day = kToday.addDays(-2);
    for (const auto &[nro, amount, hour] : {std::tuple{101, 42 * 60, 12}, {201, 90, 16}})
        db.Exec(QStringLiteral("INSERT INTO events (person_id, tyyppi, paiva, plaji, maara, lahde)"
                               " VALUES (?, 2, ?, ?, ?, 'I')"),
                {module.Pid(), TTimeStore::LocalText(QDateTime(day, QTime(hour, 5))), nro, amount});
    TEditForm form;
    form.SetHnro(module.Hnro());
    form.show();
    form.SelectDay(day);
    WaitFigures(form);
    form.Leimaukset().First();
    Paint(form);
    Grab(form, dir, QStringLiteral("edit-form"));

    form.SelectRange(day.addDays(-4), day);
    WaitFigures(form);
    Paint(form);
    Grab(form, dir, QStringLiteral("edit-form-range"));
    form.SelectDay(day);

    WhenModal<TSelectSalaryDlg>([&dir](TSelectSalaryDlg *dialog) {
        Grab(*dialog, dir, QStringLiteral("select-salary"));
        dialog->reject();
    });
    form.findChild<QAction *>(QStringLiteral("ActionSalaryEvent"))->trigger();
    WhenModal<TSearchBarcodesDlg>([&dir](TSearchBarcodesDlg *dialog) {
        Grab(*dialog, dir, QStringLiteral("search-barcodes"));
        dialog->reject();
    });
    form.findChild<QAction *>(QStringLiteral("ActionNewProject"))->trigger();
    WhenModal<TSelectCodeDlg>([&dir](TSelectCodeDlg *dialog) {
        Grab(*dialog, dir, QStringLiteral("select-code"));
        dialog->reject();
    });
    int code = 0;
    TSelectCodeDlg::Select(&form, code);
    WhenModal<TBrowseCodeDlg>([&dir](TBrowseCodeDlg *dialog) {
        Grab(*dialog, dir, QStringLiteral("browse-code"));
        dialog->reject();
    });
    QString a, b, c;
    TBrowseCodeDlg::Execute(&form, a, b, c);

    // A row changed elsewhere meanwhile: the refused-row dialog.
    form.Leimaukset().First();
    const int rivi = form.Leimaukset().FieldByName(QStringLiteral("RIVI")).AsInteger();
    form.Grid()->model()->setData(form.Grid()->model()->index(0, 4), QStringLiteral("Asiakkaan luona"));
    db.Exec(QStringLiteral("UPDATE events SET kommentti = 'Muutettu toisaalla', lahde = 'C' WHERE rivi = ?"), {rivi});
    WhenModal<TReconcileErrorForm>([&dir](TReconcileErrorForm *dialog) {
        Grab(*dialog, dir, QStringLiteral("reconcile-error"));
        dialog->SetAction(TReconcileAction::Cancel);
        dialog->accept();
    });
    form.findChild<QAction *>(QStringLiteral("ActionSave"))->trigger();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Measured runs of each step."), QStringLiteral("n"),
                      QStringLiteral("20")});
    parser.addOption({QStringLiteral("events-per-day"), QStringLiteral("The heavy user's events per working day."),
                      QStringLiteral("n"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("grab"), QStringLiteral("Save pictures of the windows into DIR instead."),
                      QStringLiteral("dir")});
    parser.process(app);
    // TIKLA_GRAB_LANGUAGE=en grabs the English windows.
    TTranslations::Install(qEnvironmentVariable("TIKLA_GRAB_LANGUAGE", QStringLiteral("fi")));
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const int perDay = std::max(0, parser.value(QStringLiteral("events-per-day")).toInt());

    QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
    TClock::setSource([] { return kNow; });
    TSessionFixture::InitOnce();
    TSessionFixture fixture; // home, keychain and network state of its own

    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("demo.sqlite"));
    auto db = std::make_unique<TServerDatabase>(dbPath);
    {
        const TPasswordHasher hasher(1000);
        TDemoData::SeedIfEmpty(*db, hasher, QString::fromLatin1(WireDefaults::PasswordSalt), kToday);
    }
    const int demoId = db->PersonByEmail(QStringLiteral("demo@tikla.example"))->id;
    if (!parser.isSet(QStringLiteral("grab")))
        AddHeavyMonth(*db, demoId, perDay);
    TestSupport::TServerProcess server(dbPath);
    if (!server.Start()) {
        std::fprintf(stderr, "tikla-server did not start\n");
        return 1;
    }
    if (!WriteSettings(server.Port()))
        return 1;
    TDBModule &module = fixture.NewModule(QStringLiteral("demo"));
    if (!module.Login()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    // Questions are answered "no"; nothing waits for a user.
    TMessageUtils::SetAnswerer([](const TShownMessage &) { return int(TMessageUtils::IDNO); });

    if (parser.isSet(QStringLiteral("grab")))
        return GrabAll(module, *db, parser.value(QStringLiteral("grab")));

    int monthRows = 0;
    int dayRows = 0;
    TTimes open, month, day;
    for (int run = 0; run < runs + 1; ++run) {
        TAnswerClock clock;
        clock.Start();
        auto form = std::make_unique<TEditForm>();
        clock.Watch(form->Leimaukset());
        clock.Watch(form->Syykoodit());
        clock.Watch(form->Tunnisteet());
        clock.Watch(form->Palkkalajit());
        form->SetHnro(module.Hnro());
        form->show();
        Paint(*form);
        if (run > 0) {
            open.fromAnswer.push_back(clock.SinceLastAnswerMs());
            open.whole.push_back(clock.ElapsedMs());
        }

        clock.Start();
        form->SelectRange(kToday.addDays(-31), kToday.addDays(-1));
        Paint(*form);
        if (run > 0) {
            month.fromAnswer.push_back(clock.SinceLastAnswerMs());
            month.whole.push_back(clock.ElapsedMs());
        }
        monthRows = form->Grid()->model()->rowCount();

        clock.Start();
        form->SelectDay(kToday.addDays(-1));
        Paint(*form);
        if (run > 0) {
            day.fromAnswer.push_back(clock.SinceLastAnswerMs());
            day.whole.push_back(clock.ElapsedMs());
        }
        dayRows = form->Grid()->model()->rowCount();
        form->close();
    }
    std::printf("heavy user: %d events in the month shown, %d on the day; %d runs (after one warm-up)\n", monthRows,
                dayRows, runs);
    open.Print("open the window (today)");
    month.Print("a month as a range");
    day.Print("one heavy day");
    return 0;
}
