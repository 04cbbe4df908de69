#include "platform/ApplicationUtils.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString withSeparator(QString path)
{
    path = QDir::toNativeSeparators(path);
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path;
}
} // namespace

QString TApplicationUtils::GetHomePath()
{
#ifdef Q_OS_WIN
    // The roaming folder, not Qt's AppDataLocation (which appends organisation and application).
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#else
    // $XDG_CONFIG_HOME or ~/.config: the Linux counterpart of the roaming folder.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
    return withSeparator(withSeparator(base) + QStringLiteral("Vilo"));
}

QString TApplicationUtils::GetDataPath()
{
    return withSeparator(GetHomePath() + QStringLiteral("Data"));
}
