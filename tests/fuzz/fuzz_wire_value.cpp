// The value decoders of remote calls: every JSON value of the input goes through each
// decoder, and what a decoder accepts must encode back to a value that decodes the same (a
// table as a whole included). Throwing EWireProtocolError is the answer to malformed tables;
// anything else that escapes, or a sanitizer finding, is a fault.

#include "FuzzCheck.h"
#include "wire/WireErrors.h"
#include "wire/WireTable.h"
#include "wire/WireValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr double MsPerDay = 24.0 * 60 * 60 * 1000;

// The moment a day count stands for, in milliseconds from the epoch. The fraction is the time
// of day also below zero, so -1.25 (a quarter into the day before the epoch) is -0.75 days,
// and counts between -1 and 0 are the epoch's own day, as 0 to 1 are.
double Moment(double days)
{
    const double whole = std::trunc(days);
    return whole * MsPerDay + std::fabs(days - whole) * MsPerDay;
}

bool SameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

bool SameCell(TWireFieldType type, const QVariant &a, const QVariant &b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    if (type == TWireFieldType::Double)
        return SameDouble(a.toDouble(), b.toDouble());
    return a == b;
}

void CheckTable(const QJsonObject &object)
{
    TWireTable table;
    try {
        table = TWireTable::FromJson(object, Qt::UTC);
    } catch (const EWireProtocolError &) {
        return;
    }
    for (const QVariantList &row : table.rows)
        FUZZ_CHECK(row.size() == table.fields.size());
    const TWireTable again = TWireTable::FromJson(table.ToJson(), Qt::UTC);
    FUZZ_CHECK(again.fields == table.fields);
    FUZZ_CHECK(again.rows.size() == table.rows.size());
    for (qsizetype r = 0; r < table.rows.size(); ++r)
        for (qsizetype c = 0; c < table.fields.size(); ++c)
            FUZZ_CHECK(SameCell(table.fields[c].type, again.rows[r][c], table.rows[r][c]));
    for (const TWireField &field : table.fields)
        FUZZ_CHECK(table.FieldIndex(field.name) >= 0);
}

void CheckValue(const QJsonValue &value)
{
    bool ok = false;
    const qint64 i64 = TWireValue::ToInt64(value, &ok);
    if (ok) {
        bool again = false;
        FUZZ_CHECK(TWireValue::ToInt64(TWireValue::FromInt64(i64), &again) == i64 && again);
    }

    const double d = TWireValue::ToDouble(value, &ok);
    if (ok) {
        bool again = false;
        FUZZ_CHECK(SameDouble(TWireValue::ToDouble(TWireValue::FromDouble(d), &again), d) && again);
    }

    const qint32 i32 = TWireValue::ToInt32(value, &ok);
    if (ok)
        FUZZ_CHECK(TWireValue::ToInt32(TWireValue::FromInt32(i32)) == i32);
    TWireValue::ToBool(value, &ok);
    TWireValue::ToText(value, &ok);

    const QDateTime when = TWireValue::ToDateTime(value, Qt::UTC, &ok);
    if (ok) {
        FUZZ_CHECK(when.isValid());
        const double days = TWireValue::DateTimeToDays(when);
        FUZZ_CHECK(TWireValue::DaysToDateTime(days, Qt::UTC) == when);
        // The day count comes back as the same moment, rounded to the millisecond.
        FUZZ_CHECK(std::fabs(Moment(days) - Moment(d)) <= 0.5 + std::fabs(d) * MsPerDay * 1e-15);
    }
    TWireValue::ToDateTime(value, Qt::LocalTime, &ok);

    const QByteArray bytes = TWireValue::ToBytes(value, &ok);
    if (ok) {
        bool again = false;
        FUZZ_CHECK(TWireValue::ToBytes(TWireValue::FromBytes(bytes), &again) == bytes && again);
    }

    const qint64 id = TWireValue::ToId(value);
    FUZZ_CHECK(id >= -1);
    if (id >= 0)
        FUZZ_CHECK(TWireValue::ToId(QJsonValue(double(id))) == id);

    if (TWireValue::IsStreamRef(value)) {
        const qint64 streamId = TWireValue::StreamRefId(value);
        const qint64 streamSize = TWireValue::StreamRefSize(value);
        FUZZ_CHECK(streamId >= 0 && streamSize >= 0);
        const QJsonValue ref = TWireValue::StreamRef(streamId, streamSize);
        FUZZ_CHECK(TWireValue::StreamRefId(ref) == streamId && TWireValue::StreamRefSize(ref) == streamSize);
    }

    TWireValue::JsonText(value);

    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        CheckTable(object); // a table, or the inner object of one
        for (auto it = object.begin(); it != object.end(); ++it)
            CheckValue(it.value());
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            CheckValue(item);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Parameters and results travel as the elements of an array; a bare value is wrapped.
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        document = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    if (document.isArray())
        CheckValue(document.array());
    else
        CheckValue(document.object());
    return 0;
}
