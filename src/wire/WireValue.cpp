#include "wire/WireValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

// 86,400,000 milliseconds in a day.
constexpr qint64 MsPerDay = qint64(24) * 60 * 60 * 1000;
// The day counts of 0001-01-01 and 9999-12-31 (one past), the range the peers' platform
// date-time can hold.
constexpr double FirstDay = -693593.0;
constexpr double EndDay = 2958466.0;
// Above 2^53 a double no longer holds every integer, so larger numbers are not accepted as
// integers or ids.
constexpr double MaxExactInteger = 9007199254740992.0; // 2^53

// Day count 0.
QDate Epoch()
{
    return QDate(1899, 12, 30);
}

// Lets every reader take a null `ok`.
void SetOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

QLatin1StringView DoubleKey()
{
    return QLatin1StringView("$double");
}

} // namespace

QJsonValue TWireValue::FromInt64(qint64 value)
{
    return QString::number(value);
}

qint64 TWireValue::ToInt64(const QJsonValue &value, bool *ok)
{
    bool good = false;
    qint64 result = 0;
    if (value.isString()) {
        // toLongLong fails on overflow, a sign-only string or trailing text, leaving good false.
        result = value.toString().toLongLong(&good, 10);
    } else if (value.isDouble()) {
        const double d = value.toDouble();
        // Plain numbers are accepted only when whole and within 2^53. Example: 3.0 gives 3, while
        // 3.5 and 1e16 fail.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= MaxExactInteger) {
            result = qint64(d);
            good = true;
        }
    }
    SetOk(ok, good);
    return good ? result : 0;
}

QJsonValue TWireValue::FromDouble(double value)
{
    if (std::isnan(value))
        return QJsonObject{{DoubleKey(), QStringLiteral("NaN")}};
    if (std::isinf(value))
        return QJsonObject{{DoubleKey(), value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity")}};
    return QJsonValue(value);
}

double TWireValue::ToDouble(const QJsonValue &value, bool *ok)
{
    if (value.isDouble()) {
        SetOk(ok, true);
        return value.toDouble();
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // The object must have exactly one key. A missing "$double" key reads as an empty text and
        // matches nothing.
        if (object.size() == 1) {
            const QString text = object.value(DoubleKey()).toString();
            if (text == QLatin1String("NaN")) {
                SetOk(ok, true);
                return std::numeric_limits<double>::quiet_NaN();
            }
            if (text == QLatin1String("Infinity")) {
                SetOk(ok, true);
                return std::numeric_limits<double>::infinity();
            }
            if (text == QLatin1String("-Infinity")) {
                SetOk(ok, true);
                return -std::numeric_limits<double>::infinity();
            }
        }
    }
    SetOk(ok, false);
    return 0.0;
}

qint32 TWireValue::ToInt32(const QJsonValue &value, bool *ok)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // NaN fails the equality and infinities fail the bounds, so no finiteness check is needed.
        if (std::trunc(d) == d && d >= std::numeric_limits<qint32>::min() && d <= std::numeric_limits<qint32>::max()) {
            SetOk(ok, true);
            return qint32(d);
        }
    }
    SetOk(ok, false);
    return 0;
}

bool TWireValue::ToBool(const QJsonValue &value, bool *ok)
{
    // A non-bool reports failure but still returns toBool's result, false.
    SetOk(ok, value.isBool());
    return value.toBool();
}

QString TWireValue::ToText(const QJsonValue &value, bool *ok)
{
    SetOk(ok, value.isString());
    return value.toString();
}

double TWireValue::DateTimeToDays(const QDateTime &value)
{
    // An invalid date-time gives 0.0, the same as midnight of the epoch.
    if (!value.isValid())
        return 0.0;
    const qint64 days = Epoch().daysTo(value.date());
    const double fraction = double(value.time().msecsSinceStartOfDay()) / double(MsPerDay);
    // The time of day counts away from zero. Example: 1899-12-29 06:00 is day -1 with fraction
    // 0.25, giving -1.25.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

QDateTime TWireValue::DaysToDateTime(double days, Qt::TimeSpec spec)
{
    // Accepts only finite counts strictly between FirstDay - 1 and EndDay.
    if (!std::isfinite(days) || days <= FirstDay - 1.0 || days >= EndDay)
        return QDateTime();
    const double whole = std::trunc(days);
    // Example: -1.25 gives whole -1 and ms = 0.25 × 86,400,000 = 21,600,000, which is 1899-12-29
    // 06:00, the reverse of DateTimeToDays.
    qint64 ms = std::llround(std::fabs(days - whole) * double(MsPerDay));
    QDate date = Epoch().addDays(qint64(whole));
    // A fraction that rounds up to a whole day is midnight of the next calendar day, for
    // negative day counts too (their fraction counts forward from the day's start).
    if (ms >= MsPerDay) {
        ms -= MsPerDay;
        date = date.addDays(1);
        // The last millisecond of 9999 rounds up into a year the peers cannot hold.
        if (date > QDate(9999, 12, 31))
            return QDateTime();
    }
    // ms is below MsPerDay here, so it fits an int.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)), spec);
}

QDateTime TWireValue::ToDateTime(const QJsonValue &value, Qt::TimeSpec spec, bool *ok)
{
    bool good = false;
    const double days = ToDouble(value, &good);
    QDateTime result = good ? DaysToDateTime(days, spec) : QDateTime();
    // Success needs both a number and a date inside the supported range.
    SetOk(ok, good && result.isValid());
    return result;
}

QJsonValue TWireValue::FromBytes(const QByteArray &data)
{
    return QJsonObject{{QLatin1StringView("$bytes"), QString::fromLatin1(data.toBase64())}};
}

bool TWireValue::IsBytes(const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    // Exactly one key, and its value must be a string.
    return object.size() == 1 && object.value(QLatin1StringView("$bytes")).isString();
}

QByteArray TWireValue::ToBytes(const QJsonValue &value, bool *ok)
{
    if (!IsBytes(value)) {
        SetOk(ok, false);
        return {};
    }
    // Invalid base64 characters make the decode fail rather than be skipped.
    const auto decoded = QByteArray::fromBase64Encoding(
        value.toObject().value(QLatin1StringView("$bytes")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    SetOk(ok, bool(decoded));
    return decoded ? *decoded : QByteArray();
}

qint64 TWireValue::ToId(const QJsonValue &value)
{
    // Returns -1 for a non-number, a negative or fractional value, or one above 2^53. Example: 5.0
    // gives 5.
    if (!value.isDouble())
        return -1;
    const double d = value.toDouble();
    if (!(d >= 0 && d <= MaxExactInteger) || std::trunc(d) != d)
        return -1;
    return qint64(d);
}

QJsonValue TWireValue::StreamRef(qint64 streamId, qint64 size)
{
    return QJsonObject{{QLatin1StringView("$stream"),
                        QJsonObject{{QLatin1StringView("id"), double(streamId)}, {QLatin1StringView("size"), double(size)}}}};
}

bool TWireValue::IsStreamRef(const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    if (object.size() != 1 || !object.value(QLatin1StringView("$stream")).isObject())
        return false;
    const QJsonObject ref = object.value(QLatin1StringView("$stream")).toObject();
    // Both the id and the size must pass ToId, so 0 is allowed for either.
    return ToId(ref.value(QLatin1StringView("id"))) >= 0 && ToId(ref.value(QLatin1StringView("size"))) >= 0;
}

// Meant for values that passed IsStreamRef. Other values give -1, because a missing member reaches
// ToId as a non-number.
qint64 TWireValue::StreamRefId(const QJsonValue &value)
{
    return ToId(value.toObject().value(QLatin1StringView("$stream")).toObject().value(QLatin1StringView("id")));
}

qint64 TWireValue::StreamRefSize(const QJsonValue &value)
{
    return ToId(value.toObject().value(QLatin1StringView("$stream")).toObject().value(QLatin1StringView("size")));
}

bool TWireValue::IsTable(const QJsonValue &value)
{
    // Unlike the other checks, extra keys beside "$table" are allowed.
    return value.isObject() && value.toObject().value(QLatin1StringView("$table")).isObject();
}

QString TWireValue::JsonText(const QJsonValue &value)
{
    // QJsonDocument writes only objects and arrays, so the value is wrapped in a one-element array
    // and the brackets are cut. Example: "a" is written as ["a"] and returned as "a".
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}
