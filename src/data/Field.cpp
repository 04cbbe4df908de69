/*
 * Converts field values between QVariant forms and text, and passes reads and writes of a field's
 * value to its TClientDataSet. ConvertValue is the strict converter at the centre: the As* getters
 * run the stored value through it and fall back to 0, false or an empty value when it does not
 * convert, and SetText runs typed text through it before SetValue. DefaultText gives the
 * locale-free text that AsString and ConvertValue's text branch use, while DisplayText formats
 * floats and dates for showing. A field without a dataset reads as null and throws on writes.
 */
#include "data/Field.h"

#include "data/ClientDataSet.h"
#include "data/DataSetErrors.h"
#include "platform/StartupOptions.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// Tries the date-time formats in order, then the date-only formats, which give midnight; the first
// format that yields a valid value wins. ISO forms and day.month.year forms with ':' or '.'
// between the time parts are accepted, so "31.1.2024 9.30" parses with "d.M.yyyy H.mm". Text that
// fits no format returns an invalid QDateTime, which callers test with isValid.
QDateTime ParseDateTimeText(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const QString &format : {QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                  QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"),
                                  QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm"),
                                  QStringLiteral("d.M.yyyy H:mm:ss"), QStringLiteral("d.M.yyyy H:mm"),
                                  QStringLiteral("d.M.yyyy H.mm.ss"), QStringLiteral("d.M.yyyy H.mm")}) {
        const QDateTime value = QDateTime::fromString(trimmed, format);
        if (value.isValid())
            return value;
    }
    for (const QString &format : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("d.M.yyyy")}) {
        const QDate date = QDate::fromString(trimmed, format);
        if (date.isValid())
            return QDateTime(date, QTime(0, 0));
    }
    return QDateTime();
}

// The QVariant types the converters treat as numbers; Bool and text are not among them, so ToWhole
// and ConvertValue handle those separately.
bool IsNumberType(QMetaType::Type type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A whole number from a number, a Boolean or strict decimal text.
bool ToWhole(const QVariant &value, qint64 &result)
{
    const auto type = QMetaType::Type(value.metaType().id());
    if (type == QMetaType::Bool) {
        result = value.toBool() ? 1 : 0;
        return true;
    }
    // A double must be finite and have no fraction, and the 9.2e18 bound keeps the qint64 cast
    // inside its range: 3.0 gives 3, while 3.5 or NaN fail.
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.2e18)
            return false;
        result = qint64(d);
        return true;
    }
    if (IsNumberType(type)) {
        bool ok = false;
        result = value.toLongLong(&ok);
        return ok;
    }
    // Text must be a plain integer after trimming: "12" gives 12, but "1.5" and "1e3" fail because
    // toLongLong accepts no fraction or exponent.
    if (type == QMetaType::QString) {
        bool ok = false;
        result = value.toString().trimmed().toLongLong(&ok);
        return ok;
    }
    return false;
}

} // namespace

TField::TField(const QString &name, TFieldType type, int size, TFieldKind kind)
    : m_name(name)
    , m_type(type)
    , m_size(size)
    , m_kind(kind)
{
}

// Stores the lookup definition first, then attaches through SetLookupDataSet so that the lookup
// dataset's dependent registration goes through one place.
void TField::SetLookup(const QString &keyFields, TClientDataSet *lookupDataSet, const QString &lookupKeyFields,
                       const QString &resultField)
{
    m_keyFields = keyFields;
    m_lookupKeyFields = lookupKeyFields;
    m_lookupResultField = resultField;
    SetLookupDataSet(lookupDataSet);
}

void TField::SetLookupDataSet(TClientDataSet *lookupDataSet)
{
    // The same dataset again needs no work, and returning here avoids registering the field twice.
    if (m_lookupDataSet == lookupDataSet)
        return;
    // Unregisters from the previous lookup dataset before switching, so each AddLookupDependent is
    // paired with a RemoveLookupDependent.
    if (m_lookupDataSet)
        m_lookupDataSet->RemoveLookupDependent(this);
    m_lookupDataSet = lookupDataSet;
    if (m_lookupDataSet)
        m_lookupDataSet->AddLookupDependent(this);
}

// Names used in error messages such as the one SetText throws; the empty string after the switch
// only covers values outside the enumeration.
QString TField::TypeName(TFieldType type)
{
    switch (type) {
    case TFieldType::Integer:
        return QStringLiteral("Integer");
    case TFieldType::AutoInc:
        return QStringLiteral("AutoInc");
    case TFieldType::LargeInt:
        return QStringLiteral("LargeInt");
    case TFieldType::Float:
        return QStringLiteral("Float");
    case TFieldType::Boolean:
        return QStringLiteral("Boolean");
    case TFieldType::Text:
        return QStringLiteral("Text");
    case TFieldType::Memo:
        return QStringLiteral("Memo");
    case TFieldType::Date:
        return QStringLiteral("Date");
    case TFieldType::DateTime:
        return QStringLiteral("DateTime");
    case TFieldType::Blob:
        return QStringLiteral("Blob");
    }
    return QString();
}

bool TField::IsNumeric() const
{
    switch (m_type) {
    case TFieldType::Integer:
    case TFieldType::AutoInc:
    case TFieldType::LargeInt:
    case TFieldType::Float:
        return true;
    default:
        return false;
    }
}

QVariant TField::ConvertValue(TFieldType type, const QVariant &value, bool *ok)
{
    // ok starts true because a null input succeeds: null converts to null for every type.
    if (ok)
        *ok = true;
    if (!value.isValid() || value.isNull())
        return QVariant();
    const auto source = QMetaType::Type(value.metaType().id());
    bool good = false;
    QVariant result;
    // Each case sets good only for the source types it accepts; any other source leaves good
    // false, and the result is then dropped at the end.
    switch (type) {
    case TFieldType::Integer:
    case TFieldType::AutoInc: {
        qint64 whole = 0;
        // Integer and AutoInc take whole values in the 32-bit range only: 3000000000 passes
        // ToWhole but fails here, and the truncated cast is discarded because good is false.
        good = ToWhole(value, whole) && whole >= std::numeric_limits<qint32>::min()
               && whole <= std::numeric_limits<qint32>::max();
        result = QVariant(int(whole));
        break;
    }
    case TFieldType::LargeInt: {
        qint64 whole = 0;
        good = ToWhole(value, whole);
        result = QVariant(whole);
        break;
    }
    case TFieldType::Float:
        // Numbers widen to double; text must parse with '.' as the decimal separator, so "1.5"
        // converts but "1,5" does not (SetText retries that case with the locale).
        if (IsNumberType(source)) {
            result = QVariant(value.toDouble());
            good = true;
        } else if (source == QMetaType::QString) {
            const double d = value.toString().trimmed().toDouble(&good);
            result = QVariant(d);
        }
        break;
    // A number converts only when it is exactly 0 or 1, so 2 fails; text converts only when it is
    // true or false in any letter case, so "1" and "yes" fail.
    case TFieldType::Boolean:
        if (source == QMetaType::Bool) {
            result = value;
            good = true;
        } else if (IsNumberType(source)) {
            const double d = value.toDouble();
            good = d == 0.0 || d == 1.0;
            result = QVariant(d != 0.0);
        } else if (source == QMetaType::QString) {
            const QString text = value.toString().trimmed();
            if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                result = QVariant(true);
                good = true;
            } else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                result = QVariant(false);
                good = true;
            }
        }
        break;
    case TFieldType::Text:
    case TFieldType::Memo:
        if (source == QMetaType::QString) {
            result = value;
            good = true;
        } else if (source == QMetaType::QDate || source == QMetaType::QDateTime || source == QMetaType::Bool
                   || IsNumberType(source)) {
            // Non-text sources go through DefaultText with a matching field type: a double 1.5
            // becomes "1.5", true becomes "True", a date becomes "2024-01-31", and the other
            // numeric types are written as LargeInt.
            result = QVariant(DefaultText(source == QMetaType::QDate       ? TFieldType::Date
                                          : source == QMetaType::QDateTime ? TFieldType::DateTime
                                          : source == QMetaType::Bool      ? TFieldType::Boolean
                                          : (source == QMetaType::Double || source == QMetaType::Float)
                                              ? TFieldType::Float
                                              : TFieldType::LargeInt,
                                          value));
            good = true;
        } else if (source == QMetaType::QByteArray) {
            result = QVariant(QString::fromUtf8(value.toByteArray()));
            good = true;
        }
        break;
    case TFieldType::Date:
        if (source == QMetaType::QDate) {
            good = value.toDate().isValid();
            result = value;
        } else if (source == QMetaType::QDateTime) {
            const QDateTime dt = value.toDateTime();
            good = dt.isValid();
            result = QVariant(dt.date());
        } else if (source == QMetaType::QString) {
            // Text becomes a Date only when it has no time or a midnight time: "2024-01-31"
            // passes, but "2024-01-31 10:00" fails.
            const QDateTime dt = ParseDateTimeText(value.toString());
            good = dt.isValid() && dt.time() == QTime(0, 0);
            result = QVariant(dt.date());
        }
        break;
    case TFieldType::DateTime:
        if (source == QMetaType::QDateTime) {
            const QDateTime dt = value.toDateTime();
            good = dt.isValid();
            // Wall-clock value: keep the date and time as they stand, whatever the zone.
            result = QVariant(QDateTime(dt.date(), dt.time()));
        } else if (source == QMetaType::QDate) {
            // A date becomes that day at midnight.
            good = value.toDate().isValid();
            result = QVariant(QDateTime(value.toDate(), QTime(0, 0)));
        } else if (source == QMetaType::QString) {
            const QDateTime dt = ParseDateTimeText(value.toString());
            good = dt.isValid();
            result = QVariant(dt);
        }
        break;
    case TFieldType::Blob:
        if (source == QMetaType::QByteArray) {
            result = value;
            good = true;
        } else if (source == QMetaType::QString) {
            // Text is stored as its UTF-8 bytes.
            result = QVariant(value.toString().toUtf8());
            good = true;
        }
        break;
    }
    if (ok)
        *ok = good;
    // A failed conversion returns an invalid QVariant, the same as null, so callers that need to
    // tell the two apart must check ok.
    return good ? result : QVariant();
}

QString TField::DefaultText(TFieldType type, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (type) {
    case TFieldType::Integer:
    case TFieldType::AutoInc:
    case TFieldType::LargeInt:
        return QString::number(value.toLongLong());
    case TFieldType::Float:
        // Fifteen significant digits in 'g' form: 0.1 gives "0.1" and 1e20 gives "1e+20".
        return QString::number(value.toDouble(), 'g', 15);
    case TFieldType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldType::Date:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case TFieldType::DateTime: {
        const QDateTime dt = value.toDateTime();
        // Milliseconds are written only when they are not zero, so the plain form reads back
        // through ParseDateTimeText.
        return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                            : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case TFieldType::Text:
    case TFieldType::Memo:
        return value.toString();
    case TFieldType::Blob:
        // Blobs are written as Base64 so the text stays printable.
        return QString::fromLatin1(value.toByteArray().toBase64());
    }
    return QString();
}

QVariant TField::Value() const
{
    // A field without a dataset reads as null here, while SetValue throws.
    if (!m_dataSet)
        return QVariant();
    return m_dataSet->FieldValue(*this);
}

void TField::SetValue(const QVariant &value)
{
    if (!m_dataSet)
        throw EDataSetError(QStringLiteral("Field '%1' belongs to no dataset.").arg(m_name));
    m_dataSet->SetFieldValue(*this, value);
}

QVariant TField::OldValue() const
{
    if (!m_dataSet)
        return QVariant();
    return m_dataSet->FieldOldValue(*this);
}

QString TField::AsString() const
{
    return DefaultText(m_type, Value());
}

// Anything that does not convert falls back to 0: a LargeInt of 5000000000, the text "abc" and
// null all give 0.
int TField::AsInteger() const
{
    bool ok = false;
    const QVariant value = ConvertValue(TFieldType::Integer, Value(), &ok);
    return ok ? value.toInt() : 0;
}

qint64 TField::AsLargeInt() const
{
    bool ok = false;
    const QVariant value = ConvertValue(TFieldType::LargeInt, Value(), &ok);
    return ok ? value.toLongLong() : 0;
}

double TField::AsFloat() const
{
    bool ok = false;
    const QVariant value = ConvertValue(TFieldType::Float, Value(), &ok);
    return ok ? value.toDouble() : 0.0;
}

bool TField::AsBoolean() const
{
    bool ok = false;
    const QVariant value = ConvertValue(TFieldType::Boolean, Value(), &ok);
    // Null or a value that does not convert gives false.
    return ok && value.toBool();
}

QDateTime TField::AsDateTime() const
{
    bool ok = false;
    const QVariant value = ConvertValue(TFieldType::DateTime, Value(), &ok);
    return ok ? value.toDateTime() : QDateTime();
}

QDate TField::AsDate() const
{
    // Goes through the DateTime conversion, so a Date value is read as midnight and its date is
    // taken back; a value that does not convert gives a null QDate.
    return AsDateTime().date();
}

// Blob fields return their raw bytes; every other kind returns its DefaultText as UTF-8.
QByteArray TField::AsBytes() const
{
    const QVariant value = Value();
    if (m_type == TFieldType::Blob)
        return value.toByteArray();
    return AsString().toUtf8();
}

QString TField::DisplayText() const
{
    // When OnGetText is set it decides the text on its own, with displayText true.
    if (OnGetText)
        return OnGetText(*this, true);
    const QVariant value = Value();
    // Null shows as empty text.
    if (!value.isValid())
        return QString();
    const QLocale locale;
    switch (m_type) {
    case TFieldType::Float:
        // Floats use the locale's decimal separator here, unlike DefaultText.
        return locale.toString(value.toDouble(), 'g', 15);
    // Dates as the program writes them in every language; times in the locale's way.
    case TFieldType::Date:
        return locale.toString(value.toDate(), TFormatSettings::ShortDateFormat());
    case TFieldType::DateTime:
        // Date-times join the program's short date format and the locale's short time format, with
        // a space between them.
        return locale.toString(value.toDateTime(), TFormatSettings::ShortDateFormat() + QLatin1Char(' ') +
                                                       locale.timeFormat(QLocale::ShortFormat));
    default:
        return DefaultText(m_type, value);
    }
}

QString TField::Text() const
{
    // The editing text uses the same handler with displayText false; without one it is the
    // locale-free AsString.
    if (OnGetText)
        return OnGetText(*this, false);
    return AsString();
}

void TField::SetText(const QString &text)
{
    if (OnSetText) {
        OnSetText(*this, text);
        return;
    }
    // For non-text fields, empty text clears the field to null; for Text and Memo an empty string
    // is stored as a value.
    if (text.isEmpty() && m_type != TFieldType::Text && m_type != TFieldType::Memo) {
        Clear();
        return;
    }
    bool ok = false;
    // The strict, locale-free conversion is tried first; only a Float that fails it gets a second
    // attempt.
    QVariant value = ConvertValue(m_type, text, &ok);
    if (!ok && m_type == TFieldType::Float) {
        // Typed numbers use the user's decimal separator.
        value = QLocale().toDouble(text.trimmed(), &ok);
    }
    // The error names the field by its display label and the type by TypeName.
    if (!ok)
        throw EDataSetError(
            QCoreApplication::translate("TClientDataSet", "'%1' is not a valid %2 value for field '%3'.")
                .arg(text, TypeName(m_type), DisplayLabel()));
    SetValue(value);
}
