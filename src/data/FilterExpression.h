#pragma once

#include "data/DataTypes.h"

#include <QString>
#include <QStringList>

#include <memory>

class TClientDataSet;

// A compiled filter text (docs/data.md, "Filters"): comparisons, LIKE with % and _,
// IS [NOT] NULL, IN, AND, OR, NOT, parentheses, a Boolean field on its own ("[Muokkaus]"),
// numbers, 'texts' ('' for a quote), TRUE, FALSE, NULL, + - * / and UPPER, LOWER, TRIM.
// Field names are plain words or in brackets; names and keywords ignore case.
//
// Logic is three-valued as in SQL: a comparison with null is unknown, and a row passes only
// when the whole expression is true.
class TFilterExpression
{
public:
    // Throws EFilterError for text that does not parse.
    static std::shared_ptr<TFilterExpression> Parse(const QString &text, TFilterOptions options);
    ~TFilterExpression();

    // Resolves the field names against the dataset's fields and fits literals to the fields
    // they are compared with ('2024-01-31' to a date field). Throws EFilterError for unknown
    // fields, a literal that does not fit, or a non-Boolean field standing as a condition.
    void Bind(const TClientDataSet &dataSet);
    bool IsBound() const { return m_bound; }
    // Whether the data row passes; the expression must be bound to this dataset.
    bool Matches(const TClientDataSet &dataSet, int row) const;
    QStringList FieldNames() const;

    struct TNode;

private:
    TFilterExpression();

    std::unique_ptr<TNode> m_root;
    TFilterOptions m_options;
    bool m_bound = false;
};
