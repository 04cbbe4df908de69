/*
 * Turns event column values into display and edit texts, and parses typed clock times. Durations
 * are kept in minutes and shown either as hours:minutes, with the sign in front of the whole text,
 * or as decimal hours. Padded and the local HoursMinutes helper build the hours:minutes form.
 * AmountText and AmountEditText pick a format from the event type. ParseTime checks "hours,
 * separator, two minute digits" and returns either a time on the given day or a refusal message.
 */
#include "windows/editform/EventTexts.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

QString TEventTexts::SourceText(const QString &source)
{
    // Only the first character counts. For example, "Axyz" is treated as 'A'.
    if (source.isEmpty())
        return QString();
    const QChar code = source.at(0);
    // Only "e" has a lower-case twin; other letters count in upper case only.
    switch (code.unicode()) {
    case 'A':
        return QCoreApplication::translate("TEventTexts", "Automaattinen leimaus");
    case 'C':
        return QCoreApplication::translate("TEventTexts", "Korjattu leimaus");
    case 'E':
    case 'e':
        return QCoreApplication::translate("TEventTexts", "VILO K200 leimauspääte");
    case 'F':
        return QCoreApplication::translate("TEventTexts", "VILO K300 leimauspääte");
    case 'I':
        return QCoreApplication::translate("TEventTexts", "Internet/intranet-leimaus");
    case 'M':
        return QCoreApplication::translate("TEventTexts", "Muistiinkerätty leimaus");
    case 'N':
        return QCoreApplication::translate("TEventTexts", "Lisätty leimaus");
    case 'P':
        return QCoreApplication::translate("TEventTexts", "KAMO32 PC-leimaus");
    case 'R':
        return QCoreApplication::translate("TEventTexts", "Tikla Etäleimaus");
    case 'S':
        return QCoreApplication::translate("TEventTexts", "SMS-leimaus");
    case 'W':
        return QCoreApplication::translate("TEventTexts", "Selainleimaus");
    default:
        // Any other letter is named in the unknown-source text.
        return QCoreApplication::translate("TEventTexts", "Tuntematon leimaus: %1").arg(code);
    }
}

QString TEventTexts::TypeText(const QVariant &type, const QString &salaryKindName)
{
    if (!type.isValid())
        return QString();
    // An invalid type gives an empty text. Type 2 takes the caller's name for the salary kind, and
    // unknown codes give an empty text.
    switch (type.toInt()) {
    case 0:
        return QCoreApplication::translate("TEventTexts", "Ulos");
    case 1:
        return QCoreApplication::translate("TEventTexts", "Sisään");
    case 2:
        return salaryKindName;
    case 3:
        return QCoreApplication::translate("TEventTexts", "Kohdennus");
    case 4:
        return QCoreApplication::translate("TEventTexts", "Tuntikohdennus");
    case 5:
        return QCoreApplication::translate("TEventTexts", "Saldokorjaus");
    default:
        return QString();
    }
}

QString TEventTexts::Padded(int value, int width)
{
    // Taking the absolute value as qint64 lets even the most negative int be negated. The sign
    // goes outside the padding: Padded(-5, 2) gives "-05".
    const QString digits = QString::number(std::abs(qint64(value))).rightJustified(width, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

namespace {

// Whole minutes of an amount, truncated toward zero.
int WholeMinutes(const QVariant &amount)
{
    // For example, -90.7 becomes -90.
    return int(std::trunc(amount.toDouble()));
}

// The sign goes before the whole duration: -30 minutes is "-00:30", not "00:30".
QString HoursMinutes(int minutes, int hourWidth)
{
    // For example, -30 with width 2 gives "00:30" and then "-00:30". 125 with width 3 gives
    // "002:05".
    const qint64 absolute = std::abs(qint64(minutes));
    const QString text = TEventTexts::Padded(int(absolute / 60), hourWidth) + QLatin1Char(':') +
                         TEventTexts::Padded(int(absolute % 60), 2);
    return minutes < 0 ? QLatin1Char('-') + text : text;
}

} // namespace

QString TEventTexts::AmountText(const QVariant &amount, int type, bool amountKind)
{
    if (!amount.isValid())
        return QString();
    // Type 5 shows three hour digits and type 4 two. Type 2 as an amount shows hours to one
    // decimal, so 90 becomes 1.5 in the locale's format. All other types show the plain number.
    switch (type) {
    case 5:
        return HoursMinutes(WholeMinutes(amount), 3);
    case 4:
        return HoursMinutes(WholeMinutes(amount), 2);
    case 2:
        if (!amountKind)
            return HoursMinutes(WholeMinutes(amount), 2);
        return QLocale().toString(amount.toDouble() / 60.0, 'f', 1);
    default:
        return QLocale().toString(amount.toDouble(), 'g', 15);
    }
}

QString TEventTexts::AmountEditText(const QVariant &amount, int type, bool amountKind)
{
    if (!amount.isValid())
        return QString();
    // The edit text keeps full precision, so an editor does not round the value on save. For
    // example, 100 minutes shows as 1.7 but edits as 1.66666666666667.
    if (type == 2 && amountKind)
        return QLocale().toString(amount.toDouble() / 60.0, 'g', 15);
    return AmountText(amount, type, amountKind);
}

QString TEventTexts::MinutesText(int minutes, bool sign)
{
    const int absolute = std::abs(minutes);
    // For example, 75 with sign gives "+01:15". Zero, or a positive value without sign, gets a
    // leading blank, so "00:00" becomes " 00:00" and lines up with signed texts.
    const QString text = Padded(absolute / 60, 2) + QLatin1Char(':') + Padded(absolute % 60, 2);
    if (minutes < 0)
        return QLatin1Char('-') + text;
    if (minutes > 0 && sign)
        return QLatin1Char('+') + text;
    return QLatin1Char(' ') + text;
}

QString TEventTexts::SalaryBalanceText(const QVariant &balance, const QVariant &minutes, const QVariant &amountKind)
{
    const QLocale locale;
    // An invalid amount kind counts as an amount. Minutes, when present, win over the balance and
    // are divided into hours.
    if (!amountKind.isValid() || amountKind.toBool()) {
        if (minutes.isValid())
            return locale.toString(minutes.toDouble() / 60.0, 'f', 1);
        return locale.toString(balance.toDouble(), 'f', 1);
    }
    if (minutes.isValid())
        return HoursMinutes(minutes.toInt(), 2);
    // The balance is in hours: 1.5 gives "01:30" and -0.25 gives "-00:15". The minus is dropped
    // when both parts truncate to zero, so -0.001 gives "00:00".
    const double hours = balance.toDouble();
    const double absolute = std::abs(hours);
    const int whole = int(std::trunc(absolute));
    const int rest = int(std::trunc((absolute - whole) * 60.0));
    const QString text = Padded(whole, 2) + QLatin1Char(':') + Padded(rest, 2);
    return hours < 0 && (whole > 0 || rest > 0) ? QLatin1Char('-') + text : text;
}

QString TEventTexts::TimeRefusal(const QString &text)
{
    return QCoreApplication::translate("TEventTexts", "Kellonaika %1 ei kelpaa.").arg(text);
}

TEventTexts::TTypedTime TEventTexts::ParseTime(const QString &text, const QDate &day, const QString &separator)
{
    TTypedTime result;
    const QString quoted = QLatin1Char('\'') + text + QLatin1Char('\'');
    // Every early return carries the refusal with the quoted text. It is cleared only on success.
    result.Error = TimeRefusal(quoted);
    const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator);
    // A missing separator, or an empty one, is refused.
    if (at < 0)
        return result;
    // Blanks are what an input mask leaves for digits not typed.
    const QString hoursText = text.left(at).trimmed();
    // Exactly the two characters after the separator are the minutes, and anything after them must
    // be blank. For example, " 8:30" with ":" gives hours "8" and minutes "30".
    const QString minutesText = text.mid(at + separator.size(), 2);
    const auto digitsOnly = [](const QString &s) {
        if (s.isEmpty())
            return false;
        for (QChar c : s)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        return true;
    };
    if (!digitsOnly(hoursText) || hoursText.size() > 2 || minutesText.size() != 2 || !digitsOnly(minutesText)
        || !text.mid(at + separator.size() + 2).trimmed().isEmpty())
        return result;
    const int hours = hoursText.toInt();
    const int minutes = minutesText.toInt();
    // 24:00 stands for the end of the day: it becomes 23:59:59 on the same day and is marked
    // Automatic.
    if (hours == 24 && minutes == 0) {
        result.Valid = true;
        result.Automatic = true;
        result.Time = QDateTime(day, QTime(23, 59, 59));
        result.Error.clear();
        return result;
    }
    // Hours 0 to 23 and minutes 0 to 59 are accepted. For example, 23:60 is refused.
    if (hours > 23 || minutes > 59)
        return result;
    result.Valid = true;
    result.Time = QDateTime(day, QTime(hours, minutes));
    result.Error.clear();
    return result;
}
