#pragma once

#include "ServerApi.h"

#include <QJsonArray>
#include <QList>
#include <QString>

// The value kinds of remote method parameters, as they travel on the wire.
enum class TParamKind { Int32, Int64, Double, Boolean, Text, DateTime, JsonArray, JsonObject };

struct TParamSpec
{
    QString name;
    TParamKind kind;
    bool out = false; // out parameters are answered, not sent

    // The declarations of a method table read best as In("Hnro", Int32), Out("Time", DateTime).
    static TParamSpec In(const char *name, TParamKind kind) { return {QString::fromLatin1(name), kind, false}; }
    static TParamSpec Out(const char *name, TParamKind kind) { return {QString::fromLatin1(name), kind, true}; }
};

QString ParamKindName(TParamKind kind);

// The checked input parameters of one call. A client may send the inputs alone or every
// declared position with null in the out positions; anything else, and any value of the wrong
// kind, is refused with BadParameters and a message naming the method and the parameter.
class TMethodParams
{
public:
    TMethodParams(const QString &method, const QList<TParamSpec> &spec, const QJsonArray &params);

    qint32 Int32(const QString &name) const;
    qint64 Int64(const QString &name) const;
    double Double(const QString &name) const;
    bool Boolean(const QString &name) const;
    QString Text(const QString &name) const;
    double DateTime(const QString &name) const; // day count since 1899-12-30
    QJsonArray JsonArray(const QString &name) const;
    QJsonObject JsonObject(const QString &name) const;

    // Checks one value against a kind; empty when it fits, else what is wrong.
    static QString Check(const QJsonValue &value, TParamKind kind);

private:
    const QJsonValue &Value(const QString &name, TParamKind kind) const;

    QString m_method;
    QList<TParamSpec> m_inputs;
    QList<QJsonValue> m_values; // one per input, in order
};

// Wire forms of answer values.
namespace WireValue {
QJsonValue Int64(qint64 value);
QJsonValue Double(double value);
} // namespace WireValue
