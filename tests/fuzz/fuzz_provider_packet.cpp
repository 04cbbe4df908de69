// libFuzzer target: the provider packets a client dataset reads from a server. The bytes are
// taken as one JSON object and fed, by what it holds, to
//  - "table": a fetch answer, opened by a dataset that then filters, sorts, edits and builds
//    its delta;
//  - "fields": a delta, decoded, encoded and decoded again (the second encoding must equal
//    the first);
//  - "errors": an apply answer, read against a dataset with pending changes and reconciled
//    with every action in turn.
// Malformed input must end in EWireProtocolError or EDataSetError, never in a crash, a hang
// or a leak; a changed round trip is a failure too.

#include "data/ClientDataSet.h"
#include "data/DataSetErrors.h"
#include "data/ProviderConnection.h"
#include "data/ReconcileError.h"
#include "wire/WireDelta.h"
#include "wire/WireErrors.h"
#include "wire/WireTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

QString S(const char *text)
{
    return QString::fromLatin1(text);
}

// Answers with the fuzzed object.
class TFuzzProvider : public IProviderConnection
{
public:
    explicit TFuzzProvider(const QJsonObject &answer)
        : m_answer(answer)
    {
    }
    TWireFetchResult Fetch(const QString &, const QJsonValue &) override
    {
        return TWireFetchResult{m_answer.value(S("table")).toObject(), m_answer.value(S("ownerData"))};
    }
    TWireApplyResult Apply(const QString &, const QJsonObject &, const QJsonValue &) override
    {
        return TWireApplyResult{m_answer.value(S("errors")).toArray(), m_answer.value(S("ownerData"))};
    }

private:
    QJsonObject m_answer;
};

// A fetched table: open it and use it as a window would.
void FetchAnswer(const QJsonObject &object)
{
    TFuzzProvider provider(object);
    TClientDataSet dataSet(S("Fuzz"));
    dataSet.SetProviderConnection(&provider);
    dataSet.SetProviderName(S("DSPFuzz"));
    dataSet.Open();
    if (dataSet.FieldCount() == 0)
        return;
    TField &first = dataSet.Fields(0);
    const TField &last = dataSet.Fields(dataSet.FieldCount() - 1);
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        (void)last.DisplayText();
    dataSet.SetIndexFieldNames(last.FieldName());
    dataSet.SetFilterOptions(TFilterOption::CaseInsensitive);
    try {
        dataSet.SetFilter(QStringLiteral("[%1] IS NOT NULL OR [%1] = '1'").arg(first.FieldName()));
        dataSet.SetFiltered(true);
    } catch (const EFilterError &) {
        // A field name a filter cannot hold, or a literal its kind does not take.
    }
    dataSet.SetFiltered(false);
    if (!dataSet.IsEmpty() && !first.ReadOnly()) {
        dataSet.First();
        dataSet.Edit();
        first.SetValue(last.Value());
        dataSet.Post();
        dataSet.Last();
        dataSet.Delete();
    }
    const QJsonObject delta = dataSet.Delta(0);
    (void)TWireDelta::FromJson(delta);
}

void Delta(const QJsonObject &object)
{
    const QJsonObject once = TWireDelta::FromJson(object).ToJson();
    const QJsonObject twice = TWireDelta::FromJson(once).ToJson();
    if (once != twice)
        __builtin_trap();
}

// An apply answer against three pending changes of a small dataset.
void ApplyAnswer(const QJsonObject &object)
{
    const QList<TWireField> fields{{S("ID"), TWireFieldType::Int32, 0},
                                   {S("NIMI"), TWireFieldType::Text, 50},
                                   {S("PAIVA"), TWireFieldType::DateTime, 0}};
    // The codec on its own, for a delta of three rows.
    (void)TWireApplyError::ListFromJson(object.value(S("errors")).toArray(), fields, 3);

    TWireTable table;
    table.fields = fields;
    for (int i = 1; i <= 3; ++i)
        table.rows.append({i, QStringLiteral("Rivi %1").arg(i), QVariant()});
    TFuzzProvider provider(object);
    TClientDataSet dataSet(S("Fuzz"));
    dataSet.LoadFromTable(table);
    dataSet.SetProviderConnection(&provider);
    dataSet.SetProviderName(S("DSPFuzz"));
    dataSet.Append();
    dataSet.FieldByName(S("ID")).SetValue(9);
    dataSet.Post();
    dataSet.First();
    dataSet.Edit();
    dataSet.FieldByName(S("NIMI")).SetValue(S("Muutettu"));
    dataSet.Post();
    dataSet.Last();
    dataSet.Prior();
    dataSet.Delete();
    int turn = 0;
    dataSet.OnReconcileError = [&turn](TReconcileError &error) {
        (void)error.ServerValue(S("NIMI"));
        (void)error.OldValue(S("PAIVA"));
        const auto action = TReconcileAction(turn++ % 6);
        if (action == TReconcileAction::Correct)
            error.SetNewValue(S("NIMI"), S("Korjattu"));
        return action;
    };
    const int before = dataSet.ChangeCount();
    try {
        dataSet.ApplyUpdates(object.value(S("maxErrors")).toInt(-1));
    } catch (const EWireProtocolError &) {
        // A malformed answer changes nothing.
        if (dataSet.ChangeCount() != before)
            __builtin_trap();
        throw;
    }
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        (void)dataSet.FieldByName(S("NIMI")).AsString();
    (void)dataSet.Delta();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();
    try {
        if (object.contains(S("table")))
            FetchAnswer(object);
    } catch (const TException &) {
    }
    try {
        if (object.contains(S("fields")))
            Delta(object);
    } catch (const TException &) {
    }
    try {
        if (object.contains(S("errors")))
            ApplyAnswer(object);
    } catch (const TException &) {
    }
    return 0;
}
