// The code browsing, barcode search and double code dialogs against the real tikla-server,
// offscreen: an allocation built through every field of a three-field configuration, searching
// and sorting codes and barcodes, the validity of barcodes, and what the settings file keeps.

#include "TimeStore.h"
#include "WindowFixture.h"
#include "WhenShown.h"
#include "data/ClientDataSet.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "session/IniFile.h"
#include "windows/BrowseCodeDlg.h"
#include "windows/SearchBarcodesDlg.h"
#include "windows/SelectCodeDlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// A Qt Test class drives the code browsing, barcode search and double code dialogs through their
// child widgets, which it finds by object name, while TWindowFixture supplies the server session,
// the SQL queries and the Errors list that most tests check is empty. initTestCase seeds code
// fields, codes, double codes and six barcodes once. init then resets the fixture before every
// test, drops any projects made since seeding and erases both dialogs' settings sections, so each
// test starts from the same rows. Dialogs run modally through Execute or Select are driven by
// TWhenShown with steps wrapped in ThenClose; the others are built and shown in the test itself.
// All seeded times are relative to kNow, the fixed moment passed to fx.Start.
const QDateTime kNow(QDate(2025, 3, 18), QTime(10, 30));
// Only the date part, used through startOfDay to place validity limits on day boundaries.
const QDate kToday = kNow.date();

// Every time written straight into project_codes and projects goes through this, so the seeded
// rows share the text form TTimeStore::LocalText gives.
QString Local(const QDateTime &at)
{
    return TTimeStore::LocalText(at);
}

// qFatal stops the whole run instead of handing back null, so a renamed or missing widget reports
// its object name and the window's rather than crashing on a null pointer later.
template<typename T>
T *Child(QWidget *window, const char *name)
{
    T *child = window->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("no %s in %s", name, qPrintable(window->objectName()));
    return child;
}

// What a grid shows in one column, top to bottom.
QStringList Column(QWidget *dialog, int column)
{
    QStringList shown;
    // Every dialog here names its grid DBGrid1, and the model's row order is what the sorting and
    // search tests compare.
    QAbstractItemModel *model = Child<QTableView>(dialog, "DBGrid1")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        shown << model->index(row, column).data().toString();
    return shown;
}

// The column titles shown bold.
QStringList BoldTitles(QWidget *dialog)
{
    QStringList bold;
    // The dialogs mark the sort column with a bold header font through Qt::FontRole; a header with
    // no font data converts to a default QFont, which is not bold, so an empty list means no
    // column is marked.
    QAbstractItemModel *model = Child<QTableView>(dialog, "DBGrid1")->model();
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>().bold())
            bold << model->headerData(c, Qt::Horizontal).toString();
    return bold;
}

// With no current index the row is -1, the index is invalid and the result is an empty string.
QString Current(QWidget *dialog, int column = 0)
{
    auto *grid = Child<QTableView>(dialog, "DBGrid1");
    return grid->model()->index(grid->currentIndex().row(), column).data().toString();
}

void ClickTitle(QWidget *dialog, int column)
{
    // The point is the middle of the section in viewport coordinates; sectionViewportPosition
    // already subtracts any horizontal scroll.
    QHeaderView *header = Child<QTableView>(dialog, "DBGrid1")->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
}

// activated is otherwise emitted only when a user picks an entry, so it is emitted by hand; unlike
// setCurrentIndex it fires even when the entry is already current, which the "barcode again:
// reversed" row of barcodeSort needs.
void ChooseEntry(QComboBox *box, int entry)
{
    box->setCurrentIndex(entry);
    Q_EMIT box->activated(entry);
}

// Steps for a modal dialog; whatever they leave open (a failed check returns early) is
// closed, so that a failure cannot hold the test.
std::function<void(QWidget *)> ThenClose(std::function<void(QWidget *)> steps)
{
    // steps is captured by value so the wrapper outlives the caller's temporary; reject runs only
    // when the steps left the dialog open, since accepting or cancelling has already hidden it.
    return [steps](QWidget *w) {
        steps(w);
        if (w->isVisible())
            static_cast<QDialog *>(w)->reject();
    };
}

QString Setting(const QString &section, const QString &key)
{
    TIniFile ini(TDBModule::SettingsFileName());
    ini.Load();
    return ini.ReadString(section, key, QStringLiteral("<none>"));
}

} // namespace

// QTest runs the private slots in declaration order, calling initTestCase once, init before each
// test and each _data function to supply rows for the slot of the same name.
class TestCodeDialogs : public QObject
{
    Q_OBJECT

    TWindowFixture fx;
    // The key is the field number and the code joined by a slash, e.g. "1/200"; AddBarcode uses a
    // code's position as its field number, so a barcode's n-th code must be one of field n.
    QMap<QString, int> m_codeIds; // "field/Koodi" -> id
    // Highest projects id right after seeding; init deletes every project above it, such as the
    // allocations created through TBrowseCodeDlg::Execute.
    int m_lastFixed = 0;          // the last barcode of the fixture


    // lisatty is kNow minus daysAgo, so a smaller daysAgo makes a newer code; this drives the
    // "Uusimmat" and "Vanhimmat" orders. The new row's id is taken from lastInsertId and recorded
    // under "field/koodi".
    int AddCode(int field, const char *koodi, const char *selite, int daysAgo, bool deleted = false)
    {
        const int id = fx.Query(QStringLiteral("INSERT INTO project_codes (koodi, kentta, selite, lisatty, poistettu)"
                                            " VALUES (?, ?, ?, ?, ?)"),
                             {QString::fromUtf8(koodi), field, QString::fromUtf8(selite),
                              Local(kNow.addDays(-daysAgo)), int(deleted)})
                           .lastInsertId()
                           .toInt();
        m_codeIds.insert(QStringLiteral("%1/%2").arg(field).arg(QString::fromUtf8(koodi)), id);
        return id;
    }

    // An invalid QDateTime is stored as NULL, leaving that end of the validity period open.
    void AddBarcode(const char *barcode, const QStringList &codes, const QDateTime &from, const QDateTime &to)
    {
        const int id = fx.Query(QStringLiteral("INSERT INTO projects (viivakoodi, projektikoodi, selite, alkaa, paattyy)"
                                            " VALUES (?, '', '', ?, ?)"),
                             {QString::fromLatin1(barcode), from.isValid() ? QVariant(Local(from)) : QVariant(),
                              to.isValid() ? QVariant(Local(to)) : QVariant()})
                           .lastInsertId()
                           .toInt();
        // Positions run from 1; a code not in m_codeIds gives id 0 through QMap::value's default.
        for (int position = 1; position <= codes.size(); ++position)
            fx.Query(QStringLiteral("INSERT INTO project_parts (project_id, position, code_id) VALUES (?, ?, ?)"),
                  {id, position, m_codeIds.value(QStringLiteral("%1/%2").arg(position).arg(codes[position - 1]))});
    }

    // Replaces the whole code_fields table with the first count of three fixed definitions, so
    // count must be 1 to 3.
    void SetFields(int count)
    {
        fx.Query(QStringLiteral("DELETE FROM code_fields"));
        // The lengths 3, 3 and 2 are those of the seeded codes; 200, 002 and 01 joined give the
        // projektikoodi 20000201 that browseThroughEveryField expects.
        const QList<std::tuple<const char *, int>> fields = {{"Asiakas", 3}, {"Projekti", 3}, {"Vaihe", 2}};
        for (int n = 1; n <= count; ++n)
            fx.Query(QStringLiteral("INSERT INTO code_fields (field_no, field_name, display_name, length) VALUES (?, ?, ?, ?)"),
                  {n, QStringLiteral("field%1").arg(n), QString::fromLatin1(std::get<0>(fields[n - 1])),
                   std::get<1>(fields[n - 1])});
    }

    static QComboBox *SearchBox(QWidget *dialog) { return Child<QComboBox>(dialog, "SearchBox"); }
    // Text is typed one key at a time after clearing, so the dialog reacts to each character as it
    // would for a user.
    static void Search(QWidget *dialog, const QString &text)
    {
        QLineEdit *edit = SearchBox(dialog)->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Picks the code shown with `koodi` in the current step and moves on.
    static void Pick(TBrowseCodeDlg &dialog, const QString &koodi)
    {
        // The row is found by its code in column 0 and then clicked at its cell's centre, so the
        // choice passes through the view as a user's would; a failed QVERIFY2 or QCOMPARE returns
        // from here with the failure recorded.
        const int row = int(Column(&dialog, 0).indexOf(koodi));
        QVERIFY2(row >= 0, qPrintable(koodi));
        auto *grid = Child<QTableView>(&dialog, "DBGrid1");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, 0)).center());
        QCOMPARE(Current(&dialog), koodi);
        Child<QPushButton>(&dialog, "NextBtn")->click();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(fx.Start(kNow));
        SetFields(3);
        // Field 1, newest last: 100 is the oldest, 500 the newest.
        AddCode(1, "100", "Asiakas Oy", 50);
        AddCode(1, "200", "Kunta", 40);
        AddCode(1, "300", "Abakus Oy", 30);
        AddCode(1, "400", "Laboratorio Ab", 20);
        AddCode(1, "500", "Seurakunta", 10);
        AddCode(1, "900", "Lopettanut asiakas", 5, true);
        AddCode(2, "001", "Toimitilat", 30);
        AddCode(2, "002", "Tietojärjestelmä", 20);
        AddCode(3, "01", "Suunnittelu", 30);
        AddCode(3, "02", "Toteutus", 20);
        // Työmatka carries paluu 1 and Etätyö 0; selectCode expects both to be offered by name and
        // returned by koodi.
        for (const auto &[koodi, nimi, paluu] : {std::tuple{5, "Työmatka", 1}, {20, "Etätyö", 0}})
            fx.Query(QStringLiteral("INSERT INTO double_codes (koodi, nimi, paluu) VALUES (?, ?, ?)"),
                  {koodi, QString::fromUtf8(nimi), paluu});

        // barcodeValidity expects four barcodes at kNow: 100101, 200202, 300101 and 100202. 400102
        // ended a minute before kNow, and 500201, though it starts at 08:00 before kNow, is
        // expected only from the next day. A day later 100202 and 300101 have ended as well.
        const QDateTime midnight = kToday.startOfDay();
        AddBarcode("100101", {"100", "001", "01"}, midnight.addDays(-30), midnight.addDays(60));
        AddBarcode("200202", {"200", "002", "02"}, QDateTime(), QDateTime()); // always
        AddBarcode("300101", {"300", "001", "01"}, midnight, kNow.addSecs(60));          // from today, a minute left
        AddBarcode("400102", {"400", "001", "02"}, midnight.addDays(-5), kNow.addSecs(-60)); // ended a minute ago
        AddBarcode("500201", {"500", "002", "01"}, midnight.addSecs(8 * 3600), QDateTime()); // from 08:00 today
        AddBarcode("100202", {"100", "002", "02"}, QDateTime(), midnight.addDays(1));

        {
            // The block ends the query before Login runs.
            QSqlQuery q = fx.Query(QStringLiteral("SELECT MAX(id) FROM projects"));
            QVERIFY(q.next());
            m_lastFixed = q.value(0).toInt();
        }
        QVERIFY(fx.Login());
    }

    void init()
    {
        // Reset comes first; after it the seeded projects stay and only the later ones are
        // removed.
        QVERIFY(fx.Reset());
        // Only the barcodes made here; the allocations the browsing tests made are gone.
        fx.Query(QStringLiteral("DELETE FROM project_parts WHERE project_id > ?"), {m_lastFixed});
        // Parts are deleted before their projects because they refer to them by project_id.
        fx.Query(QStringLiteral("DELETE FROM projects WHERE id > ?"), {m_lastFixed});
        // Erasing both sections means no test sees searches, widths or sort orders remembered by
        // an earlier one.
        TIniFile ini(TDBModule::SettingsFileName());
        QVERIFY(ini.Load());
        ini.EraseSection(QStringLiteral("TBrowseCodeDlg"));
        ini.EraseSection(QStringLiteral("TSearchBarcodesDlg"));
        QVERIFY(ini.Save());
    }

    void cleanupTestCase()
    {
        fx.Finish();
    }

    // ---- code browsing ------------------------------------------------------------------

    // Every field in turn; the server answers the allocation of the chosen codes, the same one
    // again for the same codes.
    void browseThroughEveryField()
    {
        // Two identical rounds: the second must return the same project id, showing that the
        // server reuses the allocation for the same three codes rather than creating another.
        QList<int> ids;
        for (int round = 0; round < 2; ++round) {
            QStringList seen;
            // Each recorded line is title, Next text, Prior enabled, Next enabled and the codes in
            // view. In step 1 this gives "Valitse Asiakas|Seuraava|0|1|500,400,300,200,100":
            // newest first, the deleted 900 left out, and Prior off. In the last step Next reads
            // "Valitse".
            TWhenShown shown(QStringLiteral("BrowseCodeDlg"), ThenClose([&seen](QWidget *w) {
                auto &dialog = *static_cast<TBrowseCodeDlg *>(w);
                auto *next = Child<QPushButton>(w, "NextBtn");
                auto *prior = Child<QPushButton>(w, "PriorBtn");
                for (const char *koodi : {"200", "002", "01"}) {
                    seen << QStringLiteral("%1|%2|%3|%4|%5")
                                .arg(w->windowTitle(), next->text())
                                .arg(prior->isEnabled())
                                .arg(next->isEnabled())
                                .arg(Column(w, 0).join(QLatin1Char(',')));
                    Pick(dialog, QString::fromLatin1(koodi));
                }
            }));
            QString barcode, code, description;
            // Blocks until the dialog closes; the TWhenShown steps run meanwhile and fill seen
            // through the reference capture.
            const int id = TBrowseCodeDlg::Execute(nullptr, barcode, code, description);
            QCOMPARE(seen, (QStringList{QStringLiteral("Valitse Asiakas|Seuraava|0|1|500,400,300,200,100"),
                                        QStringLiteral("Valitse Projekti|Seuraava|1|1|002,001"),
                                        QStringLiteral("Valitse Vaihe|Valitse|1|1|02,01")}));
            QVERIFY(id > 0);
            QCOMPARE(description, QStringLiteral("Kunta Tietojärjestelmä Suunnittelu"));
            // code is the ids of the chosen codes joined in field order, not the codes themselves.
            QCOMPARE(code, QStringLiteral("%1%2%3").arg(m_codeIds.value("1/200")).arg(m_codeIds.value("2/002")).arg(m_codeIds.value("3/01")));
            QSqlQuery q = fx.Query(QStringLiteral("SELECT viivakoodi, projektikoodi FROM projects WHERE id = ?"), {id});
            QVERIFY(q.next());
            QCOMPARE(barcode, q.value(0).toString());
            // The projektikoodi is the codes joined: 200, 002 and 01 give 20000201.
            QCOMPARE(q.value(1).toString(), QStringLiteral("20000201"));
            ids << id;
        }
        QCOMPARE(ids[0], ids[1]);
        QCOMPARE(fx.Errors, QStringList());
    }

    void browseSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        // Descriptions match by substring in any case; a * anchors the text to the start or end,
        // or stands for any run inside. "ab" finds Abakus Oy and Laboratorio Ab, "ab*" only Abakus
        // Oy, "*ab" only Laboratorio Ab, and "a*oy" finds Abakus Oy and Asiakas Oy.
        QTest::newRow("nothing") << "" << QStringList{"500", "400", "300", "200", "100"};
        QTest::newRow("contains, any case") << "ab" << QStringList{"400", "300"};
        QTest::newRow("upper case") << "AB" << QStringList{"400", "300"};
        QTest::newRow("starts with") << "ab*" << QStringList{"300"};
        QTest::newRow("ends with") << "*ab" << QStringList{"400"};
        QTest::newRow("inside") << "kun" << QStringList{"500", "200"};
        QTest::newRow("the code") << "50" << QStringList{"500"};
        // The code itself is searched too, so "50" finds 500.
        QTest::newRow("wildcard inside") << "a*oy" << QStringList{"300", "100"};
        QTest::newRow("a deleted code is not offered") << "lopettanut" << QStringList{};
        QTest::newRow("none") << "xyz" << QStringList{};
        // An apostrophe gives an empty list, and browseSearch also requires no error to be
        // reported.
        QTest::newRow("an apostrophe is searched for") << "oy'" << QStringList{};
    }

    void browseSearch()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        TBrowseCodeDlg dialog;
        dialog.show();
        Search(&dialog, text);
        QCOMPARE(Column(&dialog, 0), shown);
        // Next is enabled only while some code is listed, and the first listed code becomes
        // current.
        QCOMPARE(Child<QPushButton>(&dialog, "NextBtn")->isEnabled(), !shown.isEmpty());
        if (!shown.isEmpty())
            QCOMPARE(Current(&dialog), shown.first());
        QCOMPARE(fx.Errors, QStringList());
    }

    void browseSortOrders_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("bold");
        QTest::addColumn<bool>("ascending");
        // order is the SortCmb entry index; bold is the header expected to be marked afterwards.
        // By description ascending the codes run Abakus Oy (300), Asiakas Oy (100), Kunta (200),
        // Laboratorio Ab (400), Seurakunta (500).
        QTest::newRow("Uusimmat") << 0 << QStringList{"500", "400", "300", "200", "100"} << "Lisätty" << false;
        QTest::newRow("Vanhimmat") << 1 << QStringList{"100", "200", "300", "400", "500"} << "Lisätty" << true;
        QTest::newRow("Koodi (A->Z)") << 2 << QStringList{"100", "200", "300", "400", "500"} << "Koodi" << true;
        QTest::newRow("Koodi (Z->A)") << 3 << QStringList{"500", "400", "300", "200", "100"} << "Koodi" << false;
        QTest::newRow("Selite (A->Z)") << 4 << QStringList{"300", "100", "200", "400", "500"} << "Selite" << true;
        QTest::newRow("Selite (Z->A)") << 5 << QStringList{"500", "400", "200", "100", "300"} << "Selite" << false;
    }

    // A sort chosen from the list keeps the search text.
    void browseSortOrders()
    {
        QFETCH(int, order);
        QFETCH(QStringList, codes);
        QFETCH(QString, bold);
        QFETCH(bool, ascending);
        TBrowseCodeDlg dialog;
        dialog.show();
        QCOMPARE(BoldTitles(&dialog), QStringList{QStringLiteral("Lisätty")});
        // Every seeded code contains 0, so the list stays complete while the test proves the text
        // survives the sort change.
        Search(&dialog, QStringLiteral("0"));
        ChooseEntry(Child<QComboBox>(&dialog, "SortCmb"), order);
        QCOMPARE(Column(&dialog, 0), codes);
        QCOMPARE(BoldTitles(&dialog), QStringList{bold});
        QCOMPARE(dialog.Ascending(), ascending);
        QCOMPARE(SearchBox(&dialog)->currentText(), QStringLiteral("0"));
        QCOMPARE(Current(&dialog), codes.first());
    }

    // A click on a title sorts by it ascending, a second one reverses.
    void browseSortByTitles()
    {
        TBrowseCodeDlg dialog;
        dialog.show();
        auto *sort = Child<QComboBox>(&dialog, "SortCmb");
        QStringList orders;
        // The comma operator clicks first and then records the chosen entry with the top code.
        // Clicking Lisätty first gives "Vanhimmat", the ascending order; clicking Koodi after
        // Lisätty starts again at ascending.
        for (int column : {0, 0, 1, 1, 2, 2, 0})
            ClickTitle(&dialog, column), orders << sort->currentText() + QLatin1Char('=') + Column(&dialog, 0).first();
        QCOMPARE(orders, (QStringList{"Koodi (A->Z)=100", "Koodi (Z->A)=500", "Selite (A->Z)=300", "Selite (Z->A)=500",
                                      "Vanhimmat=100", "Uusimmat=500", "Koodi (A->Z)=100"}));
    }

    // Back and forth again: the code chosen before is current again.
    void browseStepBackReselects()
    {
        TBrowseCodeDlg dialog;
        dialog.show();
        Pick(dialog, QStringLiteral("300"));
        Pick(dialog, QStringLiteral("001"));
        // Index counts steps from 1, so two completed picks leave step 3; Titles holds the chosen
        // descriptions in step order.
        QCOMPARE(dialog.Index(), 3);
        QCOMPARE(dialog.Titles(), (QStringList{"Abakus Oy", "Toimitilat"}));
        auto *prior = Child<QPushButton>(&dialog, "PriorBtn");
        prior->click();
        QCOMPARE(dialog.Index(), 2);
        QCOMPARE(Current(&dialog), QStringLiteral("001"));
        prior->click();
        QCOMPARE(dialog.Index(), 1);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Valitse Asiakas"));
        QCOMPARE(Current(&dialog), QStringLiteral("300"));
        QVERIFY(!prior->isEnabled());
        // Stepping back drops the codes of the steps left; moving on from step 1 adds 300's id
        // again.
        QCOMPARE(dialog.Codes(), QStringList());
        Child<QPushButton>(&dialog, "NextBtn")->click();
        QCOMPARE(dialog.Codes(), QStringList{QString::number(m_codeIds.value("1/300"))});
        // Prior restores the row chosen before, but moving forward again opens the next step at
        // its first row.
        QCOMPARE(Current(&dialog), QStringLiteral("002")); // newest first, no code remembered
    }

    // Enter in the search box moves on only when one code is left.
    void browseEnterWithOneCode()
    {
        TBrowseCodeDlg dialog;
        dialog.show();
        QLineEdit *edit = SearchBox(&dialog)->lineEdit();
        Search(&dialog, QStringLiteral("ab"));
        // "ab" leaves two codes, so Return does not move on and Index stays 1.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(dialog.Index(), 1);
        // The text becomes "aba", which only Abakus Oy contains.
        QTest::keyClick(edit, Qt::Key_A);
        QCOMPARE(Column(&dialog, 0), QStringList{"300"});
        QTest::keyClick(edit, Qt::Key_Return);
        // With one code left, Return takes it, moves to step 2 and clears the search text.
        QCOMPARE(dialog.Index(), 2);
        QCOMPARE(dialog.Titles(), QStringList{"Abakus Oy"});
        QVERIFY(dialog.isVisible());
        QCOMPARE(edit->text(), QString());
    }

    // A search text used in a completed step leads that step's list the next time; a
    // cancelled dialog keeps nothing.
    void browseRemembersSearches()
    {
        {
            TBrowseCodeDlg dialog;
            dialog.show();
            Search(&dialog, QStringLiteral("oy"));
            Pick(dialog, QStringLiteral("100"));
            // Step 1 was completed before the cancel, yet the check below shows nothing was
            // written.
            dialog.reject();
        }
        QCOMPARE(Setting(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Field1")), QStringLiteral("<none>"));
        TWhenShown shown(QStringLiteral("BrowseCodeDlg"), ThenClose([](QWidget *w) {
            auto &dialog = *static_cast<TBrowseCodeDlg *>(w);
            // Entry 4 is "Selite (A->Z)", stored as Sort1 and restored on the next opening.
            ChooseEntry(Child<QComboBox>(w, "SortCmb"), 4);
            Search(w, QStringLiteral("oy"));
            Pick(dialog, QStringLiteral("100"));
            Search(w, QStringLiteral("tieto"));
            Pick(dialog, QStringLiteral("002"));
            Pick(dialog, QStringLiteral("02"));
        }));
        QString barcode, code, description;
        QVERIFY(TBrowseCodeDlg::Execute(nullptr, barcode, code, description) > 0);
        // A step's list holds the search text and the chosen description, comma separated, with
        // quotes around an entry containing a space; Index1 0 selects its first entry. Step 3 had
        // no search, so Field3 holds only "Toteutus".
        QCOMPARE(Setting(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Field1")), QStringLiteral("oy,\"Asiakas Oy\""));
        QCOMPARE(Setting(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Index1")), QStringLiteral("0"));
        QCOMPARE(Setting(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Sort1")), QStringLiteral("4"));
        QCOMPARE(Setting(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Field3")), QStringLiteral("Toteutus"));
        QCOMPARE(Setting(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Sort3")), QStringLiteral("0"));

        TBrowseCodeDlg dialog;
        dialog.show();
        QComboBox *box = SearchBox(&dialog);
        // Every step opens with an empty search, its own sort order and its own list.
        QCOMPARE(box->currentText(), QString());
        // The list is restored but nothing is selected: "oy" and "Asiakas Oy" make two entries.
        QCOMPARE(box->itemText(0), QStringLiteral("oy"));
        QCOMPARE(box->count(), 2);
        QCOMPARE(Child<QComboBox>(&dialog, "SortCmb")->currentIndex(), 4);
        QCOMPARE(Column(&dialog, 0).size(), 5);
        Search(&dialog, QStringLiteral("kunta"));
        Pick(dialog, QStringLiteral("500"));
        // Moving on loads step 2's own list, led by "tieto", and its own sort entry 0.
        QCOMPARE(box->itemText(0), QStringLiteral("tieto"));
        QCOMPARE(Child<QComboBox>(&dialog, "SortCmb")->currentIndex(), 0);
        dialog.findChild<QPushButton *>(QStringLiteral("PriorBtn"))->click();
        // The step's list as it was left: the new text first, the chosen description added.
        QCOMPARE(box->itemText(0), QStringLiteral("kunta"));
        // After going back, step 1's list keeps the new "kunta" first and has gained Seurakunta,
        // the description chosen for 500.
        QVERIFY(box->findText(QStringLiteral("Seurakunta")) >= 0);
    }

    // "Poista" and "Poista kaikki" of the search box's menu reach the file at once.
    void browseForgetsSearches()
    {
        TIniFile ini(TDBModule::SettingsFileName());
        QVERIFY(ini.Load());
        ini.WriteString(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Field1"), QStringLiteral("yksi,kaksi,\"kolme neljä\""));
        // Index1 1 selects "kaksi" on opening.
        ini.WriteInteger(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Index1"), 1);
        QVERIFY(ini.Save());
        TBrowseCodeDlg dialog;
        dialog.show();
        QComboBox *box = SearchBox(&dialog);
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(2), QStringLiteral("kolme neljä"));
        QCOMPARE(box->currentIndex(), 1);
        auto *menu = Child<QMenu>(&dialog, "PopupMenu1");
        QList<QAction *> actions = menu->actions();
        // The menu is opened through the same signal a right click on the line edit emits;
        // QTRY_VERIFY waits until it shows.
        Q_EMIT box->lineEdit()->customContextMenuRequested(QPoint(2, 2));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(actions[0]->isEnabled());
        QVERIFY(actions[1]->isEnabled());
        // The menu is closed before the actions are triggered directly.
        menu->close();
        actions[0]->trigger(); // "Poista": the selected entry
        QCOMPARE(Setting(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Field1")), QStringLiteral("yksi,\"kolme neljä\""));
        actions[1]->trigger(); // "Poista kaikki"
        QCOMPARE(Setting(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Field1")), QString());
        Q_EMIT box->lineEdit()->customContextMenuRequested(QPoint(2, 2));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(!actions[0]->isEnabled());
        QVERIFY(!actions[1]->isEnabled());
        menu->close();
        // Forgetting searches changes only the stored list; all five codes stay in view.
        QCOMPARE(Column(&dialog, 0).size(), 5);
    }

    // Delete in the dropped-down list takes the highlighted entry out of the list.
    void browseDeleteInTheList()
    {
        TIniFile ini(TDBModule::SettingsFileName());
        QVERIFY(ini.Load());
        ini.WriteString(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Field1"), QStringLiteral("yksi,kaksi"));
        QVERIFY(ini.Save());
        TBrowseCodeDlg dialog;
        dialog.show();
        QComboBox *box = SearchBox(&dialog);
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        box->view()->setCurrentIndex(box->model()->index(1, 0));
        // The Delete key goes to the popup's view, where the highlighted row 1, "kaksi", is the
        // one removed.
        QTest::keyClick(box->view(), Qt::Key_Delete);
        QCOMPARE(box->count(), 1);
        QCOMPARE(box->itemText(0), QStringLiteral("yksi"));
        box->hidePopup();
    }

    // The wheel moves through the codes from anywhere over the dialog.
    void browseWheel()
    {
        TBrowseCodeDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // At two lines per notch a full notch of 120 moves two rows, and half notches of 60 are
        // added up until a full notch is reached. The value is set back to Qt's default of 3 at
        // the end.
        QApplication::setWheelScrollLines(2);
        // The wheel is sent to the Cancel button, not the grid, to show any child of the dialog
        // passes it on.
        QWidget *target = Child<QPushButton>(&dialog, "CancelBtn");
        const auto turn = [target](int delta) {
            QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        };
        // A negative delta scrolls down: from 500 in row 0 to row 2, 300.
        turn(-120); // towards the user
        QCOMPARE(Current(&dialog), QStringLiteral("300"));
        turn(-60);
        QCOMPARE(Current(&dialog), QStringLiteral("300"));
        // The second half notch completes a notch and moves two rows more, to 100 in row 4.
        turn(-60);
        QCOMPARE(Current(&dialog), QStringLiteral("100"));
        turn(120);
        QCOMPARE(Current(&dialog), QStringLiteral("300"));
        QApplication::setWheelScrollLines(3);
    }

    // The server refuses the codes: the last choice is taken back and the dialog stays.
    void browseRefusedAllocation()
    {
        TBrowseCodeDlg dialog;
        dialog.show();
        Pick(dialog, QStringLiteral("200"));
        Pick(dialog, QStringLiteral("001"));
        // Step 3's list was already fetched, so 02 still shows while the server now treats it as
        // deleted.
        fx.Query(QStringLiteral("UPDATE project_codes SET poistettu = 1 WHERE id = ?"), {m_codeIds.value("3/02")});
        // The guard undoes the deletion even when a check below returns early.
        const auto restore = qScopeGuard([this] {
            fx.Query(QStringLiteral("UPDATE project_codes SET poistettu = 0 WHERE id = ?"), {m_codeIds.value("3/02")});
        });
        Pick(dialog, QStringLiteral("02"));
        // The server's refusal as the retry loop shows it, then the refusal of the allocation.
        QCOMPARE(fx.Errors.size(), 2);
        QCOMPARE(fx.Errors.last(), QStringLiteral("Käyttö estetty: Kohdennus valmistunut tai se ei ole enää käytössä."));
        // The refused pick leaves step 3 open with only the first two codes kept, and the dialog
        // is neither accepted nor closed.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog.Index(), 3);
        // Nothing was saved either, since the dialog did not complete.
        QCOMPARE(dialog.Codes().size(), 2);
        QCOMPARE(dialog.Titles(), (QStringList{"Kunta", "Toimitilat"}));
        QCOMPARE(Setting(QStringLiteral("TBrowseCodeDlg"), QStringLiteral("Field1")), QStringLiteral("<none>"));
        // Another code of the step is accepted.
        Pick(dialog, QStringLiteral("01"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // With one code field the first step is the last.
    void browseOneField()
    {
        SetFields(1);
        // The guard brings back all three fields for the tests that follow, even after a failure.
        const auto restore = qScopeGuard([this] { SetFields(3); });
        TBrowseCodeDlg dialog;
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Valitse Asiakas"));
        QCOMPARE(Child<QPushButton>(&dialog, "NextBtn")->text(), QStringLiteral("Valitse"));
        QVERIFY(!Child<QPushButton>(&dialog, "PriorBtn")->isEnabled());
        Pick(dialog, QStringLiteral("400"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(fx.Errors, QStringList());
    }

    // ---- barcode search -----------------------------------------------------------------

    void barcodeValidity()
    {
        TSearchBarcodesDlg dialog;
        dialog.show();
        // Only the validity set up in initTestCase decides which rows show; the barcode column is
        // newest first by project id.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Valitse kohdennus"));
        // Newest first: only those valid now.
        QCOMPARE(Column(&dialog, 0), (QStringList{"100202", "300101", "200202", "100101"}));
        // Tomorrow the one from 08:00 today is valid, those ending before are not.
        TClock::setSource([] { return kNow.addDays(1); });
        // Button1 fetches the list again, now against the clock moved to tomorrow by setSource.
        Child<QPushButton>(&dialog, "Button1")->click();
        QCOMPARE(Column(&dialog, 0), (QStringList{"500201", "200202", "100101"}));
        QCOMPARE(fx.Errors, QStringList());
    }

    void barcodeColumns()
    {
        TSearchBarcodesDlg dialog;
        dialog.show();
        auto *grid = Child<QTableView>(&dialog, "DBGrid1");
        QStringList titles;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        // One barcode column, then a code and a text column for each field, then the two validity
        // limits: nine in all.
        QCOMPARE(titles, (QStringList{"Viivakoodi", "#Asiakas", "Asiakas", "#Projekti", "Projekti", "#Vaihe", "Vaihe",
                                      "Alkaa", "Päättyy"}));
        auto *field = Child<QComboBox>(&dialog, "ComboBox1");
        QStringList fields;
        for (int i = 0; i < field->count(); ++i)
            fields << field->itemText(i) + QLatin1Char('=') + field->itemData(i).toString();
        // Each entry's data is the field it searches, 0 for the barcode itself.
        QCOMPARE(fields, (QStringList{"Viivakoodi=0", "Asiakas=1", "Projekti=2", "Vaihe=3"}));
        auto *sort = Child<QComboBox>(&dialog, "ComboBox2");
        QCOMPARE(sort->itemText(0), QStringLiteral("Uusimmat"));
        // Ten entries: "Uusimmat" and one for each of the nine columns, ending with "Päättyy".
        QCOMPARE(sort->count(), 10);
        QCOMPARE(sort->itemText(9), QStringLiteral("Päättyy"));
        QVERIFY(Child<QPushButton>(&dialog, "OKBtn")->isEnabled());
        QCOMPARE(Current(&dialog), QStringLiteral("100202"));
        // Every title readable in full.
        for (int c = 0; c < grid->model()->columnCount() - 1; ++c)
            QVERIFY2(grid->columnWidth(c) >= grid->fontMetrics().horizontalAdvance(titles[c]), qPrintable(titles[c]));
    }

    void barcodeSearch_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        // Barcode 0 searches the barcode text: "1" matches every valid barcode but 200202.
        QTest::newRow("barcode") << 0 << "1" << QStringList{"100202", "300101", "100101"};
        QTest::newRow("barcode begins") << 0 << "1*" << QStringList{"100202", "100101"};
        QTest::newRow("barcode ends") << 0 << "*01" << QStringList{"300101", "100101"};
        // Fields 1 to 3 search the code's description: "oy" finds Asiakas Oy in 100202 and 100101,
        // Abakus Oy in 300101.
        QTest::newRow("the text of a code") << 1 << "oy" << QStringList{"100202", "300101", "100101"};
        QTest::newRow("any case") << 1 << "KUNTA" << QStringList{"200202"};
        QTest::newRow("a code") << 2 << "002" << QStringList{"100202", "200202"};
        QTest::newRow("third field") << 3 << "suunn" << QStringList{"300101", "100101"};
        // Laboratorio Ab belongs only to 400102, which has ended.
        QTest::newRow("not valid now") << 1 << "laboratorio" << QStringList{};
        // Kunta is a field 1 description, so searching field 2 finds nothing.
        QTest::newRow("other field") << 2 << "kunta" << QStringList{};
        QTest::newRow("an apostrophe") << 1 << "'" << QStringList{};
    }

    void barcodeSearch()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        TSearchBarcodesDlg dialog;
        dialog.show();
        auto *search = Child<QLineEdit>(&dialog, "SearchBox");
        Child<QComboBox>(&dialog, "ComboBox1")->setCurrentIndex(field);
        QTest::keyClicks(search, text);
        QCOMPARE(Column(&dialog, 0), shown);
        QCOMPARE(Child<QPushButton>(&dialog, "OKBtn")->isEnabled(), !shown.isEmpty());
        if (!shown.isEmpty())
            QCOMPARE(Current(&dialog), shown.first());
        // Clearing the text shows every valid row again; so does another search field.
        search->clear();
        // An empty search shows the four valid barcodes again.
        QCOMPARE(Column(&dialog, 0).size(), 4);
        QTest::keyClicks(search, text);
        // Changing the search field clears the typed text and the filter with it.
        Child<QComboBox>(&dialog, "ComboBox1")->setCurrentIndex(field == 0 ? 1 : 0);
        QCOMPARE(search->text(), QString());
        QCOMPARE(Column(&dialog, 0).size(), 4);
        QCOMPARE(fx.Errors, QStringList());
    }

    void barcodeSort_data()
    {
        QTest::addColumn<QStringList>("steps"); // "entry N" or "title N"
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("bold");
        QTest::addColumn<QString>("entry");
        QTest::newRow("newest first") << QStringList{} << QStringList{"100202", "300101", "200202", "100101"} << ""
                                      << "Uusimmat";
        // "entry N" chooses sort entry N and "title N" clicks grid column N. Entry 1 sorts by
        // barcode ascending; choosing it again reverses.
        QTest::newRow("barcode") << QStringList{"entry 1"} << QStringList{"100101", "100202", "200202", "300101"}
                                 << "Viivakoodi" << "Viivakoodi";
        QTest::newRow("barcode again: reversed") << QStringList{"entry 1", "entry 1"}
                                                 << QStringList{"300101", "200202", "100202", "100101"} << "Viivakoodi"
                                                 << "Viivakoodi";
        // Column 2 holds the field 1 descriptions; the two Asiakas Oy rows come out as 100101
        // before 100202.
        QTest::newRow("title of a text") << QStringList{"title 2"} << QStringList{"300101", "100101", "100202", "200202"}
                                         << "Asiakas" << "Asiakas";
        // Two clicks on Päättyy give descending: 100101 (in 60 days), 100202 (tomorrow), 300101 (a
        // minute after kNow), then 200202 with no end.
        QTest::newRow("title twice") << QStringList{"title 8", "title 8"}
                                     << QStringList{"100101", "100202", "300101", "200202"} << "Päättyy" << "Päättyy";
        // A new column starts ascending even after Viivakoodi was reversed, so the null end of
        // 200202 comes first.
        QTest::newRow("another column: ascending") << QStringList{"title 0", "title 0", "title 8"}
                                                   << QStringList{"200202", "300101", "100202", "100101"} << "Päättyy"
                                                   << "Päättyy";
        QTest::newRow("back to newest") << QStringList{"title 2", "entry 0"}
                                        << QStringList{"100202", "300101", "200202", "100101"} << "" << "Uusimmat";
    }

    void barcodeSort()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        QFETCH(QString, bold);
        QFETCH(QString, entry);
        TSearchBarcodesDlg dialog;
        dialog.show();
        for (const QString &step : steps) {
            // The number after the space is the entry or column index.
            const int n = step.section(QLatin1Char(' '), 1).toInt();
            if (step.startsWith(QLatin1String("entry")))
                ChooseEntry(Child<QComboBox>(&dialog, "ComboBox2"), n);
            else
                ClickTitle(&dialog, n);
        }
        // Nulls sort first ascending.
        QCOMPARE(Column(&dialog, 0), shown);
        QCOMPARE(BoldTitles(&dialog), bold.isEmpty() ? QStringList() : QStringList{bold});
        QCOMPARE(Child<QComboBox>(&dialog, "ComboBox2")->currentText(), entry);
    }

    // Widths, the search field and the sort order are written on closing and used on opening.
    void barcodeSettings()
    {
        {
            TSearchBarcodesDlg dialog;
            dialog.show();
            auto *grid = Child<QTableView>(&dialog, "DBGrid1");
            grid->setColumnWidth(2, 211);
            Child<QComboBox>(&dialog, "ComboBox1")->setCurrentIndex(2);
            ChooseEntry(Child<QComboBox>(&dialog, "ComboBox2"), 3);
            Child<QPushButton>(&dialog, "CancelBtn")->click();
        }
        const QString section = QStringLiteral("TSearchBarcodesDlg");
        // The width of column 2 is stored as Text1, the search field as Browse and the sort entry
        // as Sort; they are written on closing, including closing with Cancel.
        QCOMPARE(Setting(section, QStringLiteral("Text1")), QStringLiteral("211"));
        QCOMPARE(Setting(section, QStringLiteral("Browse")), QStringLiteral("2"));
        QCOMPARE(Setting(section, QStringLiteral("Sort")), QStringLiteral("3"));
        QVERIFY(Setting(section, QStringLiteral("Koodi4")).toInt() < 0);
        QVERIFY(Setting(section, QStringLiteral("Id")).toInt() < 0);
        QVERIFY(Setting(section, QStringLiteral("viivakoodi")).toInt() > 0);

        TSearchBarcodesDlg dialog;
        dialog.show();
        QCOMPARE(Child<QTableView>(&dialog, "DBGrid1")->columnWidth(2), 211);
        QCOMPARE(Child<QComboBox>(&dialog, "ComboBox1")->currentText(), QStringLiteral("Projekti"));
        QCOMPARE(Child<QComboBox>(&dialog, "ComboBox2")->currentText(), QStringLiteral("Asiakas"));
        QCOMPARE(BoldTitles(&dialog), QStringList{QStringLiteral("Asiakas")});
        // The restored "Asiakas" sort gives the same order barcodeSort expects for that column.
        QCOMPARE(Column(&dialog, 0), (QStringList{"300101", "100101", "100202", "200202"}));
    }

    // The chosen row goes back to the caller: its barcode, codes and texts.
    void barcodeExecute_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void barcodeExecute()
    {
        QFETCH(bool, choose);
        TWhenShown shown(QStringLiteral("SearchBarcodesDlg"), ThenClose([choose](QWidget *w) {
            // Of the valid barcodes only 300101 contains a 3.
            QTest::keyClicks(Child<QLineEdit>(w, "SearchBox"), QStringLiteral("3"));
            QCOMPARE(Column(w, 0), QStringList{"300101"});
            auto *grid = Child<QTableView>(w, "DBGrid1");
            // A double click: a click, then the second press.
            const QPoint at = grid->visualRect(grid->model()->index(0, 1)).center();
            // Either branch closes the dialog, so ThenClose has nothing left to reject.
            if (choose) {
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
            }
            if (!choose)
                Child<QPushButton>(w, "CancelBtn")->click();
        }));
        // The outputs start as "x" to show Execute overwrites them.
        QString barcode = QStringLiteral("x"), code = QStringLiteral("x"), description = QStringLiteral("x");
        const int id = TSearchBarcodesDlg::Execute(nullptr, barcode, code, description);
        if (!choose) {
            QCOMPARE(id, 0);
            return;
        }
        QSqlQuery q = fx.Query(QStringLiteral("SELECT id FROM projects WHERE viivakoodi = '300101'"));
        QVERIFY(q.next());
        QCOMPARE(id, q.value(0).toInt());
        QCOMPARE(barcode, QStringLiteral("300101"));
        // The codes of 300101 joined: 300, 001 and 01.
        QCOMPARE(code, QStringLiteral("30000101"));
        // The three descriptions are joined by spaces, and the expected text ends with three
        // further spaces.
        QCOMPARE(description, QStringLiteral("Abakus Oy Toimitilat Suunnittelu   "));
    }

    // Without a server neither dialog opens: five attempts, then the message.
    void listsCannotBeFetched()
    {
        fx.Session().Server().Kill();
        const QString message = QStringLiteral("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.");
        // Both dialogs fetch their lists while being constructed, so the constructors throw with
        // the message once the attempts fail.
        QCOMPARE(ExceptionMessage([] { TBrowseCodeDlg dialog; }), message);
        QCOMPARE(ExceptionMessage([] { TSearchBarcodesDlg dialog; }), message);
        QVERIFY(fx.Session().Server().Restart());
        QVERIFY(fx.Module().Login());
        // This dialog is never shown, yet it already holds the four rows, fetched during
        // construction after the server was restarted and the session logged in again.
        TSearchBarcodesDlg dialog;
        QCOMPARE(Column(&dialog, 0).size(), 4);
    }

    // ---- double codes -------------------------------------------------------------------

    void selectCode_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("code");
        // "Ei syykoodia" is always offered first and gives 0; the others give their koodi.
        QTest::newRow("return-time flag removed") << "Työmatka" << true << 5;
        QTest::newRow("plain code") << "Etätyö" << true << 20;
        QTest::newRow("no code") << "Ei syykoodia" << true << 0;
        // Cancelling gives false from Select and -1 in chosen.
        QTest::newRow("cancelled") << "Etätyö" << false << -1;
    }

    void selectCode()
    {
        QFETCH(QString, entry);
        QFETCH(bool, ok);
        QFETCH(int, code);
        QStringList offered;
        TWhenShown shown(QStringLiteral("SelectCodeDlg"), ThenClose([&](QWidget *w) {
            auto *codes = Child<QComboBox>(w, "Codes");
            for (int i = 0; i < codes->count(); ++i)
                offered << codes->itemText(i);
            QVERIFY(Child<QPushButton>(w, "OKBtn")->isEnabled());
            codes->setCurrentIndex(codes->findText(entry));
            Child<QPushButton>(w, ok ? "OKBtn" : "CancelBtn")->click();
        }));
        // chosen starts at 99 so each row shows that Select writes it, even when cancelled.
        int chosen = 99;
        QCOMPARE(TSelectCodeDlg::Select(nullptr, chosen), ok);
        QCOMPARE(chosen, code);
        QCOMPARE(offered, (QStringList{"Ei syykoodia", "Työmatka", "Etätyö"}));
    }
};

int main(int argc, char **argv)
{
    // QApplication rather than a core application is needed because the tests build widgets.
    QApplication app(argc, argv);
    TestCodeDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_codedlg.moc"
