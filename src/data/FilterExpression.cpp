/*
 * Parses a filter text into a tree of nodes and evaluates it against the rows of a client dataset
 * using three-valued logic: true, false and null (unknown). TParser tokenizes the text and builds
 * the tree by precedence, from OR down to primaries. Bind must run against the dataset before
 * Matches: it resolves field names to fields and store columns, fits text literals to the kind
 * they are compared with, and checks that the root is a condition. Eval works on the small tagged
 * TValue and reads text columns in place where it can. Matches accepts a row only when the result
 * is Boolean true, so null rejects it.
 */
#include "data/FilterExpression.h"

#include "data/ClientDataSet.h"
#include "data/DataSetErrors.h"
#include "data/DataStore.h"
#include "data/TextFold.h"

#include <QStringView>

#include <cmath>
#include <vector>

namespace {

// Stamp arithmetic divides or multiplies by this to work in days: a stamp difference of 1.5 times
// this value evaluates to 1.5.
constexpr double MsPerDay = 24.0 * 60 * 60 * 1000;

// Kinds of evaluated values; Null is the unknown value, and it spreads through most operators.
enum class TKind : quint8 { Null, Bool, Number, Text, Stamp };

// A tagged value: only the member that matches kind holds meaning, and the factories set kind and
// that member together.
struct TValue
{
    TKind kind = TKind::Null;
    bool b = false;
    double n = 0.0;
    qint64 stamp = 0;
    QString text;

    static TValue Null() { return {}; }
    static TValue Bool(bool value)
    {
        TValue v;
        v.kind = TKind::Bool;
        v.b = value;
        return v;
    }
    static TValue Number(double value)
    {
        TValue v;
        v.kind = TKind::Number;
        v.n = value;
        return v;
    }
    static TValue Text(const QString &value)
    {
        TValue v;
        v.kind = TKind::Text;
        v.text = value;
        return v;
    }
    static TValue Stamp(qint64 value)
    {
        TValue v;
        v.kind = TKind::Stamp;
        v.stamp = value;
        return v;
    }
};

// Numbers, Booleans and date kinds map to their own value kinds; everything else, Blob included,
// is handled as text.
TKind KindOf(TFieldType type)
{
    switch (type) {
    case TFieldType::Integer:
    case TFieldType::AutoInc:
    case TFieldType::LargeInt:
    case TFieldType::Float:
        return TKind::Number;
    case TFieldType::Boolean:
        return TKind::Bool;
    case TFieldType::Date:
    case TFieldType::DateTime:
        return TKind::Stamp;
    default:
        return TKind::Text;
    }
}

// The path for fields without a direct column. Blobs are decoded as UTF-8 so that comparisons and
// LIKE work on them as text.
TValue FromVariant(TFieldType type, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return TValue::Null();
    switch (KindOf(type)) {
    case TKind::Number:
        return TValue::Number(value.toDouble());
    case TKind::Bool:
        return TValue::Bool(value.toBool());
    case TKind::Stamp:
        return TValue::Stamp(type == TFieldType::Date ? TColumn::DateToStamp(value.toDate())
                                                      : TColumn::DateTimeToStamp(value.toDateTime()));
    default:
        return TValue::Text(type == TFieldType::Blob ? QString::fromUtf8(value.toByteArray()) : value.toString());
    }
}

// The text used for concatenation, LIKE, functions and comparisons between unlike kinds; stamps
// print as date-times and numbers use 15 significant digits.
QString TextOf(const TValue &value)
{
    switch (value.kind) {
    case TKind::Null:
        return QString();
    case TKind::Bool:
        return value.b ? QStringLiteral("True") : QStringLiteral("False");
    case TKind::Number:
        return QString::number(value.n, 'g', 15);
    case TKind::Text:
        return value.text;
    case TKind::Stamp:
        return TField::DefaultText(TFieldType::DateTime, TColumn::StampToDateTime(value.stamp));
    }
    return QString();
}

// Uses only operator<, so it serves doubles, integers and stamps alike.
template <typename T>
int Order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Folds one UTF-16 unit so that text can be compared with a pattern folded beforehand by FoldText,
// without building a folded copy.
inline char16_t Fold(char16_t c)
{
    return FoldUnit(c);
}

// A LIKE pattern with % (any run of characters) and _ (one character), sorted by shape so
// that the common searches ("%text%", "text%") run as a plain search. Without regard to case
// the pattern is folded once and the texts as they are read, without copies.
class TLikePattern
{
public:
    // The shape comes from the raw pattern, while m_pattern and m_literal come from the folded
    // copy when case is ignored. For example, "%abc%" is Contains with the literal "abc", "abc%"
    // is Prefix, "%abc" is Suffix, "abc" is Exact, and "a%c" or "a_c" is General.
    void Compile(const QString &pattern, Qt::CaseSensitivity cs)
    {
        m_cs = cs;
        m_pattern = cs == Qt::CaseInsensitive ? FoldText(pattern) : pattern;
        const bool hasOne = pattern.contains(QLatin1Char('_'));
        const bool leading = pattern.startsWith(QLatin1Char('%'));
        // A lone "%" both starts and ends the pattern; the size test stops it from counting twice,
        // so inner stays 0 and the Any check below catches it.
        const bool trailing = pattern.endsWith(QLatin1Char('%')) && pattern.size() > (leading ? 1 : 0);
        const qsizetype inner = pattern.count(QLatin1Char('%')) - (leading ? 1 : 0) - (trailing ? 1 : 0);
        if (pattern == QLatin1String("%")) {
            m_shape = TShape::Any;
            return;
        }
        if (hasOne || inner > 0) {
            m_shape = TShape::General;
            return;
        }
        // At most one '%' is removed from each end; "%%" becomes Contains with an empty literal
        // and so matches every text.
        m_literal = m_pattern.mid(leading ? 1 : 0, pattern.size() - (leading ? 1 : 0) - (trailing ? 1 : 0));
        m_shape = leading && trailing ? TShape::Contains
                  : leading           ? TShape::Suffix
                  : trailing          ? TShape::Prefix
                                      : TShape::Exact;
    }

    bool Match(QStringView text) const
    {
        // Case-insensitive patterns have their own path, which folds the text as it reads it.
        if (m_cs == Qt::CaseInsensitive)
            return MatchFolding(text);
        switch (m_shape) {
        case TShape::Any:
            return true;
        case TShape::Exact:
            return text == QStringView(m_literal);
        case TShape::Prefix:
            return text.startsWith(m_literal);
        case TShape::Suffix:
            return text.endsWith(m_literal);
        case TShape::Contains:
            return text.contains(m_literal);
        case TShape::General:
            return General(text, m_pattern, false);
        }
        return false;
    }

    // `pattern` folded already when `fold` is set.
    static bool General(QStringView text, QStringView pattern, bool fold)
    {
        // Iterative matching that goes back to the latest % on a mismatch.
        qsizetype t = 0, p = 0, starP = -1, starT = 0;
        while (t < text.size()) {
            // Only the text is folded here; the pattern must already be in folded form when fold
            // is set.
            const char16_t c = fold ? Fold(text[t].unicode()) : text[t].unicode();
            if (p < pattern.size() && pattern[p] == QLatin1Char('%')) {
                starP = p++;
                starT = t;
            } else if (p < pattern.size() && (pattern[p] == QLatin1Char('_') || pattern[p].unicode() == c)) {
                ++p;
                ++t;
            } else if (starP >= 0) {
                p = starP + 1;
                t = ++starT;
            } else {
                return false;
            }
        }
        // Any '%' left at the end of the pattern matches the empty rest of the text.
        while (p < pattern.size() && pattern[p] == QLatin1Char('%'))
            ++p;
        return p == pattern.size();
    }

private:
    // Compares raw text units, folded one at a time, with a literal that is already folded;
    // callers make sure size units are available, using the n >= m tests.
    static bool EqualFolded(const char16_t *text, const char16_t *folded, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i)
            if (Fold(text[i]) != folded[i])
                return false;
        return true;
    }

    bool MatchFolding(QStringView text) const
    {
        const char16_t *t = reinterpret_cast<const char16_t *>(text.utf16());
        const qsizetype n = text.size();
        const char16_t *l = reinterpret_cast<const char16_t *>(m_literal.utf16());
        const qsizetype m = m_literal.size();
        switch (m_shape) {
        case TShape::Any:
            return true;
        case TShape::Exact:
            return n == m && EqualFolded(t, l, m);
        case TShape::Prefix:
            return n >= m && EqualFolded(t, l, m);
        case TShape::Suffix:
            return n >= m && EqualFolded(t + n - m, l, m);
        // An empty literal, as with "%%", is found in every text.
        case TShape::Contains: {
            if (m == 0)
                return true;
            const char16_t first = l[0];
            const qsizetype last = n - m;
            if (first < 0x80) {
                // Most searches begin with an ASCII character: look for both of its cases
                // and fold only the characters beyond ASCII.
                const char16_t upper = (first >= u'a' && first <= u'z') ? char16_t(first - 32) : first;
                for (qsizetype i = 0; i <= last; ++i) {
                    const char16_t c = t[i];
                    // Units at or above 0x80 are folded in case they fold to first; the rest of
                    // the literal is then checked with EqualFolded.
                    if ((c == first || c == upper || (c >= 0x80 && Fold(c) == first))
                        && EqualFolded(t + i + 1, l + 1, m - 1))
                        return true;
                }
                return false;
            }
            for (qsizetype i = 0; i <= last; ++i)
                if (Fold(t[i]) == first && EqualFolded(t + i + 1, l + 1, m - 1))
                    return true;
            return false;
        }
        case TShape::General:
            return General(text, m_pattern, true);
        }
        return false;
    }

    enum class TShape { Any, Exact, Prefix, Suffix, Contains, General };
    // The General default is used until Compile picks a shape.
    TShape m_shape = TShape::General;
    Qt::CaseSensitivity m_cs = Qt::CaseSensitive;
    QString m_pattern;
    QString m_literal;
};

// Builds a message text from a Latin-1 literal.
QString Str(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

// ---- Nodes --------------------------------------------------------------------------------

struct TFilterExpression::TNode
{
    explicit TNode(int pos)
        : position(pos)
    {
    }
    virtual ~TNode() = default;
    // row is a row index of the dataset; each node evaluates its children for the same row.
    virtual TValue Eval(const TClientDataSet &dataSet, int row) const = 0;
    // Resolves names and settles kinds against a dataset; literals need no binding, so the default
    // does nothing.
    virtual void Bind(const TClientDataSet &dataSet, TFilterOptions options) {}
    virtual TKind Kind() const = 0; // after Bind; Null when it cannot be known
    virtual void CollectFields(QStringList &names) const {}
    // Lets FitLiteral rewrite literals in place and lets RequireCondition accept a NULL literal as
    // a condition.
    virtual bool IsLiteral() const { return false; }
    // Used in the "is not a condition" error message.
    virtual QString Describe() const { return Str("expression"); }

    // Offset of the node's token in the filter text, for error reporting; messages show it plus 1.
    int position;
};

namespace {

using TNode = TFilterExpression::TNode;
using TNodePtr = std::unique_ptr<TNode>;

struct TLiteralNode : TNode
{
    TLiteralNode(int pos, TValue v)
        : TNode(pos)
        , value(std::move(v))
    {
    }
    // The same value for every row.
    TValue Eval(const TClientDataSet &, int) const override { return value; }
    TKind Kind() const override { return value.kind; }
    bool IsLiteral() const override { return true; }

    TValue value;
};

struct TFieldNode : TNode
{
    TFieldNode(int pos, QString n)
        : TNode(pos)
        , name(std::move(n))
    {
    }

    // Resolves the name on every Bind, throwing EFilterError at the token's position when it is
    // missing. Data fields that have a store column get a direct column pointer; lookup and
    // calculated fields, and data fields without one, evaluate through FieldValueAtRow.
    void Bind(const TClientDataSet &dataSet, TFilterOptions) override
    {
        field = dataSet.FindField(name);
        if (!field)
            throw EFilterError(QStringLiteral("Filter: field '%1' not found.").arg(name), position);
        type = field->DataType();
        // Reset first so that binding again to another dataset does not keep a column of the
        // previous one.
        column = nullptr;
        if (field->FieldKind() == TFieldKind::Data && dataSet.Store()) {
            const int index = dataSet.Store()->ColumnIndex(field->FieldName());
            if (index >= 0)
                column = &dataSet.Store()->Column(index);
        }
    }

    TValue Eval(const TClientDataSet &dataSet, int row) const override
    {
        if (!column)
            return FromVariant(type, dataSet.FieldValueAtRow(*field, row));
        if (column->IsNull(row))
            return TValue::Null();
        // Int storage serves integers, Booleans (nonzero is true) and date stamps, as the field
        // type decides; Bytes are decoded as UTF-8 text.
        switch (column->Storage()) {
        case TColumn::TStorage::Int:
            if (type == TFieldType::Boolean)
                return TValue::Bool(column->Int(row) != 0);
            if (type == TFieldType::Date || type == TFieldType::DateTime)
                return TValue::Stamp(column->Int(row));
            return TValue::Number(double(column->Int(row)));
        case TColumn::TStorage::Real:
            return TValue::Number(column->Real(row));
        case TColumn::TStorage::Text:
            return TValue::Text(column->Text(row).toString());
        case TColumn::TStorage::Bytes:
            return TValue::Text(QString::fromUtf8(column->Bytes(row)));
        }
        return TValue::Null();
    }

    // The text of a text column without copying it; false for null.
    bool TextView(int row, bool folded, QStringView &text) const
    {
        // Requires a column, so callers check HasTextColumn first, as TLikeNode::Bind does.
        if (column->IsNull(row))
            return false;
        // Case-insensitive searches take the column's folded view, so the pattern must be folded
        // as well.
        text = folded ? column->Folded(row) : column->Text(row);
        return true;
    }
    bool HasTextColumn() const { return column && column->Storage() == TColumn::TStorage::Text; }

    // Before Bind there is no field and the kind is unknown.
    TKind Kind() const override { return field ? KindOf(type) : TKind::Null; }
    void CollectFields(QStringList &names) const override { names.append(name); }
    QString Describe() const override { return QStringLiteral("field '%1'").arg(name); }

    QString name;
    const TField *field = nullptr;
    const TColumn *column = nullptr;
    TFieldType type = TFieldType::Text;
};

// A literal fitted to the kind of what it is compared with.
void FitLiteral(TNode &node, TKind wanted)
{
    if (!node.IsLiteral())
        return;
    auto &literal = static_cast<TLiteralNode &>(node);
    // Only text literals are converted, and only toward Stamp, Number or Bool; a number literal
    // compared with a text field stays a number, and CompareValues then compares the two as text.
    if (literal.value.kind != TKind::Text || wanted == TKind::Text || wanted == TKind::Null)
        return;
    const QString text = literal.value.text;
    bool ok = false;
    switch (wanted) {
    case TKind::Stamp: {
        // Date text goes through the DateTime parser, so '2024-01-31' becomes that day at
        // midnight; a bad text fails once at Bind with the literal's position, not on every row.
        const QVariant dt = TField::ConvertValue(TFieldType::DateTime, text, &ok);
        if (!ok)
            throw EFilterError(QStringLiteral("Filter: '%1' is not a date.").arg(text), node.position);
        literal.value = TValue::Stamp(TColumn::DateTimeToStamp(dt.toDateTime()));
        break;
    }
    case TKind::Number: {
        // Numbers parse with '.' as the separator, whatever the locale.
        const double d = text.trimmed().toDouble(&ok);
        if (!ok)
            throw EFilterError(QStringLiteral("Filter: '%1' is not a number.").arg(text), node.position);
        literal.value = TValue::Number(d);
        break;
    }
    case TKind::Bool: {
        // Accepts 'true' or 'false' in any letter case, through the same conversion as a Boolean
        // field.
        const QVariant b = TField::ConvertValue(TFieldType::Boolean, text, &ok);
        if (!ok)
            throw EFilterError(QStringLiteral("Filter: '%1' is not True or False.").arg(text), node.position);
        literal.value = TValue::Bool(b.toBool());
        break;
    }
    default:
        break;
    }
}

// -1, 0, 1; the kinds must not be null.
int CompareValues(const TValue &l, const TValue &r, bool caseInsensitive)
{
    if (l.kind == r.kind) {
        switch (l.kind) {
        case TKind::Bool:
            return Order(int(l.b), int(r.b));
        case TKind::Number:
            return Order(l.n, r.n);
        case TKind::Stamp:
            return Order(l.stamp, r.stamp);
        case TKind::Text:
            // Text comparison can return any negative or positive number; callers only test the
            // sign.
            return l.text.compare(r.text, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        case TKind::Null:
            return 0;
        }
    }
    // For unlike kinds, Booleans count as 0 or 1 and stamps as days, so the number 1 equals TRUE,
    // and a date compared with a number compares day counts.
    const auto number = [](const TValue &v, double &out) {
        if (v.kind == TKind::Number)
            out = v.n;
        else if (v.kind == TKind::Bool)
            out = v.b ? 1.0 : 0.0;
        else if (v.kind == TKind::Stamp)
            out = double(v.stamp) / MsPerDay;
        else
            return false;
        return true;
    };
    double a = 0.0, b = 0.0;
    if (number(l, a) && number(r, b))
        return Order(a, b);
    // When either side is text, both sides are compared in their text form.
    return TextOf(l).compare(TextOf(r), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

// A Boolean-kind node passes, and so does a NULL literal. Any other node fails at Bind with its
// description, for example "field 'Name' is not a condition"; a field of Boolean type passes.
void RequireCondition(const TNode &node)
{
    const TKind kind = node.Kind();
    if (kind == TKind::Bool || (kind == TKind::Null && node.IsLiteral()))
        return;
    throw EFilterError(QStringLiteral("Filter: %1 is not a condition.").arg(node.Describe()), node.position);
}

struct TNotNode : TNode
{
    TNotNode(int pos, TNodePtr o)
        : TNode(pos)
        , operand(std::move(o))
    {
    }
    void Bind(const TClientDataSet &ds, TFilterOptions options) override
    {
        operand->Bind(ds, options);
        RequireCondition(*operand);
    }
    TValue Eval(const TClientDataSet &ds, int row) const override
    {
        const TValue v = operand->Eval(ds, row);
        // NOT of null stays null.
        return v.kind == TKind::Bool ? TValue::Bool(!v.b) : TValue::Null();
    }
    TKind Kind() const override { return TKind::Bool; }
    void CollectFields(QStringList &names) const override { operand->CollectFields(names); }

    TNodePtr operand;
};

struct TLogicNode : TNode
{
    TLogicNode(int pos, bool isAnd, TNodePtr l, TNodePtr r)
        : TNode(pos)
        , conjunction(isAnd)
        , left(std::move(l))
        , right(std::move(r))
    {
    }
    void Bind(const TClientDataSet &ds, TFilterOptions options) override
    {
        left->Bind(ds, options);
        right->Bind(ds, options);
        RequireCondition(*left);
        RequireCondition(*right);
    }
    // Three-valued logic, with conjunction true for AND and false for OR. For AND, null AND false
    // is false because the false right side returns at once, while null AND true is null.
    TValue Eval(const TClientDataSet &ds, int row) const override
    {
        const TValue l = left->Eval(ds, row);
        // Short cuts: false AND x, true OR x.
        if (l.kind == TKind::Bool && l.b != conjunction)
            return l;
        const TValue r = right->Eval(ds, row);
        if (r.kind == TKind::Bool && r.b != conjunction)
            return r;
        if (l.kind == TKind::Null || r.kind == TKind::Null)
            return TValue::Null();
        // Both sides are Boolean and equal to the conjunction value: true AND true, or false OR
        // false.
        return TValue::Bool(conjunction);
    }
    TKind Kind() const override { return TKind::Bool; }
    void CollectFields(QStringList &names) const override
    {
        left->CollectFields(names);
        right->CollectFields(names);
    }

    bool conjunction;
    TNodePtr left;
    TNodePtr right;
};

enum class TCompareOp { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

struct TCompareNode : TNode
{
    TCompareNode(int pos, TCompareOp o, TNodePtr l, TNodePtr r)
        : TNode(pos)
        , op(o)
        , left(std::move(l))
        , right(std::move(r))
    {
    }
    void Bind(const TClientDataSet &ds, TFilterOptions options) override
    {
        left->Bind(ds, options);
        right->Bind(ds, options);
        // Each side's literal is fitted to the kind of the other side, so [Amount] > '10' compares
        // numbers and [Due] = '2024-01-31' compares stamps.
        FitLiteral(*right, left->Kind());
        FitLiteral(*left, right->Kind());
        caseInsensitive = options.testFlag(TFilterOption::CaseInsensitive);
        partial = false;
        // Only a text literal on the right that ends in '*' turns = and <> into a prefix test, and
        // only without NoPartialCompare: [Name] = 'Sm*' matches "Smith". A literal already fitted
        // to a number or date is no longer text and is not affected.
        if ((op == TCompareOp::Equal || op == TCompareOp::NotEqual) && right->IsLiteral()
            && !options.testFlag(TFilterOption::NoPartialCompare)) {
            const TValue &value = static_cast<TLiteralNode &>(*right).value;
            if (value.kind == TKind::Text && value.text.endsWith(QLatin1Char('*'))) {
                partial = true;
                prefix = value.text.chopped(1);
            }
        }
    }
    TValue Eval(const TClientDataSet &ds, int row) const override
    {
        const TValue l = left->Eval(ds, row);
        if (l.kind == TKind::Null)
            return TValue::Null();
        // The prefix test uses the left side's text form, and the right side is never evaluated.
        if (partial) {
            const bool starts =
                TextOf(l).startsWith(prefix, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return TValue::Bool(op == TCompareOp::Equal ? starts : !starts);
        }
        const TValue r = right->Eval(ds, row);
        // Null on either side gives null, so = NULL never matches; IS NULL is the test for null.
        if (r.kind == TKind::Null)
            return TValue::Null();
        const int c = CompareValues(l, r, caseInsensitive);
        switch (op) {
        case TCompareOp::Equal:
            return TValue::Bool(c == 0);
        case TCompareOp::NotEqual:
            return TValue::Bool(c != 0);
        case TCompareOp::Less:
            return TValue::Bool(c < 0);
        case TCompareOp::Greater:
            return TValue::Bool(c > 0);
        case TCompareOp::LessEqual:
            return TValue::Bool(c <= 0);
        case TCompareOp::GreaterEqual:
            return TValue::Bool(c >= 0);
        }
        return TValue::Null();
    }
    TKind Kind() const override { return TKind::Bool; }
    void CollectFields(QStringList &names) const override
    {
        left->CollectFields(names);
        right->CollectFields(names);
    }

    TCompareOp op;
    TNodePtr left;
    TNodePtr right;
    bool caseInsensitive = false;
    bool partial = false;
    QString prefix;
};

struct TLikeNode : TNode
{
    TLikeNode(int pos, bool n, TNodePtr o, TNodePtr p)
        : TNode(pos)
        , negate(n)
        , operand(std::move(o))
        , pattern(std::move(p))
    {
    }
    void Bind(const TClientDataSet &ds, TFilterOptions options) override
    {
        operand->Bind(ds, options);
        pattern->Bind(ds, options);
        caseInsensitive = options.testFlag(TFilterOption::CaseInsensitive);
        // A literal pattern is compiled once here; a NULL pattern makes every row null.
        constant = pattern->IsLiteral();
        if (constant) {
            const TValue value = static_cast<TLiteralNode &>(*pattern).value;
            constantNull = value.kind == TKind::Null;
            compiled.Compile(TextOf(value), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
            // A text column has its texts folded once; the search then runs case-sensitive.
            foldedPattern.Compile(FoldText(TextOf(value)), Qt::CaseSensitive);
        }
        fieldOperand = dynamic_cast<TFieldNode *>(operand.get());
        // The fast path applies only to a field operand whose column stores text.
        if (fieldOperand && !fieldOperand->HasTextColumn())
            fieldOperand = nullptr;
    }
    TValue Eval(const TClientDataSet &ds, int row) const override
    {
        if (constant && constantNull)
            return TValue::Null();
        if (fieldOperand && constant) {
            // The common case: a text column against a fixed pattern, without copies.
            QStringView text;
            if (!fieldOperand->TextView(row, caseInsensitive, text))
                return TValue::Null();
            // When case is ignored, the folded column view is matched against the folded pattern
            // compiled case-sensitively, since both sides are already folded.
            return TValue::Bool((caseInsensitive ? foldedPattern : compiled).Match(text) != negate);
        }
        const TValue v = operand->Eval(ds, row);
        if (v.kind == TKind::Null)
            return TValue::Null();
        if (constant)
            return TValue::Bool(compiled.Match(TextOf(v)) != negate);
        const TValue p = pattern->Eval(ds, row);
        if (p.kind == TKind::Null)
            return TValue::Null();
        // A pattern that changes from row to row is folded and matched anew on each row, through
        // General.
        const QString patternText = caseInsensitive ? FoldText(TextOf(p)) : TextOf(p);
        return TValue::Bool(TLikePattern::General(TextOf(v), patternText, caseInsensitive) != negate);
    }
    TKind Kind() const override { return TKind::Bool; }
    void CollectFields(QStringList &names) const override
    {
        operand->CollectFields(names);
        pattern->CollectFields(names);
    }

    bool negate;
    TNodePtr operand;
    TNodePtr pattern;
    bool caseInsensitive = false;
    bool constant = false;
    bool constantNull = false;
    TLikePattern compiled;
    TLikePattern foldedPattern;
    TFieldNode *fieldOperand = nullptr;
};

struct TIsNullNode : TNode
{
    TIsNullNode(int pos, bool n, TNodePtr o)
        : TNode(pos)
        , negate(n)
        , operand(std::move(o))
    {
    }
    void Bind(const TClientDataSet &ds, TFilterOptions options) override { operand->Bind(ds, options); }
    TValue Eval(const TClientDataSet &ds, int row) const override
    {
        // Never returns null: null gives true for IS NULL and false for IS NOT NULL.
        return TValue::Bool((operand->Eval(ds, row).kind == TKind::Null) != negate);
    }
    TKind Kind() const override { return TKind::Bool; }
    void CollectFields(QStringList &names) const override { operand->CollectFields(names); }

    bool negate;
    TNodePtr operand;
};

struct TInNode : TNode
{
    TInNode(int pos, bool n, TNodePtr o, std::vector<TNodePtr> l)
        : TNode(pos)
        , negate(n)
        , operand(std::move(o))
        , list(std::move(l))
    {
    }
    void Bind(const TClientDataSet &ds, TFilterOptions options) override
    {
        operand->Bind(ds, options);
        caseInsensitive = options.testFlag(TFilterOption::CaseInsensitive);
        for (TNodePtr &item : list) {
            item->Bind(ds, options);
            // Each list item is fitted to the operand's kind, so [Id] IN ('1', '2') compares
            // numbers.
            FitLiteral(*item, operand->Kind());
        }
    }
    TValue Eval(const TClientDataSet &ds, int row) const override
    {
        const TValue v = operand->Eval(ds, row);
        if (v.kind == TKind::Null)
            return TValue::Null();
        // A match wins even after null items; without a match, any null item makes the result
        // null, so 1 IN (2, NULL) and 1 NOT IN (2, NULL) are both null.
        bool unknown = false;
        for (const TNodePtr &item : list) {
            const TValue candidate = item->Eval(ds, row);
            if (candidate.kind == TKind::Null)
                unknown = true;
            else if (CompareValues(v, candidate, caseInsensitive) == 0)
                return TValue::Bool(!negate);
        }
        return unknown ? TValue::Null() : TValue::Bool(negate);
    }
    TKind Kind() const override { return TKind::Bool; }
    void CollectFields(QStringList &names) const override
    {
        operand->CollectFields(names);
        for (const TNodePtr &item : list)
            item->CollectFields(names);
    }

    bool negate;
    TNodePtr operand;
    std::vector<TNodePtr> list;
    bool caseInsensitive = false;
};

struct TArithNode : TNode
{
    TArithNode(int pos, QChar o, TNodePtr l, TNodePtr r)
        : TNode(pos)
        , op(o)
        , left(std::move(l))
        , right(std::move(r))
    {
    }
    void Bind(const TClientDataSet &ds, TFilterOptions options) override
    {
        left->Bind(ds, options);
        right->Bind(ds, options);
        const TKind l = left->Kind();
        const TKind r = right->Kind();
        // Result kinds: '+' with a text side concatenates, stamp minus stamp is a number of days,
        // stamp plus or minus a number is a stamp, and anything else is a number. So [Due] -
        // [Start] gives days, and [Due] + 1 gives one day later.
        if (op == QLatin1Char('+') && (l == TKind::Text || r == TKind::Text))
            kind = TKind::Text;
        else if (l == TKind::Stamp && r == TKind::Stamp && op == QLatin1Char('-'))
            kind = TKind::Number;
        else if ((l == TKind::Stamp || r == TKind::Stamp) && (op == QLatin1Char('+') || op == QLatin1Char('-')))
            kind = TKind::Stamp;
        else
            kind = TKind::Number;
    }
    TValue Eval(const TClientDataSet &ds, int row) const override
    {
        const TValue l = left->Eval(ds, row);
        const TValue r = right->Eval(ds, row);
        if (l.kind == TKind::Null || r.kind == TKind::Null)
            return TValue::Null();
        if (kind == TKind::Text)
            return TValue::Text(TextOf(l) + TextOf(r));
        // Adding two stamps gives null.
        if (l.kind == TKind::Stamp && r.kind == TKind::Stamp)
            return op == QLatin1Char('-') ? TValue::Number(double(l.stamp - r.stamp) / MsPerDay) : TValue::Null();
        // Days are turned into whole milliseconds, rounding to the nearest: adding 0.5 moves the
        // stamp by half of MsPerDay.
        if (l.kind == TKind::Stamp && r.kind == TKind::Number)
            return TValue::Stamp(l.stamp + qint64(std::llround((op == QLatin1Char('-') ? -r.n : r.n) * MsPerDay)));
        // Only number plus stamp is handled here; number minus stamp falls through to the check
        // below and gives null.
        if (r.kind == TKind::Stamp && l.kind == TKind::Number && op == QLatin1Char('+'))
            return TValue::Stamp(r.stamp + qint64(std::llround(l.n * MsPerDay)));
        // Anything left that is not number with number, such as a Boolean operand, gives null.
        if (l.kind != TKind::Number || r.kind != TKind::Number)
            return TValue::Null();
        switch (op.unicode()) {
        case '+':
            return TValue::Number(l.n + r.n);
        case '-':
            return TValue::Number(l.n - r.n);
        case '*':
            return TValue::Number(l.n * r.n);
        default:
            // Division by zero gives null, not an infinity.
            return r.n == 0.0 ? TValue::Null() : TValue::Number(l.n / r.n);
        }
    }
    TKind Kind() const override { return kind; }
    void CollectFields(QStringList &names) const override
    {
        left->CollectFields(names);
        right->CollectFields(names);
    }

    QChar op;
    TNodePtr left;
    TNodePtr right;
    TKind kind = TKind::Number;
};

struct TNegateNode : TNode
{
    TNegateNode(int pos, TNodePtr o)
        : TNode(pos)
        , operand(std::move(o))
    {
    }
    void Bind(const TClientDataSet &ds, TFilterOptions options) override { operand->Bind(ds, options); }
    TValue Eval(const TClientDataSet &ds, int row) const override
    {
        const TValue v = operand->Eval(ds, row);
        // Only numbers can be negated; any other kind, null included, gives null.
        return v.kind == TKind::Number ? TValue::Number(-v.n) : TValue::Null();
    }
    TKind Kind() const override { return TKind::Number; }
    void CollectFields(QStringList &names) const override { operand->CollectFields(names); }

    TNodePtr operand;
};

enum class TFunction { Upper, Lower, Trim };

struct TFunctionNode : TNode
{
    TFunctionNode(int pos, TFunction f, TNodePtr a)
        : TNode(pos)
        , function(f)
        , argument(std::move(a))
    {
    }
    void Bind(const TClientDataSet &ds, TFilterOptions options) override { argument->Bind(ds, options); }
    TValue Eval(const TClientDataSet &ds, int row) const override
    {
        const TValue v = argument->Eval(ds, row);
        if (v.kind == TKind::Null)
            return v;
        // Non-text arguments go through TextOf first, so UPPER(TRUE) gives "TRUE" and TRIM of a
        // number gives its text.
        const QString text = TextOf(v);
        switch (function) {
        case TFunction::Upper:
            return TValue::Text(text.toUpper());
        case TFunction::Lower:
            return TValue::Text(text.toLower());
        case TFunction::Trim:
            return TValue::Text(text.trimmed());
        }
        return TValue::Null();
    }
    TKind Kind() const override { return TKind::Text; }
    void CollectFields(QStringList &names) const override { argument->CollectFields(names); }

    TFunction function;
    TNodePtr argument;
};

// ---- Parser ---------------------------------------------------------------------------------

enum class TTokenType { End, Name, Text, Number, Symbol };

// One lexical token of the filter text.
struct TToken
{
    TTokenType type = TTokenType::End;
    QString text; // names and symbols as written, texts unquoted
    double number = 0.0;
    // Offset of the token's first character, shown 1-based in messages.
    int position = 0;
    // Set for [name] tokens, which are always field names even when the name is a keyword.
    bool bracketed = false;
};

// A recursive-descent parser. Tokenize runs in the constructor, so quoting and character errors
// throw before Parse starts.
class TParser
{
public:
    explicit TParser(const QString &text)
        : m_text(text)
    {
        Tokenize();
    }

    // The whole text must be used: in "A = 1 B" the stray 'B' raises an unexpected-token error.
    TNodePtr Parse()
    {
        if (m_tokens.front().type == TTokenType::End)
            throw EFilterError(Str("Filter: empty expression."), 0);
        TNodePtr root = ParseOr();
        if (Peek().type != TTokenType::End)
            throw EFilterError(QStringLiteral("Filter: unexpected '%1' at %2.").arg(Peek().text).arg(Peek().position + 1),
                               Peek().position);
        return root;
    }

private:
    void Tokenize()
    {
        int i = 0;
        const int n = int(m_text.size());
        while (i < n) {
            const QChar c = m_text[i];
            if (c.isSpace()) {
                ++i;
                continue;
            }
            TToken token;
            token.position = i;
            // Inside quotes, a doubled quote stands for one quote: 'O''Brien' gives O'Brien.
            if (c == QLatin1Char('\'')) {
                QString value;
                int j = i + 1;
                for (;;) {
                    if (j >= n)
                        throw EFilterError(QStringLiteral("Filter: text starting at %1 has no closing quote.").arg(i + 1), i);
                    if (m_text[j] == QLatin1Char('\'')) {
                        if (j + 1 < n && m_text[j + 1] == QLatin1Char('\'')) {
                            value.append(QLatin1Char('\''));
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    value.append(m_text[j++]);
                }
                token.type = TTokenType::Text;
                token.text = value;
                i = j + 1;
            } else if (c == QLatin1Char('[')) {
                // Brackets allow spaces and keywords in names; the name ends at the first ']' and
                // is trimmed.
                const int close = int(m_text.indexOf(QLatin1Char(']'), i + 1));
                if (close < 0)
                    throw EFilterError(QStringLiteral("Filter: field name at %1 has no closing bracket.").arg(i + 1), i);
                token.type = TTokenType::Name;
                token.text = m_text.mid(i + 1, close - i - 1).trimmed();
                token.bracketed = true;
                if (token.text.isEmpty())
                    throw EFilterError(QStringLiteral("Filter: empty field name at %1.").arg(i + 1), i);
                i = close + 1;
            } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && m_text[i + 1].isDigit())) {
                int j = i;
                while (j < n && (m_text[j].isDigit() || m_text[j] == QLatin1Char('.')))
                    ++j;
                if (j < n && (m_text[j] == QLatin1Char('e') || m_text[j] == QLatin1Char('E'))) {
                    int k = j + 1;
                    if (k < n && (m_text[k] == QLatin1Char('+') || m_text[k] == QLatin1Char('-')))
                        ++k;
                    if (k < n && m_text[k].isDigit()) {
                        j = k;
                        while (j < n && m_text[j].isDigit())
                            ++j;
                    }
                }
                bool ok = false;
                token.type = TTokenType::Number;
                token.text = m_text.mid(i, j - i);
                token.number = token.text.toDouble(&ok);
                if (!ok)
                    throw EFilterError(QStringLiteral("Filter: '%1' at %2 is not a number.").arg(token.text).arg(i + 1), i);
                i = j;
            } else if (c.isLetter() || c == QLatin1Char('_')) {
                int j = i;
                while (j < n && (m_text[j].isLetterOrNumber() || m_text[j] == QLatin1Char('_')))
                    ++j;
                token.type = TTokenType::Name;
                token.text = m_text.mid(i, j - i);
                i = j;
            } else {
                // Two-character symbols come first so that "<=" is not read as "<" followed by
                // "=".
                static const char *const symbols[] = {"<>", "!=", "<=", ">=", "=", "<", ">", "(", ")", ",",
                                                      "+",  "-",  "*",  "/"};
                bool found = false;
                for (const char *symbol : symbols) {
                    const QLatin1StringView s(symbol);
                    if (QStringView(m_text).mid(i).startsWith(s)) {
                        token.type = TTokenType::Symbol;
                        token.text = QString(s);
                        i += int(s.size());
                        found = true;
                        break;
                    }
                }
                if (!found)
                    throw EFilterError(QStringLiteral("Filter: unexpected character '%1' at %2.").arg(c).arg(i + 1), i);
            }
            m_tokens.push_back(token);
        }
        // The End sentinel sits at the text length; Peek and Take clamp to it, so reading past the
        // end keeps returning End.
        TToken end;
        end.position = n;
        m_tokens.push_back(end);
    }

    const TToken &Peek(int ahead = 0) const
    {
        const size_t index = std::min(m_pos + size_t(ahead), m_tokens.size() - 1);
        return m_tokens[index];
    }
    TToken Take() { return m_tokens[std::min(m_pos++, m_tokens.size() - 1)]; }

    bool IsKeyword(const TToken &token, const char *keyword) const
    {
        // Keywords match in any letter case, but never a bracketed name, so [Or] is a field.
        return token.type == TTokenType::Name && !token.bracketed
               && token.text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
    }
    bool IsSymbol(const TToken &token, const char *symbol) const
    {
        return token.type == TTokenType::Symbol && token.text == QLatin1String(symbol);
    }
    // Names that cannot stand bare as a value or field name.
    bool IsReserved(const TToken &token) const
    {
        for (const char *keyword : {"AND", "OR", "NOT", "LIKE", "IS", "IN", "NULL", "TRUE", "FALSE"})
            if (IsKeyword(token, keyword))
                return true;
        return false;
    }
    // Always throws; the message says "at the end" when input ran out.
    [[noreturn]] void Expected(const char *what) const
    {
        const TToken &token = Peek();
        if (token.type == TTokenType::End)
            throw EFilterError(QStringLiteral("Filter: %1 expected at the end.").arg(Str(what)), token.position);
        throw EFilterError(QStringLiteral("Filter: %1 expected at %2, found '%3'.")
                               .arg(Str(what))
                               .arg(token.position + 1)
                               .arg(token.text),
                           token.position);
    }

    // Left-associative, and OR binds loosest: a OR b AND c parses as a OR (b AND c).
    TNodePtr ParseOr()
    {
        TNodePtr left = ParseAnd();
        while (IsKeyword(Peek(), "OR")) {
            const int pos = Take().position;
            left = std::make_unique<TLogicNode>(pos, false, std::move(left), ParseAnd());
        }
        return left;
    }

    TNodePtr ParseAnd()
    {
        TNodePtr left = ParseNot();
        while (IsKeyword(Peek(), "AND")) {
            const int pos = Take().position;
            left = std::make_unique<TLogicNode>(pos, true, std::move(left), ParseNot());
        }
        return left;
    }

    // NOT may repeat and covers a whole comparison: NOT A = 1 parses as NOT (A = 1).
    TNodePtr ParseNot()
    {
        if (IsKeyword(Peek(), "NOT")) {
            const int pos = Take().position;
            return std::make_unique<TNotNode>(pos, ParseNot());
        }
        return ParseComparison();
    }

    // At most one comparison per level, with no chaining: in "A = 1 = 2" the second '=' is left
    // over and Parse rejects it.
    TNodePtr ParseComparison()
    {
        TNodePtr left = ParseAdditive();
        const TToken &token = Peek();
        const int pos = token.position;
        static const struct
        {
            const char *symbol;
            TCompareOp op;
        } ops[] = {{"=", TCompareOp::Equal},      {"<>", TCompareOp::NotEqual}, {"!=", TCompareOp::NotEqual},
                   {"<", TCompareOp::Less},       {">", TCompareOp::Greater},   {"<=", TCompareOp::LessEqual},
                   {">=", TCompareOp::GreaterEqual}};
        for (const auto &entry : ops) {
            if (IsSymbol(token, entry.symbol)) {
                Take();
                return std::make_unique<TCompareNode>(pos, entry.op, std::move(left), ParseAdditive());
            }
        }
        if (IsKeyword(token, "IS")) {
            Take();
            bool negate = false;
            if (IsKeyword(Peek(), "NOT")) {
                Take();
                negate = true;
            }
            if (!IsKeyword(Peek(), "NULL"))
                Expected("NULL");
            Take();
            return std::make_unique<TIsNullNode>(pos, negate, std::move(left));
        }
        bool negate = false;
        // NOT is taken here only when LIKE or IN follows it; otherwise it is left in place, and
        // Parse reports it.
        if (IsKeyword(token, "NOT") && (IsKeyword(Peek(1), "LIKE") || IsKeyword(Peek(1), "IN"))) {
            Take();
            negate = true;
        }
        if (IsKeyword(Peek(), "LIKE")) {
            Take();
            return std::make_unique<TLikeNode>(pos, negate, std::move(left), ParseAdditive());
        }
        if (IsKeyword(Peek(), "IN")) {
            Take();
            if (!IsSymbol(Peek(), "("))
                Expected("'('");
            Take();
            // The list holds at least one item, and each item is a full additive expression.
            std::vector<TNodePtr> list;
            list.push_back(ParseAdditive());
            while (IsSymbol(Peek(), ",")) {
                Take();
                list.push_back(ParseAdditive());
            }
            if (!IsSymbol(Peek(), ")"))
                Expected("')'");
            Take();
            return std::make_unique<TInNode>(pos, negate, std::move(left), std::move(list));
        }
        return left;
    }

    TNodePtr ParseAdditive()
    {
        TNodePtr left = ParseMultiplicative();
        while (IsSymbol(Peek(), "+") || IsSymbol(Peek(), "-")) {
            const TToken op = Take();
            // The symbol token is a single character, which TArithNode keeps as its operator.
            left = std::make_unique<TArithNode>(op.position, op.text[0], std::move(left), ParseMultiplicative());
        }
        return left;
    }

    TNodePtr ParseMultiplicative()
    {
        TNodePtr left = ParseUnary();
        while (IsSymbol(Peek(), "*") || IsSymbol(Peek(), "/")) {
            const TToken op = Take();
            left = std::make_unique<TArithNode>(op.position, op.text[0], std::move(left), ParseUnary());
        }
        return left;
    }

    // Unary plus is dropped; "-5" becomes a negation of the literal 5.
    TNodePtr ParseUnary()
    {
        if (IsSymbol(Peek(), "-")) {
            const int pos = Take().position;
            return std::make_unique<TNegateNode>(pos, ParseUnary());
        }
        if (IsSymbol(Peek(), "+")) {
            Take();
            return ParseUnary();
        }
        return ParsePrimary();
    }

    TNodePtr ParsePrimary()
    {
        const TToken token = Peek();
        switch (token.type) {
        case TTokenType::Text:
            Take();
            return std::make_unique<TLiteralNode>(token.position, TValue::Text(token.text));
        case TTokenType::Number:
            Take();
            return std::make_unique<TLiteralNode>(token.position, TValue::Number(token.number));
        case TTokenType::Symbol:
            if (IsSymbol(token, "(")) {
                Take();
                TNodePtr inner = ParseOr();
                if (!IsSymbol(Peek(), ")"))
                    Expected("')'");
                Take();
                return inner;
            }
            // Expected throws, so control never falls through into the next case.
            Expected("a value");
        case TTokenType::Name:
            if (IsKeyword(token, "NULL")) {
                Take();
                return std::make_unique<TLiteralNode>(token.position, TValue::Null());
            }
            if (IsKeyword(token, "TRUE") || IsKeyword(token, "FALSE")) {
                Take();
                return std::make_unique<TLiteralNode>(token.position, TValue::Bool(IsKeyword(token, "TRUE")));
            }
            // A bare name directly followed by '(' is a function call; only UPPER, LOWER and TRIM
            // exist, and any other name throws.
            if (!token.bracketed && IsSymbol(Peek(1), "(")) {
                TFunction function;
                if (IsKeyword(token, "UPPER"))
                    function = TFunction::Upper;
                else if (IsKeyword(token, "LOWER"))
                    function = TFunction::Lower;
                else if (IsKeyword(token, "TRIM"))
                    function = TFunction::Trim;
                else
                    throw EFilterError(QStringLiteral("Filter: unknown function '%1' at %2.")
                                           .arg(token.text)
                                           .arg(token.position + 1),
                                       token.position);
                // Consumes the function name and the '('.
                Take();
                Take();
                TNodePtr argument = ParseOr();
                if (!IsSymbol(Peek(), ")"))
                    Expected("')'");
                Take();
                return std::make_unique<TFunctionNode>(token.position, function, std::move(argument));
            }
            // Keywords such as AND in the place of a value are errors, not field names.
            if (IsReserved(token))
                Expected("a value");
            Take();
            // Any other name is a field, resolved only at Bind.
            return std::make_unique<TFieldNode>(token.position, token.text);
        case TTokenType::End:
            Expected("a value");
        }
        Expected("a value");
    }

    QString m_text;
    std::vector<TToken> m_tokens;
    size_t m_pos = 0;
};

} // namespace

TFilterExpression::TFilterExpression() = default;
TFilterExpression::~TFilterExpression() = default;

// The returned expression is unbound; options are stored now and take effect at Bind.
std::shared_ptr<TFilterExpression> TFilterExpression::Parse(const QString &text, TFilterOptions options)
{
    std::shared_ptr<TFilterExpression> expression(new TFilterExpression);
    expression->m_root = TParser(text).Parse();
    expression->m_options = options;
    return expression;
}

void TFilterExpression::Bind(const TClientDataSet &dataSet)
{
    // Cleared first so that a Bind that throws leaves the expression marked unbound.
    m_bound = false;
    m_root->Bind(dataSet, m_options);
    RequireCondition(*m_root);
    m_bound = true;
}

bool TFilterExpression::Matches(const TClientDataSet &dataSet, int row) const
{
    const TValue result = m_root->Eval(dataSet, row);
    // Both false and null reject the row.
    return result.kind == TKind::Bool && result.b;
}

// Names are collected from the parse tree in order, with duplicates kept; this needs no Bind.
QStringList TFilterExpression::FieldNames() const
{
    QStringList names;
    m_root->CollectFields(names);
    return names;
}
