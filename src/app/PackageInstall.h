#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

// Installs a downloaded and verified Debian package the way the desktop does: PackageKit's
// InstallFiles over D-Bus on the system bus, which asks for the administrator's consent through
// the desktop's own authorisation prompt (polkit). Where PackageKit does not answer, the caller
// tells the user the command to run instead (ManualCommand). One object per installation.
class TPackageInstall : public QObject
{
    Q_OBJECT
  public:
    enum class TResult {
        Installed,
        Failed,      // PackageKit refused or failed; `detail` says why
        Cancelled,   // the user declined the authorisation, or cancelled
        Unavailable, // no PackageKit on the bus
    };
    Q_ENUM(TResult)

    static constexpr char Service[] = "org.freedesktop.PackageKit";
    static constexpr char Path[] = "/org/freedesktop/PackageKit";
    static constexpr char Interface[] = "org.freedesktop.PackageKit";
    static constexpr char TransactionInterface[] = "org.freedesktop.PackageKit.Transaction";
    // PackageKit's exit codes of a transaction.
    static constexpr uint ExitSuccess = 1;
    static constexpr uint ExitCancelled = 3;

    explicit TPackageInstall(QObject *parent = nullptr);
    ~TPackageInstall() override;

    // Whether the running program was installed by dpkg from `package`: a program run from a
    // build tree, or copied somewhere, is not updated by installing the package.
    static bool InstalledFromPackage(const QString &package);
    // "sudo apt install /path/to/file.deb": apt takes a local package by its path.
    static QString ManualCommand(const QString &debFile);

    // Tests: the answer of InstalledFromPackage, and the bus to find PackageKit on instead of
    // the system bus.
    static void SetInstalledForTest(std::optional<bool> installed);
    static void SetBusAddressForTest(const QString &address);

    // Hands the package to PackageKit; Finished follows once (queued when nothing answers).
    void Start(const QString &debFile);

  Q_SIGNALS:
    void Finished(TPackageInstall::TResult result, const QString &detail);

  private Q_SLOTS:
    void OnErrorCode(uint code, const QString &details);
    void OnFinished(uint exit, uint runtime);

  private:
    void End(TResult result, const QString &detail);

    QDBusConnection m_bus;
    QString m_transaction;
    QString m_error;
    bool m_running = false;
};
