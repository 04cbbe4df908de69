// The shift list window against the real tikla-server, offscreen: six weeks from a Wednesday
// in December drawn as ISO weeks across the turn of the year, the shifts in the cells of their
// days, greyed and bold days, another start date, a failed fetch, and the window opened from
// its class function.

#include "TimeStore.h"
#include "WindowFixture.h"
#include "WhenShown.h"
#include "toolkit/Worker.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "windows/ShiftsForm.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QPointer>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// A Wednesday: the period runs to Wednesday 28.1.2026, the weeks drawn from Monday 15.12.2025
// to Sunday 1.2.2026; the week of Monday 29.12.2025 holds 1.1.2026, a Thursday: week 1.
const QDateTime kNow(QDate(2025, 12, 17), QTime(10, 30));
const QDate kToday = kNow.date();

QString Local(const QDate &day, int hour, int minute = 0)
{
    return TTimeStore::LocalText(QDateTime(day, QTime(hour, minute)));
}

QString Text(QTableWidget *grid, int row, int col)
{
    const QTableWidgetItem *item = grid->item(row, col);
    return item ? item->text() : QString();
}

} // namespace

class TestShifts : public QObject
{
    Q_OBJECT

    TWindowFixture fx;
    QPointer<TShiftsForm> m_form;

    void AddShift(int personId, const QDate &day, int fromHour, int toHour, const char *name, int tarve,
                  const char *info)
    {
        fx.Db().Exec(QStringLiteral("INSERT INTO shifts (person_id, nimi, alkaa, paattyy, syykoodi, info, tarve)"
                                  " VALUES (?, ?, ?, ?, 0, ?, ?)"),
                   {personId, QString::fromUtf8(name), Local(day, fromHour),
                    toHour >= 24 ? Local(day.addDays(1), toHour - 24) : Local(day, toHour), QString::fromUtf8(info),
                    tarve});
    }

    // Opens the window and waits for its first load.
    TShiftsForm *Open()
    {
        m_form = new TShiftsForm();
        m_form->show();
        [this] { QTRY_VERIFY(!m_form->Running()); }();
        return m_form;
    }
    QTableWidget *Grid() const { return m_form->findChild<QTableWidget *>(QStringLiteral("StringGrid1")); }
    QDateEdit *Picker() const { return m_form->findChild<QDateEdit *>(QStringLiteral("DateTimePicker1")); }

    // Picks a start date as the user does: types it and confirms with Return.
    void Pick(const QDate &day)
    {
        QDateEdit *picker = Picker();
        picker->setFocus();
        picker->setDate(day);
        QTest::keyClick(picker, Qt::Key_Return);
        QTRY_VERIFY(!m_form->Running());
    }

    // The cell of a day in the grid drawn from Monday 15.12.2025.
    static std::pair<int, int> CellOf(const QDate &day)
    {
        const qint64 index = QDate(2025, 12, 15).daysTo(day);
        return {int(index / 7) + 1, int(index % 7) + 1};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(fx.Start(kNow));
        QVERIFY(fx.Login());

        // Before the period, in its first drawn week: not shown.
        AddShift(fx.PersonId(), QDate(2025, 12, 16), 8, 16, "Aamu", 480, "Ennen");
        AddShift(fx.PersonId(), QDate(2025, 12, 17), 8, 16, "Aamu", 480, "Toimisto");
        // Two on one day, in the order they start; the second needs no times and has no info.
        AddShift(fx.PersonId(), QDate(2025, 12, 31), 22, 30, "Yö", 0, "Varalla");
        AddShift(fx.PersonId(), QDate(2025, 12, 31), 14, 22, "Ilta", 480, "");
        AddShift(fx.PersonId(), QDate(2026, 1, 2), 7, 15, "R&D", 480, "Kehitys");
        AddShift(fx.PersonId(), QDate(2026, 1, 27), 8, 16, "Viimeinen", 480, "Toimisto");
        // The day after the six weeks: drawn grey, its shift not written.
        AddShift(fx.PersonId(), QDate(2026, 1, 28), 8, 16, "Ohi", 480, "Toimisto");
        // Another person's shift on a day of the period.
        QVERIFY(fx.Session().Server().AddUser(QStringLiteral("pekka@tikla.example"), QStringLiteral("Salasana-2"), 2002));
        QSqlQuery other = fx.Db().Exec(QStringLiteral("SELECT id FROM persons WHERE hnro = 2002"));
        QVERIFY(other.next());
        AddShift(other.value(0).toInt(), QDate(2025, 12, 18), 8, 16, "Muiden", 480, "Toimisto");
    }

    void cleanup()
    {
        if (m_form) {
            QTRY_VERIFY(!m_form->Running());
            m_form->close();
            QTRY_VERIFY(!m_form);
        }
        QTRY_COMPARE(TWorker::Running(), 0);
        fx.Errors.clear();
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void cleanupTestCase()
    {
        fx.Finish();
    }

    void layout()
    {
        Open();
        QVERIFY(fx.Errors.isEmpty());
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Työvuorolista"));
        QCOMPARE(m_form->findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("Alkaa:"));
        QCOMPARE(Picker()->date(), kToday);
        QCOMPARE(Picker()->minimumDate(), kToday);
        QCOMPARE(m_form->DateFrom(), kToday.startOfDay());
        QCOMPARE(m_form->DateTo(), QDate(2026, 1, 28).startOfDay());
        QCOMPARE(m_form->DrawFrom(), QDate(2025, 12, 15).startOfDay());
        QCOMPARE(m_form->DrawTo(), QDateTime(QDate(2026, 2, 1), QTime(23, 59, 59, 999)));

        QTableWidget *grid = Grid();
        QCOMPARE(grid->columnCount(), 8);
        // Seven weeks and the empty row after them.
        QCOMPARE(grid->rowCount(), 1 + 7 + 1);
        QStringList header;
        for (int col = 0; col < 8; ++col)
            header << Text(grid, 0, col);
        QCOMPARE(header, QStringList({"Viikko", "ma", "ti", "ke", "to", "pe", "la", "su"}));
        QStringList weeks;
        for (int row = 1; row < grid->rowCount(); ++row)
            weeks << Text(grid, row, 0);
        QCOMPARE(weeks, QStringList({"51", "52", "1", "2", "3", "4", "5", ""}));
        QCOMPARE(grid->columnWidth(0), 50);
        QCOMPARE(grid->columnWidth(1), 150);
        QCOMPARE(grid->rowHeight(0), 25);
        const int rowHeight = int(grid->fontMetrics().height() * 5 * 1.1);
        QCOMPARE(grid->rowHeight(2), rowHeight);
        // The week with two shifts on 31.12. grows to show all six lines of that day.
        QVERIFY(grid->rowHeight(3) >= 6 * grid->fontMetrics().height());
    }

    void days_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("bold");
        QTest::newRow("Monday before") << QDate(2025, 12, 15) << true << false;
        QTest::newRow("Tuesday before") << QDate(2025, 12, 16) << true << false;
        QTest::newRow("today") << kToday << false << true;
        QTest::newRow("new year") << QDate(2026, 1, 1) << false << false;
        QTest::newRow("last day") << QDate(2026, 1, 27) << false << false;
        QTest::newRow("day after") << QDate(2026, 1, 28) << true << false;
        QTest::newRow("last Sunday") << QDate(2026, 2, 1) << true << false;
    }
    void days()
    {
        QFETCH(QDate, day);
        QFETCH(bool, grey);
        QFETCH(bool, bold);
        Open();
        const auto [row, col] = CellOf(day);
        QCOMPARE(Text(Grid(), row, col).section(QLatin1Char('\n'), 0, 0), day.toString(QStringLiteral("d.M.yyyy")));
        QCOMPARE(m_form->CellDay(row, col), day);
        QCOMPARE(m_form->CellGreyed(row, col), grey);
        QCOMPARE(m_form->CellBold(row, col), bold);
    }

    void shifts_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("text");
        QTest::newRow("before the period") << QDate(2025, 12, 16) << "16.12.2025";
        QTest::newRow("first day") << kToday << "17.12.2025\nAamu\n08:00 - 16:00\nToimisto";
        QTest::newRow("another person's day") << QDate(2025, 12, 18) << "18.12.2025";
        QTest::newRow("two shifts") << QDate(2025, 12, 31) << "31.12.2025\nIlta\n14:00 - 22:00\nYö\n\nVaralla";
        QTest::newRow("next month") << QDate(2026, 1, 2) << "2.1.2026\nR&D\n07:00 - 15:00\nKehitys";
        QTest::newRow("last day") << QDate(2026, 1, 27) << "27.1.2026\nViimeinen\n08:00 - 16:00\nToimisto";
        QTest::newRow("day after") << QDate(2026, 1, 28) << "28.1.2026";
    }
    void shifts()
    {
        QFETCH(QDate, day);
        QFETCH(QString, text);
        Open();
        const auto [row, col] = CellOf(day);
        QCOMPARE(Text(Grid(), row, col), text);
    }

    void laterStart()
    {
        Open();
        Pick(QDate(2025, 12, 31));
        QVERIFY(fx.Errors.isEmpty());
        QCOMPARE(m_form->DateFrom(), QDate(2025, 12, 31).startOfDay());
        QCOMPARE(m_form->DrawFrom(), QDate(2025, 12, 29).startOfDay());
        QCOMPARE(m_form->DrawTo(), QDateTime(QDate(2026, 2, 15), QTime(23, 59, 59, 999)));
        QTableWidget *grid = Grid();
        QCOMPARE(Text(grid, 1, 0), QStringLiteral("1"));
        QCOMPARE(Text(grid, 1, 1), QStringLiteral("29.12.2025"));
        QCOMPARE(Text(grid, 1, 3), QStringLiteral("31.12.2025\nIlta\n14:00 - 22:00\nYö\n\nVaralla"));
        // Now inside the period: the shift of 28.1. is written.
        QCOMPARE(Text(grid, 5, 3), QStringLiteral("28.1.2026\nOhi\n08:00 - 16:00\nToimisto"));
        QVERIFY(m_form->CellGreyed(1, 2));
        QVERIFY(!m_form->CellGreyed(1, 3));
        // Today is no longer in the grid.
        for (int row = 1; row < grid->rowCount(); ++row)
            for (int col = 1; col < 8; ++col)
                QVERIFY(!m_form->CellBold(row, col));
        // No day before today can be picked.
        Picker()->setDate(kToday.addDays(-3));
        QCOMPARE(Picker()->date(), kToday);
    }

    void opensModally()
    {
        int shown = 0;
        QPointer<QWidget> opened;
        TWhenShown steps(QStringLiteral("ShiftsForm"), [&shown, &opened](QWidget *window) {
            ++shown;
            opened = window;
            auto *form = static_cast<TShiftsForm *>(window);
            // Refused while the load runs; closed once it has ended.
            if (form->Running())
                QObject::connect(form, &TShiftsForm::TaskEnded, form, &QWidget::close, Qt::QueuedConnection);
            else
                form->close();
        });
        TShiftsForm::Execute();
        QCOMPARE(shown, 1);
        QVERIFY(fx.Errors.isEmpty());
        // It frees itself.
        QTRY_VERIFY(!opened);
    }

    // Last: stops the server.
    void failedFetch()
    {
        Open();
        const QString before = Text(Grid(), 2, 3);
        QCOMPARE(fx.Session().Server().Stop(), 0);
        Pick(QDate(2026, 1, 5));
        QCOMPARE(fx.Errors.size(), 1);
        // The grid keeps what it showed.
        QCOMPARE(Text(Grid(), 2, 3), before);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(Picker()->isEnabled());
    }
};

QTEST_MAIN(TestShifts)
#include "tst_shifts.moc"
