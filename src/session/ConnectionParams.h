#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The parameter list of a connection: ordered name=value entries whose names are matched
// without regard to case. A connection that is recreated takes a copy of the whole list.
class TConnectionParams
{
public:
    TConnectionParams() = default;
    TConnectionParams(std::initializer_list<QPair<QString, QString>> entries);

    // The value of `name`, or empty text when there is no such entry.
    QString Value(const QString &name) const;
    // Replaces the value of an existing entry (keeping its place and spelling), or appends
    // a new entry at the end.
    void SetValue(const QString &name, const QString &value);
    bool Contains(const QString &name) const;
    QStringList Names() const;
    qsizetype Count() const { return m_entries.size(); }

    // Same entries in the same order; names compared without regard to case.
    friend bool operator==(const TConnectionParams &a, const TConnectionParams &b);
    friend bool operator!=(const TConnectionParams &a, const TConnectionParams &b) { return !(a == b); }

private:
    qsizetype indexOf(const QString &name) const;

    QList<QPair<QString, QString>> m_entries;
};
