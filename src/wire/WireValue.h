#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

// Conversions between the value kinds of remote calls and JSON (docs/protocol.md, "Values").
// Parameters travel by position; the caller knows each one's kind, so the JSON forms need
// no type tags except where plain JSON cannot carry the value.
class TWireValue
{
public:
    // int64: a decimal string, because JSON numbers are doubles and lose digits above 2^53.
    static QJsonValue FromInt64(qint64 value);
    // Accepts the decimal string and, from lenient peers, an integral JSON number.
    static qint64 ToInt64(const QJsonValue &value, bool *ok = nullptr);

    // double: a JSON number, or {"$double":"NaN"|"Infinity"|"-Infinity"}.
    static QJsonValue FromDouble(double value);
    static double ToDouble(const QJsonValue &value, bool *ok = nullptr);

    static QJsonValue FromInt32(qint32 value) { return QJsonValue(value); }
    static qint32 ToInt32(const QJsonValue &value, bool *ok = nullptr);
    static bool ToBool(const QJsonValue &value, bool *ok = nullptr);
    static QString ToText(const QJsonValue &value, bool *ok = nullptr);

    // Date-time: days since 1899-12-30 with the time of day as the fraction. The fraction is
    // the time of day also for negative day counts: -1.25 is 1899-12-29 06:00, not 28 18:00.
    // Conversions round to the millisecond. The QDateTime's own date and time are used as they
    // stand (a wall-clock value; no zone travels). An invalid QDateTime is 0.
    static double DateTimeToDays(const QDateTime &value);
    // `spec` is the time spec of the result (Qt::UTC for the UTC parameters of the remote methods).
    // NaN and infinities give an invalid QDateTime.
    static QDateTime DaysToDateTime(double days, Qt::TimeSpec spec = Qt::LocalTime);
    static QJsonValue FromDateTime(const QDateTime &value) { return FromDouble(DateTimeToDays(value)); }
    static QDateTime ToDateTime(const QJsonValue &value, Qt::TimeSpec spec = Qt::LocalTime, bool *ok = nullptr);

    // Bytes handed by a server handler as a stream result: {"$bytes":"<base64>"}.
    static QJsonValue FromBytes(const QByteArray &data);
    static bool IsBytes(const QJsonValue &value);
    static QByteArray ToBytes(const QJsonValue &value, bool *ok = nullptr);

    // An id or a count of the protocol: an integral number from 0 to 2^53; -1 otherwise.
    static qint64 ToId(const QJsonValue &value);

    // A stream as it travels: {"$stream":{"id":n,"size":n}}.
    static QJsonValue StreamRef(qint64 streamId, qint64 size);
    static bool IsStreamRef(const QJsonValue &value);
    static qint64 StreamRefId(const QJsonValue &value);
    static qint64 StreamRefSize(const QJsonValue &value);

    // A table: {"$table":{"fields":[...],"rows":[[...]]}} (see TWireTable).
    static bool IsTable(const QJsonValue &value);

    // Compact JSON text of any value ("\"Hnro=12\"" for the string Hnro=12).
    static QString JsonText(const QJsonValue &value);
};
