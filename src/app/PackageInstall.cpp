/*
 * Installs a local Debian package through PackageKit over D-Bus and reports exactly one outcome.
 * Start asks PackageKit for a transaction, subscribes to that transaction's Finished and ErrorCode
 * signals, sets the interactive hint, then calls InstallFiles. Each D-Bus step runs asynchronously
 * through a watcher that is deleted when it fires. ErrorCode only stores its text in m_error,
 * which OnFinished uses to explain a failed or cancelled exit. Every path reaches End, which emits
 * Finished only while m_running is set. The static helpers work apart from any install: one checks
 * whether dpkg installed the running binary, one builds a shell command. Their test hooks are
 * file-scope globals.
 */
#include "app/PackageInstall.h"

#include "platform/Trace.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

namespace
{

// When set, InstalledFromPackage returns this value instead of reading dpkg's lists; std::nullopt
// restores the real check.
std::optional<bool> g_installedForTest;
// Empty means the system bus; otherwise Bus opens a named connection to this address.
QString g_busAddress;
// A single fixed name, so SetBusAddressForTest can drop the earlier test connection by name before
// switching.
const QString kConnectionName = QStringLiteral("tikla-packagekit");

// The bus PackageKit lives on: the system bus, or the one a test named.
QDBusConnection Bus()
{
    if (g_busAddress.isEmpty())
        return QDBusConnection::systemBus();
    // Qt returns the already open connection when the name is reused, so all objects made while a
    // test address is set share one connection.
    return QDBusConnection::connectToBus(g_busAddress, kConnectionName);
}

// Errors meaning PackageKit cannot be reached at all (no service, no bus, no answer in time, no
// such object); Start maps them to Unavailable instead of Failed.
bool IsUnavailable(const QDBusError &error)
{
    return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoServer ||
           error.type() == QDBusError::Disconnected || error.type() == QDBusError::NoReply ||
           error.type() == QDBusError::Timeout || error.type() == QDBusError::UnknownObject;
}

// Recognised either by D-Bus's AccessDenied type or by the error name containing NotAuthorized or
// Refused; the InstallFiles reply maps it to Cancelled.
bool IsRefusal(const QDBusError &error)
{
    return error.type() == QDBusError::AccessDenied || error.name().contains(QLatin1String("NotAuthorized")) ||
           error.name().contains(QLatin1String("Refused"));
}

} // namespace

// The bus is fixed at construction, so a test must set its bus address before creating the object.
TPackageInstall::TPackageInstall(QObject *parent) : QObject(parent), m_bus(Bus()) {}

TPackageInstall::~TPackageInstall()
{
    // The subscriptions exist only once CreateTransaction has succeeded; they are undone with
    // exactly the arguments Start gave to connect.
    if (!m_transaction.isEmpty()) {
        m_bus.disconnect(QLatin1String(Service), m_transaction, QLatin1String(TransactionInterface),
                         QStringLiteral("Finished"), this, SLOT(OnFinished(uint, uint)));
        m_bus.disconnect(QLatin1String(Service), m_transaction, QLatin1String(TransactionInterface),
                         QStringLiteral("ErrorCode"), this, SLOT(OnErrorCode(uint, QString)));
    }
}

bool TPackageInstall::InstalledFromPackage(const QString &package)
{
    if (g_installedForTest)
        return *g_installedForTest;
    // Both sides are canonicalised, so a program started through a symlink still matches the path
    // dpkg recorded.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // dpkg lists every file of a package, by the name of its binary package (with the
    // architecture for packages that are co-installable across architectures).
    for (const QString &list :
         {QStringLiteral("/var/lib/dpkg/info/%1.list").arg(package),
          QStringLiteral("/var/lib/dpkg/info/%1:%2.list").arg(package, QStringLiteral(TIKLA_DEB_ARCHITECTURE))}) {
        QFile file(list);
        // A list that cannot be opened just means no package under that name; the other candidate
        // is tried.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!file.atEnd()) {
            const QString path = QString::fromUtf8(file.readLine()).trimmed();
            // Blank lines are skipped; a listed path that no longer exists canonicalises to an
            // empty string and matches nothing real.
            if (!path.isEmpty() && QFileInfo(path).canonicalFilePath() == program)
                return true;
        }
    }
    // Neither list was readable, or neither names the running program.
    return false;
}

QString TPackageInstall::ManualCommand(const QString &debFile)
{
    QString path = QFileInfo(debFile).absoluteFilePath();
    // Quoted for the shell where it has to be.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:~-]+$"));
    // A path made only of these characters is used as is, e.g. /tmp/tikla.deb.
    if (!plain.match(path).hasMatch())
        path = QLatin1Char('\'') + path.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    return QStringLiteral("sudo apt install ") + path;
}

void TPackageInstall::SetInstalledForTest(std::optional<bool> installed)
{
    g_installedForTest = installed;
}

void TPackageInstall::SetBusAddressForTest(const QString &address)
{
    // Bus would otherwise hand back the old connection under the same name.
    if (!g_busAddress.isEmpty())
        QDBusConnection::disconnectFromBus(kConnectionName);
    g_busAddress = address;
}

void TPackageInstall::Start(const QString &debFile)
{
    // A second Start during an install is ignored; only End clears m_running.
    if (m_running)
        return;
    m_running = true;
    if (!m_bus.isConnected()) {
        const QString error = m_bus.lastError().message();
        // Deferred to the event loop, so Finished is not emitted from inside Start and a caller
        // that connects after calling Start still receives it.
        QTimer::singleShot(0, this, [this, error] { End(TResult::Unavailable, error); });
        return;
    }
    Trace(QStringLiteral("Update: handing %1 to PackageKit").arg(debFile));
    const QDBusMessage create = QDBusMessage::createMethodCall(
        QLatin1String(Service), QLatin1String(Path), QLatin1String(Interface), QStringLiteral("CreateTransaction"));
    auto *created = new QDBusPendingCallWatcher(m_bus.asyncCall(create), this);
    // debFile is captured by value because the reply arrives after Start has returned.
    connect(created, &QDBusPendingCallWatcher::finished, this, [this, created, debFile] {
        created->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *created;
        if (reply.isError()) {
            const QDBusError error = reply.error();
            return End(IsUnavailable(error) ? TResult::Unavailable : TResult::Failed, error.message());
        }
        // Kept so the destructor can undo the signal subscriptions on this object path.
        m_transaction = reply.value().path();
        // The transaction's outcome arrives as signals on its own object.
        m_bus.connect(QLatin1String(Service), m_transaction, QLatin1String(TransactionInterface),
                      QStringLiteral("Finished"), this, SLOT(OnFinished(uint, uint)));
        m_bus.connect(QLatin1String(Service), m_transaction, QLatin1String(TransactionInterface),
                      QStringLiteral("ErrorCode"), this, SLOT(OnErrorCode(uint, QString)));
        // Interactive: PackageKit may ask the user for consent through the desktop.
        QDBusMessage hints = QDBusMessage::createMethodCall(
            QLatin1String(Service), m_transaction, QLatin1String(TransactionInterface), QStringLiteral("SetHints"));
        hints << QStringList{QStringLiteral("interactive=true")};
        // The SetHints reply is not awaited; messages on one connection are sent in order, so the
        // hint reaches PackageKit before InstallFiles.
        m_bus.asyncCall(hints);
        QDBusMessage install = QDBusMessage::createMethodCall(
            QLatin1String(Service), m_transaction, QLatin1String(TransactionInterface), QStringLiteral("InstallFiles"));
        // No flags: the package is not from a trusted repository, it was verified by its
        // signed manifest; the authorisation asked for is that of a local package.
        install << QVariant::fromValue(qulonglong(0)) << QStringList{QFileInfo(debFile).absoluteFilePath()};
        auto *installed = new QDBusPendingCallWatcher(m_bus.asyncCall(install), this);
        connect(installed, &QDBusPendingCallWatcher::finished, this, [this, installed] {
            installed->deleteLater();
            const QDBusPendingReply<> reply = *installed;
            // An error here means the transaction never ran, so End is called now; if a signal
            // already ended it, End ignores this.
            if (reply.isError()) {
                const QDBusError error = reply.error();
                End(IsRefusal(error) ? TResult::Cancelled : TResult::Failed, error.message());
            }
            // Otherwise the transaction runs; its Finished signal ends it.
        });
    });
}

void TPackageInstall::OnErrorCode(uint code, const QString &details)
{
    Trace(QStringLiteral("Update: PackageKit error %1: %2").arg(code).arg(details));
    // Kept for OnFinished; a later ErrorCode replaces an earlier one.
    m_error = details;
}

void TPackageInstall::OnFinished(uint exit, uint)
{
    // Any other exit code is a failure: exit 2 with no ErrorCode ends as Failed with "PackageKit
    // exit 2".
    if (exit == ExitSuccess)
        return End(TResult::Installed, QString());
    if (exit == ExitCancelled)
        return End(TResult::Cancelled, m_error);
    End(TResult::Failed, m_error.isEmpty() ? QStringLiteral("PackageKit exit %1").arg(exit) : m_error);
}

void TPackageInstall::End(TResult result, const QString &detail)
{
    // Keeps the promise of a single Finished: a late reply or signal after an earlier End changes
    // nothing.
    if (!m_running)
        return;
    m_running = false;
    if (!detail.isEmpty())
        Trace(QStringLiteral("Update: installation ended: ") + detail);
    Q_EMIT Finished(result, detail);
}
