/*
 * Collects the values that describe this workstation: the machine identifier, the computer name,
 * the local IP and MAC address from the network state, and a per-run identifier hashed from a
 * UUID. The machine identifier comes from a replaceable source shared by the whole process, or
 * from QSysInfo when that source is empty. A mutex guards the source, so SetMachineIdSource and
 * ComputerGUID may run on different threads.
 */
#include "session/WorkstationIdentity.h"

#include "platform/NetworkState.h"
#include "platform/Trace.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QStringList>
#include <QSysInfo>

namespace {

QMutex sourceMutex;
// While this function is empty, ComputerGUID asks QSysInfo.
TWorkstationIdentity::TMachineIdSource machineIdSource;

} // namespace

void TWorkstationIdentity::SetMachineIdSource(TMachineIdSource source)
{
    QMutexLocker lock(&sourceMutex);
    machineIdSource = std::move(source);
}

QString TWorkstationIdentity::ComputerGUID()
{
    QByteArray id;
    {
        QMutexLocker lock(&sourceMutex);
        // The source is called while the lock is held, so a concurrent SetMachineIdSource cannot
        // replace it during the call.
        id = machineIdSource ? machineIdSource() : QSysInfo::machineUniqueId();
    }
    const QString guid = QString::fromLatin1(id).trimmed();
    // An identifier that is only blanks counts as missing, too.
    if (guid.isEmpty())
        throw EComputerGUIDError();
    return guid;
}

QString TWorkstationIdentity::ComputerName()
{
    const QString fromEnvironment = qEnvironmentVariable("COMPUTERNAME").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QSysInfo::machineHostName().trimmed();
}

QString TWorkstationIdentity::IPAddress()
{
    try {
        const QString address = NetworkState()->FirstLocalAddress().trimmed();
        Trace(QStringLiteral("Local IP: ") + address);
        return address;
    } catch (const std::exception &e) {
        // A failure is traced and gives an empty address instead of an exception.
        Trace(QStringLiteral("GetIPAddress Error: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

QString TWorkstationIdentity::MACAddress()
{
    try {
        return NetworkState()->MAC().trimmed();
    } catch (const std::exception &) {
        return {};
    }
}

QString TWorkstationIdentity::NewRunIdentifier()
{
    return RunIdentifierOf(QUuid::createUuid());
}

QString TWorkstationIdentity::RunIdentifierOf(const QUuid &uuid)
{
    const QString text = uuid.toString(QUuid::WithBraces).toLower();
    const QString hex =
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()).toLower();
    QStringList groups;
    // The MD5 digest gives 32 hex digits, which this loop splits into eight groups of four.
    for (qsizetype i = 0; i < hex.size(); i += 4)
        groups.append(hex.mid(i, 4));
    return groups.join(QLatin1Char(':'));
}
