// Pictures of the shift list window with believable shifts from a real tikla-server, for
// looking at them, not a test. Run it offscreen with QT_SCALE_FACTOR=1 and 1.5:
//
//     QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1.5 build/bin/grab_shifts /tmp/grabs

#include "SessionFixture.h"
#include "ServerDatabase.h"
#include "TimeStore.h"
#include "toolkit/Themes.h"
#include "toolkit/Translations.h"
#include "toolkit/Worker.h"
#include "platform/Clock.h"
#include "windows/ShiftsForm.h"

#include <QApplication>
#include <QDir>

// Writes one PNG of the shift list window, run against a server fixture seeded with seven weeks of
// shifts for its user. main fixes the language, theme and clock, starts the server and writes its
// settings, inserts the shifts straight into its database, logs a module in and opens the form.
// Once the form stops Running it is grabbed and closed, and main returns after every TWorker has
// finished.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tikla Etäleimaus"));
    TThemes::TrySetStyle(QString::fromLatin1(TThemes::DefaultTheme));
    // TIKLA_GRAB_LANGUAGE=en grabs the English windows.
    TTranslations::Install(qEnvironmentVariable("TIKLA_GRAB_LANGUAGE", QStringLiteral("fi")));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    const QString suffix = QStringLiteral("-%1dpi").arg(
        qRound(96 * qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble()));
    // A Wednesday before the turn of the year.
    const QDate today(2025, 12, 17);
    // Every TClock reading returns the fixed day at 10:30, so the shifts below land around the
    // same day on each run.
    TClock::setSource([today] { return QDateTime(today, QTime(10, 30)); });

    TSessionFixture::InitOnce();
    TSessionFixture f;
    if (!f.StartServer() || !f.WriteSettings())
        qFatal("no server");
    {
        TServerDatabase db(f.Server().DbPath());
        const QSqlQuery person = db.Exec(QStringLiteral("SELECT id FROM persons WHERE hnro = ?"), {TSessionFixture::UserHnro});
        // A copy is advanced because next() cannot be called on the const query.
        QSqlQuery q = person;
        if (!q.next())
            qFatal("no person");
        const int personId = q.value(0).toInt();
        // Each shift ends hours after its start on the same day: from 8 with 8 hours it ends at
        // 16:00.
        const auto add = [&](const QDate &day, int from, int hours, const QString &name, int tarve, const QString &info) {
            db.Exec(QStringLiteral("INSERT INTO shifts (person_id, nimi, alkaa, paattyy, syykoodi, info, tarve)"
                                   " VALUES (?, ?, ?, ?, 0, ?, ?)"),
                    {personId, name, TTimeStore::LocalText(QDateTime(day, QTime(from, 0))),
                     TTimeStore::LocalText(QDateTime(day, QTime(from, 0)).addSecs(hours * 3600)), info, tarve});
        };
        // dayOfWeek runs 1 to 7 from Monday; for a Wednesday, 3, this steps back two days.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        for (int n = 0; n < 7 * 7; ++n) {
            const QDate day = monday.addDays(n);
            if (day.month() == 12 && (day.day() == 24 || day.day() == 25 || day.day() == 26))
                continue;
            if (day.dayOfWeek() <= 5) {
                // n / 7 is the week, 0 to 6: odd weeks start at 12, even weeks at 8, and only the
                // Saturdays of weeks 0, 3 and 6 get the 9 to 21 shift.
                const bool evening = (n / 7) % 2 == 1;
                add(day, evening ? 12 : 8, 8, evening ? QStringLiteral("Iltavuoro") : QStringLiteral("Päivävuoro"), 450,
                    day.dayOfWeek() == 5 ? QStringLiteral("Etätyö") : QStringLiteral("Toimisto"));
            } else if ((n / 7) % 3 == 0 && day.dayOfWeek() == 6) {
                add(day, 9, 12, QStringLiteral("Varallaolo"), 0, QStringLiteral("Puhelin"));
            }
            // In weeks 0, 2, 4 and 6 the Wednesday also gets a second, two-hour entry from 17,
            // besides its weekday shift.
            if (day.dayOfWeek() == 3 && (n / 7) % 2 == 0)
                add(day, 17, 2, QStringLiteral("Koulutus"), 120, QStringLiteral("Neuvotteluhuone 2"));
        }
    }
    TDBModule &module = f.NewModule();
    if (!module.Login())
        qFatal("no login");

    auto *form = new TShiftsForm();
    form->show();
    while (form->Running())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    const QString file = QDir(folder).filePath(QStringLiteral("shifts") + suffix + QStringLiteral(".png"));
    if (!form->grab().save(file))
        qWarning("cannot save %s", qPrintable(file));
    form->close();
    while (TWorker::Running() > 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}
