// Client datasets: opening from a provider with owner data, fields, navigation, editing with
// its handlers, the change log, the delta, and applying it with reconcile actions.

#include "DataTestData.h"
#include "FakeProvider.h"

#include "data/ClientDataSet.h"
#include "data/DataSetErrors.h"
#include "data/ReconcileError.h"
#include "wire/WireDelta.h"
#include "wire/WireErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Decodes UTF-8 so that literals such as "Öljy" compare equal to the strings in SampleTable.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// A validation failure of a window, raised from BeforePost.
class EValidate : public TException
{
public:
    using TException::TException;
};

// provider is declared before dataSet, so it is constructed first and destroyed last, and it
// outlives the dataset that points to it.
struct TOpened
{
    TFakeProvider provider;
    TClientDataSet dataSet{S("Koodit")};

    TOpened()
    {
        provider.table = SampleTable();
        dataSet.SetProviderConnection(&provider);
        dataSet.SetProviderName(S("DSPKoodit"));
        dataSet.Open();
    }
};

} // namespace

// Lets QTest data columns hold TReconcileAction values.
Q_DECLARE_METATYPE(TReconcileAction)

class TDataSetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openSendsAndKeepsOwnerData();
    void openFailureLeavesDatasetClosed();
    void fieldsFromDataAndDefinedFields();
    void definedFieldMissingOrMismatched();
    void malformedTableIsRefused();
    void navigation();
    void editPostAndCancel();
    void requiredFieldsAndBeforePost();
    void readOnlyAndEditLimits();
    void insertPositionsAndNewRecordDefaults();
    void checkBrowseModeDropsUntouchedNewRow();
    void textValuesAndConversions();
    void lookupFields();
    void calculatedFields();
    void changeLog_data();
    void changeLog();
    void cancelUpdatesRestoresOrder();
    void deltaOfChanges();
    void applyStoresAndEmptiesLog();
    void applyMaxErrors_data();
    void applyMaxErrors();
    void reconcileActions_data();
    void reconcileActions();
    void reconcileCorrectAndAbort();
    void reconcileHandlerThrows();
    void reconcileHandlerClosesDataset();
    void applyFailuresKeepChangeLog_data();
    void applyFailuresKeepChangeLog();
    void refreshRefusesPendingChanges();
    void refreshKeepsClonesOnSharedData();
};

void TDataSetTest::openSendsAndKeepsOwnerData()
{
    TFakeProvider provider;
    provider.table = SampleTable();
    provider.fetchAnswerOwnerData = QJsonArray{45290, 45291};
    TClientDataSet dataSet(S("Leimaukset"));
    dataSet.SetProviderConnection(&provider);
    dataSet.SetProviderName(S("DSPLeimaukset"));
    // BeforeGetRecords wraps this 12 into [12, 45292, 45293] before it is sent; the provider's
    // answer [45290, 45291] is what AfterGetRecords and OwnerData see.
    dataSet.SetRequestOwnerData(12);
    QJsonValue seenAfter;
    int afterGetRecordsRecords = -1;
    dataSet.BeforeGetRecords = [](TClientDataSet &, QJsonValue &ownerData) {
        ownerData = QJsonArray{ownerData, 45292.0, 45293.0};
    };
    dataSet.AfterGetRecords = [&](TClientDataSet &ds, const QJsonValue &ownerData) {
        seenAfter = ownerData;
        afterGetRecordsRecords = ds.RecordCount();
    };
    dataSet.Open();
    QVERIFY(dataSet.Active());
    QCOMPARE(provider.fetchedProviders, QStringList{S("DSPLeimaukset")});
    QCOMPARE(provider.fetchOwnerData.value(0), QJsonValue(QJsonArray{12, 45292.0, 45293.0}));
    QCOMPARE(seenAfter, QJsonValue(QJsonArray{45290, 45291}));
    // The handler already sees 5 records, so the rows are loaded before AfterGetRecords runs.
    QCOMPARE(afterGetRecordsRecords, 5);
    QCOMPARE(dataSet.OwnerData(), QJsonValue(QJsonArray{45290, 45291}));
    QCOMPARE(dataSet.RecordCount(), 5);
    // Opening leaves the cursor on the first row with Bof set.
    QCOMPARE(dataSet.RecNo(), 1);
    QVERIFY(dataSet.Bof());
}

void TDataSetTest::openFailureLeavesDatasetClosed()
{
    TFakeProvider provider;
    provider.failConnection = true;
    TClientDataSet dataSet;
    dataSet.SetProviderConnection(&provider);
    dataSet.SetProviderName(S("DSPKoodit"));
    // The provider's own exception comes through unchanged, and no fields are left behind.
    QVERIFY_THROWS_EXCEPTION(EIdConnClosedGracefully, dataSet.Open());
    QVERIFY(!dataSet.Active());
    QCOMPARE(dataSet.FieldCount(), 0);

    TClientDataSet noProvider;
    // Opening without a provider connection is refused with EDataSetError.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, noProvider.Open());
}

void TDataSetTest::fieldsFromDataAndDefinedFields()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    // The seven SampleTable columns become seven fields, and field names match without regard to
    // case ("koodi").
    QCOMPARE(ds.FieldCount(), 7);
    QCOMPARE(ds.FieldByName(S("koodi")).DataType(), TFieldType::Text);
    QCOMPARE(ds.FieldByName(S("Koodi")).Size(), 20);
    QCOMPARE(ds.FieldByName(S("Alkaa")).AsDateTime(), QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
    QVERIFY(ds.FieldByName(S("Koodi")).Visible());
    QVERIFY(!ds.FindField(S("Puuttuu")));
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.FieldByName(S("Puuttuu")));
    ds.Close();
    QCOMPARE(ds.FieldCount(), 0); // fields made from the data go with it

    // Defined fields: kept with their settings; the data's other columns get hidden fields.
    TClientDataSet defined;
    defined.AddField(S("ID"), TFieldType::AutoInc).SetReadOnly(true);
    TField &nimi = defined.AddField(S("Selite"), TFieldType::Text, 10);
    nimi.SetDisplayLabel(S("Nimi"));
    defined.AddField(S("Maara"), TFieldType::Float);
    defined.SetProviderConnection(&opened.provider);
    defined.SetProviderName(S("DSPKoodit"));
    defined.Open();
    // Three defined fields plus the four other data columns give 7.
    QCOMPARE(defined.FieldCount(), 7);
    QCOMPARE(defined.Fields(0).FieldName(), S("ID"));
    QCOMPARE(defined.Fields(0).DataType(), TFieldType::AutoInc);
    QCOMPARE(defined.FieldByName(S("Selite")).DisplayLabel(), S("Nimi"));
    QVERIFY(!defined.FieldByName(S("Koodi")).Visible());
    QCOMPARE(defined.FieldByName(S("Koodi")).AsString(), S("AB12"));
    // Adding a field while the dataset is open is refused.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, defined.AddField(S("Uusi"), TFieldType::Integer));
    defined.Close();
    // Close drops the four fields made from the data; the defined ones keep settings such as
    // ReadOnly.
    QCOMPARE(defined.FieldCount(), 3);
    QVERIFY(defined.FieldByName(S("ID")).ReadOnly());
}

void TDataSetTest::definedFieldMissingOrMismatched()
{
    TFakeProvider provider;
    provider.table = SampleTable();
    TClientDataSet missing;
    missing.AddField(S("MaaraPlaji"), TFieldType::Boolean);
    missing.SetProviderConnection(&provider);
    missing.SetProviderName(S("DSPKoodit"));
    // A defined field with no column in the data refuses the open and leaves the dataset closed.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, missing.Open());
    QVERIFY(!missing.Active());

    TClientDataSet mismatch;
    // An Integer field over the Text column Koodi is a type mismatch.
    mismatch.AddField(S("Koodi"), TFieldType::Integer);
    mismatch.SetProviderConnection(&provider);
    mismatch.SetProviderName(S("DSPKoodit"));
    QVERIFY_THROWS_EXCEPTION(EDataSetError, mismatch.Open());
    QVERIFY(!mismatch.Active());

    // A date field takes a date-time column; a float field an integer one.
    TClientDataSet compatible;
    compatible.AddField(S("Alkaa"), TFieldType::Date);
    compatible.AddField(S("Kentta"), TFieldType::Float);
    compatible.SetProviderConnection(&provider);
    compatible.SetProviderName(S("DSPKoodit"));
    compatible.Open();
    // The Date field drops the 08:00 of row 1, and the Float field turns the int 1 into 1.0.
    QCOMPARE(compatible.FieldByName(S("Alkaa")).Value(), QVariant(QDate(2024, 1, 1)));
    QCOMPARE(compatible.FieldByName(S("Kentta")).Value(), QVariant(1.0));
}

void TDataSetTest::malformedTableIsRefused()
{
    // A provider that answers rows of the wrong width.
    class TBadProvider : public IProviderConnection
    {
    public:
        TWireFetchResult Fetch(const QString &, const QJsonValue &) override
        {
            // One field is declared but the row holds two values, which is a width mismatch.
            return TWireFetchResult{
                QJsonDocument::fromJson(R"({"$table":{"fields":[{"name":"A","type":"int32","size":0}],"rows":[[1,2]]}})")
                    .object(),
                QJsonValue()};
        }
        TWireApplyResult Apply(const QString &, const QJsonObject &, const QJsonValue &) override { return {}; }
    } bad;
    TClientDataSet dataSet;
    dataSet.SetProviderConnection(&bad);
    dataSet.SetProviderName(S("DSPKoodit"));
    QVERIFY_THROWS_EXCEPTION(EWireProtocolError, dataSet.Open());
    QVERIFY(!dataSet.Active());
}

void TDataSetTest::navigation()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    QList<int> scrolledTo;
    // Ids calls First, then Next for each row, and AfterScroll fires on each of those moves, so
    // all five IDs are recorded.
    ds.AfterScroll = [&](TClientDataSet &d) { scrolledTo.append(d.FieldByName(S("ID")).AsInteger()); };
    QCOMPARE(Ids(ds), (QList<int>{1, 2, 3, 4, 5}));
    QVERIFY(ds.Eof());
    QCOMPARE(ds.RecNo(), 5);
    QCOMPARE(scrolledTo, (QList<int>{1, 2, 3, 4, 5}));
    ds.Next(); // at the end: stays, Eof stays
    QCOMPARE(ds.RecNo(), 5);
    ds.Prior();
    QCOMPARE(ds.RecNo(), 4);
    QVERIFY(!ds.Eof() && !ds.Bof());
    ds.First();
    ds.Prior();
    QVERIFY(ds.Bof());
    QCOMPARE(ds.RecNo(), 1);
    // MoveBy returns the distance actually moved: from row 1, asking for 10 moves only 4, to row
    // 5.
    QCOMPARE(ds.MoveBy(10), 4);
    QVERIFY(ds.Eof());
    // From row 5, moving by -2 lands on row 3, which is ID 3.
    QCOMPARE(ds.MoveBy(-2), -2);
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 3);
    ds.SetRecNo(2);
    QCOMPARE(ds.FieldByName(S("Selite")).AsString(), S("Gamma"));

    // Partial, case-insensitive "ab" matches AB12 in row 1 before ab34 in row 2.
    QVERIFY(ds.Locate(S("Koodi"), S("ab"), TLocateOption::CaseInsensitive | TLocateOption::PartialKey));
    QCOMPARE(ds.RecNo(), 1);
    // Several fields are separated by ';' and take a list of values. Kentta 2 with Muokkaus true
    // matches ID 3 only, because ID 4's Muokkaus is null.
    QVERIFY(ds.Locate(S("Kentta;Muokkaus"), QVariantList{2, true}));
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 3);
    QVERIFY(!ds.Locate(S("Koodi"), S("zz")));
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 3); // stays where it was
    QVERIFY(ds.Locate(S("Koodi"), QVariant())); // null finds null
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 5);
    // A value that cannot be converted to the field's type just fails to match; it does not throw.
    QVERIFY(!ds.Locate(S("ID"), S("not a number")));
    QCOMPARE(ds.Lookup(S("ID"), 4, S("Selite")), QVariant(S("Öljy")));
    // Several result fields give a list of values in the order they were named.
    QCOMPARE(ds.Lookup(S("ID"), 4, S("Selite;Kentta")), QVariant(QVariantList{S("Öljy"), 2}));
    QVERIFY(!ds.Lookup(S("ID"), 9, S("Selite")).isValid());
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 5); // Lookup does not move

    TClientDataSet empty;
    empty.AddField(S("A"), TFieldType::Integer);
    empty.CreateDataSet();
    // An empty dataset is both Bof and Eof, at RecNo 0, its field values are null, and Delete is
    // refused.
    QVERIFY(empty.Bof() && empty.Eof() && empty.IsEmpty());
    QCOMPARE(empty.RecNo(), 0);
    QVERIFY(!empty.FieldByName(S("A")).Value().isValid());
    QVERIFY_THROWS_EXCEPTION(EDataSetError, empty.Delete());
}

void TDataSetTest::editPostAndCancel()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    ds.SetRecNo(2);
    ds.Edit();
    QCOMPARE(ds.State(), TDataSetState::Edit);
    ds.FieldByName(S("Selite")).SetValue(S("Delta"));
    QCOMPARE(ds.FieldByName(S("Selite")).AsString(), S("Delta"));
    QCOMPARE(ds.FieldByName(S("Selite")).OldValue(), QVariant(S("Gamma")));
    // Cancel restores the fetched value and logs nothing.
    ds.Cancel();
    QCOMPARE(ds.FieldByName(S("Selite")).AsString(), S("Gamma"));
    QCOMPARE(ds.ChangeCount(), 0);

    ds.Edit();
    ds.FieldByName(S("Selite")).SetValue(S("Delta"));
    ds.Post();
    QCOMPARE(ds.State(), TDataSetState::Browse);
    QCOMPARE(ds.FieldByName(S("Selite")).AsString(), S("Delta"));
    // OldValue keeps the fetched "Gamma" after Post; the delta sends it as the original.
    QCOMPARE(ds.FieldByName(S("Selite")).OldValue(), QVariant(S("Gamma")));
    QCOMPARE(ds.UpdateStatus(), TUpdateStatus::Modified);
    QCOMPARE(ds.ChangeCount(), 1);

    // Editing without a change logs nothing.
    ds.Edit();
    ds.Post();
    QCOMPARE(ds.ChangeCount(), 1);
    // A field set outside edit mode is refused.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.FieldByName(S("Selite")).SetValue(S("x")));
    // Moving posts a pending edit.
    ds.Edit();
    ds.FieldByName(S("Maara")).SetAsFloat(7.5);
    // ChangeCount counts posts, not rows: a second posted edit of ID 2 makes it 2.
    ds.Next();
    QCOMPARE(ds.State(), TDataSetState::Browse);
    QCOMPARE(ds.ChangeCount(), 2);
}

void TDataSetTest::requiredFieldsAndBeforePost()
{
    TFakeProvider provider;
    provider.table = SampleTable();
    TClientDataSet ds;
    ds.AddField(S("ID"), TFieldType::Integer);
    ds.AddField(S("Koodi"), TFieldType::Text, 20).SetRequired(true);
    ds.SetProviderConnection(&provider);
    ds.SetProviderName(S("DSPKoodit"));
    int afterPost = 0;
    ds.AfterPost = [&](TClientDataSet &) { ++afterPost; };
    ds.BeforePost = [](TClientDataSet &d) {
        // A window's rules: fill what is empty, refuse what is wrong.
        if (d.FieldByName(S("ID")).IsNull())
            d.FieldByName(S("ID")).SetValue(99);
        if (d.FieldByName(S("Koodi")).AsString() == S("bad"))
            throw EValidate(S("Koodi ei kelpaa!"));
    };
    ds.Open();
    // The required Koodi is left empty, so Post must throw an error that names the field.
    ds.Append();
    try {
        ds.Post();
        QFAIL("a required field left empty was posted");
    } catch (const EDataSetError &e) {
        QVERIFY(e.Message().contains(S("Koodi")));
    }
    QCOMPARE(ds.State(), TDataSetState::Insert); // stays in edit for correction
    ds.FieldByName(S("Koodi")).SetValue(S("bad"));
    // BeforePost's own exception comes through; nothing is logged and AfterPost does not run.
    QVERIFY_THROWS_EXCEPTION(EValidate, ds.Post());
    QCOMPARE(ds.State(), TDataSetState::Insert);
    QCOMPARE(ds.ChangeCount(), 0);
    QCOMPARE(afterPost, 0);
    ds.FieldByName(S("Koodi")).SetValue(S("ok"));
    ds.Post();
    QCOMPARE(afterPost, 1);
    // BeforePost filled the empty ID with 99 before the row was stored.
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 99);
    // The 5 fetched rows plus the one inserted row.
    QCOMPARE(ds.RecordCount(), 6);
    QCOMPARE(ds.ChangeCount(), 1);
}

void TDataSetTest::readOnlyAndEditLimits()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    ds.FieldByName(S("Koodi")).SetReadOnly(true);
    ds.Edit();
    // A read-only field refuses a value even while the dataset is in edit mode.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.FieldByName(S("Koodi")).SetValue(S("x")));
    ds.Cancel();

    ds.SetReadOnly(true);
    // A read-only dataset refuses Edit, Append and Delete alike.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.Edit());
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.Append());
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.Delete());
    ds.SetReadOnly(false);

    // A window's editing limit refuses the edit silently.
    ds.BeforeEdit = [](TClientDataSet &) { throw EAbort(); };
    // The EAbort from BeforeEdit reaches the caller, and the state stays Browse.
    QVERIFY_THROWS_EXCEPTION(EAbort, ds.Edit());
    QCOMPARE(ds.State(), TDataSetState::Browse);

    // A value refused by its field's rule is not stored.
    ds.BeforeEdit = nullptr;
    ds.FieldByName(S("Kentta")).OnValidate = [](TField &, const QVariant &value) {
        if (!value.isValid())
            throw EValidate(S("Anna poissaolon syy!"));
    };
    ds.Edit();
    // Clear hands OnValidate an invalid value, which throws, so the stored 1 stays.
    QVERIFY_THROWS_EXCEPTION(EValidate, ds.FieldByName(S("Kentta")).Clear());
    QCOMPARE(ds.FieldByName(S("Kentta")).AsInteger(), 1);
    ds.Cancel();
}

void TDataSetTest::insertPositionsAndNewRecordDefaults()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    int nextId = 10;
    ds.OnNewRecord = [&](TClientDataSet &d) {
        d.FieldByName(S("ID")).SetValue(nextId++);
        d.FieldByName(S("Kentta")).SetValue(0);
    };
    ds.SetRecNo(3);
    // The new row takes position 3, ahead of ID 3. DisplayCount counts the pending row (6) and
    // RecordCount does not (5) until Post. OnNewRecord has already set ID 10 and Kentta 0.
    ds.Insert();
    QCOMPARE(ds.State(), TDataSetState::Insert);
    QCOMPARE(ds.RecNo(), 3);
    QCOMPARE(ds.DisplayCount(), 6);
    QCOMPARE(ds.RecordCount(), 5);
    QCOMPARE(ds.FieldByName(S("Kentta")).AsInteger(), 0);
    ds.FieldByName(S("Koodi")).SetValue(S("NEW"));
    ds.Post();
    // The posted row keeps the position where it was inserted.
    QCOMPARE(ViewIds(ds), (QList<int>{1, 2, 10, 3, 4, 5}));
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 10);
    ds.Append();
    ds.FieldByName(S("Koodi")).SetValue(S("END"));
    ds.Post();
    QCOMPARE(ViewIds(ds), (QList<int>{1, 2, 10, 3, 4, 5, 11}));
    // Append adds at the end, row 7, and OnNewRecord gives it ID 11.
    QCOMPARE(ds.RecNo(), 7);
    QCOMPARE(ds.UpdateStatus(), TUpdateStatus::Inserted);

    // Edit on an empty dataset inserts.
    TClientDataSet empty;
    empty.AddField(S("A"), TFieldType::Integer);
    empty.CreateDataSet();
    empty.Edit();
    QCOMPARE(empty.State(), TDataSetState::Insert);
    empty.FieldByName(S("A")).SetValue(1);
    empty.Post();
    QCOMPARE(empty.RecordCount(), 1);
}

void TDataSetTest::checkBrowseModeDropsUntouchedNewRow()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    // Values set in OnNewRecord count as defaults only, so a row that holds nothing else is not
    // kept.
    ds.OnNewRecord = [](TClientDataSet &d) { d.FieldByName(S("Kentta")).SetValue(9); };
    ds.Append();
    ds.First(); // only defaults: nothing worth keeping
    QCOMPARE(ds.RecordCount(), 5);
    QCOMPARE(ds.ChangeCount(), 0);
    ds.AfterInsert = [](TClientDataSet &d) { d.FieldByName(S("Kentta")).SetValue(8); };
    ds.Append();
    ds.First(); // set after the insert began: kept
    QCOMPARE(ds.RecordCount(), 6);
    QCOMPARE(ds.ChangeCount(), 1);
}

void TDataSetTest::textValuesAndConversions()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    ds.Edit();
    TField &koodi = ds.FieldByName(S("Koodi"));
    koodi.SetValue(S("abcdefghijklmnopqrstuvwxyz")); // cut to the field's 20 characters
    QCOMPARE(koodi.AsString(), S("abcdefghijklmnopqrst"));
    // An empty string is stored as null.
    koodi.SetValue(S(""));
    QVERIFY(koodi.IsNull());
    TField &kentta = ds.FieldByName(S("Kentta"));
    kentta.SetText(S("42"));
    QCOMPARE(kentta.Value(), QVariant(42));
    // An integer field refuses text that is not a number and a value with a fraction.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, kentta.SetText(S("4x")));
    QVERIFY_THROWS_EXCEPTION(EDataSetError, kentta.SetValue(1.5));
    kentta.SetText(S(""));
    QVERIFY(kentta.IsNull());
    TField &alkaa = ds.FieldByName(S("Alkaa"));
    alkaa.SetText(S("2024-03-05 07:15"));
    QCOMPARE(alkaa.AsDateTime(), QDateTime(QDate(2024, 3, 5), QTime(7, 15)));
    // The day.month.year form with an unpadded hour is read as well.
    alkaa.SetText(S("6.3.2024 8:00"));
    QCOMPARE(alkaa.AsDateTime(), QDateTime(QDate(2024, 3, 6), QTime(8, 0)));
    TField &muokkaus = ds.FieldByName(S("Muokkaus"));
    muokkaus.SetText(S("false"));
    QCOMPARE(muokkaus.Value(), QVariant(false));
    // A boolean reads back as the text "False".
    QCOMPARE(muokkaus.AsString(), S("False"));
    // The text "2.25" is converted for the float field.
    ds.FieldByName(S("Maara")).SetValue(S("2.25"));
    QCOMPARE(ds.FieldByName(S("Maara")).AsFloat(), 2.25);
    QCOMPARE(ds.FieldByName(S("Maara")).AsInteger(), 0); // not a whole number
    ds.Cancel();

    // Text handlers of a window: the field's own text and typed text.
    TField &maara = ds.FieldByName(S("Maara"));
    // OnGetText shows Maara divided by 60 with one decimal. Row 1 holds 1.5, and 1.5 / 60 = 0.025
    // shows as "0.0".
    maara.OnGetText = [](const TField &f, bool) { return f.IsNull() ? QString() : QString::number(f.AsFloat() / 60, 'f', 1); };
    maara.OnSetText = [](TField &f, const QString &text) { f.SetValue(text.toDouble() * 60); };
    QCOMPARE(maara.DisplayText(), S("0.0"));
    ds.Edit();
    // OnSetText multiplies typed text by 60: "1.5" becomes 90.
    maara.SetText(S("1.5"));
    QCOMPARE(maara.AsFloat(), 90.0);
    QCOMPARE(maara.DisplayText(), S("1.5"));
    ds.Post();
}

void TDataSetTest::lookupFields()
{
    TFakeProvider codesProvider;
    // Code 1 appears twice so the test can check which match a lookup takes.
    codesProvider.table = MakeTable({{S("KOODI"), TWireFieldType::Int32, 0}, {S("NIMI"), TWireFieldType::Text, 50}},
                                    {{1, S("Sairasloma")}, {2, S("Lomapäivä, pitkä nimi")}, {1, S("Kaksoiskappale")}});
    auto codes = std::make_unique<TClientDataSet>(S("Syykoodit"));
    codes->SetProviderConnection(&codesProvider);
    codes->SetProviderName(S("DSPSyykoodit"));
    codes->Open();

    TFakeProvider provider;
    provider.table = SampleTable();
    TClientDataSet ds;
    ds.AddField(S("ID"), TFieldType::Integer);
    ds.AddField(S("Kentta"), TFieldType::Integer);
    // Selite shows NIMI from codes for the row whose KOODI equals this row's Kentta, cut to 10
    // characters.
    ds.AddLookupField(S("Selite"), TFieldType::Text, 10, S("Kentta"), codes.get(), S("KOODI"), S("NIMI"));
    ds.SetProviderConnection(&provider);
    ds.SetProviderName(S("DSPKoodit"));
    ds.Open();
    // The packet's own Selite column is shadowed: the defined field is a lookup.
    TField &selite = ds.FieldByName(S("Selite"));
    QCOMPARE(selite.FieldKind(), TFieldKind::Lookup);
    QCOMPARE(selite.AsString(), S("Sairasloma")); // the first matching row wins
    ds.SetRecNo(3);
    // "Lomapäivä, pitkä nimi" is cut to its first 10 characters, "Lomapäivä,".
    QCOMPARE(selite.AsString(), S("Lomapäivä,")); // cut to the field's size
    ds.SetRecNo(5);
    QVERIFY(selite.IsNull()); // no code 3

    // Changing the key while editing shows the new code's name; a value set by hand shows
    // until the key changes.
    ds.Edit();
    ds.FieldByName(S("Kentta")).SetValue(1);
    QCOMPARE(selite.AsString(), S("Sairasloma"));
    // A value set by hand on the lookup field shows until its key field changes.
    selite.SetValue(S("Käsin"));
    QCOMPARE(selite.AsString(), S("Käsin"));
    ds.FieldByName(S("Kentta")).SetValue(2);
    QCOMPARE(selite.AsString(), S("Lomapäivä,"));
    ds.Post();

    // A lookup list filtered down no longer finds the hidden codes.
    codes->SetFilter(S("KOODI <> 2"));
    codes->SetFiltered(true);
    QVERIFY(selite.IsNull());
    codes->SetFiltered(false);
    QCOMPARE(selite.AsString(), S("Lomapäivä,"));

    // A lookup list that goes away leaves the lookups empty, not dangling.
    codes.reset();
    QVERIFY(!selite.LookupDataSet());
    QVERIFY(selite.IsNull());
}

void TDataSetTest::calculatedFields()
{
    TFakeProvider provider;
    provider.table = SampleTable();
    TClientDataSet ds;
    ds.AddField(S("ID"), TFieldType::Integer);
    ds.AddField(S("Maara"), TFieldType::Float);
    // Tunnit is Maara doubled, as text: row 1's 1.5 gives "3", and the fifth row's 10 gives "20".
    ds.AddCalculatedField(S("Tunnit"), TFieldType::Text, 0, [](const TClientDataSet &d) -> QVariant {
        const TField &maara = d.FieldByName(S("Maara"));
        return maara.IsNull() ? QVariant() : QVariant(QString::number(maara.AsFloat() * 2));
    });
    ds.SetProviderConnection(&provider);
    ds.SetProviderName(S("DSPKoodit"));
    ds.Open();
    QCOMPARE(ds.FieldByName(S("Tunnit")).AsString(), S("3"));
    QCOMPARE(ds.FieldValueAt(ds.FieldByName(S("Tunnit")), 4), QVariant(S("20")));
    // The filter can test a calculated field: only ID 4, with Maara -2, gives "-4".
    ds.SetFilter(S("Tunnit = '-4'"));
    ds.SetFiltered(true);
    QCOMPARE(ViewIds(ds), QList<int>{4});
}

// Each step: e<ID>=<Selite> edits, i<ID> inserts (appends), d<ID> deletes, u undoes the
// latest change.
void TDataSetTest::changeLog_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QString>("selite2");
    QTest::addColumn<int>("changes");
    QTest::addColumn<QString>("statuses"); // U, M, I for the rows shown, in order

    // The undo takes back the second edit only, so "A" and one change remain.
    QTest::newRow("edit twice, undo once") << "e2=A e2=B u" << QList<int>{1, 2, 3, 4, 5} << "A" << 1 << "UMUUU";
    QTest::newRow("edit, undo: unmodified again") << "e2=A u" << QList<int>{1, 2, 3, 4, 5} << "Gamma" << 0 << "UUUUU";
    // The undo takes back the edit of the inserted row and leaves the insert, marked I.
    QTest::newRow("insert, edit it, undo") << "i9 e9=X u" << QList<int>{1, 2, 3, 4, 5, 9} << "Gamma" << 1 << "UUUUUI";
    QTest::newRow("insert, undo") << "i9 u" << QList<int>{1, 2, 3, 4, 5} << "Gamma" << 0 << "UUUUU";
    QTest::newRow("delete, undo: back in place") << "d2 u" << QList<int>{1, 2, 3, 4, 5} << "Gamma" << 0 << "UUUUU";
    // Undoing the delete brings the row back with its earlier edit still applied.
    QTest::newRow("edit, delete, undo: edited again") << "e2=A d2 u" << QList<int>{1, 2, 3, 4, 5} << "A" << 1 << "UMUUU";
    // The insert and the delete each stay in the log, which gives 2 changes, and the row is not
    // shown.
    QTest::newRow("insert, delete") << "i9 d9" << QList<int>{1, 2, 3, 4, 5} << "Gamma" << 2 << "UUUUU";
    QTest::newRow("three changes, undo all") << "e2=A d3 i9 u u u" << QList<int>{1, 2, 3, 4, 5} << "Gamma" << 0 << "UUUUU";
    QTest::newRow("undo with an empty log") << "u" << QList<int>{1, 2, 3, 4, 5} << "Gamma" << 0 << "UUUUU";
}

void TDataSetTest::changeLog()
{
    QFETCH(QString, steps);
    QFETCH(QList<int>, ids);
    QFETCH(QString, selite2);
    QFETCH(int, changes);
    QFETCH(QString, statuses);

    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        const QChar op = step[0];
        if (op == QLatin1Char('u')) {
            // With an empty log the undo does nothing, as the last data row checks.
            ds.UndoLastChange(true);
            continue;
        }
        // The part before '=' is the ID: "e2=A" gives 2, and "d3" gives 3.
        const int id = step.mid(1).section(QLatin1Char('='), 0, 0).toInt();
        if (op == QLatin1Char('i')) {
            ds.Append();
            ds.FieldByName(S("ID")).SetValue(id);
            ds.Post();
            continue;
        }
        QVERIFY(ds.Locate(S("ID"), id));
        if (op == QLatin1Char('d')) {
            ds.Delete();
        } else {
            ds.Edit();
            ds.FieldByName(S("Selite")).SetValue(step.section(QLatin1Char('='), 1));
            ds.Post();
        }
    }
    QCOMPARE(ViewIds(ds), ids);
    QCOMPARE(ds.Lookup(S("ID"), 2, S("Selite")).toString(), selite2);
    QCOMPARE(ds.ChangeCount(), changes);
    QString seen;
    for (int row = 0; row < ds.DisplayCount(); ++row) {
        // UpdateStatusAt reads each shown row's status without moving the cursor.
        const TUpdateStatus status = ds.UpdateStatusAt(row);
        seen += status == TUpdateStatus::Modified ? QLatin1Char('M') : status == TUpdateStatus::Inserted ? QLatin1Char('I') : QLatin1Char('U');
    }
    QCOMPARE(seen, statuses);
}

void TDataSetTest::cancelUpdatesRestoresOrder()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    QVERIFY(ds.Locate(S("ID"), 3));
    ds.Delete();
    QCOMPARE(ds.FieldByName(S("ID")).AsInteger(), 4); // the next row becomes current
    ds.SetRecNo(1);
    ds.Insert();
    ds.FieldByName(S("ID")).SetValue(9);
    ds.Post();
    QVERIFY(ds.Locate(S("ID"), 5));
    ds.Edit();
    ds.FieldByName(S("Koodi")).SetValue(S("Z"));
    ds.Post();
    // Inserting at row 1 puts 9 first, and the deleted 3 is not shown.
    QCOMPARE(ViewIds(ds), (QList<int>{9, 1, 2, 4, 5}));
    QCOMPARE(ds.ChangeCount(), 3);
    // CancelUpdates takes back all three changes and restores the fetched order.
    ds.CancelUpdates();
    QCOMPARE(ViewIds(ds), (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(ds.ChangeCount(), 0);
    // ID 5's Koodi is null in the fetched data, so the edit to "Z" is gone.
    QVERIFY(!ds.Lookup(S("ID"), 5, S("Koodi")).isValid());

    // RevertRecord takes back one row only; MergeChangeLog keeps the values.
    QVERIFY(ds.Locate(S("ID"), 1));
    ds.Edit();
    ds.FieldByName(S("Koodi")).SetValue(S("Q"));
    ds.Post();
    QVERIFY(ds.Locate(S("ID"), 2));
    ds.Edit();
    ds.FieldByName(S("Koodi")).SetValue(S("R"));
    ds.Post();
    // Only the current row, ID 2, is reverted; ID 1's "Q" stays as the one change.
    ds.RevertRecord();
    QCOMPARE(ds.FieldByName(S("Koodi")).AsString(), S("ab34"));
    QCOMPARE(ds.ChangeCount(), 1);
    // MergeChangeLog keeps "Q" as the row's value and empties the log, so the delta has no
    // modified rows.
    ds.MergeChangeLog();
    QCOMPARE(ds.ChangeCount(), 0);
    QCOMPARE(ds.Lookup(S("ID"), 1, S("Koodi")), QVariant(S("Q")));
    QCOMPARE(ds.Delta()[S("modified")].toArray().size(), 0);
}

void TDataSetTest::deltaOfChanges()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    // Only ID and Alkaa get explicit flags; the other fields keep their defaults, which the delta
    // shows for Koodi as update and where without key.
    ds.FieldByName(S("ID")).SetProviderFlags(TProviderFlag::InKey | TProviderFlag::InWhere);
    ds.FieldByName(S("Alkaa")).SetProviderFlags(TProviderFlag::InUpdate);
    QVERIFY(ds.Locate(S("ID"), 2));
    ds.Edit();
    ds.FieldByName(S("Selite")).SetValue(S("First"));
    ds.Post();
    ds.Edit();
    ds.FieldByName(S("Selite")).SetValue(S("Second"));
    ds.Post();
    QVERIFY(ds.Locate(S("ID"), 4));
    ds.Edit();
    ds.FieldByName(S("Maara")).SetValue(3.0);
    ds.Post();
    ds.Delete(); // a modified row is deleted with its fetched values
    ds.Append();
    ds.FieldByName(S("Koodi")).SetValue(S("N"));
    ds.FieldByName(S("Alkaa")).SetValue(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    ds.Post();
    ds.Append();
    ds.FieldByName(S("Koodi")).SetValue(S("gone"));
    ds.Post();
    ds.Delete(); // inserted and deleted: never sent

    // The argument comes back as the delta's maxErrors.
    const TWireDelta delta = TWireDelta::FromJson(ds.Delta(3));
    QCOMPARE(delta.maxErrors, 3);
    QCOMPARE(delta.fields.size(), 7);
    QVERIFY(delta.fields[0].inKey && delta.fields[0].inWhere && !delta.fields[0].inUpdate);
    QVERIFY(!delta.fields[5].inKey && !delta.fields[5].inWhere && delta.fields[5].inUpdate);
    QVERIFY(delta.fields[1].inUpdate && delta.fields[1].inWhere && !delta.fields[1].inKey);
    QCOMPARE(delta.inserted.size(), 1);
    QCOMPARE(delta.inserted[0][1], QVariant(S("N")));
    // No ID was set on the inserted row, so it goes out null.
    QVERIFY(!delta.inserted[0][0].isValid());
    QCOMPARE(delta.inserted[0][5].toDateTime(), QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    QCOMPARE(delta.modified.size(), 1);
    // Two posted edits of ID 2 become one modified entry: the fetched "Gamma" as original and
    // "Second" as current.
    QCOMPARE(delta.modified[0].original[2], QVariant(S("Gamma")));
    QCOMPARE(delta.modified[0].current[2], QVariant(S("Second")));
    QCOMPARE(delta.deleted.size(), 1);
    QCOMPARE(delta.deleted[0][0], QVariant(4));
    QCOMPARE(delta.deleted[0][4], QVariant(-2.0)); // the value fetched, not the edited 3
    // Muokkaus of the fetched row 4 was null, and it is sent as null.
    QVERIFY(!delta.deleted[0][3].isValid());
}

void TDataSetTest::applyStoresAndEmptiesLog()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    opened.provider.applyAnswerOwnerData = S("applied");
    // The 12 goes to the provider with the apply, and the provider's "applied" comes back to
    // AfterApplyUpdates and OwnerData.
    ds.SetRequestOwnerData(12);
    QJsonValue afterApply;
    ds.AfterApplyUpdates = [&](TClientDataSet &, const QJsonValue &ownerData) { afterApply = ownerData; };
    QVERIFY(ds.Locate(S("ID"), 2));
    ds.Edit();
    ds.FieldByName(S("Selite")).SetValue(S("Delta"));
    ds.Post();
    QVERIFY(ds.Locate(S("ID"), 5));
    ds.Delete();
    ds.Append();
    ds.FieldByName(S("Koodi")).SetValue(S("NEW"));
    // Apply posts the pending row first.
    QCOMPARE(ds.ApplyUpdates(0), 0);
    QCOMPARE(ds.ChangeCount(), 0);
    QCOMPARE(opened.provider.applyOwnerData.value(0), QJsonValue(12));
    QCOMPARE(afterApply, QJsonValue(S("applied")));
    QCOMPARE(ds.OwnerData(), QJsonValue(S("applied")));
    QCOMPARE(opened.provider.Value(2, S("Selite")), QVariant(S("Delta")));
    QCOMPARE(opened.provider.RowOf(5), -1);
    // The row appended without an ID got the provider's first nextKey, 100.
    QCOMPARE(opened.provider.Value(100, S("Koodi")), QVariant(S("NEW")));
    // Five rows, less the one deleted, plus the one inserted.
    QCOMPARE(opened.provider.table.rows.size(), 5);
    QVERIFY(ds.UpdateStatusAt(0) == TUpdateStatus::Unmodified);

    // Nothing pending: nothing sent.
    QCOMPARE(ds.ApplyUpdates(-1), 0);
    // The second apply sent nothing, so only the first delta was recorded.
    QCOMPARE(opened.provider.deltas.size(), 1);
    // Only a row inserted and deleted again: nothing sent, log emptied.
    ds.Append();
    ds.FieldByName(S("Koodi")).SetValue(S("tmp"));
    ds.Post();
    ds.Delete();
    // The insert and the delete count as two log entries.
    QCOMPARE(ds.ChangeCount(), 2);
    QCOMPARE(ds.ApplyUpdates(0), 0);
    QCOMPARE(ds.ChangeCount(), 0);
    QCOMPARE(opened.provider.deltas.size(), 1);
}

// Three changes; the provider refuses the modification of ID 2.
void TDataSetTest::applyMaxErrors_data()
{
    QTest::addColumn<int>("maxErrors");
    QTest::addColumn<bool>("stored");

    QTest::newRow("0: stop at the first error, store nothing") << 0 << false;
    QTest::newRow("-1: no limit, store the rest") << -1 << true;
    QTest::newRow("1: one error allowed, store the rest") << 1 << true;
}

void TDataSetTest::applyMaxErrors()
{
    QFETCH(int, maxErrors);
    QFETCH(bool, stored);

    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    // Refuses only the modification whose first delta value, the ID, is 2.
    opened.provider.refuse = [](int kind, const QVariantList &values) {
        return kind == 1 && values[0] == QVariant(2) ? S("Arvo ei kelpaa.") : QString();
    };
    QStringList handled;
    ds.OnReconcileError = [&](TReconcileError &error) {
        handled.append(QStringLiteral("%1 %2 %3 kind %4 row %5 old %6 new %7 server %8")
                           .arg(error.ErrorCode())
                           .arg(error.NewValue(S("ID")).toInt())
                           .arg(error.Message())
                           .arg(int(error.UpdateKind()))
                           .arg(error.DeltaRow())
                           .arg(error.OldValue(S("Selite")).toString(), error.NewValue(S("Selite")).toString(),
                                error.HasServerValues() ? error.ServerValue(S("Selite")).toString() : S("-")));
        return TReconcileAction::Skip;
    };
    ds.Append();
    ds.FieldByName(S("Koodi")).SetValue(S("NEW"));
    ds.Post();
    QVERIFY(ds.Locate(S("ID"), 2));
    ds.Edit();
    ds.FieldByName(S("Selite")).SetValue(S("Refused"));
    ds.Post();
    QVERIFY(ds.Locate(S("ID"), 3));
    ds.Delete();
    QCOMPARE(ds.ChangeCount(), 3);

    QCOMPARE(ds.ApplyUpdates(maxErrors), 1);
    // Delta row 1, because the insert is row 0. Code 5 and the server's "Gamma" come from the
    // provider's refusal, which sends back the stored row.
    QCOMPARE(handled, QStringList{S("5 2 Arvo ei kelpaa. kind 0 row 1 old Gamma new Refused server Gamma")});
    // With maxErrors 0 the single error exceeds the limit and the provider commits nothing. With
    // -1 or 1 the insert and the deletion of ID 3 are stored.
    QCOMPARE(opened.provider.RowOf(3) < 0, stored);
    QCOMPARE(opened.provider.table.rows.size(), 5); // one in and one out, or nothing
    // The inserted row gets key 100 from the provider only when the batch was stored.
    QCOMPARE(opened.provider.RowOf(100) >= 0, stored);
    // Stored rows left the change log; the refused one (skipped) stays.
    QCOMPARE(ds.ChangeCount(), stored ? 1 : 3);
    QVERIFY(ds.Locate(S("ID"), 2));
    QCOMPARE(ds.UpdateStatus(), TUpdateStatus::Modified);
    QCOMPARE(ds.FieldByName(S("Selite")).AsString(), S("Refused"));
}

// The provider's row 2 was changed by someone else (Koodi) before this client's change
// (Selite) arrives.
void TDataSetTest::reconcileActions_data()
{
    QTest::addColumn<TReconcileAction>("action");
    QTest::addColumn<QString>("selite");   // of row 2 afterwards, locally
    QTest::addColumn<QString>("koodi");    // of row 2 afterwards, locally
    QTest::addColumn<int>("changes");      // left in the log
    QTest::addColumn<QString>("stored");   // Selite of row 2 on the server after applying again

    // Skip keeps "Mine" pending, and the retry is refused again, so the server keeps "Gamma".
    QTest::newRow("skip") << TReconcileAction::Skip << "Mine" << "ab34" << 1 << "Gamma";
    QTest::newRow("cancel") << TReconcileAction::Cancel << "Gamma" << "ab34" << 0 << "Gamma";
    // Refresh takes the server's row, "Gamma" and "THEIRS", and drops the local change.
    QTest::newRow("refresh") << TReconcileAction::Refresh << "Gamma" << "THEIRS" << 0 << "Gamma";
    // Merge takes the server's values for the comparison but keeps "Mine", so the retry passes the
    // where check and stores it.
    QTest::newRow("merge") << TReconcileAction::Merge << "Mine" << "THEIRS" << 1 << "Mine";
}

void TDataSetTest::reconcileActions()
{
    QFETCH(TReconcileAction, action);
    QFETCH(QString, selite);
    QFETCH(QString, koodi);
    QFETCH(int, changes);
    QFETCH(QString, stored);

    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    QVERIFY(ds.Locate(S("ID"), 2));
    ds.Edit();
    ds.FieldByName(S("Selite")).SetValue(S("Mine"));
    ds.Post();
    // Column 1 is Koodi. Its default flags put it in the where-columns, so the provider sees the
    // row as changed by another user and refuses this client's change.
    opened.provider.table.rows[opened.provider.RowOf(2)][1] = S("THEIRS");
    int calls = 0;
    ds.OnReconcileError = [&](TReconcileError &error) {
        ++calls;
        return action;
    };
    // One refused row gives one error, whatever the handler answers.
    QCOMPARE(ds.ApplyUpdates(-1), 1);
    QCOMPARE(calls, 1);
    QVERIFY(ds.Locate(S("ID"), 2));
    QCOMPARE(ds.FieldByName(S("Selite")).AsString(), selite);
    QCOMPARE(ds.FieldByName(S("Koodi")).AsString(), koodi);
    QCOMPARE(ds.ChangeCount(), changes);
    // Applying again: after a merge the change goes through over the other user's change.
    ds.OnReconcileError = [](TReconcileError &) { return TReconcileAction::Skip; };
    // The retry skips any error, so the stored Selite shows whether the change got through.
    ds.ApplyUpdates(-1);
    QCOMPARE(opened.provider.Value(2, S("Selite")), QVariant(stored));
    QCOMPARE(opened.provider.Value(2, S("Koodi")), QVariant(S("THEIRS")));
}

void TDataSetTest::reconcileCorrectAndAbort()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    opened.provider.refuse = [](int kind, const QVariantList &values) {
        // Refuses any row, whatever its kind, whose Maara (delta column 4) is negative.
        return values[4].toDouble() < 0 ? S("Määrä ei voi olla negatiivinen.") : QString();
    };
    for (int id : {2, 3}) {
        QVERIFY(ds.Locate(S("ID"), id));
        ds.Edit();
        ds.FieldByName(S("Maara")).SetValue(-1.0);
        ds.Post();
    }
    // Correct: the handler fixes the value; it stays pending and goes through next time.
    ds.OnReconcileError = [](TReconcileError &error) {
        error.SetNewValue(S("Maara"), 1.0);
        return TReconcileAction::Correct;
    };
    // Both rows are refused, which gives 2. Correct keeps each change pending with Maara set to
    // 1.0 by the handler.
    QCOMPARE(ds.ApplyUpdates(-1), 2);
    QCOMPARE(ds.ChangeCount(), 2);
    QCOMPARE(ds.Lookup(S("ID"), 3, S("Maara")), QVariant(1.0));
    // The corrected rows now pass and leave the log.
    QCOMPARE(ds.ApplyUpdates(-1), 0);
    QCOMPARE(opened.provider.Value(3, S("Maara")), QVariant(1.0));
    QCOMPARE(ds.ChangeCount(), 0);

    // Abort: the first refused row's handler stops the rest from being handled.
    for (int id : {2, 3}) {
        QVERIFY(ds.Locate(S("ID"), id));
        ds.Edit();
        ds.FieldByName(S("Maara")).SetValue(-5.0);
        ds.Post();
    }
    int calls = 0;
    ds.OnReconcileError = [&](TReconcileError &) {
        ++calls;
        return TReconcileAction::Abort;
    };
    // Both rows are still counted as errors, but Abort stops the handler after its first call and
    // keeps the log.
    QCOMPARE(ds.ApplyUpdates(-1), 2);
    QCOMPARE(calls, 1);
    QCOMPARE(ds.ChangeCount(), 2);
}

void TDataSetTest::reconcileHandlerThrows()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    opened.provider.refuse = [](int kind, const QVariantList &values) {
        // Only deletions are refused.
        return kind == 2 ? S("Connection failure") : QString();
    };
    QVERIFY(ds.Locate(S("ID"), 1));
    ds.Edit();
    ds.FieldByName(S("Selite")).SetValue(S("Stored"));
    ds.Post();
    QVERIFY(ds.Locate(S("ID"), 4));
    ds.Delete();
    ds.OnReconcileError = [](TReconcileError &error) -> TReconcileAction {
        if (error.Message().startsWith(S("Connection failure")))
            throw TException(S("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen."));
        return TReconcileAction::Skip;
    };
    // The handler's exception comes out of ApplyUpdates. The modification the provider had already
    // stored stays stored.
    QVERIFY_THROWS_EXCEPTION(TException, ds.ApplyUpdates(-1));
    // The stored modification left the log; the refused deletion stays for the next try.
    QCOMPARE(ds.ChangeCount(), 1);
    QCOMPARE(opened.provider.Value(1, S("Selite")), QVariant(S("Stored")));
    const TWireDelta pending = TWireDelta::FromJson(ds.Delta());
    QCOMPARE(pending.deleted.size(), 1);
    QCOMPARE(pending.modified.size(), 0);
}

void TDataSetTest::reconcileHandlerClosesDataset()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    opened.provider.refuse = [](int, const QVariantList &) { return S("Ei käy."); };
    for (int id : {1, 2}) {
        QVERIFY(ds.Locate(S("ID"), id));
        ds.Edit();
        ds.FieldByName(S("Koodi")).SetValue(S("Z"));
        ds.Post();
    }
    int calls = 0;
    ds.OnReconcileError = [&](TReconcileError &error) {
        ++calls;
        // The handler closes the dataset it is reconciling. ApplyUpdates still returns both
        // errors, does not call the handler again, and leaves the dataset closed.
        error.DataSet().Close(); // a window giving up on the spot
        return TReconcileAction::Cancel;
    };
    QCOMPARE(ds.ApplyUpdates(-1), 2);
    QCOMPARE(calls, 1);
    QVERIFY(!ds.Active());
}

void TDataSetTest::applyFailuresKeepChangeLog_data()
{
    QTest::addColumn<int>("failure");
    QTest::newRow("connection breaks") << 0;
    QTest::newRow("error names a row that was not sent") << 1;
    QTest::newRow("error names a row twice") << 2;
    QTest::newRow("error without message") << 3;
    QTest::newRow("server values of the wrong width") << 4;
}

void TDataSetTest::applyFailuresKeepChangeLog()
{
    QFETCH(int, failure);
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    QVERIFY(ds.Locate(S("ID"), 1));
    ds.Edit();
    ds.FieldByName(S("Selite")).SetValue(S("X"));
    ds.Post();
    ds.Append();
    ds.FieldByName(S("ID")).SetValue(8);
    ds.Post();
    // The log holds one modification and one insert, so the delta rows are 0 and 1. Case 1 names
    // row 2, case 2 names row 0 twice, case 3 has no message, and case 4 sends one server value
    // where the delta has seven fields.
    switch (failure) {
    case 0:
        opened.provider.failConnection = true;
        break;
    case 1:
        opened.provider.scriptedErrors = QJsonArray{QJsonObject{{S("row"), 2}, {S("code"), 5}, {S("message"), S("x")}}};
        break;
    case 2:
        opened.provider.scriptedErrors = QJsonArray{QJsonObject{{S("row"), 0}, {S("code"), 5}, {S("message"), S("x")}},
                                                    QJsonObject{{S("row"), 0}, {S("code"), 5}, {S("message"), S("y")}}};
        break;
    case 3:
        opened.provider.scriptedErrors = QJsonArray{QJsonObject{{S("row"), 0}, {S("code"), 5}}};
        break;
    case 4:
        opened.provider.scriptedErrors =
            QJsonArray{QJsonObject{{S("row"), 0}, {S("code"), 5}, {S("message"), S("x")}, {S("current"), QJsonArray{1}}}};
        break;
    }
    int handled = 0;
    ds.OnReconcileError = [&](TReconcileError &) {
        ++handled;
        return TReconcileAction::Cancel;
    };
    try {
        ds.ApplyUpdates(-1);
        QFAIL("a failed apply reported success");
    } catch (const TException &) {
    }
    // A broken call or a malformed answer throws before any handler runs, and the log, the local
    // "X" and all 6 rows stay.
    QCOMPARE(handled, 0);
    QCOMPARE(ds.ChangeCount(), 2);
    QCOMPARE(ds.Lookup(S("ID"), 1, S("Selite")), QVariant(S("X")));
    QCOMPARE(ds.RecordCount(), 6);
}

void TDataSetTest::refreshRefusesPendingChanges()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    ds.Edit();
    ds.FieldByName(S("Selite")).SetValue(S("X"));
    ds.Post();
    // Refresh is refused while changes are pending, and the log is kept.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.Refresh());
    QCOMPARE(ds.ChangeCount(), 1);
    ds.CancelUpdates();
    // The provider drops ID 5 and renames ID 1's Selite. Refreshing from row 3 then gives 4
    // records, keeps RecNo 3 and makes a second fetch.
    opened.provider.table.rows.removeLast();
    opened.provider.table.rows[0][2] = S("Uusi");
    ds.SetRecNo(3);
    ds.Refresh();
    QCOMPARE(ds.RecordCount(), 4);
    QCOMPARE(ds.RecNo(), 3);
    QCOMPARE(ds.Lookup(S("ID"), 1, S("Selite")), QVariant(S("Uusi")));
    QCOMPARE(opened.provider.fetchOwnerData.size(), 2);
}

void TDataSetTest::refreshKeepsClonesOnSharedData()
{
    TOpened opened;
    TClientDataSet &ds = opened.dataSet;
    TClientDataSet clone;
    // The clone shares the dataset's data, so rows fetched again through ds show in the clone, and
    // bookmarks taken before no longer hold.
    clone.CloneCursor(ds);
    const TBookmark mark = clone.GetBookmark();
    opened.provider.table.rows.append({6, S("NEW"), S("Uusi"), true, 1.0, QVariant(), 1});
    ds.Refresh();
    QCOMPARE(clone.RecordCount(), 6);
    QVERIFY(!clone.BookmarkValid(mark)); // fetched again: old bookmarks are gone
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TDataSetTest)
#include "tst_dataset.moc"
