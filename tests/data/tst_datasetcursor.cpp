// The cursor of client datasets: filter expressions and callbacks, local indexes, clones
// sharing the data, bookmarks, and the item model views read.

#include "DataTestData.h"

#include "data/ClientDataSet.h"
#include "data/DataSetErrors.h"
#include "data/DataSetModel.h"
#include "data/TextFold.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <random>

namespace {

// Turns a UTF-8 literal into a QString. Every literal in these cases goes through it, so texts
// such as "Ö", "ä5" and "Kenttä" keep their non-ASCII characters.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// Opens a fresh dataset loaded from SampleTable. Each case builds its own, so the edits, filters
// and indexes set in one case never reach another. The expectations below rely on its five rows
// with IDs 1 to 5.
struct TOpened
{
    TClientDataSet dataSet{S("Koodit")};

    TOpened() { dataSet.LoadFromTable(SampleTable()); }
};

// Rows meant to trip up sorting shortcuts: long texts sharing their first characters, texts
// with characters beyond the basic plane and with NUL, whole numbers beyond 2^61, -0.0.
TWireTable TrickyTable(int rows)
{
    // The fixed seed gives the same table on every run, so a row order that fails can be
    // reproduced.
    std::mt19937 random(7);
    // QString() becomes a null value in the table at the append below. S("") stays a valid empty
    // text, so the loaded table holds both kinds.
    const QStringList texts{S("abcdefgh"), S("abcdefghi"), S("abcdefgh\u0001"), S("abcdefg"), S("ABCDEFGHIJ"),
                            S("abcdefgh\uffff"), S("abcdefgh\U0001F600"), S("\U0001F600a"), S("\uE000a"),
                            QString(QChar(0)) + S("x"), S(""), S("Äiti"), S("äiti"), S("ä"), S("z"),
                            QString(), S("abcdefghij"), S("abcdefgI")};
    // Values beside 2^61 and 2^62 differ by less than a double can tell apart. For example, 2^61 -
    // 1 and 2^61 both round to the double 2^61, so an order that goes through double would tie
    // them.
    const QList<qint64> numbers{0, -1, 1, (qint64(1) << 61) - 1, qint64(1) << 61, (qint64(1) << 62) + 5,
                                -(qint64(1) << 61), -(qint64(1) << 61) - 1, std::numeric_limits<qint64>::min(),
                                std::numeric_limits<qint64>::max()};
    // 0.0 and -0.0 compare equal under <, so rows holding them count as equal keys.
    const QList<double> reals{0.0, -0.0, 1.5, -1.5, 1e300, -1e300, 2.0};
    // The column order (ID, T, U, N, R) matters. Rows are built in this order, and
    // indexOrderMatchesReference copies columns 1 to 4 by position.
    TWireTable table = MakeTable({{S("ID"), TWireFieldType::Int32, 0},
                                  {S("T"), TWireFieldType::Text, 0},
                                  {S("U"), TWireFieldType::Text, 0},
                                  {S("N"), TWireFieldType::Int64, 0},
                                  {S("R"), TWireFieldType::Double, 0}},
                                 {});
    // ID is set to the row's position, so the row positions from ReferenceOrder can be compared
    // directly with the IDs the dataset shows.
    for (int i = 0; i < rows; ++i) {
        const QString t = texts[random() % texts.size()];
        const QString u = texts[random() % texts.size()];
        // The range reaches one past the list on purpose: the value numbers.size() stands for
        // null. With 10 numbers, n == 10 gives a null N in about 1 row of 11; likewise r == 7
        // gives a null R in about 1 of 8.
        const int n = int(random() % (numbers.size() + 1));
        const int r = int(random() % (reals.size() + 1));
        table.rows.append({i, t.isNull() ? QVariant() : QVariant(t), u.isNull() ? QVariant() : QVariant(u),
                           n == numbers.size() ? QVariant() : QVariant(numbers[n]),
                           r == reals.size() ? QVariant() : QVariant(reals[r])});
    }
    return table;
}

// The order an index must give, by plain comparisons: nulls first, ties in row order.
QList<int> ReferenceOrder(const TWireTable &table, const QStringList &fields, const QStringList &desc,
                          const QStringList &caseIns)
{
    // Starts from the row positions 0..n-1. Only their order is changed below.
    QList<int> order;
    for (int i = 0; i < table.rows.size(); ++i)
        order.append(i);
    // stable_sort leaves rows whose keys are all equal in row order, which is the tie rule an
    // index must keep.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // Fields are compared in the listed order; the first one that differs decides.
        for (const QString &name : fields) {
            const int c = table.FieldIndex(name);
            const QVariant &x = table.rows[a][c];
            const QVariant &y = table.rows[b][c];
            int result = 0;
            // Nulls come first: both null give 0, and a null x against a valid y gives -1. For
            // example, x null and y = 5 gives -1, so x goes before y. In a descending field the
            // negation below moves nulls to the end.
            if (!x.isValid() || !y.isValid()) {
                result = x.isValid() == y.isValid() ? 0 : (x.isValid() ? 1 : -1);
            } else if (table.fields[c].type == TWireFieldType::Text) {
                // Case-insensitive fields compare their FoldText forms; the others compare the raw
                // texts.
                result = caseIns.contains(name) ? FoldText(x.toString()).compare(FoldText(y.toString()))
                                                : x.toString().compare(y.toString());
                // QString::compare may return any magnitude, so it is clamped to -1, 0 or 1 like
                // the other branches.
                result = result < 0 ? -1 : (result > 0 ? 1 : 0);
            } else if (table.fields[c].type == TWireFieldType::Int64) {
                // Int64 values are compared as qint64, never through double, so 2^61 - 1 and 2^61
                // stay distinct.
                result = x.toLongLong() < y.toLongLong() ? -1 : (x.toLongLong() > y.toLongLong() ? 1 : 0);
            } else {
                // The remaining types, the Int32 ID and the Double R, compare as doubles. Here
                // -0.0 and 0.0 tie and keep their row order.
                result = x.toDouble() < y.toDouble() ? -1 : (x.toDouble() > y.toDouble() ? 1 : 0);
            }
            // A descending field only flips the sign, so its nulls sort last.
            if (desc.contains(name))
                result = -result;
            if (result != 0)
                return result < 0;
        }
        // Every field is equal, so "not less" lets stable_sort keep the rows in their row order.
        return false;
    });
    return order;
}

} // namespace

// These declarations let QTest::addColumn and QFETCH carry the option flag types in data rows.
Q_DECLARE_METATYPE(TFilterOptions)
Q_DECLARE_METATYPE(TIndexOptions)

class TDataSetCursorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each _data slot fills a table, and QtTest runs the slot of the same name once for each of
    // its rows.
    void filterExpressions_data();
    void filterExpressions();
    void badFilters_data();
    void badFilters();
    void filterCallbackAndExpressionTogether();
    void filteredDatasetFollowsEdits();
    void indexes_data();
    void indexes();
    void indexKeepsOrderThroughEdits();
    void indexErrors();
    void indexOrderMatchesReference_data();
    void indexOrderMatchesReference();
    void textStorageThroughManyEdits();
    void clonesShareData();
    void cloneSettings_data();
    void cloneSettings();
    void bookmarks();
    void modelShowsFieldsAndEdits();
    void modelFollowsRowChanges();
    void modelReportsRefusedEdits();
};

void TDataSetCursorTest::filterExpressions_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<TFilterOptions>("options");
    // The expected IDs are listed in the dataset's natural row order.
    QTest::addColumn<QList<int>>("ids");

    const TFilterOptions none;
    const TFilterOptions ci = TFilterOption::CaseInsensitive;
    QTest::newRow("Boolean field") << "[Muokkaus]" << none << QList<int>{1, 3};
    // Row 4 passes neither [Muokkaus] nor its negation, so a null Boolean fails a condition and
    // its NOT alike.
    QTest::newRow("NOT a Boolean field: null stays out") << "NOT [Muokkaus]" << none << QList<int>{2, 5};
    QTest::newRow("Boolean compared") << "Muokkaus = False" << none << QList<int>{2, 5};
    QTest::newRow("Boolean field without brackets, any case") << "muokkaus" << none << QList<int>{1, 3};
    QTest::newRow("LIKE prefix, case-sensitive") << "Koodi LIKE 'ab%'" << none << QList<int>{2};
    QTest::newRow("LIKE prefix, case-insensitive") << "Koodi LIKE 'ab%'" << ci << QList<int>{1, 2};
    QTest::newRow("search of two columns") << "Koodi LIKE '%b%' OR Selite LIKE '%b%'" << ci << QList<int>{1, 2, 3, 5};
    QTest::newRow("LIKE with a quote") << "Selite LIKE 'O''B%'" << none << QList<int>{5};
    QTest::newRow("LIKE with _") << "Koodi LIKE '_B__'" << none << QList<int>{1};
    QTest::newRow("LIKE inner %") << "Selite LIKE 'A%a'" << none << QList<int>{1, 3};
    // Case-insensitive, so 'xy' matches row 3, whose Koodi is 'XY' (see the row "number to text
    // field").
    QTest::newRow("LIKE without wildcards is equality") << "Koodi LIKE 'xy'" << ci << QList<int>{3};
    QTest::newRow("NOT LIKE") << "Koodi NOT LIKE 'X%'" << none << QList<int>{1, 2, 4};
    QTest::newRow("non-ASCII, case-insensitive") << "Selite LIKE 'ö%' OR Koodi = 'ä5'" << ci << QList<int>{4};
    QTest::newRow("IS NULL") << "Koodi IS NULL" << none << QList<int>{5};
    QTest::newRow("IS NOT NULL") << "Alkaa IS NOT NULL" << none << QList<int>{1, 2, 4, 5};
    QTest::newRow("number >") << "Maara > 0" << none << QList<int>{1, 5};
    QTest::newRow("number >=") << "Maara >= 0" << none << QList<int>{1, 2, 5};
    // Row 3 is missing from >, >=, <> and <= alike, so its null Maara fails every comparison, <>
    // included.
    QTest::newRow("number <> leaves null out") << "Maara <> 0" << none << QList<int>{1, 4, 5};
    QTest::newRow("number <= negative") << "Maara <= -2" << none << QList<int>{4};
    QTest::newRow("date >=") << "Alkaa >= '2024-01-01'" << none << QList<int>{1, 2, 5};
    QTest::newRow("date-time <") << "Alkaa < '2024-01-01 08:00'" << none << QList<int>{4};
    QTest::newRow("Finnish date") << "Alkaa > '1.2.2024'" << none << QList<int>{5};
    QTest::newRow("parentheses and AND") << "(Kentta = 1 OR Kentta = 3) AND [Muokkaus]" << none << QList<int>{1};
    // Read as Kentta = 3 OR (Kentta = 1 AND Muokkaus), this gives rows 5 and 1. Grouping the OR
    // first would give only {1}, as the row above shows.
    QTest::newRow("AND binds before OR") << "Kentta = 3 OR Kentta = 1 AND Muokkaus" << none << QList<int>{1, 5};
    QTest::newRow("IN") << "Kentta IN (2, 3)" << none << QList<int>{3, 4, 5};
    QTest::newRow("NOT IN") << "NOT Kentta IN (2, 3)" << none << QList<int>{1, 2};
    QTest::newRow("partial compare with *") << "Koodi = 'ab*'" << ci << QList<int>{1, 2};
    // With NoPartialCompare the trailing * is an ordinary character, so no Koodi equals 'ab*'.
    QTest::newRow("no partial compare") << "Koodi = 'ab*'" << TFilterOptions(TFilterOption::CaseInsensitive | TFilterOption::NoPartialCompare) << QList<int>{};
    QTest::newRow("text order, case-sensitive") << "Koodi < 'B'" << none << QList<int>{1};
    QTest::newRow("arithmetic") << "Maara * 2 + 1 = 4" << none << QList<int>{1};
    QTest::newRow("function") << "UPPER(Koodi) = 'AB34'" << none << QList<int>{2};
    // Kentta <> 1 leaves rows 3, 4 and 5. Koodi <> 'XY' drops row 3, and row 5 drops out because
    // its Koodi is null.
    QTest::newRow("number to text field") << "Kentta <> 1 AND Koodi <> 'XY'" << none << QList<int>{4};
    QTest::newRow("!= and TRUE") << "Muokkaus != TRUE" << none << QList<int>{2, 5};
    QTest::newRow("field with spaces in brackets") << "[ Kentta ] = 2" << none << QList<int>{3, 4};
}

void TDataSetCursorTest::filterExpressions()
{
    QFETCH(QString, filter);
    QFETCH(TFilterOptions, options);
    QFETCH(QList<int>, ids);

    // Set before opening, as designed datasets are, and after.
    TClientDataSet before;
    // The options come before the filter text in both orders, so the text is read under the
    // options.
    before.SetFilterOptions(options);
    before.SetFilter(filter);
    before.SetFiltered(true);
    before.LoadFromTable(SampleTable());
    // The dataset that was filtered before loading must pass the same rows as the opened one.
    QCOMPARE(Ids(before), ids);

    TOpened opened;
    opened.dataSet.SetFilterOptions(options);
    // Here Filtered is switched on before the text is set, the reverse of the order above. Both
    // orders must give the same rows.
    opened.dataSet.SetFiltered(true);
    opened.dataSet.SetFilter(filter);
    QCOMPARE(Ids(opened.dataSet), ids);
    // RecordCount counts only the rows that pass the filter.
    QCOMPARE(opened.dataSet.RecordCount(), ids.size());
    opened.dataSet.SetFiltered(false);
    QCOMPARE(opened.dataSet.RecordCount(), 5);
}

void TDataSetCursorTest::badFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::newRow("unclosed text") << "Koodi LIKE 'ab";
    QTest::newRow("search text with a quote") << "Koodi LIKE '%O'Brien%'";
    QTest::newRow("nothing after =") << "Koodi = ";
    QTest::newRow("unclosed parenthesis") << "(Koodi = 'a'";
    QTest::newRow("dangling AND") << "Koodi = 'a' AND";
    QTest::newRow("double =") << "Koodi == 'a'";
    QTest::newRow("unknown field") << "Puuttuva = 1";
    QTest::newRow("text field as a condition") << "Koodi";
    QTest::newRow("not a date") << "Alkaa > 'eilen'";
    QTest::newRow("not a number") << "Maara = 'paljon'";
    QTest::newRow("unknown function") << "SOUNDEX(Koodi) = 'x'";
    QTest::newRow("stray character") << "Koodi = 'a' ; Selite = 'b'";
    QTest::newRow("unclosed bracket") << "[Muokkaus";
}

void TDataSetCursorTest::badFilters()
{
    QFETCH(QString, filter);
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    // A working filter is set first, so that each refused expression can be shown to leave it in
    // force.
    ds.SetFilter(S("Kentta = 1"));
    ds.SetFiltered(true);
    try {
        ds.SetFilter(filter);
        // Reached only if SetFilter returned without throwing.
        QFAIL("a bad filter was taken");
    } catch (const EFilterError &e) {
        QVERIFY(e.Message().startsWith(S("Filter: ")));
        // The position may equal the text's length, for errors found at its end such as "Koodi =
        // ".
        QVERIFY(e.Position() >= 0 && e.Position() <= filter.size());
    }
    // The previous filter stays.
    QCOMPARE(ds.Filter(), S("Kentta = 1"));
    // Kentta = 1 passes rows 1 and 2.
    QCOMPARE(Ids(ds), (QList<int>{1, 2}));
}

void TDataSetCursorTest::filterCallbackAndExpressionTogether()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    int field = 1;
    // The lambda captures field by reference. A new value changes the result only when the dataset
    // evaluates its filter again.
    ds.SetOnFilterRecord([&](const TClientDataSet &d) { return d.FieldByName(S("Kentta")).AsInteger() == field; });
    QCOMPARE(ds.RecordCount(), 5); // not filtered yet
    ds.SetFiltered(true);
    QCOMPARE(Ids(ds), (QList<int>{1, 2}));
    ds.SetFilter(S("Selite LIKE '%ma' OR Selite LIKE 'Ab%'"));
    // Both must pass. The callback leaves rows 1 and 2, and only row 2's Selite matches the
    // expression.
    QCOMPARE(Ids(ds), (QList<int>{2}));
    // What the callback reads changed: switching the filter off and on applies it again.
    field = 2;
    ds.SetFiltered(false);
    ds.SetFiltered(true);
    // Kentta = 2 holds for rows 3 and 4, and the expression still leaves only row 3.
    QCOMPARE(Ids(ds), (QList<int>{3}));
    field = 3;
    // Refilter evaluates the callback again without switching Filtered off.
    ds.Refilter();
    QCOMPARE(Ids(ds), QList<int>{});
    // With no rows passing, the cursor is at both Bof and Eof.
    QVERIFY(ds.IsEmpty() && ds.Eof() && ds.Bof());
}

void TDataSetCursorTest::filteredDatasetFollowsEdits()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    ds.SetFilter(S("[Muokkaus]"));
    ds.SetFiltered(true);
    QCOMPARE(ViewIds(ds), (QList<int>{1, 3}));
    // Last is row 3 in the filtered view, whose Muokkaus is about to turn false.
    ds.Last();
    ds.Edit();
    ds.FieldByName(S("Muokkaus")).SetValue(false);
    ds.Post();
    // The row left the filter; the cursor stays on a row that passes.
    QCOMPARE(ViewIds(ds), QList<int>{1});
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 1);
    // A new row that passes shows in place; one that does not, does not.
    ds.Append();
    ds.FieldByName(S("ID")).SetValue(7);
    ds.FieldByName(S("Muokkaus")).SetValue(true);
    ds.Post();
    ds.Append();
    ds.FieldByName(S("ID")).SetValue(8);
    // Row 8 never sets Muokkaus, and a null Boolean does not pass [Muokkaus].
    ds.Post();
    QCOMPARE(ViewIds(ds), (QList<int>{1, 7}));
    ds.SetFiltered(false);
    // Appended rows follow the loaded ones in the natural order.
    QCOMPARE(ViewIds(ds), (QList<int>{1, 2, 3, 4, 5, 7, 8}));
}

void TDataSetCursorTest::indexes_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<TIndexOptions>("options");
    QTest::addColumn<QString>("descFields");
    QTest::addColumn<QString>("caseInsFields");
    // Fields, descFields and caseInsFields are lists of field names separated by ';'.
    QTest::addColumn<QList<int>>("ids");

    const TIndexOptions none;
    QTest::newRow("one field, equal keys keep their order") << "Kentta" << none << "" << "" << QList<int>{1, 2, 3, 4, 5};
    // Kentta descending gives row 5 (3), rows 3 and 4 (2), then rows 1 and 2 (1). Equal keys stay
    // in row order even in a descending index.
    QTest::newRow("descending, equal keys keep their order") << "Kentta" << TIndexOptions(TIndexOption::Descending) << "" << "" << QList<int>{5, 3, 4, 1, 2};
    // Within Kentta = 2, row 4's Maara comes before row 3's null one, because Maara is descending.
    QTest::newRow("two fields, second descending, nulls last") << "Kentta;Maara" << none << "Maara" << "" << QList<int>{1, 2, 4, 3, 5};
    QTest::newRow("text, nulls first") << "Koodi" << none << "" << "" << QList<int>{5, 1, 3, 2, 4};
    // Without case, row 2's Koodi (which begins "AB") moves before row 3's; with case it comes
    // after.
    QTest::newRow("text without regard to case") << "Koodi" << none << "" << "Koodi" << QList<int>{5, 1, 2, 3, 4};
    QTest::newRow("case option for all") << "Koodi" << TIndexOptions(TIndexOption::CaseInsensitive) << "" << "" << QList<int>{5, 1, 2, 3, 4};
    // The Descending option applies to every listed field, here both Alkaa and ID.
    QTest::newRow("newest first") << "Alkaa;ID" << TIndexOptions(TIndexOption::Descending) << "" << "" << QList<int>{5, 2, 1, 4, 3};
    // Null comes first (row 4), then false (rows 5 and 2, ID descending), then true (rows 3 and
    // 1).
    QTest::newRow("Boolean") << "Muokkaus;ID" << none << "ID" << "" << QList<int>{4, 5, 2, 3, 1};
    QTest::newRow("float") << "Maara" << none << "" << "" << QList<int>{3, 4, 2, 1, 5};
}

void TDataSetCursorTest::indexes()
{
    QFETCH(QString, fields);
    QFETCH(TIndexOptions, options);
    QFETCH(QString, descFields);
    QFETCH(QString, caseInsFields);
    QFETCH(QList<int>, ids);

    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    // AddIndex alone does not change the order; the index takes effect only through SetIndexName.
    ds.AddIndex(S("Koodit_Index_Desc"), fields, options, descFields, caseInsFields);
    QVERIFY(ds.Locate(S("ID"), 3));
    ds.SetIndexName(S("Koodit_Index_Desc"));
    // The Locate above put the cursor on ID 3 so that the switch can be shown to keep it there.
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 3); // switching the order keeps the row
    QCOMPARE(Ids(ds), ids);
    ds.SetIndexName(QString());
    QCOMPARE(Ids(ds), (QList<int>{1, 2, 3, 4, 5}));

    // A filter works in the index's order.
    ds.SetIndexName(S("Koodit_Index_Desc"));
    ds.SetFilter(S("ID <> 3"));
    ds.SetFiltered(true);
    QList<int> without3 = ids;
    without3.removeAll(3);
    // The filter only removes rows, so the remaining ones keep the index's order.
    QCOMPARE(Ids(ds), without3);
}

void TDataSetCursorTest::indexKeepsOrderThroughEdits()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    // SetIndexFieldNames sorts by the listed fields without a named index.
    ds.SetIndexFieldNames(S("Selite"));
    QCOMPARE(ViewIds(ds), (QList<int>{3, 1, 2, 5, 4}));
    QVERIFY(ds.Locate(S("ID"), 3));
    ds.Edit();
    ds.FieldByName(S("Selite")).SetValue(S("Zeta"));
    ds.Post();
    // "Zeta" moves row 3 to the end except for row 4, whose Selite begins with Ö, which sorts
    // after Z.
    QCOMPARE(ViewIds(ds), (QList<int>{1, 2, 5, 3, 4}));
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 3); // the cursor follows its row
    ds.Append();
    ds.FieldByName(S("ID")).SetValue(6);
    ds.FieldByName(S("Selite")).SetValue(S("Beta"));
    ds.Post();
    QCOMPARE(ViewIds(ds), (QList<int>{1, 6, 2, 5, 3, 4}));
    // RecNo counts positions in the index order, and the new row 6 went to position 2.
    QCOMPARE(ds.RecNo(), 2);
    ds.Append();
    ds.FieldByName(S("ID")).SetValue(7);
    ds.FieldByName(S("Selite")).SetValue(S("Beta")); // equal key: after the earlier row
    ds.Post();
    QCOMPARE(ViewIds(ds), (QList<int>{1, 6, 7, 2, 5, 3, 4}));
    QVERIFY(ds.Locate(S("ID"), 2));
    ds.Delete();
    QCOMPARE(ViewIds(ds), (QList<int>{1, 6, 7, 5, 3, 4}));
    // After the delete, the cursor moves to the row that followed in index order.
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 5);
    ds.UndoLastChange(true);
    QCOMPARE(ViewIds(ds), (QList<int>{1, 6, 7, 2, 5, 3, 4}));
    // Here UndoLastChange(true) puts row 2 back in its place and leaves the cursor on it.
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 2);
    // Switching to IndexFieldNames and back to none.
    ds.SetIndexFieldNames(QString());
    // Without an index the order is the natural one, with the appended rows 6 and 7 last.
    QCOMPARE(ViewIds(ds), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
}

void TDataSetCursorTest::indexErrors()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    // An unknown index name, or an unknown field in a field list, throws EDataSetError, including
    // when a valid field comes first.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.SetIndexName(S("Puuttuu")));
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.AddIndex(S("X"), S("Puuttuu")));
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.SetIndexFieldNames(S("ID;Puuttuu")));
    ds.AddIndex(S("X"), S("ID"));
    // "x" clashes with the existing "X", so index names are compared without case.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.AddIndex(S("x"), S("Koodi")));
    // The failed calls left no index active.
    QCOMPARE(ds.IndexName(), QString());
    ds.SetIndexName(S("X"));
    ds.DeleteIndex(S("X"));
    // Deleting the active index clears IndexName and falls back to the natural order.
    QCOMPARE(ds.IndexName(), QString());
    QCOMPARE(ViewIds(ds), (QList<int>{1, 2, 3, 4, 5}));
}

void TDataSetCursorTest::indexOrderMatchesReference_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("descFields");
    QTest::addColumn<QString>("caseInsFields");

    QTest::newRow("long texts, then a second text") << "T;U" << "" << "";
    QTest::newRow("texts descending, then numbers") << "T;N" << "T" << "";
    QTest::newRow("texts without regard to case") << "T;ID" << "" << "T";
    QTest::newRow("big whole numbers, then texts") << "N;T" << "" << "";
    QTest::newRow("big whole numbers descending") << "N;U" << "N" << "";
    QTest::newRow("floats, then whole numbers") << "R;N" << "" << "";
    QTest::newRow("floats descending, texts without case") << "R;U" << "R" << "U";
}

void TDataSetCursorTest::indexOrderMatchesReference()
{
    QFETCH(QString, fields);
    QFETCH(QString, descFields);
    QFETCH(QString, caseInsFields);
    // 3000 rows make ties, shared prefixes, nulls and extreme values all occur many times in one
    // index.
    const TWireTable table = TrickyTable(3000);
    TClientDataSet ds;
    ds.LoadFromTable(table);
    // The {} gives no index options, so only descFields and caseInsFields set direction and case.
    ds.AddIndex(S("I"), fields, {}, descFields, caseInsFields);
    ds.SetIndexName(S("I"));
    const QList<int> expected = ReferenceOrder(table, fields.split(QLatin1Char(';')), descFields.split(QLatin1Char(';')),
                                               caseInsFields.split(QLatin1Char(';'), Qt::SkipEmptyParts));
    QCOMPARE(ViewIds(ds), expected);

    // Rows inserted afterwards go where the same order puts them.
    TWireTable more = table;
    // Row 3000 + i copies the values of row (i * 37) % 3000, so it has keys equal to an earlier
    // row. It must go after all rows with the same key.
    for (int i = 0; i < 200; ++i) {
        const QVariantList &source = table.rows[(i * 37) % table.rows.size()];
        ds.Append();
        // The new IDs continue the row positions, 3000 to 3199, so the ID still equals the row's
        // position in more.
        ds.FieldByName(S("ID")).SetValue(3000 + i);
        for (int c = 1; c < 5; ++c)
            ds.Fields(c).SetValue(source[c]);
        ds.Post();
        QVariantList row = source;
        row[0] = 3000 + i;
        // Only the text columns T and U are adjusted. A null value's toString is also empty, so
        // nulls stay null.
        for (int c = 1; c < 3; ++c)
            if (row[c].toString().isEmpty())
                row[c] = QVariant(); // set as a value, empty text is no value
        more.rows.append(row);
    }
    QCOMPARE(ViewIds(ds), ReferenceOrder(more, fields.split(QLatin1Char(';')), descFields.split(QLatin1Char(';')),
                                         caseInsFields.split(QLatin1Char(';'), Qt::SkipEmptyParts)));
}

void TDataSetCursorTest::textStorageThroughManyEdits()
{
    TClientDataSet ds;
    ds.AddField(S("ID"), TFieldType::Integer);
    ds.AddField(S("T"), TFieldType::Text);
    ds.CreateDataSet();
    std::mt19937 random(11);
    QList<QString> expected;
    for (int i = 0; i < 300; ++i) {
        ds.Append();
        ds.FieldByName(S("ID")).SetValue(i);
        // Each row starts as "Rivi i", so expected[i] holds the current text of the row with ID i.
        ds.FieldByName(S("T")).SetValue(S("Rivi %1").arg(i));
        ds.Post();
        expected.append(S("Rivi %1").arg(i));
    }
    // Case-insensitive over both fields, so the order is the folded text, then ID.
    ds.AddIndex(S("CI"), S("T;ID"), TIndexOption::CaseInsensitive);
    ds.SetIndexName(S("CI")); // folds the texts
    // Values growing and shrinking, until the column packs its texts again (more than once).
    for (int round = 0; round < 60; ++round) {
        for (int k = 0; k < 25; ++k) {
            const int id = int(random() % 300);
            const int length = int(random() % 60);
            QString text;
            for (int c = 0; c < length; ++c)
                text.append(QChar(u"aBcÄöXyZ "[random() % 9]));
            // IDs 0 to 299 all exist, so Locate must find each drawn ID.
            QVERIFY(ds.Locate(S("ID"), id));
            ds.Edit();
            ds.FieldByName(S("T")).SetValue(text);
            ds.Post();
            // When an ID is drawn more than once, only its last text is kept.
            expected[id] = text;
        }
    }
    // The values are read back after the change log is merged.
    ds.MergeChangeLog();
    for (int id = 0; id < 300; ++id)
        QCOMPARE(ds.Lookup(S("ID"), id, S("T")).toString(), expected[id]);
    // The case-insensitive order and search see the current texts.
    QList<int> order;
    for (int i = 0; i < 300; ++i)
        order.append(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // The reference order is the folded text, with ties broken by ID, the second field of the
        // index.
        const int c = FoldText(expected[a]).compare(FoldText(expected[b]));
        return c != 0 ? c < 0 : a < b;
    });
    // Empty texts are null, which sorts first.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return expected[a].isEmpty() && !expected[b].isEmpty(); });
    QCOMPARE(ViewIds(ds), order);
    ds.SetFilterOptions(TFilterOption::CaseInsensitive);
    ds.SetFilter(S("T LIKE '%äX%'"));
    ds.SetFiltered(true);
    QList<int> found;
    // The expected matches are the rows, in index order, whose folded text contains the folded
    // "äX".
    for (int id : order)
        if (FoldText(expected[id]).contains(FoldText(S("äX"))))
            found.append(id);
    QCOMPARE(ViewIds(ds), found);
}

void TDataSetCursorTest::clonesShareData()
{
    // The source is held through a unique_ptr so that it can be destroyed while the clone lives
    // on.
    auto source = std::make_unique<TOpened>();
    TClientDataSet &ds = source->dataSet;
    ds.FieldByName(S("Koodi")).SetDisplayLabel(S("Koodi (A-Ö)"));
    QVERIFY(ds.Locate(S("ID"), 4));
    TClientDataSet clone(S("Klooni"));
    clone.CloneCursor(ds);
    QCOMPARE(clone.FieldByName(S("ID")).AsInteger(), 4); // starts on the source's row
    // A display label set on the source's field carries over to the clone.
    QCOMPARE(clone.FieldByName(S("Koodi")).DisplayLabel(), S("Koodi (A-Ö)"));

    // Own position, filter and index.
    clone.SetIndexFieldNames(S("Selite"));
    clone.SetFilter(S("Kentta < 3"));
    clone.SetFiltered(true);
    clone.First();
    // Kentta < 3 drops row 5, and the rest are ordered by Selite. The source keeps its natural
    // order and its row 4.
    QCOMPARE(ViewIds(clone), (QList<int>{3, 1, 2, 4}));
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 4);
    QCOMPARE(ViewIds(ds), (QList<int>{1, 2, 3, 4, 5}));

    // An edit through one shows in both; the change log is one.
    clone.Edit();
    // The clone's First is row 3, the first in its Selite order.
    clone.FieldByName(S("Selite")).SetValue(S("Zulu"));
    clone.Post();
    QCOMPARE(ds.Lookup(S("ID"), 3, S("Selite")), QVariant(S("Zulu")));
    QCOMPARE(ViewIds(clone), (QList<int>{1, 2, 3, 4})); // Ö sorts after Z
    // The change log is shared, so the clone's edit counts in the source.
    QCOMPARE(ds.ChangeCount(), 1);
    ds.Append();
    ds.FieldByName(S("ID")).SetValue(6);
    ds.FieldByName(S("Selite")).SetValue(S("Beta"));
    ds.FieldByName(S("Kentta")).SetValue(1);
    ds.Post();
    // Row 6 has Kentta 1, so it passes the clone's filter, and its "Beta" sorts between rows 1 and
    // 2.
    QCOMPARE(ViewIds(clone), (QList<int>{1, 6, 2, 3, 4}));
    // The clone sees both the edit and the source's append: two changes.
    QCOMPARE(clone.ChangeCount(), 2);
    QVERIFY(clone.Locate(S("ID"), 1));
    clone.Delete();
    QCOMPARE(ViewIds(ds), (QList<int>{2, 3, 4, 5, 6}));
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 6); // its row stays current
    ds.UndoLastChange(false);
    // The delete made through the clone is undone through the source, and row 1 is back in the
    // clone's view.
    QCOMPARE(ViewIds(clone), (QList<int>{1, 6, 2, 3, 4}));

    // The source going away leaves the clone with the data.
    source.reset();
    // Five rows still pass the clone's filter, six exist in all, and the change count stays two
    // (the edit and the append) after the undone delete.
    QCOMPARE(clone.RecordCount(), 5);
    clone.SetFiltered(false);
    QCOMPARE(clone.RecordCount(), 6);
    QCOMPARE(clone.ChangeCount(), 2);
}

void TDataSetCursorTest::cloneSettings_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("keepSettings");
    QTest::addColumn<QList<int>>("ids");

    // The source passes rows 1 and 3, in Selite order 3, 1.
    QTest::newRow("source's filter and index") << false << false << QList<int>{3, 1};
    QTest::newRow("reset: none") << true << false << QList<int>{1, 2, 3, 4, 5};
    // The clone's own NOT Muokkaus passes rows 2 and 5, and Kentta descending puts row 5 (Kentta
    // 3) before row 2 (Kentta 1).
    QTest::newRow("keep own settings") << false << true << QList<int>{5, 2};
}

void TDataSetCursorTest::cloneSettings()
{
    QFETCH(bool, reset);
    QFETCH(bool, keepSettings);
    QFETCH(QList<int>, ids);

    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    ds.SetFilter(S("[Muokkaus]"));
    ds.SetFiltered(true);
    ds.SetIndexFieldNames(S("Selite"));
    // Read-only on the source, so whether the clone inherits it shows in the last check.
    ds.SetReadOnly(true);

    // The clone's own definition: three fields, its own filter and order.
    TClientDataSet clone;
    clone.AddField(S("ID"), TFieldType::Integer);
    clone.AddField(S("Muokkaus"), TFieldType::Boolean);
    // The clone's own read-only Kentta stays read-only in all three settings.
    clone.AddField(S("Kentta"), TFieldType::Integer).SetReadOnly(true);
    clone.SetFilter(S("NOT Muokkaus"));
    clone.SetFiltered(true);
    clone.AddIndex(S("Kentta_Desc"), S("Kentta"), TIndexOption::Descending);
    clone.SetIndexName(S("Kentta_Desc"));
    clone.CloneCursor(ds, reset, keepSettings);
    QCOMPARE(ViewIds(clone), ids);
    QVERIFY(clone.FieldByName(S("Kentta")).ReadOnly());
    // Koodi exists in the clone but is not visible, since the clone did not define it.
    QVERIFY(!clone.FieldByName(S("Koodi")).Visible()); // not one of its defined fields
    // The source's read-only setting is taken over only when neither reset nor keepSettings is
    // asked for.
    QCOMPARE(clone.ReadOnly(), !reset && !keepSettings);
}

void TDataSetCursorTest::bookmarks()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    QVERIFY(ds.Locate(S("ID"), 4));
    const TBookmark mark = ds.GetBookmark();
    QVERIFY(ds.BookmarkValid(mark));
    // Changing the order and moving the cursor does not change which row the bookmark names.
    ds.SetIndexFieldNames(S("Koodi"));
    ds.First();
    ds.GotoBookmark(mark);
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 4);
    // Filtered out: not valid here, valid again when the filter goes.
    ds.SetFilter(S("Kentta = 1"));
    ds.SetFiltered(true);
    QVERIFY(!ds.BookmarkValid(mark));
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.GotoBookmark(mark));
    // The failed GotoBookmark leaves the cursor on the first row that passes the filter.
    QCOMPARE(ds.RecNo(), 1);
    ds.SetFiltered(false);
    ds.GotoBookmark(mark);
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 4);
    // Valid in a clone; survives edits of other rows and inserts before it.
    TClientDataSet clone;
    // With reset, the clone has no filter and no index, so row 4 is reachable.
    clone.CloneCursor(ds, true);
    clone.GotoBookmark(mark);
    QCOMPARE(clone.FieldByName(S("ID")).AsInteger(), 4);
    clone.First();
    // Inserting at the first row puts row 9 before row 1, which moves row 4 to position 5.
    clone.Insert();
    clone.FieldByName(S("ID")).SetValue(9);
    clone.Post();
    clone.Last();
    clone.GotoBookmark(mark);
    QCOMPARE(clone.FieldByName(S("ID")).AsInteger(), 4);
    QCOMPARE(clone.RecNo(), 5);
    // Deleted: invalid; undone: valid again.
    clone.Delete();
    // The data is shared, so deleting row 4 through the clone also makes the bookmark invalid in
    // ds.
    QVERIFY(!ds.BookmarkValid(mark));
    clone.UndoLastChange(false);
    QVERIFY(ds.BookmarkValid(mark));
    // Of another dataset, or the row being inserted: never valid.
    TOpened other;
    // The other dataset has the same rows, but the bookmark belongs to ds's data.
    QVERIFY(!other.dataSet.BookmarkValid(mark));
    ds.Append();
    // A row being appended has no bookmark until it is posted.
    QVERIFY(ds.GetBookmark().IsNull());
    ds.Cancel();
    // The walk-and-return of a window: a bookmark, DisableControls, a loop, back.
    ds.GotoBookmark(mark);
    ds.DisableControls();
    const TBookmark keep = ds.GetBookmark();
    // The loop only moves the cursor to Eof. Returning through keep must restore row 4.
    for (ds.First(); !ds.Eof(); ds.Next()) {
    }
    ds.GotoBookmark(keep);
    ds.EnableControls();
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 4);
}

void TDataSetCursorTest::modelShowsFieldsAndEdits()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    ds.FieldByName(S("Kentta")).SetVisible(false);
    ds.FieldByName(S("Koodi")).SetDisplayLabel(S("Syykoodi"));
    TDataSetModel model(&ds);
    // The tester checks the model's consistency after every change it signals.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 5);
    // Columns follow the visible fields. With Kentta hidden, column 1 is Koodi, column 2 Selite
    // and column 3 Muokkaus.
    QCOMPARE(model.columnCount(), 6);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), S("Syykoodi"));
    QCOMPARE(model.data(model.index(3, 2)).toString(), S("Öljy"));
    // Row 4's Muokkaus is null, and it shows as Unchecked.
    QCOMPARE(model.data(model.index(3, 3), Qt::CheckStateRole), QVariant(Qt::Unchecked));
    QCOMPARE(model.data(model.index(0, 3), Qt::CheckStateRole), QVariant(Qt::Checked));
    // EditRole gives the stored value, the integer 1, not its display text.
    QCOMPARE(model.data(model.index(0, 0), Qt::EditRole), QVariant(1));
    QVERIFY(model.flags(model.index(0, 2)).testFlag(Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(0, 3)).testFlag(Qt::ItemIsUserCheckable));

    // Explicit columns show a hidden field, with a title of the window's.
    model.SetColumns({S("Selite"), S("Kentta")});
    model.SetColumnTitle(1, S("Kenttä"));
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), S("Kenttä"));
    // Row 5's Kentta, 3, is shown as text.
    QCOMPARE(model.data(model.index(4, 1)).toString(), S("3"));

    // Editing posts to the dataset; a single-row edit is no reset.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // Model row 1, column 0 is row 2's Selite. setData posts at once, which leaves the dataset in
    // Browse with one change.
    QVERIFY(model.setData(model.index(1, 0), S("Delta")));
    QCOMPARE(ds.Lookup(S("ID"), 2, S("Selite")), QVariant(S("Delta")));
    QCOMPARE(ds.State(), TDataSetState::Browse);
    QCOMPARE(ds.ChangeCount(), 1);
    // Changing one row sends dataChanged and never a model reset.
    QCOMPARE(resets.count(), 0);
    QVERIFY(!changes.isEmpty());
    QCOMPARE(model.data(model.index(1, 0)).toString(), S("Delta"));
    QVERIFY(model.setData(model.index(2, 1), S("7")));
    // The text "7" is stored in the integer field as 7.
    QCOMPARE(ds.Lookup(S("ID"), 3, S("Kentta")), QVariant(7));
    // UpdateStatusRole reports each row's change state as the int of TUpdateStatus.
    QCOMPARE(model.data(model.index(1, 0), TDataSetModel::UpdateStatusRole), QVariant(int(TUpdateStatus::Modified)));

    ds.SetReadOnly(true);
    // A read-only dataset removes the editable flag from its cells.
    QVERIFY(!model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

void TDataSetCursorTest::modelFollowsRowChanges()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    TDataSetModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy current(&model, &TDataSetModel::currentRowChanged);

    // The row being inserted shows at once and becomes the stored row on post.
    ds.SetRecNo(2);
    ds.Insert();
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(inserted.count(), 1);
    // rowsInserted carries (parent, first, last), so at(1) is the first new row.
    QCOMPARE(inserted.last().at(1).toInt(), 1);
    QVERIFY(!current.isEmpty());
    ds.FieldByName(S("ID")).SetValue(9);
    // The unposted value already shows in the inserted row.
    QCOMPARE(model.data(model.index(1, 0)).toString(), S("9"));
    ds.Post();
    QCOMPARE(model.rowCount(), 6);
    // Posting turns the shown row into the stored one without a second insert.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.data(model.index(1, 0)).toString(), S("9"));
    // A cancelled insert goes away again.
    ds.Append();
    QCOMPARE(model.rowCount(), 7);
    ds.Cancel();
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(removed.count(), 1);

    // In an index, an edit that moves the row is a move.
    ds.SetIndexFieldNames(S("ID"));
    const int resetsBefore = int(resets.count());
    QVERIFY(ds.Locate(S("ID"), 1));
    ds.Edit();
    ds.FieldByName(S("ID")).SetValue(20);
    ds.Post();
    QCOMPARE(moved.count(), 1);
    QCOMPARE(model.data(model.index(5, 0)).toString(), S("20"));
    // In ID order the row now holding 20 moves from first to last of six, as one rowsMoved.
    QCOMPARE(ds.RecNo(), 6);
    // Deleting removes one row; another cursor's insert shows here too.
    ds.Delete();
    // Deleting row 20 makes the second removal, after the cancelled append.
    QCOMPARE(removed.count(), 2);
    QCOMPARE(model.rowCount(), 5);
    TClientDataSet clone;
    // With reset the clone has no index, but ds's view is ordered by ID, so the new ID 0 appears
    // at model row 0.
    clone.CloneCursor(ds, true);
    clone.Append();
    clone.FieldByName(S("ID")).SetValue(0);
    clone.Post();
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.data(model.index(0, 0)).toString(), S("0"));
    // Inserts, moves and deletes, including those made by another cursor, did not reset the model.
    QCOMPARE(resets.count(), resetsBefore);

    // Filtering, sorting and closing reset.
    ds.SetFilter(S("ID > 3"));
    ds.SetFiltered(true);
    QCOMPARE(resets.count(), resetsBefore + 1);
    // The IDs are now 0, 2, 3, 4, 5 and 9, and ID > 3 leaves three of them.
    QCOMPARE(model.rowCount(), 3);
    ds.Close();
    QCOMPARE(model.rowCount(), 0);
    // A closed dataset has no rows and no columns.
    QCOMPARE(model.columnCount(), 0);
}

void TDataSetCursorTest::modelReportsRefusedEdits()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    // BeforePost refuses a post whose Selite is "bad" by throwing.
    ds.BeforePost = [](TClientDataSet &d) {
        if (d.FieldByName(S("Selite")).AsString() == S("bad"))
            throw TException(S("Loppupäivämäärä ei kelpaa!"));
    };
    TDataSetModel model(&ds);
    QStringList errors;
    // The handler collects the message of each refused edit.
    model.SetErrorHandler([&](std::exception_ptr error) { errors.append(ExceptionMessage(error)); });
    // "x" does not convert to the integer ID. setData returns false and one message is reported.
    QVERIFY(!model.setData(model.index(0, 0), S("x")));  // ID: not a number
    QCOMPARE(errors.size(), 1);
    // The refused edit leaves the dataset in edit, so it is cancelled before the next try.
    ds.Cancel();
    QVERIFY(!model.setData(model.index(0, 2), S("bad")));
    // The message thrown in BeforePost reaches the handler unchanged.
    QCOMPARE(errors.value(1), S("Loppupäivämäärä ei kelpaa!"));
    QCOMPARE(ds.State(), TDataSetState::Edit); // stays in edit, as the window wants
    ds.Cancel();
    // A silent refusal (an editing limit) reports nothing.
    ds.BeforeEdit = [](TClientDataSet &) { throw EAbort(); };
    QVERIFY(!model.setData(model.index(0, 2), S("ok")));
    QCOMPARE(errors.size(), 2);
    // Both refused edits and the aborted one left no change in the log.
    QCOMPARE(ds.ChangeCount(), 0);
}

// QTEST_GUILESS_MAIN runs the slots without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TDataSetCursorTest)
#include "tst_datasetcursor.moc"
