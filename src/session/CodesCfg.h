#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One field of a project code: its name, the name shown for it and its width in characters.
class TCodeField
{
public:
    QString DisplayName;
    QString FieldName;
    int Length = 0;
    bool Visible = true;
};

class TCodesCfg;

// Walks the fields of a configuration in order: starts before the first, MoveNext advances
// while fields remain, Current is the field.
class TCodeEnumerator
{
public:
    explicit TCodeEnumerator(const TCodesCfg &cfg)
        : FCfg(cfg)
    {
    }
    bool MoveNext();
    TCodeField &Current() const;

private:
    const TCodesCfg &FCfg;
    int FIndex = -1;
};

// How a project code is made of fields, read from the server's code configuration: name=value
// lines ("Total", "field1", "field1 name", "field1 length", ..., "Id length"). The text is kept
// as received; the fields are made from it by each load, and "Code length" (the sum of the
// field lengths) is added to it.
class TCodesCfg
{
public:
    // The width of a project code (Projektikoodi) and so the most the fields may take in all.
    static constexpr int MaxCodeLength = 300;

    TCodesCfg() = default;
    TCodesCfg(const TCodesCfg &) = delete;
    TCodesCfg &operator=(const TCodesCfg &) = delete;

    int Count() const { return int(FItems.size()); }
    TCodeField &Items(int index) const { return *FItems.at(size_t(index)); }
    TCodeField &Add();
    void Delete(int index);
    // Removes the fields; the text stays until the next load.
    void Clear() { FItems.clear(); }

    // Values of the text; 0 when missing or not a number.
    int FieldCount() const { return IntegerValue(QStringLiteral("Total")); }
    int CodeLength() const { return IntegerValue(QStringLiteral("Code length")); }
    int IdLength() const { return IntegerValue(QStringLiteral("Id length")); }

    // The text as name=value lines.
    QString Text() const;
    // Takes `text` as the configuration and makes the fields from it. A field length that is
    // not a number, is negative or takes the fields beyond MaxCodeLength throws EConvertError;
    // the fields before it stay.
    void SetText(const QString &text);

    // Takes the session module's GetCodesCfg (when a module exists) and parses it. What the
    // call throws reaches the caller.
    void LoadFromServer();
    // Reads the file when it exists. A file another process holds locked is tried again at
    // once, 10 attempts in all; any other failure, or the tenth lock failure, throws
    // EInOutError with the system's text for the error.
    void LoadFromFile(const QString &FileName);

    // The first field whose FieldName equals `Name` exactly, or nullptr.
    TCodeField *FieldByName(const QString &Name) const;

    TCodeEnumerator GetEnumerator() const { return TCodeEnumerator(*this); }
    // For range-for.
    class const_iterator
    {
    public:
        const_iterator(const TCodesCfg *cfg, int index)
            : m_cfg(cfg)
            , m_index(index)
        {
        }
        TCodeField &operator*() const { return m_cfg->Items(m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator!=(const const_iterator &other) const { return m_index != other.m_index; }

    private:
        const TCodesCfg *m_cfg;
        int m_index;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, Count()); }

private:
    void Parse();
    QString Value(const QString &name) const;
    int IntegerValue(const QString &name) const;
    void SetLines(const QStringList &lines);

    std::vector<std::unique_ptr<TCodeField>> FItems;
    // The configuration as name=value pairs, in the order received.
    QList<QPair<QString, QString>> FData;
};
