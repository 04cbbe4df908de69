#pragma once

#include <QLineEdit>

// The allocation amount: an edit that lets through only what can still become a decimal
// number in the user's locale (a sign first, one separator, digits), and says when the
// focus leaves it.
class TAmountEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TAmountEdit(QWidget *parent = nullptr);

    void SetDecimalSeparator(QChar Separator) { FSeparator = Separator; }
    QChar DecimalSeparator() const { return FSeparator; }

    // Whether the character `Key` typed into `Text` is let through; the caret stands at
    // `Caret` and `SelLength` characters from `SelStart` are selected. Backspace is '\b',
    // Delete is QChar(0x7F).
    static bool AcceptChar(const QString &Text, int Caret, int SelStart, int SelLength, QChar Key, QChar Separator);
    // A sign, digits and at most one separator, with at least one digit.
    static bool IsDecimal(const QString &Text, QChar Separator);
    // "-" or "+" directly before the separator gets a zero between them ("-,5" to "-0,5").
    static QString FixLeadingSeparator(const QString &Text, QChar Separator);
    // The number of a decimal text; false when it is none.
    static bool ToNumber(const QString &Text, QChar Separator, double &Value);

Q_SIGNALS:
    // The focus has left the field.
    void Left();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QChar FSeparator = QLatin1Char(',');
};
