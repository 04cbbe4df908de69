#pragma once

#include "wire/WireDelta.h"
#include "wire/WireErrors.h"

#include <QList>
#include <QString>
#include <QVariant>

// The refusals of one apply of a delta: each names the caller's row and the message shown for
// it. Past the caller's limit of errors the apply is abandoned as a whole.
class TApplyErrors
{
public:
    explicit TApplyErrors(int MaxErrors)
        : m_maxErrors(MaxErrors)
    {
    }

    // Refuses `Row` with `Message`; the refusal is Last() until the next one.
    void Fail(int Row, const QString &Message)
    {
        TWireApplyError error;
        error.row = Row;
        error.code = ServerErrorCode::ServerMessage;
        error.message = Message;
        m_list.append(error);
    }
    TWireApplyError &Last() { return m_list.last(); }
    const QList<TWireApplyError> &List() const { return m_list; }
    bool OverLimit() const { return m_maxErrors >= 0 && m_list.size() > m_maxErrors; }

private:
    int m_maxErrors;
    QList<TWireApplyError> m_list;
};

// A cell of a delta row by the provider's column (`ColumnOf` maps the delta's columns to the
// provider's, -1 for unknown ones); null when the delta lacks the column.
inline QVariant DeltaCell(const QList<int> &ColumnOf, const QVariantList &Values, int Column)
{
    const int at = int(ColumnOf.indexOf(Column));
    return at < 0 ? QVariant() : Values.value(at);
}
