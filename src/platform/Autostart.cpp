/*
 * Reads, writes and removes the "start with the system" entry, with one implementation per
 * platform chosen at compile time. On Windows a quoted command goes under the user's Run registry
 * key and is read back by taking the text inside its quotes. Elsewhere a desktop entry file is
 * written through QSaveFile with an Exec value escaped in two layers; reading parses the [Desktop
 * Entry] group, undoes the string escapes, then undoes the quoting to recover the program.
 * IsEnabled compares that program with the given path without regard to case.
 */
#include "platform/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

#ifdef Q_OS_WIN
const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");

// A Run command with blanks in its path must be quoted, or Windows may start a program
// named after the path's first word instead.
QString runCommand(const QString &exePath)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(exePath) + QLatin1Char('"');
}

QString programOfRunCommand(QString command)
{
    // A quoted command yields the text between its first two quotes, or empty when the closing one
    // is missing; an unquoted command is returned whole, arguments included.
    command = command.trimmed();
    if (command.startsWith(QLatin1Char('"'))) {
        const qsizetype close = command.indexOf(QLatin1Char('"'), 1);
        return close < 0 ? QString() : command.mid(1, close - 1);
    }
    return command;
}
#else

// Escapes of a desktop entry's string values (\s \n \t \r \\).
QString unescapeValue(const QString &value)
{
    QString result;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Ordinary characters, and a final backslash with nothing after it, are copied as they
        // are.
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            result += c;
            continue;
        }
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case 's': result += QLatin1Char(' '); break;
        case 'n': result += QLatin1Char('\n'); break;
        case 't': result += QLatin1Char('\t'); break;
        case 'r': result += QLatin1Char('\r'); break;
        case '\\': result += QLatin1Char('\\'); break;
        // An unknown escape such as \q keeps its backslash and stays two characters.
        default: result += QLatin1Char('\\'); result += n; break;
        }
    }
    return result;
}

struct TDesktopEntry
{
    QString exec;
    bool hidden = false;
};

TDesktopEntry readDesktopEntry(const QString &path)
{
    TDesktopEntry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inEntry = false;
    while (!file.atEnd()) {
        // Each read is capped at 64 KiB, so a longer line continues on the next read.
        const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Only keys inside the [Desktop Entry] group count; any other group header stops
            // reading until that group appears again.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without a key before '=' are skipped.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Exec"))
            entry.exec = unescapeValue(value);
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
    }
    return entry;
}
#endif

} // namespace

QString TAutostart::DesktopFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/tikla.desktop"));
}

QString TAutostart::DesktopExec(const QString &exePath)
{
    // Inside a quoted argument ", `, $ and \ take a backslash; % is doubled so that it is
    // not a field code. The string value itself then escapes every backslash once more.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : exePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    // For /opt/a$b the quoted form is "/opt/a\$b" and the stored value, after the string layer
    // below, "/opt/a\\$b".
    quoted += QLatin1Char('"');
    QString value;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            value += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            value += QLatin1String("\\r");
        else
            value += c;
    }
    return value;
}

QString TAutostart::ProgramOfDesktopExec(const QString &exec)
{
    // `exec` is the unescaped string value; take its first argument.
    const QString command = exec.trimmed();
    QString program;
    if (command.startsWith(QLatin1Char('"'))) {
        qsizetype i = 1;
        for (; i < command.size(); ++i) {
            const QChar c = command.at(i);
            if (c == QLatin1Char('"'))
                break;
            // A backslash takes the next character literally, undoing what DesktopExec adds before
            // a quote, backtick, dollar or backslash.
            if (c == QLatin1Char('\\') && i + 1 < command.size()) {
                program += command.at(++i);
                continue;
            }
            // A doubled % inside the quotes stands for one %.
            if (c == QLatin1Char('%') && i + 1 < command.size() && command.at(i + 1) == QLatin1Char('%'))
                ++i;
            program += c;
        }
        // The loop ran out without meeting a closing quote.
        if (i >= command.size())
            return QString(); // no closing quote
        return program;
    }
    // Unquoted, the program ends at the first space and %% stands for %; no backslash escapes are
    // undone here.
    const qsizetype space = command.indexOf(QLatin1Char(' '));
    program = space < 0 ? command : command.left(space);
    program.replace(QLatin1String("%%"), QLatin1String("%"));
    return program;
}

bool TAutostart::IsEnabled(const QString &exePath)
{
#ifdef Q_OS_WIN
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (!run.contains(Name))
        return false;
    const QString program = programOfRunCommand(run.value(Name).toString());
    // Both sides use native separators, so a path given with forward slashes still matches the
    // stored one.
    return QDir::toNativeSeparators(program).compare(QDir::toNativeSeparators(exePath), Qt::CaseInsensitive) == 0;
#else
    const TDesktopEntry entry = readDesktopEntry(DesktopFilePath());
    // A missing or unreadable file gives an empty entry and reads as disabled, as does a hidden
    // one.
    if (entry.hidden || entry.exec.isEmpty())
        return false;
    const QString program = ProgramOfDesktopExec(entry.exec);
    return !program.isEmpty() && program.compare(exePath, Qt::CaseInsensitive) == 0;
#endif
}

bool TAutostart::SetEnabled(bool enabled, const QString &exePath, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
#ifdef Q_OS_WIN
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (enabled)
        run.setValue(Name, runCommand(exePath));
    else
        run.remove(Name);
    // sync writes the change now, so that status reports whether the registry took it.
    run.sync();
    if (run.status() != QSettings::NoError)
        return fail(QCoreApplication::translate("TAutostart", "Rekisteriarvoa %1\\%2 ei voi kirjoittaa.").arg(kRunKey, Name));
    return true;
#else
    const QString path = DesktopFilePath();
    if (!enabled) {
        // Removing an entry that does not exist counts as success.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return fail(QCoreApplication::translate("TAutostart", "Tiedostoa %1 ei voi poistaa.").arg(path));
        return true;
    }
    // The autostart folder may not exist yet; mkpath also succeeds when it already does.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QCoreApplication::translate("TAutostart", "Kansiota %1 ei voi luoda.").arg(QFileInfo(path).absolutePath()));
    const QByteArray content = QByteArrayLiteral("[Desktop Entry]\n"
                                                 "Type=Application\n"
                                                 "Name=")
        + Name.toUtf8() + QByteArrayLiteral("\nExec=") + DesktopExec(exePath).toUtf8() + QByteArrayLiteral("\n");
    QSaveFile file(path);
    // Unbuffered, so that a short write shows at once rather than being lost in commit().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QCoreApplication::translate("TAutostart", "Tiedostoon %1 ei voi kirjoittaa: %2").arg(path, file.errorString()));
    if (file.write(content) != content.size()) {
        // Cancelling leaves any previous file as it was, since QSaveFile replaces it only on
        // commit.
        file.cancelWriting();
        return fail(QCoreApplication::translate("TAutostart", "Tiedostoon %1 ei voi kirjoittaa kokonaan.").arg(path));
    }
    // commit moves the new content into place; when it fails the old file also stays.
    if (!file.commit())
        return fail(QCoreApplication::translate("TAutostart", "Tiedostoon %1 ei voi kirjoittaa: %2").arg(path, file.errorString()));
    return true;
#endif
}
