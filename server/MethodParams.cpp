/*
 * Validates the JSON array of parameters sent to a remote method against the method's declared
 * specs, then hands out the checked values by name and kind. The constructor picks out the input
 * specs and accepts either exactly the inputs or every declared position. It runs Check on each
 * input and throws BadParameters at the first mismatch. The typed getters find values through
 * Value, so they only read values that passed Check. Int64 and Double have wire forms beyond plain
 * JSON numbers, decimal text and a one-key $double object, which ReadInt64 and ReadDouble accept
 * and WireValue writes for answers.
 */
#include "MethodParams.h"

#include <QJsonObject>

#include <cmath>
#include <limits>
#include <optional>

// Names a kind for error messages and Describe; the trailing "?" is reached only for a value
// outside the enumerators.
QString ParamKindName(TParamKind kind)
{
    switch (kind) {
    case TParamKind::Int32: return QStringLiteral("int32");
    case TParamKind::Int64: return QStringLiteral("int64");
    case TParamKind::Double: return QStringLiteral("double");
    case TParamKind::Boolean: return QStringLiteral("Boolean");
    case TParamKind::Text: return QStringLiteral("text");
    case TParamKind::DateTime: return QStringLiteral("date-time");
    case TParamKind::JsonArray: return QStringLiteral("JSON array");
    case TParamKind::JsonObject: return QStringLiteral("JSON object");
    }
    return QStringLiteral("?");
}

namespace {

bool IsIntegral(double d)
{
    // isfinite is tested first, so NaN and infinities fail; 3.0 passes and 3.5 does not.
    return std::isfinite(d) && std::trunc(d) == d;
}

// The largest integer a JSON number carries exactly.
constexpr double MaxExactDouble = 9007199254740992.0;

// Reads decimal text over the full qint64 range, or a JSON number that is whole and no larger in
// magnitude than MaxExactDouble; every other value, including booleans and null, gives nullopt.
std::optional<qint64> ReadInt64(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        // On text that is not a decimal integer or that overflows qint64, ok stays false and the
        // value is refused.
        const qint64 n = value.toString().toLongLong(&ok, 10);
        if (ok)
            return n;
        return std::nullopt;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound is inclusive, so 2^53 itself is accepted, while 1e16 is whole but refused.
        if (IsIntegral(d) && std::fabs(d) <= MaxExactDouble)
            return qint64(d);
    }
    return std::nullopt;
}

// Accepts a plain JSON number, or an object whose only key is $double with the text NaN, Infinity
// or -Infinity, the forms WireValue::Double writes because JSON numbers cannot hold them; an extra
// key or any other text gives nullopt.
std::optional<double> ReadDouble(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        if (o.size() == 1 && o.value(QLatin1String("$double")).isString()) {
            const QString s = o.value(QLatin1String("$double")).toString();
            if (s == QLatin1String("NaN"))
                return std::numeric_limits<double>::quiet_NaN();
            if (s == QLatin1String("Infinity"))
                return std::numeric_limits<double>::infinity();
            if (s == QLatin1String("-Infinity"))
                return -std::numeric_limits<double>::infinity();
        }
    }
    return std::nullopt;
}

// Builds the signature quoted when the count is wrong: In("a", Int32) and In("b", Text) give "a
// int32, b text", and no inputs give "no parameters".
QString Describe(const QList<TParamSpec> &inputs)
{
    if (inputs.isEmpty())
        return QStringLiteral("no parameters");
    QStringList parts;
    for (const TParamSpec &p : inputs)
        parts.append(p.name + QLatin1Char(' ') + ParamKindName(p.kind));
    return parts.join(QStringLiteral(", "));
}

} // namespace

// The returned phrase completes the constructor's "must be" message. Int32 takes only a whole JSON
// number within the qint32 range, so 2147483648 and 1.5 both fail. DateTime takes any finite
// number, fractions included.
QString TMethodParams::Check(const QJsonValue &value, TParamKind kind)
{
    switch (kind) {
    case TParamKind::Int32:
        if (value.isDouble()) {
            const double d = value.toDouble();
            if (IsIntegral(d) && d >= std::numeric_limits<qint32>::min() && d <= std::numeric_limits<qint32>::max())
                return {};
        }
        return QStringLiteral("a 32-bit integer");
    case TParamKind::Int64:
        // Int64 and Double use the same readers as the getters, so anything Check accepts the
        // getter can decode.
        return ReadInt64(value) ? QString() : QStringLiteral("a 64-bit integer as decimal text");
    case TParamKind::Double:
        return ReadDouble(value) ? QString() : QStringLiteral("a number");
    case TParamKind::Boolean:
        return value.isBool() ? QString() : QStringLiteral("true or false");
    case TParamKind::Text:
        return value.isString() ? QString() : QStringLiteral("a text");
    case TParamKind::DateTime:
        return value.isDouble() && std::isfinite(value.toDouble()) ? QString() : QStringLiteral("a day count");
    case TParamKind::JsonArray:
        return value.isArray() ? QString() : QStringLiteral("a JSON array");
    case TParamKind::JsonObject:
        return value.isObject() ? QString() : QStringLiteral("a JSON object");
    }
    return QStringLiteral("a known kind");
}

// Records which spec positions are inputs, so that either accepted array shape leaves m_values
// aligned index by index with m_inputs.
TMethodParams::TMethodParams(const QString &method, const QList<TParamSpec> &spec, const QJsonArray &params)
    : m_method(method)
{
    QList<int> inputPositions;
    for (int i = 0; i < spec.size(); ++i) {
        if (!spec[i].out) {
            m_inputs.append(spec[i]);
            inputPositions.append(i);
        }
    }

    // The inputs-only shape is tried first. When a spec has no out parameters, both counts are
    // equal and this branch always wins. With In a, Out b, In c, a two-element array is read as a
    // and c.
    if (params.size() == m_inputs.size()) {
        for (const QJsonValue &value : params)
            m_values.append(value);
    } else if (params.size() == spec.size()) {
        for (int i = 0; i < spec.size(); ++i) {
            // An undefined value is accepted in an out position just like null.
            if (spec[i].out && !params[i].isNull() && !params[i].isUndefined())
                throw TServerError{ServerErrorCode::BadParameters,
                                   QStringLiteral("%1: the out parameter %2 must be null, not a value.")
                                       .arg(method, spec[i].name)};
        }
        for (int position : inputPositions)
            m_values.append(params[position]);
    } else {
        // Every other count is refused, with the expected count and the Describe signature in the
        // message.
        throw TServerError{ServerErrorCode::BadParameters,
                           QStringLiteral("%1 takes %2 (%3), got %4 values.")
                               .arg(method)
                               .arg(m_inputs.size())
                               .arg(Describe(m_inputs))
                               .arg(params.size())};
    }

    // Values are checked only after the shape is settled. The number in the message is one-based
    // among the inputs, not among all declared positions.
    for (int i = 0; i < m_inputs.size(); ++i) {
        const QString expected = Check(m_values[i], m_inputs[i].kind);
        if (!expected.isEmpty())
            throw TServerError{ServerErrorCode::BadParameters,
                               QStringLiteral("%1: parameter %2 (%3) must be %4.")
                                   .arg(method, m_inputs[i].name)
                                   .arg(i + 1)
                                   .arg(expected)};
    }
}

// Matches name and kind together, so asking for a declared name with the wrong kind is treated
// like an unknown name and throws Internal, a server-side mismatch, not BadParameters.
const QJsonValue &TMethodParams::Value(const QString &name, TParamKind kind) const
{
    for (int i = 0; i < m_inputs.size(); ++i) {
        if (m_inputs[i].name == name && m_inputs[i].kind == kind)
            return m_values.at(i); // checked in the constructor
    }
    throw TServerError{ServerErrorCode::Internal, QStringLiteral("%1 has no %2 parameter %3.")
                                                      .arg(m_method, ParamKindName(kind), name)};
}

qint32 TMethodParams::Int32(const QString &name) const
{
    // Check already limited the value to whole numbers in the qint32 range, so the conversion
    // keeps it exactly.
    return qint32(Value(name, TParamKind::Int32).toDouble());
}

qint64 TMethodParams::Int64(const QString &name) const
{
    // Check accepted this value through the same ReadInt64, so value_or(0) never replaces a
    // checked value.
    return ReadInt64(Value(name, TParamKind::Int64)).value_or(0);
}

double TMethodParams::Double(const QString &name) const
{
    return ReadDouble(Value(name, TParamKind::Double)).value_or(0.0);
}

bool TMethodParams::Boolean(const QString &name) const
{
    return Value(name, TParamKind::Boolean).toBool();
}

QString TMethodParams::Text(const QString &name) const
{
    return Value(name, TParamKind::Text).toString();
}

double TMethodParams::DateTime(const QString &name) const
{
    // The raw day count is returned with any fraction kept.
    return Value(name, TParamKind::DateTime).toDouble();
}

QJsonArray TMethodParams::JsonArray(const QString &name) const
{
    return Value(name, TParamKind::JsonArray).toArray();
}

QJsonObject TMethodParams::JsonObject(const QString &name) const
{
    return Value(name, TParamKind::JsonObject).toObject();
}

namespace WireValue {

// Answers carry 64-bit integers as decimal text, the form ReadInt64 reads back exactly over the
// whole range.
QJsonValue Int64(qint64 value)
{
    return QString::number(value);
}

// NaN and both infinities become the $double objects ReadDouble accepts; each finite value stays a
// plain JSON number.
QJsonValue Double(double value)
{
    if (std::isnan(value))
        return QJsonObject{{QStringLiteral("$double"), QStringLiteral("NaN")}};
    if (std::isinf(value))
        return QJsonObject{{QStringLiteral("$double"), value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity")}};
    return value;
}

} // namespace WireValue
