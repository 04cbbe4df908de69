/*
 * Reads and writes the signed update manifest. Parse first refuses oversize text. It then splits
 * the text into exactly seven lines, each of which must begin with its expected "Name: " prefix in
 * the order of kNames. Each value is then validated, and a manifest is filled only when every
 * check passes. Text writes the same seven lines back in the same order, so Parse accepts what
 * Text produces for valid fields. Versions are packed as four 16-bit parts into one quint64, so
 * plain integer comparison orders them.
 */
#include "wire/UpdateManifest.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace
{

// The order and count of these names define the accepted lines: Parse and Text both index values
// by position, so values[2] is always the version and values[6] the digest.
const char *const kNames[] = {"Tikla-Update", "Package", "Version", "Architecture", "File", "Size", "SHA256"};

// `error` may be null when the caller wants no message; the text is then dropped.
bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Each part must be one to five digits, which refuses signs, spaces and empty parts; the 0xFFFF
// test then refuses 65536 to 99999. Parts are shifted in from the left, so "1.0.1025.2" becomes
// 0x0001000004010002, that is 281475043885058, and any three-part or five-part text is refused.
std::optional<quint64> TUpdateManifest::ParseVersion(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint64 version = 0;
    for (const QString &part : parts) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        const uint number = part.toUInt();
        if (!digits.match(part).hasMatch() || number > 0xFFFF)
            return std::nullopt;
        version = (version << 16) | number;
    }
    return version;
}

// Inverse of ParseVersion: 281475043885058 splits back into 1, 0, 1025 and 2.
QString TUpdateManifest::VersionString(quint64 version)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(version >> 48)
        .arg((version >> 32) & 0xFFFF)
        .arg((version >> 16) & 0xFFFF)
        .arg(version & 0xFFFF);
}

bool TUpdateManifest::IsPlainFileName(const QString &name)
{
    // The first character cannot be a dot, so names such as ".", ".." and hidden files are
    // refused; a slash is never allowed, and the whole name is at most 200 characters.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_+~-][A-Za-z0-9._+~-]{0,199}$"));
    return plain.match(name).hasMatch();
}

QString TUpdateManifest::PackageFileName(const QString &package, quint64 version, const QString &architecture)
{
    return package + QLatin1Char('_') + VersionString(version) + QLatin1Char('_') + architecture +
           QStringLiteral(".deb");
}

QString TUpdateManifest::BuildArchitecture()
{
    return QStringLiteral(TIKLA_DEB_ARCHITECTURE);
}

std::optional<TUpdateManifest> TUpdateManifest::Parse(const QByteArray &text, QString *error)
{
    if (text.size() > MaxSize) {
        Fail(error, QStringLiteral("the manifest is larger than %1 bytes").arg(MaxSize));
        return std::nullopt;
    }
    QList<QByteArray> lines = text.split('\n');
    // One trailing newline is allowed; text ending in "\n\n" leaves an empty eighth line and is
    // refused by the count check.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const int count = int(std::size(kNames));
    if (lines.size() != count) {
        Fail(error, QStringLiteral("the manifest has %1 lines, not %2").arg(lines.size()).arg(count));
        return std::nullopt;
    }
    QStringList values;
    for (int i = 0; i < count; ++i) {
        const QByteArray prefix = QByteArray(kNames[i]) + ": ";
        if (!lines[i].startsWith(prefix)) {
            Fail(error, QStringLiteral("line %1 of the manifest is not %2").arg(i + 1).arg(QLatin1String(kNames[i])));
            return std::nullopt;
        }
        // The value is everything after ": ", including trailing spaces, which then fail the
        // value's pattern.
        values << QString::fromUtf8(lines[i].mid(prefix.size()));
    }
    // The same pattern serves the package name and the architecture.
    static const QRegularExpression name(QStringLiteral("^[a-z0-9][a-z0-9.+-]{0,99}$"));
    static const QRegularExpression sha(QStringLiteral("^[0-9a-f]{64}$"));
    // At most 15 digits, so toLongLong below cannot overflow a qint64.
    static const QRegularExpression size(QStringLiteral("^[0-9]{1,15}$"));
    TUpdateManifest manifest;
    const std::optional<quint64> version = ParseVersion(values[2]);
    if (values[0] != QLatin1String("1"))
        Fail(error, QStringLiteral("unknown manifest format ") + values[0]);
    else if (!name.match(values[1]).hasMatch())
        Fail(error, QStringLiteral("invalid package name"));
    else if (!version)
        Fail(error, QStringLiteral("invalid version"));
    else if (!name.match(values[3]).hasMatch())
        Fail(error, QStringLiteral("invalid architecture"));
    else if (!IsPlainFileName(values[4]))
        Fail(error, QStringLiteral("invalid file name"));
    else if (!size.match(values[5]).hasMatch())
        Fail(error, QStringLiteral("invalid size"));
    else if (!sha.match(values[6]).hasMatch())
        Fail(error, QStringLiteral("invalid SHA256"));
    else {
        manifest.Package = values[1];
        manifest.Version = *version;
        manifest.Architecture = values[3];
        manifest.File = values[4];
        manifest.Size = values[5].toLongLong();
        // 64 hexadecimal digits give exactly 32 bytes.
        manifest.Sha256 = QByteArray::fromHex(values[6].toLatin1());
        return manifest;
    }
    return std::nullopt;
}

QByteArray TUpdateManifest::Text() const
{
    // Sha256.toHex writes lower-case digits, matching the pattern Parse requires.
    const QString values[] = {QStringLiteral("1"),
                              Package,
                              VersionString(Version),
                              Architecture,
                              File,
                              QString::number(Size),
                              QString::fromLatin1(Sha256.toHex())};
    QByteArray text;
    for (int i = 0; i < int(std::size(kNames)); ++i)
        text += QByteArray(kNames[i]) + ": " + values[i].toUtf8() + '\n';
    return text;
}
