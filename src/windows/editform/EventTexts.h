#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

// The texts the stamp editing window shows for its events and figures, and the reading of
// what the user types into a time. Plain functions of their values, so that the rules can be
// checked without a window; numbers use the user's locale (QLocale()).
class TEventTexts
{
public:
    // The source code (first character of LAHDE) as the grid shows it; empty for no source.
    static QString SourceText(const QString &source);
    // The event type as text; a salary event (2) shows the salary kind's name.
    static QString TypeText(const QVariant &type, const QString &salaryKindName);
    // A number zero-padded to `width` digits, the sign in front ("%3.3d" of -5 is "-005").
    static QString Padded(int value, int width);
    // The amount column: empty for null; type 5 "%3.3d:%2.2d" and type 4 "%2.2d:%2.2d" of whole
    // hours and the absolute rest of the minutes; type 2 the amount in sixtieths as "%.1f", or as
    // hours and minutes for a duration kind (`amountKind` false); other types the plain number.
    static QString AmountText(const QVariant &amount, int type, bool amountKind);
    // The amount as it is typed: the shown text of a duration, else the plain number.
    static QString AmountEditText(const QVariant &amount, int type, bool amountKind);
    // Minutes as "%2.2d:%2.2d" of absolute hours and minutes, preceded by "-" when negative,
    // by "+" when positive and `sign` is wanted, and by a blank otherwise (0 included).
    static QString MinutesText(int minutes, bool sign);
    // The balance of a salary kind in the balance list: "%.1f" of sixtieths or of the amount,
    // or "%2.2d:%2.2d" of a duration kind. `minutes` and `amountKind` may be invalid (absent).
    static QString SalaryBalanceText(const QVariant &balance, const QVariant &minutes, const QVariant &amountKind);

    // What the user typed into the time of an event on `day`.
    struct TTypedTime
    {
        bool Valid = false;
        bool Automatic = false; // "24:00": the automatic end-of-day stamp, 23:59:59
        QDateTime Time;
        QString Error; // when not valid: the message for the user
    };
    // One or two digits of hours, the time separator and two digits of minutes.
    static TTypedTime ParseTime(const QString &text, const QDate &day, const QString &separator);
    // The message that refuses the time `text` ("Kellonaika %s ei kelpaa.").
    static QString TimeRefusal(const QString &text);
};
