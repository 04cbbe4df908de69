/*
 * Filters typing in an amount field. keyPressEvent maps each key to one character, with Backspace
 * and Delete turned into '\b' and 0x7F, and asks the static AcceptChar whether the text that key
 * would leave can still become a decimal; rejected keys are swallowed. IsDecimal is the shape test
 * shared by AcceptChar and ToNumber. FixLeadingSeparator and ToNumber turn finished text into a
 * value, and focusOutEvent emits Left after the base handling.
 */
#include "toolkit/AmountEdit.h"

#include <QKeyEvent>
#include <QLocale>

namespace {
const QChar kBackspace = QLatin1Char('\b');
const QChar kDelete = QChar(0x7F);

bool IsSign(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-');
}

QString WithoutSelection(const QString &Text, int SelStart, int SelLength)
{
    if (SelLength <= 0 || SelStart < 0)
        return Text;
    QString rest = Text;
    rest.remove(SelStart, SelLength);
    return rest;
}
} // namespace

TAmountEdit::TAmountEdit(QWidget *parent)
    : QLineEdit(parent)
{
}

bool TAmountEdit::IsDecimal(const QString &Text, QChar Separator)
{
    int i = 0;
    const int n = int(Text.size());
    // A sign counts only at index 0, so "1-2" fails on the '-'.
    if (i < n && IsSign(Text.at(i)))
        ++i;
    bool digits = false;
    bool separator = false;
    for (; i < n; ++i) {
        const QChar c = Text.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits = true;
        } else if (c == Separator && !separator) {
            separator = true;
        } else {
            return false;
        }
    }
    // A sign or separator alone has no digit and fails: "-" and "," give false, "-,5" gives true.
    return digits;
}

bool TAmountEdit::AcceptChar(const QString &Text, int Caret, int SelStart, int SelLength, QChar Key,
                             QChar Separator)
{
    // Counts any sign in the whole text, including a selected one that the key would replace.
    const bool hasSign = Text.contains(QLatin1Char('+')) || Text.contains(QLatin1Char('-'));
    // A sign into non-empty text is allowed only at the very start and only once: "12" with the
    // caret at 0 takes '-', "-12" refuses '+'.
    if (IsSign(Key) && !Text.isEmpty())
        return Caret == 0 && !hasSign;
    // The separator may not open the field or follow a lone sign; typing it after "-5" with the
    // caret at 1 still gives "-,5", which FixLeadingSeparator repairs.
    if (Key == Separator && Text.isEmpty())
        return false;
    if (Key == Separator && (Text == QLatin1String("+") || Text == QLatin1String("-")))
        return false;
    if (IsSign(Key))
        return true;
    // Only checks that no separator exists yet; where it lands is not tested.
    if (Key == Separator)
        return !Text.contains(Separator);
    if (Key >= QLatin1Char('0') && Key <= QLatin1Char('9')) {
        // Builds the text the digit would produce: with ",5" selected in "1,5" (start 1, length
        // 2), '7' leaves "1", then "17", which passes.
        QString result = WithoutSelection(Text, SelStart, SelLength);
        const int at = SelLength > 0 ? SelStart : Caret;
        result.insert(qBound(0, at, int(result.size())), Key);
        return IsDecimal(result, Separator);
    }
    if (Key == kBackspace || Key == kDelete) {
        // The text the key leaves: the selection, or the character before (Backspace) or
        // after (Delete) the caret. A lone sign is what typing a sign into the empty field
        // leaves, so it may be left, and deleted, here too.
        QString rest = Text;
        if (SelLength > 0 && SelStart >= 0) {
            rest.remove(SelStart, SelLength);
        } else {
            const int at = Key == kBackspace ? Caret - 1 : Caret;
            if (at >= 0 && at < rest.size())
                rest.remove(at, 1);
        }
        return rest.isEmpty() || rest == QLatin1String("+") || rest == QLatin1String("-") || IsDecimal(rest, Separator);
    }
    // Other control characters (code below 32) pass through; every other printable character is
    // refused.
    return Key.unicode() < 32;
}

QString TAmountEdit::FixLeadingSeparator(const QString &Text, QChar Separator)
{
    QString fixed = Text;
    // Replaces every occurrence, but IsDecimal allows one sign at most: "-,5" becomes "-0,5".
    fixed.replace(QStringLiteral("-") + Separator, QStringLiteral("-0") + Separator);
    fixed.replace(QStringLiteral("+") + Separator, QStringLiteral("+0") + Separator);
    return fixed;
}

bool TAmountEdit::ToNumber(const QString &Text, QChar Separator, double &Value)
{
    const QString trimmed = Text.trimmed();
    if (!IsDecimal(trimmed, Separator))
        return false;
    // The separator becomes '.' and the C locale parses it, so the result does not depend on the
    // system locale: "-0,25" gives -0.25. Value is untouched on failure.
    QString plain = trimmed;
    plain.replace(Separator, QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok)
        return false;
    Value = value;
    return true;
}

void TAmountEdit::keyPressEvent(QKeyEvent *event)
{
    QChar key;
    if (event->key() == Qt::Key_Backspace)
        key = kBackspace;
    else if (event->key() == Qt::Key_Delete)
        key = kDelete;
    else if (event->text().size() == 1)
        key = event->text().at(0);
    // Keys with no single character, such as the arrows, reach the base class unfiltered.
    if (!key.isNull()) {
        // -1 and 0 when nothing is selected, so AcceptChar falls back to the caret.
        const int selStart = hasSelectedText() ? selectionStart() : -1;
        const int selLength = hasSelectedText() ? int(selectedText().size()) : 0;
        if (!AcceptChar(text(), cursorPosition(), selStart, selLength, key, FSeparator)) {
            // Accepting the event without calling the base keeps the character out of the text.
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TAmountEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    Q_EMIT Left();
}
