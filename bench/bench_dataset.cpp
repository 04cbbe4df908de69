// Client datasets over many rows, in one run: loading, the search filter a dialog sets on
// every keystroke ("Koodi LIKE '%t%' OR Selite LIKE '%t%'", without regard to case), local
// indexes, and a single-row edit in a sorted and filtered view with a model attached.
//
//   bench_dataset [--rows 100000] [--runs 7]

#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/ProviderConnection.h"
#include "wire/WireTable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <time.h>
#include <vector>

namespace {

const char *const Syllables[] = {"ka", "ko", "ti", "la", "pa", "ri", "su", "mä", "nö", "va", "jo", "he", "ro",
                                 "ke", "sa", "ty", "ää", "lu", "mi", "po", "ne", "ai", "et", "ul"};

// Appends `syllables` random picks from Syllables, so a count of 0 gives an empty string. Each
// pick advances the caller's generator, so the words produced depend on the order of calls.
QString Word(std::mt19937 &random, int syllables)
{
    QString word;
    // uniform_int_distribution includes both bounds, hence the size minus one as the top index.
    std::uniform_int_distribution<int> pick(0, int(std::size(Syllables)) - 1);
    for (int i = 0; i < syllables; ++i)
        word += QString::fromUtf8(Syllables[pick(random)]);
    return word;
}

// Builds the benchmark table with five columns. The fixed seed makes the same row count give the
// same rows on every run, so figures from separate runs compare.
TWireTable MakeRows(int rows)
{
    std::mt19937 random(20240101);
    // Words take 2 to 4 syllables and texts take 3 to 6 words. Kentta falls in 1..6, and the
    // minute offsets span 400 days.
    std::uniform_int_distribution<int> length(2, 4), words(3, 6), field(1, 6), minutes(0, 60 * 24 * 400);
    TWireTable table;
    table.fields = {{QStringLiteral("ID"), TWireFieldType::Int32, 0},
                    {QStringLiteral("Koodi"), TWireFieldType::Text, 50},
                    {QStringLiteral("Selite"), TWireFieldType::Text, 255},
                    {QStringLiteral("Kentta"), TWireFieldType::Int32, 0},
                    {QStringLiteral("Lisatty"), TWireFieldType::DateTime, 0}};
    const QDateTime start(QDate(2023, 1, 1), QTime(0, 0));
    table.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        // The code is an uppercased word plus i % 997, so suffixes repeat and codes need not be
        // unique; for example row index 1000 gets the suffix 3.
        QString code = Word(random, length(random)).toUpper() + QString::number(i % 997);
        QStringList text;
        const int count = words(random);
        for (int w = 0; w < count; ++w)
            text.append(Word(random, length(random)));
        // At least three words are made, each with at least two syllables, so text[0][0] always
        // exists before it is capitalised.
        text[0][0] = text[0][0].toUpper();
        // IDs run from 1 to rows, which lets the final Locate look up ID == rows. Lisatty is the
        // start time plus a whole number of minutes.
        table.rows.append({i + 1, code, text.join(QLatin1Char(' ')), field(random), start.addSecs(60LL * minutes(random))});
    }
    return table;
}

// CPU time of this thread: the machine the figures come from is shared with compilations,
// and waiting for a core is not the dataset's cost.
class TCpuTimer
{
public:
    void start() { m_start = Now(); }
    qint64 nsecsElapsed() const { return Now() - m_start; }

private:
    // Reads the calling thread's CPU clock, so time spent waiting for a core is not counted.
    static qint64 Now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        // tv_sec is widened to qint64 before multiplying so the nanosecond total cannot overflow a
        // 32-bit time_t.
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    qint64 m_start = 0;
};

double Ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// median and max are CPU milliseconds. wall is the median wall-clock milliseconds.
struct TStats
{
    double median = 0, max = 0, wall = 0;
};

// Sorts copies so callers keep their order. The median is the element at size/2, the upper middle
// for even counts: 8 samples give index 4. Both vectors must be non-empty, which runs >= 1
// ensures.
TStats Summary(std::vector<double> cpu, std::vector<double> wall)
{
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    return TStats{cpu[cpu.size() / 2], cpu.back(), wall[wall.size() / 2]};
}

// Each run calls prepare outside the timed span and then times work on both clocks, started back
// to back.
TStats Measure(int runs, const std::function<void()> &prepare, const std::function<void()> &work)
{
    std::vector<double> cpu, wall;
    for (int r = 0; r < runs; ++r) {
        // A null std::function is tested here, which lets callers pass nullptr when no preparation
        // is needed.
        if (prepare)
            prepare();
        TCpuTimer timer;
        QElapsedTimer clock;
        timer.start();
        clock.start();
        work();
        cpu.push_back(Ms(timer.nsecsElapsed()));
        wall.push_back(Ms(clock.nsecsElapsed()));
    }
    return Summary(cpu, wall);
}

void Row(const char *what, const TStats &stats, const QString &note = QString())
{
    std::printf("  %-52s %9.2f %9.2f %9.2f  %s\n", what, stats.median, stats.max, stats.wall, qPrintable(note));
}

// Answers a fetch with a table's JSON, as the connection hands it over.
class TTableProvider : public IProviderConnection
{
public:
    explicit TTableProvider(const TWireTable &table)
        : m_json(table.ToJson())
    {
    }
    TWireFetchResult Fetch(const QString &, const QJsonValue &) override { return TWireFetchResult{m_json, QJsonValue()}; }
    TWireApplyResult Apply(const QString &, const QJsonObject &, const QJsonValue &) override { return {}; }

private:
    QJsonObject m_json;
};

// arg fills only %1, and the other % signs remain as LIKE wildcards. For example, "ka" becomes
// Koodi LIKE '%ka%' OR Selite LIKE '%ka%'.
QString SearchFilter(const QString &text)
{
    return QStringLiteral("Koodi LIKE '%%1%' OR Selite LIKE '%%1%'").arg(text);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Rows in the dataset."), QStringLiteral("n"), QStringLiteral("100000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs per figure (median)."), QStringLiteral("n"), QStringLiteral("7")});
    parser.process(app);
    const int rows = parser.value(QStringLiteral("rows")).toInt();
    // runs is clamped to at least 1 so every Summary has a sample to sort.
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    const TWireTable table = MakeRows(rows);
    TClientDataSet ds(QStringLiteral("Koodit"));
    std::printf("Client dataset, %d rows, %d runs: median and maximum CPU time, median wall time (ms)\n\n", rows, runs);
    std::printf("  %-52s %9s %9s %9s\n", "", "cpu med", "cpu max", "wall med");

    TTableProvider provider(table);
    ds.SetProviderConnection(&provider);
    ds.SetProviderName(QStringLiteral("DSPViivakoodit"));
    // Close runs untimed before each run, so every measured Open fetches from the provider and
    // builds the rows again.
    Row("open: the provider's table as JSON into rows", Measure(runs, [&] { ds.Close(); }, [&] { ds.Open(); }));
    Row("load a table (LoadFromTable)", Measure(runs, nullptr, [&] { ds.LoadFromTable(table); }));

    // The model stays attached to ds for every later filter, sort and edit measurement.
    TDataSetModel model(&ds);
    ds.SetFilterOptions(TFilterOption::CaseInsensitive);
    ds.SetFiltered(true);

    {
        // A separate dataset with no model is measured once. Its single sample serves as both
        // median and maximum.
        TClientDataSet fresh;
        fresh.LoadFromTable(table);
        fresh.SetFilterOptions(TFilterOption::CaseInsensitive);
        fresh.SetFiltered(true);
        TCpuTimer timer;
        QElapsedTimer clock;
        timer.start();
        clock.start();
        fresh.SetFilter(SearchFilter(QStringLiteral("k")));
        const double cpu = Ms(timer.nsecsElapsed());
        Row("first search of a freshly opened dataset", TStats{cpu, cpu, Ms(clock.nsecsElapsed())},
            QStringLiteral("%1 rows shown").arg(fresh.RecordCount()));
    }

    // Typing "kalas" one key at a time, then taking it back.
    const QStringList keys{QStringLiteral("k"),   QStringLiteral("ka"),   QStringLiteral("kal"),  QStringLiteral("kala"),
                           QStringLiteral("kalas"), QStringLiteral("kala"), QStringLiteral("kal"), QStringLiteral("ka")};
    // Times each keystroke separately, giving runs times eight samples. shown keeps the largest
    // RecordCount seen over all keystrokes.
    const auto typing = [&](const char *what) {
        std::vector<double> cpu, wall;
        int shown = 0;
        for (int r = 0; r < runs; ++r) {
            for (const QString &key : keys) {
                TCpuTimer timer;
                QElapsedTimer clock;
                timer.start();
                clock.start();
                ds.SetFilter(SearchFilter(key));
                cpu.push_back(Ms(timer.nsecsElapsed()));
                wall.push_back(Ms(clock.nsecsElapsed()));
                shown = std::max(shown, ds.RecordCount());
            }
        }
        Row(what, Summary(cpu, wall), QStringLiteral("%1 keystrokes, up to %2 rows shown").arg(cpu.size()).arg(shown));
    };
    typing("search filter per keystroke, model attached");
    // The same keystrokes are repeated with the view ordered by Selite. The index is cleared
    // afterwards so the next filter runs unsorted.
    ds.SetIndexFieldNames(QStringLiteral("Selite"));
    typing("the same in an index on Selite");
    ds.SetIndexFieldNames(QString());
    // A different filter is set first, so at least the first measured run changes the filter text.
    ds.SetFilter(QStringLiteral("Kentta = 3 AND Lisatty >= '2023-06-01'"));
    Row("filter on a number and a date", Measure(runs, nullptr, [&] { ds.SetFilter(QStringLiteral("Kentta = 2 AND Lisatty >= '2023-06-01'")); }),
        QStringLiteral("%1 rows shown").arg(ds.RecordCount()));
    // Column 3 is Kentta. The callback keeps rows whose value is not 4, and the filter text is
    // emptied so Refilter measures the callback.
    ds.SetOnFilterRecord([](const TClientDataSet &d) { return d.Fields(3).AsInteger() != 4; });
    ds.SetFilter(QString());
    Row("filter callback reading a field", Measure(runs, nullptr, [&] { ds.Refilter(); }),
        QStringLiteral("%1 rows shown").arg(ds.RecordCount()));
    // Callback and filtering are switched off so the sort figures cover every row.
    ds.SetOnFilterRecord(nullptr);
    ds.SetFiltered(false);

    // Orders by Lisatty and then ID, both descending.
    ds.AddIndex(QStringLiteral("Koodit_Index_Desc"), QStringLiteral("Lisatty;ID"), TIndexOption::Descending);
    ds.AddIndex(QStringLiteral("Selite_CI"), QStringLiteral("Selite"), TIndexOption::CaseInsensitive);
    // Koodi is given as the descending field, so rows go by Kentta ascending and, within each
    // Kentta, by Koodi descending.
    ds.AddIndex(QStringLiteral("Kentta_Koodi"), QStringLiteral("Kentta;Koodi"), {}, QStringLiteral("Koodi"));
    // Clearing the index before each run makes every measured run switch from no order to the
    // named one.
    const auto none = [&] { ds.SetIndexName(QString()); };
    Row("sort by Koodi (text)", Measure(runs, none, [&] { ds.SetIndexFieldNames(QStringLiteral("Koodi")); }));
    Row("sort by Selite without regard to case", Measure(runs, none, [&] { ds.SetIndexName(QStringLiteral("Selite_CI")); }));
    Row("sort by Lisatty;ID descending (newest first)", Measure(runs, none, [&] { ds.SetIndexName(QStringLiteral("Koodit_Index_Desc")); }));
    Row("sort by Kentta, then Koodi descending", Measure(runs, none, [&] { ds.SetIndexName(QStringLiteral("Kentta_Koodi")); }));
    Row("sort by ID (integer)", Measure(runs, none, [&] { ds.SetIndexFieldNames(QStringLiteral("ID")); }));

    // One edit in a sorted, filtered view with a model: the row moves, nothing is rebuilt.
    ds.SetIndexName(QStringLiteral("Selite_CI"));
    // Combined with the case-insensitive option set earlier, this shows only rows whose Koodi or
    // Selite contains "ka".
    ds.SetFilter(SearchFilter(QStringLiteral("ka")));
    ds.SetFiltered(true);
    int n = 0;
    // Steps through shown rows with stride 7919. With 500 rows shown, n=1 gives 1 + 7919 % 500 =
    // 420. There must be at least one shown row.
    Row("edit and post one row (sorted, filtered, model)", Measure(runs * 10, [&] { ds.SetRecNo(1 + (n * 7919) % ds.RecordCount()); }, [&] {
            ds.Edit();
            // "Kala n" contains "ka" under the case-insensitive filter, so the row stays visible
            // and only moves within the Selite_CI order.
            ds.FieldByName(QStringLiteral("Selite")).SetValue(QStringLiteral("Kala %1").arg(n++));
            ds.Post();
        }));
    // Lookup fetches the ID of the row whose ID equals rows, which is the last generated row, and
    // Locate then searches for it.
    Row("locate by ID (the last row)", Measure(runs, nullptr, [&] { ds.Locate(QStringLiteral("ID"), ds.Lookup(QStringLiteral("ID"), rows, QStringLiteral("ID"))); }));
    return 0;
}
