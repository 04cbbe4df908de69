// Provider packets: the fetch with owner data, its answer, the apply delta and its per-row
// errors, byte for byte as docs/protocol.md shows them and as the datasets make and read
// them; the delta and error codec against malformed input.

#include "FakeProvider.h"

#include "data/ClientDataSet.h"
#include "data/ReconcileError.h"
#include "wire/FrameCodec.h"
#include "wire/MyXORFilter.h"
#include "wire/WireDelta.h"
#include "wire/WireErrors.h"
#include "wire/WireValue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

QJsonObject Parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

QByteArray Compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The examples as docs/protocol.md shows them ("Provider packets").
const QByteArray FetchOwner =
    R"({"id":5,"ownerData":[12,45292,45293],"provider":"DSPLeimaukset","requestId":"r-4","type":"fetch"})";
const QByteArray FetchOwnerResult =
    R"({"id":5,"ownerData":[45290,45291],"table":{"$table":{"fields":[{"name":"RIVI","size":0,"type":"int32"},)"
    R"({"name":"TYYPPI","size":0,"type":"int32"},{"name":"PAIVA","size":0,"type":"datetime"},)"
    R"({"name":"AUTO","size":0,"type":"bool"},{"name":"LAHDE","size":50,"type":"text"},)"
    R"({"name":"MAARA","size":0,"type":"double"}],"rows":[[7,1,45292.3125,false,"R",null],)"
    R"([8,0,45292.6875,false,"R",null]]}},"type":"result"})";
const QByteArray ApplyDelta =
    R"({"delta":{"deleted":[[8,0,45292.6875,false,"R",null]],"fields":[{"flags":["key","where"],"name":"RIVI","size":0,"type":"int32"},)"
    R"({"name":"TYYPPI","size":0,"type":"int32"},{"flags":["update"],"name":"PAIVA","size":0,"type":"datetime"},)"
    R"({"name":"AUTO","size":0,"type":"bool"},{"name":"LAHDE","size":50,"type":"text"},)"
    R"({"name":"MAARA","size":0,"type":"double"}],"inserted":[[null,2,45292,false,"N",90]],"maxErrors":0,)"
    R"("modified":[{"current":[7,1,45292.375,false,"C",null],"original":[7,1,45292.3125,false,"R",null]}]},)"
    R"("id":6,"ownerData":12,"provider":"DSPLeimaukset","requestId":"r-5","type":"apply"})";
const QByteArray ApplyResult =
    R"({"errors":[{"code":5,"current":[7,1,45292.3125,true,"A",null],"message":"Rivi on muuttunut palvelimella.","row":1}],)"
    R"("id":6,"ownerData":[45290,45291],"type":"result"})";

// Answers with the example answers and keeps what it was sent.
class TExampleProvider : public IProviderConnection
{
public:
    QList<QJsonObject> sent;

    TWireFetchResult Fetch(const QString &provider, const QJsonValue &ownerData) override
    {
        sent.append(QJsonObject{{S("type"), S("fetch")},
                                {S("id"), 5},
                                {S("requestId"), S("r-4")},
                                {S("provider"), provider},
                                {S("ownerData"), ownerData}});
        const QJsonObject answer = Parse(FetchOwnerResult);
        return TWireFetchResult{answer[S("table")].toObject(), answer[S("ownerData")]};
    }
    TWireApplyResult Apply(const QString &provider, const QJsonObject &delta, const QJsonValue &ownerData) override
    {
        sent.append(QJsonObject{{S("type"), S("apply")},
                                {S("id"), 6},
                                {S("requestId"), S("r-5")},
                                {S("provider"), provider},
                                {S("delta"), delta},
                                {S("ownerData"), ownerData}});
        const QJsonObject answer = Parse(ApplyResult);
        return TWireApplyResult{answer[S("errors")].toArray(), answer[S("ownerData")]};
    }
};

// The events of a day as the stamp editing window defines them (a part of its fields).
void DefineEvents(TClientDataSet &events)
{
    events.AddField(S("RIVI"), TFieldType::AutoInc).SetReadOnly(true);
    events.FieldByName(S("RIVI")).SetProviderFlags(TProviderFlag::InKey | TProviderFlag::InWhere);
    events.FieldByName(S("RIVI")).SetVisible(false);
    events.AddField(S("TYYPPI"), TFieldType::Integer);
    events.AddField(S("PAIVA"), TFieldType::DateTime).SetProviderFlags(TProviderFlag::InUpdate);
    events.AddField(S("AUTO"), TFieldType::Boolean);
    events.AddField(S("LAHDE"), TFieldType::Text, 50);
    events.AddField(S("MAARA"), TFieldType::Float);
}

QDateTime At(int h, int m)
{
    return QDateTime(QDate(2024, 1, 1), QTime(h, m));
}

} // namespace

class TProviderPacketTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void docExamples_data();
    void docExamples();
    void fetchWithOwnerData();
    void applyDeltaAndErrors();
    void deltaRoundTrip();
    void malformedDeltas_data();
    void malformedDeltas();
    void malformedErrors_data();
    void malformedErrors();
};

void TProviderPacketTest::docExamples_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("fetch-owner") << FetchOwner;
    QTest::newRow("fetch-owner-result") << FetchOwnerResult;
    QTest::newRow("apply") << ApplyDelta;
    QTest::newRow("apply-result") << ApplyResult;
}

void TProviderPacketTest::docExamples()
{
    QFETCH(QByteArray, json);
    // Every provider example travels filtered.
    const QJsonObject message = Parse(json);
    // Parse yields an empty object when the text is not valid JSON or not an object, so this guard
    // keeps a broken example from passing as an empty message.
    QVERIFY(!message.isEmpty());
    QByteArray payload = Compact(message);
    // QJsonObject keeps its keys sorted and Compact drops all spacing, so this holds only while
    // each example is written with keys in alphabetical order and no whitespace; that is why the
    // literals above list "id" before "ownerData" before "type".
    QCOMPARE(payload, json);
    // The filter works on the payload in place before framing, and applying it a second time on
    // the received bytes must give back the same JSON, as the comparison a few lines down checks.
    TMyXORFilter().Apply(payload);
    const QByteArray frame = TFrameCodec().Encode(payload);

    TFrameCodec codec;
    codec.Feed(frame);
    QByteArray received;
    // One Feed of a whole encoded frame must produce exactly one complete frame from Next;
    // anything else means Encode and the decoder disagree about framing.
    QCOMPARE(codec.Next(received), TFrameCodec::TStatus::Frame);
    TMyXORFilter().Apply(received);
    QCOMPARE(Parse(received), message);

    // The protocol document named by TIKLA_PROTOCOL_DOC is read at test time, so editing its
    // examples without updating these literals, or the reverse, fails this test.
    QFile doc(QStringLiteral(TIKLA_PROTOCOL_DOC));
    QVERIFY2(doc.open(QIODevice::ReadOnly), qPrintable(doc.fileName()));
    const QString text = QString::fromUtf8(doc.readAll());
    // The block after the marker whose tag equals the current data row is captured up to the
    // closing fence, and only hex digits, spaces and newlines may appear in it; the data tags
    // therefore must match the markers in the document.
    const QRegularExpression block(
        QStringLiteral("<!-- example: %1 -->\\s*```\\n([0-9a-f \\n]*)```").arg(QString::fromLatin1(QTest::currentDataTag())));
    const QRegularExpressionMatch match = block.match(text);
    QVERIFY2(match.hasMatch(), QTest::currentDataTag());
    // Both sides go through fromHex and then toHex(' '), which normalises the document's line
    // breaks and spacing, so only the byte values themselves are compared.
    QCOMPARE(QByteArray::fromHex(match.captured(1).toLatin1()).toHex(' '), frame.toHex(' '));
    // And the JSON shown above the bytes is the same message.
    const int at = int(match.capturedStart());
    const int jsonStart = int(text.lastIndexOf(QStringLiteral("```json\n"), at));
    QVERIFY(jsonStart >= 0);
    // The offset 8 is the length of the opening fence "```json" plus its newline, and the text
    // runs to the next newline-and-fence after it.
    const QString shown = text.mid(jsonStart + 8, text.indexOf(QStringLiteral("\n```"), jsonStart + 8) - jsonStart - 8);
    QCOMPARE(shown.toUtf8(), json);
}

void TProviderPacketTest::fetchWithOwnerData()
{
    // The provider records what it was sent, so the dataset's own message can be compared with the
    // documented fetch example.
    TExampleProvider provider;
    TClientDataSet events(S("Leimaukset"));
    DefineEvents(events);
    events.SetProviderConnection(&provider);
    events.SetProviderName(S("DSPLeimaukset"));
    const QDate from(2024, 1, 1);
    QDate approvedFrom, validFrom;
    // The window's day: the person, the day as a date-time, the next day as a plain number.
    events.BeforeGetRecords = [&](TClientDataSet &, QJsonValue &ownerData) {
        const QDateTime day(from, QTime(0, 0));
        ownerData = QJsonArray{12, TWireValue::FromDateTime(day), TWireValue::DateTimeToDays(day) + 1};
    };
    // The answer's owner data is returned to this handler. The checks below require 45290 and
    // 45291 to read back as 2023-12-30 and 2023-12-31.
    events.AfterGetRecords = [&](TClientDataSet &, const QJsonValue &ownerData) {
        const QJsonArray dates = ownerData.toArray();
        approvedFrom = TWireValue::ToDateTime(dates.at(0)).date();
        validFrom = TWireValue::ToDateTime(dates.at(1)).date();
    };
    events.Open();
    // Index 0 is the fetch that Open sent.
    QCOMPARE(Compact(provider.sent.value(0)), FetchOwner);
    QCOMPARE(approvedFrom, QDate(2023, 12, 30));
    QCOMPARE(validFrom, QDate(2023, 12, 31));
    QCOMPARE(events.RecordCount(), 2);
    // The answer's first row has PAIVA 45292.3125; 0.3125 of a day is 7.5 hours, so it reads as
    // 07:30 on 2024-01-01.
    QCOMPARE(events.FieldByName(S("PAIVA")).AsDateTime(), At(7, 30));
    // A JSON null cell in the answer must become a null field, not zero.
    QVERIFY(events.FieldByName(S("MAARA")).IsNull());
    events.Next();
    // The second row's fraction 0.6875 is 16.5 hours, which gives 16:30.
    QCOMPARE(events.FieldByName(S("PAIVA")).AsDateTime(), At(16, 30));
    // RIVI keeps the kind it was given in DefineEvents even though the answer's table describes it
    // as int32.
    QCOMPARE(events.FieldByName(S("RIVI")).DataType(), TFieldType::AutoInc);
}

void TProviderPacketTest::applyDeltaAndErrors()
{
    TExampleProvider provider;
    TClientDataSet events(S("Leimaukset"));
    DefineEvents(events);
    events.SetProviderConnection(&provider);
    events.SetProviderName(S("DSPLeimaukset"));
    // A plain 12 set here is what the apply message carries as ownerData, as ApplyDelta shows.
    events.SetRequestOwnerData(12);
    events.Open();

    // Row 7: a later time, corrected; a salary event added; row 8 deleted.
    QVERIFY(events.Locate(S("RIVI"), 7));
    events.Edit();
    // 09:00 is 0.375 of a day, which is the 45292.375 in the modified row's current values; the
    // original values keep 45292.3125.
    events.FieldByName(S("PAIVA")).SetAsDateTime(At(9, 0));
    events.FieldByName(S("LAHDE")).SetAsString(S("C"));
    events.Post();
    // RIVI is read-only and never set for the new row, so the delta's inserted row starts with
    // null; PAIVA at midnight gives the whole day number 45292.
    events.Append();
    events.FieldByName(S("TYYPPI")).SetAsInteger(2);
    events.FieldByName(S("PAIVA")).SetAsDateTime(At(0, 0));
    events.FieldByName(S("AUTO")).SetAsBoolean(false);
    events.FieldByName(S("LAHDE")).SetAsString(S("N"));
    events.FieldByName(S("MAARA")).SetAsFloat(90);
    events.Post();
    QVERIFY(events.Locate(S("RIVI"), 8));
    events.Delete();

    QStringList seen;
    // Each reconcile error is flattened into one line of code, message, update kind, and the
    // server's LAHDE and AUTO, so a single comparison checks all of them; returning Refresh
    // replaces the row with the server's values.
    events.OnReconcileError = [&](TReconcileError &error) {
        seen.append(QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(error.ErrorCode())
                        .arg(error.Message())
                        .arg(int(error.UpdateKind()))
                        .arg(error.ServerValue(S("LAHDE")).toString())
                        .arg(error.ServerValue(S("AUTO")).toBool()));
        return TReconcileAction::Refresh;
    };
    // The argument 0 becomes maxErrors 0 in the delta, and the result is the number of errors the
    // answer reported.
    QCOMPARE(events.ApplyUpdates(0), 1);
    // Index 1 is the apply message; Index 0 is the fetch from Open.
    QCOMPARE(Compact(provider.sent.value(1)), ApplyDelta);
    // The expected line shows code 5, the server's message, update kind 0, the server's LAHDE "A",
    // and AUTO true printed as 1.
    QCOMPARE(seen, QStringList{S("5 Rivi on muuttunut palvelimella. 0 A 1")});
    // The owner data from the apply answer replaces the owner data that was sent.
    QCOMPARE(events.OwnerData(), QJsonValue(QJsonArray{45290, 45291}));
    // The batch was refused as a whole (maxErrors 0): the insert and the delete stay pending;
    // the refreshed row shows the server's values.
    QCOMPARE(events.ChangeCount(), 2);
    QVERIFY(events.Locate(S("RIVI"), 7));
    // The refresh clears row 7's edit and takes the server's values, so PAIVA is back at 07:30
    // rather than the 09:00 that was posted.
    QCOMPARE(events.UpdateStatus(), TUpdateStatus::Unmodified);
    QCOMPARE(events.FieldByName(S("LAHDE")).AsString(), S("A"));
    QVERIFY(events.FieldByName(S("AUTO")).AsBoolean());
    QCOMPARE(events.FieldByName(S("PAIVA")).AsDateTime(), At(7, 30));
}

void TProviderPacketTest::deltaRoundTrip()
{
    const QJsonObject json = Parse(ApplyDelta)[S("delta")].toObject();
    const TWireDelta delta = TWireDelta::FromJson(json);
    QCOMPARE(delta.maxErrors, 0);
    // RowCount counts the one deleted, one inserted and one modified row together, and this total
    // is the bound used for error rows below.
    QCOMPARE(delta.RowCount(), 3);
    QVERIFY(delta.fields[0].inKey && delta.fields[0].inWhere && !delta.fields[0].inUpdate);
    QVERIFY(delta.fields[2].inUpdate && !delta.fields[2].inWhere);
    // TYYPPI has no flags in the JSON, and a column without a flags list is read as update and
    // where, but not key.
    QVERIFY(delta.fields[1].inUpdate && delta.fields[1].inWhere && !delta.fields[1].inKey);
    QCOMPARE(delta.modified[0].current[2].toDateTime(), At(9, 0));
    // A null cell in an inserted row becomes an invalid QVariant.
    QVERIFY(!delta.inserted[0][0].isValid());
    // ToJson must reproduce the object exactly, including the flag lists and maxErrors.
    QCOMPARE(delta.ToJson(), json);

    // An older peer's delta: no flags, no maxErrors, missing lists.
    const TWireDelta plain = TWireDelta::FromJson(Parse(R"({"fields":[{"name":"A","type":"int32","size":0}],"deleted":[[1]]})"));
    // When maxErrors is absent it reads as -1, which is also the lowest value accepted, as the
    // malformed cases show.
    QCOMPARE(plain.maxErrors, -1);
    QCOMPARE(plain.deleted.size(), 1);
    QVERIFY(plain.fields[0].inUpdate && plain.fields[0].inWhere && !plain.fields[0].inKey);

    // Error rows are checked against the delta's columns and against its three rows.
    const QList<TWireApplyError> errors = TWireApplyError::ListFromJson(
        Parse(ApplyResult)[S("errors")].toArray(), TWireDelta::TableFields(delta.fields), delta.RowCount());
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].row, 1);
    QCOMPARE(errors[0].current, TWireApplyError::TCurrent::Values);
    // Column 4 is LAHDE, so the server's current value for it is the "A" from the answer.
    QCOMPARE(errors[0].currentValues[4], QVariant(S("A")));
    // Writing the errors back must reproduce the answer's error array exactly.
    QCOMPARE(TWireApplyError::ListToJson(errors, TWireDelta::TableFields(delta.fields)),
             Parse(ApplyResult)[S("errors")].toArray());
}

void TProviderPacketTest::malformedDeltas_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("no fields") << QByteArray(R"({"inserted":[]})");
    QTest::newRow("fields not an array") << QByteArray(R"({"fields":{}})");
    QTest::newRow("unknown kind") << QByteArray(R"({"fields":[{"name":"A","type":"money"}]})");
    QTest::newRow("column without name") << QByteArray(R"({"fields":[{"type":"int32"}]})");
    // "A" and "a" count as the same column, so column names are compared without regard to case.
    QTest::newRow("column twice") << QByteArray(R"({"fields":[{"name":"A","type":"int32"},{"name":"a","type":"text"}]})");
    QTest::newRow("negative size") << QByteArray(R"({"fields":[{"name":"A","type":"text","size":-1}]})");
    QTest::newRow("unknown flag") << QByteArray(R"({"fields":[{"name":"A","type":"int32","flags":["primary"]}]})");
    QTest::newRow("row too short") << QByteArray(R"({"fields":[{"name":"A","type":"int32"},{"name":"B","type":"int32"}],"inserted":[[1]]})");
    QTest::newRow("cell of the wrong kind") << QByteArray(R"({"fields":[{"name":"A","type":"int32"}],"deleted":[["x"]]})");
    // 3000000000 is larger than the int32 maximum of 2147483647.
    QTest::newRow("int32 out of range") << QByteArray(R"({"fields":[{"name":"A","type":"int32"}],"deleted":[[3000000000]]})");
    // A modified entry needs both its current and its original values.
    QTest::newRow("modified without original") << QByteArray(R"({"fields":[{"name":"A","type":"int32"}],"modified":[{"current":[1]}]})");
    QTest::newRow("modified not an object") << QByteArray(R"({"fields":[{"name":"A","type":"int32"}],"modified":[[1]]})");
    QTest::newRow("list not an array") << QByteArray(R"({"fields":[{"name":"A","type":"int32"}],"inserted":5})");
    QTest::newRow("maxErrors below -1") << QByteArray(R"({"fields":[],"maxErrors":-2})");
    QTest::newRow("maxErrors not whole") << QByteArray(R"({"fields":[],"maxErrors":1.5})");
    // Cells of blob columns are base64 text, and "%%%" is not valid base64.
    QTest::newRow("bad base64") << QByteArray(R"({"fields":[{"name":"A","type":"blob"}],"inserted":[["%%%"]]})");
}

void TProviderPacketTest::malformedDeltas()
{
    QFETCH(QByteArray, json);
    const QJsonObject object = Parse(json);
    // The literal itself must be valid JSON, so the exception can only come from FromJson's
    // checks.
    QVERIFY(!object.isEmpty());
    QVERIFY_THROWS_EXCEPTION(EWireProtocolError, TWireDelta::FromJson(object));
}

void TProviderPacketTest::malformedErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    // The outer array is valid, but its single element is a number, not an object.
    QTest::newRow("not an object") << QByteArray(R"([1])");
    QTest::newRow("row missing") << QByteArray(R"([{"code":5,"message":"x"}])");
    // With a row count of 2, only rows 0 and 1 exist.
    QTest::newRow("row beyond the delta") << QByteArray(R"([{"row":2,"code":5,"message":"x"}])");
    QTest::newRow("negative row") << QByteArray(R"([{"row":-1,"code":5,"message":"x"}])");
    QTest::newRow("row not whole") << QByteArray(R"([{"row":0.5,"code":5,"message":"x"}])");
    QTest::newRow("row twice") << QByteArray(R"([{"row":0,"code":5,"message":"x"},{"row":0,"code":5,"message":"y"}])");
    QTest::newRow("code missing") << QByteArray(R"([{"row":0,"message":"x"}])");
    QTest::newRow("code as text") << QByteArray(R"([{"row":0,"code":"5","message":"x"}])");
    QTest::newRow("message not text") << QByteArray(R"([{"row":0,"code":5,"message":5}])");
    QTest::newRow("current too short") << QByteArray(R"([{"row":0,"code":5,"message":"x","current":[1]}])");
    // Column A is int32, so a string in its place is the wrong kind.
    QTest::newRow("current of the wrong kind") << QByteArray(R"([{"row":0,"code":5,"message":"x","current":["a","b"]}])");
    QTest::newRow("current not an array") << QByteArray(R"([{"row":0,"code":5,"message":"x","current":"a"}])");
}

void TProviderPacketTest::malformedErrors()
{
    QFETCH(QByteArray, json);
    const QJsonArray errors = QJsonDocument::fromJson(json).array();
    // Two columns, so a current list must hold two values, and the first must be an integer.
    const QList<TWireField> fields{{S("A"), TWireFieldType::Int32, 0}, {S("B"), TWireFieldType::Text, 10}};
    QVERIFY_THROWS_EXCEPTION(EWireProtocolError, TWireApplyError::ListFromJson(errors, fields, 2));
    // The well-formed neighbour passes.
    const QJsonArray good = QJsonDocument::fromJson(R"([{"row":1,"code":5,"message":"x","current":null}])").array();
    // Row 1 is the highest allowed row, and a current of null is accepted and reads as Missing,
    // not as a list of values.
    QCOMPARE(TWireApplyError::ListFromJson(good, fields, 2).value(0).current, TWireApplyError::TCurrent::Missing);
}

QTEST_GUILESS_MAIN(TProviderPacketTest)
#include "tst_providerpacket.moc"
