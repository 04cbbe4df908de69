#include "session/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

QString decodeLine(const QByteArray &raw)
{
    // A byte-order mark inside the text is a character of its line, not something to skip:
    // only the file's one mark at the start is (see parse).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(raw);
    if (utf8.hasError())
        return QString::fromLatin1(raw);
    return text;
}

// A line break inside a value would end the line early and turn the rest into keys or
// sections of their own, so values are kept on one line.
QString oneLine(const QString &value)
{
    QString result = value;
    result.replace(QLatin1String("\r\n"), QLatin1String(" "));
    result.replace(QLatin1Char('\r'), QLatin1Char(' '));
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

bool isBlank(const QByteArray &raw)
{
    return raw.trimmed().isEmpty();
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The rename lives in the folder's entries: until they reach the disk, a power loss can
// bring back the old file or none. A folder that cannot be opened, or a file system that
// cannot sync one, is left as it is; a sync that fails is reported.
bool syncFolder(const QString &folder, QString *error)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int syncErrno = errno;
    ::close(fd);
    if (result != 0 && syncErrno != EINVAL && syncErrno != EROFS) {
        *error = QString::fromLocal8Bit(std::strerror(syncErrno));
        return false;
    }
#else
    Q_UNUSED(folder);
    Q_UNUSED(error);
#endif
    return true;
}

} // namespace

TIniFile::TIniFile(QString fileName)
    : m_fileName(std::move(fileName))
{
#ifdef Q_OS_WIN
    m_eol = "\r\n";
#else
    m_eol = "\n";
#endif
    parse(QByteArray());
}

bool TIniFile::Load(QString *error)
{
    parse(QByteArray());
    const QFileInfo info(m_fileName);
    if (!info.exists())
        return true;
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (info.isDir())
        return fail(QStringLiteral("%1 is a folder, not a file").arg(m_fileName));
    if (info.size() > MaxFileSize)
        return fail(QStringLiteral("%1 is too large (%2 bytes)").arg(m_fileName).arg(info.size()));
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open %1: %2").arg(m_fileName, file.errorString()));
    // Room for what the file holds and one byte more, which shows a file that grew since;
    // more only as it turns up (a device or pipe reports no size), never past the limit.
    QByteArray data(qsizetype(info.size()) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == data.size()) {
            if (used > MaxFileSize)
                return fail(QStringLiteral("%1 is too large").arg(m_fileName));
            data.resize(qsizetype(std::min<qint64>(qint64(used) * 2 + 4096, MaxFileSize + 1)));
        }
        const qint64 got = file.read(data.data() + used, data.size() - used);
        if (got < 0)
            return fail(QStringLiteral("cannot read %1: %2").arg(m_fileName, file.errorString()));
        if (got == 0)
            break;
        used += qsizetype(got);
    }
    data.truncate(used);
    parse(data);
    return true;
}

void TIniFile::parse(const QByteArray &input)
{
    m_sections.clear();
    m_sections.push_back(TSection{});
    m_bom.clear();

    // Exactly one mark is the file's; a second one is text of the first line, so that line
    // reads (and stays) as what it is rather than turning into a section header.
    QByteArray data = input;
    static constexpr char Bom[] = "\xEF\xBB\xBF";
    if (data.startsWith(Bom)) {
        m_bom = Bom;
        data.remove(0, m_bom.size());
    }
    if (data.contains("\r\n"))
        m_eol = "\r\n";
    else if (data.contains('\n'))
        m_eol = "\n";
    if (data.isEmpty())
        return;

    QList<QByteArray> rawLines = data.split('\n');
    const bool finalEol = rawLines.last().isEmpty();
    if (finalEol)
        rawLines.removeLast();

    for (QByteArray raw : std::as_const(rawLines)) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString text = decodeLine(raw);
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            if (close > 0) {
                TSection section;
                section.name = trimmed.mid(1, close - 1).trimmed();
                section.header = true;
                section.rawHeader = raw;
                m_sections.push_back(std::move(section));
                continue;
            }
        }
        TLine line;
        line.raw = raw;
        const bool comment = trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (!comment && equals > 0) {
            line.key = trimmed.left(equals).trimmed();
            line.value = Unquote(trimmed.mid(equals + 1).trimmed());
        }
        m_sections.back().lines.push_back(std::move(line));
    }

    if (!finalEol) {
        TSection &last = m_sections.back();
        if (!last.lines.empty())
            last.lines.back().unterminated = true;
        else
            last.unterminatedHeader = true;
    }
}

bool TIniFile::Save(QString *error) const
{
    // Every line ends with a line break, except that a file which ended without one keeps it
    // that way while its last line is still last and untouched.
    QByteArray out = m_bom;
    bool endsOpen = false;
    auto put = [&](const QByteArray &bytes, bool unterminated) {
        out += bytes;
        out += m_eol;
        endsOpen = unterminated;
    };
    for (const TSection &section : m_sections) {
        if (section.header)
            put(section.rawHeader, section.unterminatedHeader);
        for (const TLine &line : section.lines) {
            if (line.dirty)
                put((line.key + QLatin1Char('=') + Quote(line.value)).toUtf8(), false);
            else
                put(line.raw, line.unterminated);
        }
    }
    if (endsOpen)
        out.chop(m_eol.size());

    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const bool existed = QFileInfo::exists(m_fileName);
    QSaveFile file(m_fileName);
    // Unbuffered, so that a short write (disk full, size limit) shows here: a failure while
    // commit() flushes its buffer is not reliably reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    // A new settings file may hold credentials: only its owner may read it. An existing
    // file keeps the permissions it has.
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const qint64 written = file.write(out);
    if (written != out.size()) {
        const QString reason = written < 0 ? file.errorString()
                                           : QStringLiteral("incomplete write (%1 of %2 bytes)").arg(written).arg(out.size());
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    QString syncError;
    if (!syncFolder(QFileInfo(m_fileName).absolutePath(), &syncError))
        return fail(QStringLiteral("%1 was written, but its folder could not be synced: %2").arg(m_fileName, syncError));
    return true;
}

const TIniFile::TSection *TIniFile::findSection(const QString &name) const
{
    for (const TSection &section : m_sections) {
        if (section.header && section.name.compare(name, Qt::CaseInsensitive) == 0)
            return &section;
    }
    return nullptr;
}

TIniFile::TSection *TIniFile::findSection(const QString &name)
{
    return const_cast<TSection *>(std::as_const(*this).findSection(name));
}

const TIniFile::TLine *TIniFile::findKey(const TSection &section, const QString &key)
{
    for (const TLine &line : section.lines) {
        if (!line.key.isEmpty() && line.key.compare(key, Qt::CaseInsensitive) == 0)
            return &line;
    }
    return nullptr;
}

TIniFile::TLine *TIniFile::findKey(TSection &section, const QString &key)
{
    return const_cast<TLine *>(findKey(std::as_const(section), key));
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const TSection *s = findSection(section);
    if (!s)
        return defaultValue;
    const TLine *line = findKey(*s, key);
    return line ? line->value : defaultValue;
}

bool TIniFile::ParseInteger(const QString &text, int *value)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
        negative = t.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= t.size())
        return false;
    qint64 result = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        result = result * 10 + (c.unicode() - '0');
        if (result > qint64(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        result = -result;
    if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
        return false;
    if (value)
        *value = int(result);
    return true;
}

QString TIniFile::Unquote(const QString &value)
{
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

QString TIniFile::Quote(const QString &value)
{
    // Only a value that would lose its own quotes on reading needs a pair of its own.
    if (Unquote(value) != value)
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    int value = 0;
    if (!ParseInteger(ReadString(section, key, QString()), &value))
        return defaultValue;
    return value;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString text = oneLine(value).trimmed();
    TSection *s = findSection(section);
    if (!s) {
        TSection added;
        added.name = section;
        added.header = true;
        added.rawHeader = (QLatin1Char('[') + section + QLatin1Char(']')).toUtf8();
        m_sections.push_back(std::move(added));
        s = &m_sections.back();
    }
    if (TLine *line = findKey(*s, key)) {
        if (line->value != text) {
            line->value = text;
            line->dirty = true;
        }
        return;
    }
    // New keys go after the last line with content, so blank lines that separate this
    // section from the next stay where they are.
    auto pos = s->lines.end();
    while (pos != s->lines.begin() && isBlank((pos - 1)->raw) && !(pos - 1)->dirty)
        --pos;
    TLine line;
    line.key = key;
    line.value = text;
    line.dirty = true;
    s->lines.insert(pos, std::move(line));
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    const TSection *s = findSection(section);
    return s && findKey(*s, key);
}

void TIniFile::EraseSection(const QString &section)
{
    std::erase_if(m_sections, [&section](const TSection &s) {
        return s.header && s.name.compare(section, Qt::CaseInsensitive) == 0;
    });
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    for (TSection &s : m_sections) {
        if (!s.header || s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        std::erase_if(s.lines, [&key](const TLine &line) {
            return !line.key.isEmpty() && line.key.compare(key, Qt::CaseInsensitive) == 0;
        });
    }
}

QStringList TIniFile::Sections() const
{
    QStringList result;
    for (const TSection &section : m_sections) {
        if (section.header && !result.contains(section.name, Qt::CaseInsensitive))
            result.append(section.name);
    }
    return result;
}

QStringList TIniFile::Keys(const QString &section) const
{
    QStringList result;
    const TSection *s = findSection(section);
    if (!s)
        return result;
    for (const TLine &line : s->lines) {
        if (!line.key.isEmpty() && !result.contains(line.key, Qt::CaseInsensitive))
            result.append(line.key);
    }
    return result;
}
