#pragma once

#include "platform/Exception.h"

// A misuse of a dataset or a value a field cannot take: a field that does not exist, a
// required field left empty, an edit of a read-only field or dataset, a bad bookmark.
class EDataSetError : public TException
{
public:
    using TException::TException;
};

// A filter text that does not parse or names a field the dataset does not have. `Position`
// is the character offset in the text where the problem was found.
class EFilterError : public EDataSetError
{
public:
    EFilterError(const QString &message, int position)
        : EDataSetError(message)
        , m_position(position)
    {
    }
    int Position() const { return m_position; }

private:
    int m_position;
};
