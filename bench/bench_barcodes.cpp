// The barcode search dialog over 100 000 barcodes from tikla-server (the demo data and as many
// generated allocations of three code fields, a tenth of them no longer valid): opening it, and
// every keystroke of a search typed into it, measured from the key to the rows filtered and to
// the grid painted (offscreen). Searches by the barcode and by a code field, letters typed and
// taken back.
//
//   bench_barcodes [--rows 100000] [--runs 5]

#include "DemoData.h"
#include "PasswordHasher.h"
#include "ServerDatabase.h"
#include "SessionFixture.h"
#include "TimeStore.h"
#include "toolkit/MessageUtils.h"
#include "data/ClientDataSet.h"
#include "platform/ApplicationUtils.h"
#include "platform/Clock.h"
#include "session/IniFile.h"
#include "windows/SearchBarcodesDlg.h"
#include "wire/WireDefaults.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <time.h>
#include <vector>

namespace {

// The fixed instant the application clock returns and the generated start and end dates are based
// on, so which barcodes are valid does not depend on when the benchmark runs.
const QDateTime kNow(QDate(2025, 3, 18), QTime(10, 30));

// CPU time of this thread: the machine is shared with compilations, and waiting for a core
// is not the dialog's cost.
qint64 CpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Samples in milliseconds, with CPU and wall kept in parallel vectors in the order they were
// added.
struct TSeries
{
    std::vector<double> cpu, wall;
    void Add(qint64 cpuNs, qint64 wallNs)
    {
        cpu.push_back(double(cpuNs) / 1e6);
        wall.push_back(double(wallNs) / 1e6);
    }
    void Print(const char *what, const QString &note = QString()) const
    {
        std::vector<double> c = cpu, w = wall;
        std::sort(c.begin(), c.end());
        std::sort(w.begin(), w.end());
        // Prints the median and maximum of each. The median is the element at size/2 after
        // sorting, e.g. the sixth of ten samples. Copies are sorted so the stored order is kept.
        std::printf("  %-44s %8.2f %8.2f %8.2f %8.2f  %s\n", what, c[c.size() / 2], c.back(), w[w.size() / 2], w.back(),
                    qPrintable(note));
    }
};

// Syllables joined into code descriptions. Some are multibyte in UTF-8, so Word decodes them with
// fromUtf8.
const char *const Syllables[] = {"ka", "ko", "ti", "la", "pa", "ri", "su", "mä", "nö", "va", "jo", "he",
                                 "ro", "ke", "sa", "ty", "ää", "lu", "mi", "po", "ne", "ai", "et", "ul"};

// Two to four syllables with the first letter capitalised. The caller's seeded engine makes every
// run produce the same words.
QString Word(std::mt19937 &random)
{
    std::uniform_int_distribution<int> pick(0, int(std::size(Syllables)) - 1), length(2, 4);
    QString word;
    for (int i = length(random); i > 0; --i)
        word += QString::fromUtf8(Syllables[pick(random)]);
    word[0] = word[0].toUpper();
    return word;
}

// Codes for the demo's three fields and `rows` allocations made of them.
void AddBarcodes(TServerDatabase &db, int rows)
{
    // One transaction around every insert, committed only after the last one.
    TServerDatabase::TTransaction transaction(db);
    // Fixed seed, so every run generates the same codes and allocations.
    std::mt19937 random(20250318);
    const QString added = TTimeStore::LocalText(kNow.addDays(-100));
    QList<QList<qint64>> codes(3);
    // 400, 300 and 40 codes for fields 1 to 3, each numbered from 1000; field 3, for example, gets
    // codes 1000 to 1039.
    const int perField[] = {400, 300, 40};
    for (int field = 1; field <= 3; ++field)
        for (int i = 0; i < perField[field - 1]; ++i)
            codes[field - 1].append(db.Exec(QStringLiteral("INSERT INTO project_codes (koodi, kentta, selite, lisatty)"
                                                           " VALUES (?, ?, ?, ?)"),
                                            {QString::number(1000 + i), field, QString(Word(random) + QLatin1Char(' ') + Word(random)), added})
                                        .lastInsertId()
                                        .toLongLong());
    std::uniform_int_distribution<int> days(-400, 400);
    const QDate today = kNow.date();
    for (int i = 0; i < rows; ++i) {
        // Most run from the past into the future; some have ended, some start later.
        const int from = -std::abs(days(random));
        int to = std::abs(days(random)) + 1;
        // Every tenth row has already ended. Here i % 30 is 3, 13 or 23, so to is -4, -14 or -24
        // days.
        if (i % 10 == 3)
            to = -1 - (i % 30);
        // Rows with i % 20 == 7 start five days after kNow and are not yet valid. They never
        // coincide with the ended rows, because their i % 10 is 7.
        const QString start = TTimeStore::LocalText(today.addDays(i % 20 == 7 ? 5 : from).startOfDay());
        const QString end = TTimeStore::LocalText(today.addDays(to).startOfDay());
        const qint64 id = db.Exec(QStringLiteral("INSERT INTO projects (viivakoodi, projektikoodi, selite, alkaa, paattyy)"
                                                 " VALUES (?, '', '', ?, ?)"),
                                  {QString::number(7000000 + i), start, end})
                              .lastInsertId()
                              .toLongLong();
        // Each allocation takes one code per field, at positions 1 to 3, picked uniformly from
        // that field's codes.
        for (int field = 0; field < 3; ++field) {
            std::uniform_int_distribution<int> pick(0, int(codes[field].size()) - 1);
            db.Exec(QStringLiteral("INSERT INTO project_parts (project_id, position, code_id) VALUES (?, ?, ?)"),
                    {id, field + 1, codes[field][pick(random)]});
        }
    }
    transaction.Commit();
}

// Points the client settings at the local server's port. Returns false when the home directory
// cannot be made or the file cannot be saved; if mkpath fails, Save is not tried.
bool WriteSettings(quint16 port)
{
    TIniFile ini(TDBModule::SettingsFileName());
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("Port"), port);
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Username"), QStringLiteral("demo@tikla.example"));
    ini.WriteBool(QStringLiteral("Settings"), QStringLiteral("AutoServer"), false);
    return QDir().mkpath(TApplicationUtils::GetHomePath()) && ini.Save();
}

// One key as the user types it: the key event to the search box, then the grid painted.
void Type(QLineEdit *edit, QAbstractItemView *grid, int key, const QString &text, TSeries &filtered, TSeries &painted)
{
    // Both series are timed from the same start, so painted includes filtered. sendEvent delivers
    // the press synchronously, so the first sample covers the key's handling. processEvents then
    // runs what that posted, and repaint paints the viewport at once. The release is sent after
    // both measurements.
    const qint64 cpu = CpuNow();
    QElapsedTimer wall;
    wall.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(edit, &press);
    filtered.Add(CpuNow() - cpu, wall.nsecsElapsed());
    QApplication::processEvents();
    grid->viewport()->repaint();
    painted.Add(CpuNow() - cpu, wall.nsecsElapsed());
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(edit, &release);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Generated barcodes."), QStringLiteral("n"), QStringLiteral("100000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Times each search is typed."), QStringLiteral("n"), QStringLiteral("5")});
    parser.process(app);
    // rows may be 0, leaving only the seeded data; runs is at least 1.
    const int rows = std::max(0, parser.value(QStringLiteral("rows")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    // The locale and the fixed clock make date texts and validity the same on every run.
    QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
    TClock::setSource([] { return kNow; });
    TSessionFixture::InitOnce();
    TSessionFixture fixture; // home, keychain and network state of its own

    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("demo.sqlite"));
    {
        TServerDatabase db(dbPath);
        const TPasswordHasher hasher(1000);
        TDemoData::SeedIfEmpty(db, hasher, QString::fromLatin1(WireDefaults::PasswordSalt), kNow.date());
        QElapsedTimer seeding;
        seeding.start();
        AddBarcodes(db, rows);
        std::printf("%d barcodes stored in %.1f s\n", rows, double(seeding.elapsed()) / 1000);
    }
    TestSupport::TServerProcess server(dbPath);
    if (!server.Start() || !WriteSettings(server.Port())) {
        std::fprintf(stderr, "tikla-server did not start\n");
        return 1;
    }
    TDBModule &module = fixture.NewModule(QStringLiteral("demo"));
    if (!module.Login()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    // Every message box is answered OK at once, so none blocks the benchmark.
    TMessageUtils::SetAnswerer([](const TShownMessage &) { return int(TMessageUtils::IDOK); });

    TSeries open;
    std::unique_ptr<TSearchBarcodesDlg> dialog;
    // The dialog is opened three times, each new one replacing the last. The third stays open for
    // the searches.
    for (int run = 0; run < 3; ++run) {
        const qint64 cpu = CpuNow();
        QElapsedTimer wall;
        wall.start();
        dialog = std::make_unique<TSearchBarcodesDlg>();
        dialog->show();
        // processEvents and repaint make the sample include the first paint, not just
        // construction.
        QApplication::processEvents();
        dialog->repaint();
        open.Add(CpuNow() - cpu, wall.nsecsElapsed());
    }
    // Rows the dataset holds after opening, before any search.
    const int valid = dialog->CDSViivakoodit().RecordCount();
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("SearchBox"));
    auto *field = dialog->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
    auto *grid = dialog->findChild<QTableView *>(QStringLiteral("DBGrid1"));
    edit->setFocus();

    std::printf("\nBarcode search, %d barcodes, %d valid now: CPU time of the UI thread and wall time (ms)\n\n", rows + 6,
                valid);
    std::printf("  %-44s %8s %8s %8s %8s\n", "", "cpu med", "cpu max", "wall med", "wall max");
    open.Print("open the dialog (fetch, decode, filter, sort)", QStringLiteral("3 runs"));

    struct TSearch
    {
        const char *what;
        int field;
        QString keys;
    };
    const TSearch searches[] = {
        {"barcode: type \"70012\", take it back", 0, QStringLiteral("70012")},
        {"code field 1: type \"kalas\", take it back", 1, QStringLiteral("kalas")},
        {"code field 2: type \"ti*a\", take it back", 2, QStringLiteral("ti*a")},
    };
    TSeries allFiltered, allPainted;
    QStringList filters; // what each keystroke set, for the dataset alone below
    for (const TSearch &search : searches) {
        // Chooses what the search box matches against; the searches below use 0 for the barcode
        // and 1 and 2 for the code fields.
        field->setCurrentIndex(search.field);
        TSeries filtered, painted;
        int most = 0;
        for (int run = 0; run < runs; ++run) {
            for (const QChar c : search.keys) {
                // Digits map to Key_0 plus their value, '*' to Key_Asterisk, and lowercase letters
                // to Key_A plus their offset, so 'k' gives Key_A + 10. The character itself goes
                // along as the event text.
                Type(edit, grid, c.isDigit() ? Qt::Key_0 + c.digitValue() : (c == QLatin1Char('*') ? Qt::Key_Asterisk : Qt::Key_A + (c.toLatin1() - 'a')),
                     QString(c), filtered, painted);
                most = std::max(most, dialog->CDSViivakoodit().RecordCount());
                filters << dialog->CDSViivakoodit().Filter();
            }
            // One Backspace per character typed, so the box is empty again before the next run or
            // search.
            for (int i = 0; i < search.keys.size(); ++i) {
                Type(edit, grid, Qt::Key_Backspace, QString(), filtered, painted);
                filters << dialog->CDSViivakoodit().Filter();
            }
        }
        allFiltered.cpu.insert(allFiltered.cpu.end(), filtered.cpu.begin(), filtered.cpu.end());
        allFiltered.wall.insert(allFiltered.wall.end(), filtered.wall.begin(), filtered.wall.end());
        allPainted.cpu.insert(allPainted.cpu.end(), painted.cpu.begin(), painted.cpu.end());
        allPainted.wall.insert(allPainted.wall.end(), painted.wall.begin(), painted.wall.end());
        std::printf("  %s\n", search.what);
        // Each run types and erases every character, so "70012" with 5 runs gives 50 keystrokes.
        filtered.Print("    key to rows filtered",
                       QStringLiteral("%1 keystrokes, up to %2 rows shown").arg(filtered.cpu.size()).arg(most));
        painted.Print("    key to grid painted");
    }
    std::printf("  every keystroke\n");
    allFiltered.Print("    key to rows filtered", QStringLiteral("%1 keystrokes").arg(allFiltered.cpu.size()));
    allPainted.Print("    key to grid painted");

    // The same filters set on the dataset with its views held back: what the rows cost alone.
    TClientDataSet &ds = dialog->CDSViivakoodit();
    TSeries alone;
    // With controls disabled the grid is not updated, so each SetFilter sample is the dataset's
    // own filtering. The filters are replayed in the order the keystrokes set them.
    ds.DisableControls();
    for (const QString &filter : std::as_const(filters)) {
        const qint64 cpu = CpuNow();
        QElapsedTimer wall;
        wall.start();
        ds.SetFilter(filter);
        alone.Add(CpuNow() - cpu, wall.nsecsElapsed());
    }
    // Views are re-enabled before the dialog is rejected and the program exits.
    ds.EnableControls();
    alone.Print("    the filters alone, views held back");
    dialog->reject();
    return 0;
}
