// A stand-in for PackageKit on a private bus, for the update tests: it owns the name
// org.freedesktop.PackageKit, hands out one transaction, and writes down what InstallFiles was
// given (flags, hints, and for each file its path, SHA-256 and package fields as dpkg-deb reads
// them) to the record file, then ends the transaction with the exit code it was started with.
//
//     tikla-fake-packagekit ADDRESS RECORD EXIT [ERROR-TEXT]
//
// It prints "ready" once the name is owned.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>

namespace
{
const QString kService = QStringLiteral("org.freedesktop.PackageKit");
}

class TTransaction : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")
  public:
    TTransaction(QString record, uint exit, QString error, QObject *parent)
        : QObject(parent), m_record(std::move(record)), m_exit(exit), m_error(std::move(error))
    {
    }

  public Q_SLOTS:
    void SetHints(const QStringList &hints) { m_hints = hints; }
    void InstallFiles(qulonglong flags, const QStringList &paths)
    {
        QByteArray text =
            "flags=" + QByteArray::number(flags) + "\nhints=" + m_hints.join(QLatin1Char(';')).toUtf8() + '\n';
        for (const QString &path : paths) {
            QFile file(path);
            QCryptographicHash sha(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly))
                sha.addData(&file);
            QProcess dpkg;
            dpkg.start(
                QStringLiteral("dpkg-deb"),
                {QStringLiteral("--showformat=${Package} ${Version} ${Architecture}"), QStringLiteral("--show"), path});
            dpkg.waitForFinished(30000);
            text += "file=" + path.toUtf8() + "\nsha256=" + sha.result().toHex() +
                    "\npackage=" + dpkg.readAllStandardOutput().trimmed() + '\n';
        }
        QSaveFile out(m_record);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(text);
            out.commit();
        }
        // The outcome comes later, as PackageKit's does.
        QTimer::singleShot(0, this, [this] {
            if (!m_error.isEmpty())
                Q_EMIT ErrorCode(1, m_error);
            Q_EMIT Finished(m_exit, 1);
        });
    }

  Q_SIGNALS:
    void ErrorCode(uint code, const QString &details);
    void Finished(uint exit, uint runtime);

  private:
    QString m_record;
    uint m_exit;
    QString m_error;
    QStringList m_hints;
};

class TPackageKit : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")
  public:
    TPackageKit(QDBusConnection bus, QString record, uint exit, QString error)
        : m_bus(std::move(bus)), m_record(std::move(record)), m_exit(exit), m_error(std::move(error))
    {
    }

  public Q_SLOTS:
    QDBusObjectPath CreateTransaction()
    {
        const QString path = QStringLiteral("/%1_transaction").arg(++m_count);
        auto *transaction = new TTransaction(m_record, m_exit, m_error, this);
        m_bus.registerObject(path, transaction, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        return QDBusObjectPath(path);
    }

  private:
    QDBusConnection m_bus;
    QString m_record;
    uint m_exit;
    QString m_error;
    int m_count = 0;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: tikla-fake-packagekit ADDRESS RECORD EXIT [ERROR-TEXT]\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(args[1], QStringLiteral("fake"));
    TPackageKit packageKit(bus, args[2], args[3].toUInt(), args.value(4));
    if (!bus.isConnected() ||
        !bus.registerObject(QStringLiteral("/org/freedesktop/PackageKit"), &packageKit,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(kService)) {
        std::fprintf(stderr, "fake PackageKit: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakePackageKit.moc"
