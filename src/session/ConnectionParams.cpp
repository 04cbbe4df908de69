/*
 * Keeps a connection's parameters as an ordered list of name/value pairs searched one by one.
 * Every lookup, replacement and membership test goes through indexOf, which matches names without
 * regard to case, so "Host" and "HOST" name the same entry.
 */
#include "session/ConnectionParams.h"

TConnectionParams::TConnectionParams(std::initializer_list<QPair<QString, QString>> entries)
{
    // A name repeated in `entries` folds into one entry: the last value wins and the first
    // spelling is kept.
    for (const auto &entry : entries)
        SetValue(entry.first, entry.second);
}

qsizetype TConnectionParams::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    // -1 means "not found"; Value, SetValue and Contains each test the index's sign.
    return -1;
}

QString TConnectionParams::Value(const QString &name) const
{
    const qsizetype i = indexOf(name);
    // A missing entry and an empty value both read as empty text; Contains tells them apart.
    return i < 0 ? QString() : m_entries.at(i).second;
}

void TConnectionParams::SetValue(const QString &name, const QString &value)
{
    const qsizetype i = indexOf(name);
    if (i < 0)
        m_entries.append({name, value});
    else
        m_entries[i].second = value;
}

bool TConnectionParams::Contains(const QString &name) const
{
    return indexOf(name) >= 0;
}

QStringList TConnectionParams::Names() const
{
    QStringList names;
    names.reserve(m_entries.size());
    for (const auto &entry : m_entries)
        names.append(entry.first);
    return names;
}

bool operator==(const TConnectionParams &a, const TConnectionParams &b)
{
    // Order counts: {a,b} and {b,a} are unequal, and values compare with case.
    if (a.m_entries.size() != b.m_entries.size())
        return false;
    for (qsizetype i = 0; i < a.m_entries.size(); ++i) {
        const auto &x = a.m_entries.at(i);
        const auto &y = b.m_entries.at(i);
        if (x.first.compare(y.first, Qt::CaseInsensitive) != 0 || x.second != y.second)
            return false;
    }
    return true;
}
