/*
 * Turns the server's code configuration into a list of code fields. SetText splits the text into
 * ordered name=value pairs in FData. Parse then rebuilds FItems from "Total" and from each field's
 * name, value and length keys, and appends the summed "Code length". Both loaders only fetch the
 * text and pass it to SetText; LoadFromFile reads it under a non-blocking shared flock and retries
 * while the file is held.
 */
#include "session/CodesCfg.h"

#include "session/DBModule.h"
#include "session/SessionExceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool TCodeEnumerator::MoveNext()
{
    // Example: with 3 fields the index goes from -1 to 0, 1 and 2; the fourth call answers false
    // and leaves it at 2.
    if (FIndex + 1 >= FCfg.Count())
        return false;
    ++FIndex;
    return true;
}

TCodeField &TCodeEnumerator::Current() const
{
    return FCfg.Items(FIndex);
}

TCodeField &TCodesCfg::Add()
{
    FItems.push_back(std::make_unique<TCodeField>());
    return *FItems.back();
}

void TCodesCfg::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
}

QString TCodesCfg::Text() const
{
    QStringList lines;
    // A value keeps any '=' after the first, so "a=b=c" comes back unchanged; a line without '='
    // comes back as "name=".
    for (const auto &pair : FData)
        lines.append(pair.first + QLatin1Char('=') + pair.second);
    return lines.join(QLatin1Char('\n'));
}

void TCodesCfg::SetLines(const QStringList &lines)
{
    FData.clear();
    for (const QString &line : lines) {
        // Names and values are not trimmed, so "Total = 3" stores the name "Total " and
        // Value("Total") does not find it.
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            FData.append({line, QString()});
        else
            FData.append({line.left(eq), line.mid(eq + 1)});
    }
}

void TCodesCfg::SetText(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    SetLines(text.split(breaks));
    Parse();
}

QString TCodesCfg::Value(const QString &name) const
{
    for (const auto &pair : FData) {
        // Letter case is ignored, and among duplicate names the first wins.
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QString();
}

int TCodesCfg::IntegerValue(const QString &name) const
{
    bool ok = false;
    const int value = Value(name).trimmed().toInt(&ok);
    return ok ? value : 0;
}

void TCodesCfg::Parse()
{
    FItems.clear();
    // A "Code length" of an earlier parse is made anew from this text's fields.
    for (qsizetype i = FData.size() - 1; i >= 0; --i) {
        // Scanning from the end lets removeAt drop each match without skipping the entry that
        // moves into its place.
        if (FData.at(i).first.compare(QLatin1String("Code length"), Qt::CaseInsensitive) == 0)
            FData.removeAt(i);
    }
    int sum = 0;
    // A missing, non-numeric or negative "Total" makes no fields and appends "Code length=0".
    const int total = FieldCount();
    for (int i = 1; i <= total; ++i) {
        const QString name = QStringLiteral("field%1").arg(i);
        TCodeField &field = Add();
        field.DisplayName = Value(name + QStringLiteral(" name"));
        field.FieldName = Value(name);
        const QString lengthText = Value(name + QStringLiteral(" length"));
        bool ok = false;
        const int length = lengthText.trimmed().toInt(&ok);
        if (!ok) {
            // Removes the field just added, so only the earlier fields remain. No "Code length" is
            // appended, which makes CodeLength answer 0.
            Delete(Count() - 1);
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(lengthText));
        }
        // A project code is at most 300 characters; a longer or negative field would make the
        // code's padding and cutting work on nonsense (or allocate gigabytes).
        if (length < 0 || length > MaxCodeLength - sum) {
            // Testing against MaxCodeLength - sum, which lies in 0..300, cannot overflow as sum +
            // length could. Example: lengths 200 then 150 fail at field 2.
            Delete(Count() - 1);
            throw EConvertError(QStringLiteral("Code field %1 has the length %2; the fields may be %3 characters long in all.")
                                    .arg(i)
                                    .arg(length)
                                    .arg(MaxCodeLength));
        }
        field.Length = length;
        sum += length;
    }
    // Example: lengths 4, 3 and 5 append "Code length=12".
    FData.append({QStringLiteral("Code length"), QString::number(sum)});
}

void TCodesCfg::LoadFromServer()
{
    if (TDBModule *module = DBModule())
        SetText(module->GetCodesCfg());
}

namespace {

// Whether a failure to read means that another process holds the file: a lock on it (shared
// reads wait for a writer's exclusive lock) or a file busy being written.
bool HeldByOther(int error)
{
    return error == EWOULDBLOCK || error == EAGAIN || error == EBUSY || error == ETXTBSY;
}

// Reads the whole file under a shared lock; 0 or the errno of the failure.
int ReadLocked(const QString &fileName, QByteArray &data)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    // LOCK_NB makes a conflicting exclusive lock fail at once with EWOULDBLOCK instead of waiting;
    // LoadFromFile does the retrying.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        result = errno;
    } else {
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                data.append(buffer, n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                result = errno;
                break;
            }
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return result;
}

} // namespace

void TCodesCfg::LoadFromFile(const QString &FileName)
{
    if (!QFileInfo::exists(FileName))
        return;
    QByteArray data;
    for (int attempt = 1;; ++attempt) {
        data.clear();
        const int error = ReadLocked(FileName, data);
        if (error == 0)
            break;
        if (!HeldByOther(error) || attempt >= 10)
            throw EInOutError(QString::fromLocal8Bit(std::strerror(error)));
    }
    QString text = QString::fromUtf8(data);
    // Without this step, the byte order mark would begin the first name, and a first line
    // "Total=3" would not be found.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    SetText(text);
}

TCodeField *TCodesCfg::FieldByName(const QString &Name) const
{
    for (const auto &item : FItems) {
        // The match is exact and case-sensitive, unlike Value's lookup of names.
        if (item->FieldName == Name)
            return item.get();
    }
    return nullptr;
}
