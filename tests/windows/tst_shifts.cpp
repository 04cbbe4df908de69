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

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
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

// The title of a week row and of a weekday column.
QString WeekTitle(QTableWidget *grid, int row)
{
    const QTableWidgetItem *item = grid->verticalHeaderItem(row);
    return item ? item->text() : QString();
}
QString DayTitle(QTableWidget *grid, int col)
{
    const QTableWidgetItem *item = grid->horizontalHeaderItem(col);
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
        return {int(index / 7), int(index % 7)};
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
        // The weekday names and the week numbers are the grid's headers, "Viikko" their corner.
        QCOMPARE(grid->columnCount(), 7);
        QVERIFY(grid->horizontalHeader()->isVisible());
        QVERIFY(grid->verticalHeader()->isVisible());
        auto *corner = grid->findChild<QAbstractButton *>();
        QVERIFY(corner);
        QCOMPARE(corner->text(), QStringLiteral("Viikko"));
        // Seven weeks and the empty row after them.
        QCOMPARE(grid->rowCount(), 7 + 1);
        QStringList header;
        for (int col = 0; col < 7; ++col)
            header << DayTitle(grid, col);
        QCOMPARE(header, QStringList({"ma", "ti", "ke", "to", "pe", "la", "su"}));
        QStringList weeks;
        for (int row = 0; row < grid->rowCount(); ++row)
            weeks << WeekTitle(grid, row);
        QCOMPARE(weeks, QStringList({"51", "52", "1", "2", "3", "4", "5", ""}));
        QVERIFY(grid->verticalHeader()->width() >= 50);
        QVERIFY(grid->verticalHeader()->width() >= grid->fontMetrics().horizontalAdvance(corner->text()));
        QCOMPARE(grid->columnWidth(0), 150);
        const int rowHeight = int(grid->fontMetrics().height() * 5 * 1.1);
        QCOMPARE(grid->rowHeight(1), rowHeight);
        // The week with two shifts on 31.12. grows to show all six lines of that day.
        QVERIFY(grid->rowHeight(2) >= 6 * grid->fontMetrics().height());
    }

    // Scrolled to the last week with the keys, the weekday names and the week numbers stay
    // in view.
    void headersStayWhenScrolled()
    {
        Open();
        QTableWidget *grid = Grid();
        m_form->resize(m_form->width(), grid->rowHeight(1) * 3);
        QTRY_VERIFY(grid->viewport()->height() < grid->rowHeight(1) * 3);
        QTRY_VERIFY(grid->verticalScrollBar()->maximum() > 0);
        const int headerTop = grid->horizontalHeader()->mapTo(m_form, QPoint(0, 0)).y();
        grid->setFocus();
        for (int page = 0; page < grid->rowCount(); ++page)
            QTest::keyClick(grid, Qt::Key_PageDown);
        QCOMPARE(grid->verticalScrollBar()->value(), grid->verticalScrollBar()->maximum());
        QVERIFY(grid->horizontalHeader()->isVisible());
        QCOMPARE(grid->horizontalHeader()->mapTo(m_form, QPoint(0, 0)).y(), headerTop);
        // The week column shows the weeks in view, the last one among them.
        const int lastWeek = grid->verticalHeader()->logicalIndexAt(grid->viewport()->height() - 1);
        QVERIFY(lastWeek >= 6);
        QCOMPARE(grid->verticalHeader()->sectionViewportPosition(6) >= 0, true);
        QCOMPARE(WeekTitle(grid, 6), QStringLiteral("5"));
        for (int page = 0; page < grid->rowCount(); ++page)
            QTest::keyClick(grid, Qt::Key_PageUp);
        QCOMPARE(grid->verticalScrollBar()->value(), 0);
        QCOMPARE(grid->horizontalHeader()->mapTo(m_form, QPoint(0, 0)).y(), headerTop);
    }

    // With room on the screen the window opens as tall as its weeks as filled: the week with
    // two shifts on a day does not push the last week out of view.
    void sizedToTheRowsAsFilled()
    {
        const QFont font = QApplication::font();
        const auto back = qScopeGuard([font] { QApplication::setFont(font); });
        QFont small = font;
        small.setPixelSize(7);
        QApplication::setFont(small);
        Open();
        QTableWidget *grid = Grid();
        QTRY_COMPARE(grid->verticalScrollBar()->maximum(), 0);
        int rows = 0;
        for (int row = 0; row < grid->rowCount(); ++row)
            rows += grid->rowHeight(row);
        QVERIFY(grid->viewport()->height() >= rows);
        QVERIFY(m_form->height() <= m_form->screen()->availableGeometry().height());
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
        QCOMPARE(WeekTitle(grid, 0), QStringLiteral("1"));
        QCOMPARE(Text(grid, 0, 0), QStringLiteral("29.12.2025"));
        QCOMPARE(Text(grid, 0, 2), QStringLiteral("31.12.2025\nIlta\n14:00 - 22:00\nYö\n\nVaralla"));
        // Now inside the period: the shift of 28.1. is written.
        QCOMPARE(Text(grid, 4, 2), QStringLiteral("28.1.2026\nOhi\n08:00 - 16:00\nToimisto"));
        QVERIFY(m_form->CellGreyed(0, 1));
        QVERIFY(!m_form->CellGreyed(0, 2));
        // Today is no longer in the grid.
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int col = 0; col < 7; ++col)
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

    // A fetch that fails leaves the grid and its period as they were, so that the same date
    // can be picked again and is loaded then.
    void failedFetch()
    {
        Open();
        const QString before = Text(Grid(), 2, 2);
        QCOMPARE(fx.Session().Server().Stop(), 0);
        Pick(QDate(2026, 1, 5));
        QCOMPARE(fx.Errors.size(), 1);
        // The grid keeps what it showed, and its cells stand for the days they show.
        QCOMPARE(Text(Grid(), 2, 2), before);
        QCOMPARE(m_form->DateFrom(), kToday.startOfDay());
        QCOMPARE(m_form->CellDay(2, 2), QDate(2025, 12, 31));
        QVERIFY(m_form->CellBold(0, 2));
        QCOMPARE(Picker()->date(), kToday);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(Picker()->isEnabled());

        // The same date again, picked in the calendar with the keys, once the server is back.
        QVERIFY(fx.Session().Server().Restart());
        QVERIFY(fx.Reset());
        fx.Errors.clear();
        Picker()->setFocus();
        Picker()->setDate(QDate(2026, 1, 5));
        QTest::keyClick(Picker(), Qt::Key_Return);
        QTRY_VERIFY(!m_form->Running());
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(m_form->DateFrom(), QDate(2026, 1, 5).startOfDay());
        QCOMPARE(WeekTitle(Grid(), 0), QStringLiteral("2"));
        QCOMPARE(Text(Grid(), 3, 1), QStringLiteral("27.1.2026\nViimeinen\n08:00 - 16:00\nToimisto"));
    }
};

QTEST_MAIN(TestShifts)
#include "tst_shifts.moc"
