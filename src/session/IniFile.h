#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A Windows-style ini file read and written line by line, so that everything we do not
// change stays byte for byte as it was: comments, blank lines, the order of sections and
// keys, the letter case of names and sections we do not own. Names are matched without
// regard to case; values are text with surrounding blanks trimmed and, as the Windows ini
// reader does, one pair of matching quotes around them dropped ("x" and 'x' read as x). Text
// is UTF-8; a line that is not valid UTF-8 (an older file in a Windows code page) is read as
// Latin-1 and, unless changed, written back with its original bytes. A byte-order mark at the
// start is skipped on reading and kept on saving.
//
// When a section or key appears twice, the first one is read and written, as Windows
// does; deleting removes every occurrence so that a duplicate cannot take its place.
class TIniFile
{
public:
    explicit TIniFile(QString fileName);

    QString FileName() const { return m_fileName; }

    // Reads the file. A missing file is an empty file. False, with a reason in `error`,
    // when the file exists but cannot be read (no permission, a folder, too large).
    bool Load(QString *error = nullptr);

    // Writes the whole file atomically: a temporary file renamed over the target, so a
    // failure never leaves a truncated file; then the folder is synced so that the new name
    // survives a power loss. False, with a reason in `error`, on failure.
    bool Save(QString *error = nullptr) const;

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Decimal integer with optional sign; anything else gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // Any integer other than 0 is true; text that is not an integer gives the default.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

    QStringList Sections() const;
    QStringList Keys(const QString &section) const;

    // Strict decimal integer as ReadInteger understands it.
    static bool ParseInteger(const QString &text, int *value);

    // One pair of matching quotes around `value` dropped, as values are read.
    static QString Unquote(const QString &value);
    // The text to write for `value` so that it reads back as `value`.
    static QString Quote(const QString &value);

    // Files above this size are refused rather than read into memory.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

private:
    struct TLine
    {
        QByteArray raw;     // the bytes as read, without the line break
        QString key;        // empty for comments, blank lines and other text
        QString value;      // value of a key line: trimmed, without its pair of quotes
        bool dirty = false; // rewritten as key=value on save
        bool unterminated = false; // the file's last line, read without a line break after it
    };
    struct TSection
    {
        QString name;      // empty for the lines before the first section header
        bool header = false;
        QByteArray rawHeader;
        bool unterminatedHeader = false; // the header is the file's last line, without a line break
        std::vector<TLine> lines;
    };

    const TSection *findSection(const QString &name) const;
    TSection *findSection(const QString &name);
    static const TLine *findKey(const TSection &section, const QString &key);
    static TLine *findKey(TSection &section, const QString &key);
    void parse(const QByteArray &data);

    QString m_fileName;
    std::vector<TSection> m_sections;
    QByteArray m_eol;
    QByteArray m_bom; // the byte-order mark the file began with, written back on save
};
