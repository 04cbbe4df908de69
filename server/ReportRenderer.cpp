/*
 * Builds one person's work-time report as a PDF through TPdfWriter. WorkTimeReport loads the
 * person's name and the reason-code names, then asks TTimeStore for the opening balance and each
 * day's figures, and feeds them row by row into TReport. TReport tracks the vertical position
 * `m_y` and starts a new page with the headings repeated whenever rows would pass `Bottom`. Finish
 * gives even an empty report one page. Duration formats every minute figure, and Signed adds a
 * plus sign to positive differences and balances.
 */
#include "ReportRenderer.h"

#include "PdfWriter.h"
#include "ServerDatabase.h"
#include "TimeStore.h"

#include <QHash>
#include <QSqlQuery>

namespace TReportRenderer {

namespace {

using TFont = TPdfWriter::TFont;

// Page margins in PDF points; `m_y` grows downward from Top, and rows stop at Bottom, 60 points
// above the page's lower edge.
constexpr double Left = 50;
constexpr double Right = TPdfWriter::PageWidth - 50;
constexpr double Top = 50;
constexpr double Bottom = TPdfWriter::PageHeight - 60;
constexpr double RowHeight = 14;
constexpr double FontSize = 9;

// Columns: left edges of the texts, right edges of the figures.
constexpr double ColDate = Left;
// Text columns give left edges and figure columns right edges; the difference column ends at the
// right margin.
constexpr double ColIn = 130;
constexpr double ColOut = 180;
constexpr double ColReason = 250;
constexpr double ColWorked = 440;
constexpr double ColRequired = 490;
constexpr double ColDifference = Right;

QString Day(const QDate &date)
{
    // dayOfWeek runs 1 (Monday) to 7, so the table starts with Monday's "ma" and Sunday maps to
    // "su".
    static const char *const names[] = {"ma", "ti", "ke", "to", "pe", "la", "su"};
    return QString::fromLatin1(names[date.dayOfWeek() - 1]) + QLatin1Char(' ') + date.toString(QStringLiteral("d.M.yyyy"));
}

// Only positive values get a "+"; zero prints "0:00" and negatives keep Duration's "-", e.g. 90
// gives "+1:30".
QString Signed(int minutes)
{
    return (minutes > 0 ? QStringLiteral("+") : QString()) + Duration(minutes);
}

class TReport
{
public:
    TReport(const QString &title, QString person, QString period, QString printed)
        : m_pdf(title)
        , m_title(title)
        , m_person(std::move(person))
        , m_period(std::move(period))
        , m_printed(std::move(printed))
    {
    }

    // Room for `rows` more rows on this page, else a new page with the headings.
    void Need(int rows)
    {
        // A negative `m_y` means no page exists yet, so the first Need starts page 1. Otherwise
        // rows * 14 points must fit above Bottom.
        if (m_y < 0 || m_y + rows * RowHeight > Bottom)
            StartPage();
    }

    void Row(const QString &date, const QString &in, const QString &out, const QString &reason, const QString &worked,
             const QString &required = QString(), const QString &difference = QString(), TFont font = TFont::Regular)
    {
        Need(1);
        m_y += RowHeight;
        m_pdf.Text(ColDate, m_y, date, FontSize, font);
        m_pdf.Text(ColIn, m_y, in, FontSize, font);
        m_pdf.Text(ColOut, m_y, out, FontSize, font);
        // The reason is elided to 150 points (440 - 250 - 40) so it never runs into the
        // right-aligned worked column.
        m_pdf.Text(ColReason, m_y, TPdfWriter::Elide(reason, ColWorked - ColReason - 40, FontSize, font), FontSize, font);
        m_pdf.TextRight(ColWorked, m_y, worked, FontSize, font);
        m_pdf.TextRight(ColRequired, m_y, required, FontSize, font);
        m_pdf.TextRight(ColDifference, m_y, difference, FontSize, font);
    }

    void Rule()
    {
        // A thin rule 4 points under the last row; `m_y` moves past it so the next row keeps
        // clear.
        m_pdf.Line(Left, m_y + 4, Right, m_y + 4, 0.3);
        m_y += 4;
    }

    void Gap(double points) { m_y += points; }

    void Summary(const QString &label, const QString &value)
    {
        Need(1);
        m_y += RowHeight;
        m_pdf.Text(ColDate, m_y, label, FontSize + 1, TFont::Bold);
        m_pdf.TextRight(ColWorked, m_y, value, FontSize + 1, TFont::Bold);
    }

    QByteArray Finish()
    {
        // A report with no rows still gets one page with its headings.
        if (m_pdf.PageCount() == 0)
            StartPage();
        return m_pdf.Finish();
    }

private:
    void StartPage()
    {
        m_pdf.NewPage();
        const int number = m_pdf.PageCount();
        double y = Top + 16;
        m_pdf.Text(Left, y, m_title, 16, TFont::Bold);
        m_pdf.TextRight(Right, y, QStringLiteral("Sivu %1").arg(number), FontSize);
        y += 18;
        m_pdf.Text(Left, y, m_person, 11);
        y += 14;
        m_pdf.Text(Left, y, m_period, 10);
        m_pdf.TextRight(Right, y, m_printed, FontSize);
        y += 10;
        m_pdf.FillRect(Left, y, Right - Left, RowHeight + 4, 0.88);
        y += RowHeight;
        m_pdf.Text(ColDate, y, QStringLiteral("Päivä"), FontSize, TFont::Bold);
        m_pdf.Text(ColIn, y, QStringLiteral("Sisään"), FontSize, TFont::Bold);
        m_pdf.Text(ColOut, y, QStringLiteral("Ulos"), FontSize, TFont::Bold);
        m_pdf.Text(ColReason, y, QStringLiteral("Syy"), FontSize, TFont::Bold);
        m_pdf.TextRight(ColWorked, y, QStringLiteral("Tehty"), FontSize, TFont::Bold);
        m_pdf.TextRight(ColRequired, y, QStringLiteral("Tarve"), FontSize, TFont::Bold);
        m_pdf.TextRight(ColDifference, y, QStringLiteral("Erotus"), FontSize, TFont::Bold);
        // Leaves `m_y` just under the heading band; Row adds RowHeight before drawing, so the
        // first row sits one row lower.
        m_y = y + 6;
    }

    TPdfWriter m_pdf;
    QString m_title;
    QString m_person;
    QString m_period;
    QString m_printed;
    double m_y = -1;
};

} // namespace

// Hours are not capped at 24 and minutes always have two digits; -65 gives "-1:05".
QString Duration(int minutes)
{
    const int absolute = minutes < 0 ? -minutes : minutes;
    return (minutes < 0 ? QStringLiteral("-") : QString())
           + QStringLiteral("%1:%2").arg(absolute / 60).arg(absolute % 60, 2, 10, QLatin1Char('0'));
}

QByteArray WorkTimeReport(TServerDatabase &db, int personId, const QDate &from, const QDate &to, const QDateTime &now)
{
    TTimeStore store(db);
    const std::optional<TPerson> person = db.PersonById(personId);
    const QString name = person ? QStringLiteral("%1 (%2)").arg(person->fullName).arg(person->hnro) : QString();

    QHash<int, QString> reasons;
    {
        QSqlQuery q = db.Exec(QStringLiteral("SELECT koodi, nimi FROM reason_codes"));
        while (q.next())
            reasons.insert(q.value(0).toInt(), q.value(1).toString());
    }
    // A code of 0 is left out, and a code with no name in reason_codes is shown as its number;
    // e.g. in 3 and out 0 give only the name of code 3.
    const auto reasonText = [&reasons](int in, int out) {
        QStringList parts;
        if (in != 0)
            parts.append(reasons.value(in, QString::number(in)));
        if (out != 0)
            parts.append(reasons.value(out, QString::number(out)));
        return parts.join(QStringLiteral(" / "));
    };

    const QString period = QStringLiteral("Aikaväli %1 – %2").arg(from.toString(QStringLiteral("d.M.yyyy")),
                                                                    to.toString(QStringLiteral("d.M.yyyy")));
    TReport report(QStringLiteral("Työaikaraportti"), name, period,
                   QStringLiteral("Tulostettu %1").arg(now.toString(QStringLiteral("d.M.yyyy HH:mm"))));

    // The balance carried in from before the range, used for the opening and closing summaries.
    const int opening = store.BalanceBefore(personId, from, now);
    int worked = 0;
    int required = 0;
    const QList<TDayFigures> days = store.RangeFigures(personId, from, to, now);
    for (const TDayFigures &day : days) {
        // Days with neither pairs nor a requirement leave no trace in the report.
        if (day.pairs.isEmpty() && day.required == 0)
            continue;
        // A day stays together on one page when it fits on one.
        report.Need(int(day.pairs.size()) + 2);
        bool first = true;
        for (const TDayFigures::TPair &pair : day.pairs) {
            QString out;
            // An open pair shows "kesken" when it has an in time, "24:00 autom." when closed
            // automatically, and is left blank otherwise.
            if (pair.out.isValid())
                out = pair.out.toString(QStringLiteral("HH:mm"));
            else if (pair.closedAutomatically)
                out = QStringLiteral("24:00 autom.");
            else if (pair.in.isValid())
                out = QStringLiteral("kesken");
            // The date is printed only on a day's first row.
            report.Row(first ? Day(day.day) : QString(), pair.in.isValid() ? pair.in.toString(QStringLiteral("HH:mm")) : QString(),
                       out, reasonText(pair.inCode, pair.outCode), Duration(pair.minutes));
            first = false;
        }
        // A day with a requirement but no pairs prints its date on the total row.
        report.Row(first ? Day(day.day) : QString(), QString(), QString(), QStringLiteral("Päivä yhteensä"),
                   Duration(day.worked), Duration(day.required), Signed(day.worked - day.required), TFont::Bold);
        report.Rule();
        worked += day.worked;
        required += day.required;
    }

    report.Gap(10);
    report.Summary(QStringLiteral("Tehty yhteensä"), Duration(worked));
    report.Summary(QStringLiteral("Tarve yhteensä"), Duration(required));
    report.Summary(QStringLiteral("Erotus"), Signed(worked - required));
    report.Summary(QStringLiteral("Saldo jakson alussa"), Signed(opening));
    // The closing balance is opening + worked - required; e.g. 30 + 480 - 450 prints "+1:00".
    report.Summary(QStringLiteral("Saldo jakson lopussa"), Signed(opening + worked - required));
    return report.Finish();
}

} // namespace TReportRenderer
