/*
 * Tests the version number packing and its text, the run identifier format, and how the
 * workstation identity reads the machine id, the computer name and the network addresses. Each
 * test that swaps something process-wide (the machine id source, the environment, the network
 * backend) puts it back with a scope guard. The guard runs even when a QCOMPARE returns early, so
 * later tests see the defaults.
 */
#include "platform/NetworkState.h"
#include "platform/TestNetworkState.h"
#include "session/VersionInfo.h"
#include "session/WorkstationIdentity.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

class TstIdentity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void versionText_data();
    void versionText();
    void versionNumbers();
    void runIdentifier();
    void computerGUID_data();
    void computerGUID();
    void computerName();
    void addressesFromNetworkMonitor();
};

void TstIdentity::versionText_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("release");
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("text");

    // The rows sit on the band edges the release part follows: 0 to 255 shows as debug with the
    // number itself, 256 to 511 as alpha less 256 (300 gives alpha 44), 512 to 1023 as beta less
    // 512, 1024 to 2047 as release less 1024 (1030 gives release 6), and 2048 up shows no
    // parenthesis.
    QTest::newRow("alpha") << 1 << 0 << 300 << 12 << "1.0.300.12 ( alpha 44, build 12 )";
    QTest::newRow("release") << 2 << 5 << 1030 << 7 << "2.5.1030.7 ( release 6, build 7 )";
    QTest::newRow("final") << 1 << 0 << 2048 << 3 << "1.0.2048.3";
    QTest::newRow("no version") << 0 << 0 << 0 << 0 << "0.0.0.0 ( debug 0, build 0 )";
    QTest::newRow("last debug") << 1 << 0 << 255 << 9 << "1.0.255.9 ( debug 255, build 9 )";
    QTest::newRow("first alpha") << 1 << 0 << 256 << 1 << "1.0.256.1 ( alpha 0, build 1 )";
    QTest::newRow("last alpha") << 1 << 0 << 511 << 1 << "1.0.511.1 ( alpha 255, build 1 )";
    QTest::newRow("first beta") << 1 << 0 << 512 << 2 << "1.0.512.2 ( beta 0, build 2 )";
    QTest::newRow("last beta") << 1 << 0 << 1023 << 2 << "1.0.1023.2 ( beta 511, build 2 )";
    QTest::newRow("first release") << 1 << 0 << 1024 << 0 << "1.0.1024.0 ( release 0, build 0 )";
    QTest::newRow("last release") << 1 << 0 << 2047 << 4 << "1.0.2047.4 ( release 1023, build 4 )";
    QTest::newRow("largest") << 65535 << 65535 << 65535 << 65535 << "65535.65535.65535.65535";
}

void TstIdentity::versionText()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, release);
    QFETCH(int, build);
    QFETCH(QString, text);

    const TVersionNumbers numbers{quint16(major), quint16(minor), quint16(release), quint16(build)};
    const quint64 version = TVersionInfo::ToVersion(numbers);
    QCOMPARE(version, (quint64(major) << 48) | (quint64(minor) << 32) | (quint64(release) << 16) | quint64(build));
    QCOMPARE(TVersionInfo::FromVersion(version), numbers);
    QCOMPARE(TVersionInfo::VersionText(version), text);
}

void TstIdentity::versionNumbers()
{
    const TVersionNumbers current = TVersionInfo::Current();
    QCOMPARE(current, (TVersionNumbers{TIKLA_VERSION_MAJOR, TIKLA_VERSION_MINOR, TIKLA_VERSION_RELEASE,
                                       TIKLA_VERSION_BUILD}));
    QCOMPARE(TVersionInfo::CurrentVersion(), TVersionInfo::ToVersion(current));
    QVERIFY(TVersionInfo::CurrentVersionText().startsWith(QStringLiteral(TIKLA_VERSION_STRING)));
    // Later versions compare greater as numbers.
    QVERIFY(TVersionInfo::ToVersion({1, 2, 0, 0}) > TVersionInfo::ToVersion({1, 1, 65535, 65535}));
}

void TstIdentity::runIdentifier()
{
    // MD5 of "{12345678-9abc-def0-1234-56789abcdef0}" is 2b7ce7fd87badbe0e4ea0f2b98967adc.
    QCOMPARE(TWorkstationIdentity::RunIdentifierOf(QUuid(QStringLiteral("{12345678-9ABC-DEF0-1234-56789ABCDEF0}"))),
             QStringLiteral("2b7c:e7fd:87ba:dbe0:e4ea:0f2b:9896:7adc"));

    // Eight groups of four lowercase hex digits joined by colons, the same grouping as the fixed
    // example above.
    const QRegularExpression format(QStringLiteral("^[0-9a-f]{4}(:[0-9a-f]{4}){7}$"));
    const QString first = TWorkstationIdentity::NewRunIdentifier();
    const QString second = TWorkstationIdentity::NewRunIdentifier();
    QVERIFY2(format.match(first).hasMatch(), qPrintable(first));
    // Two calls in a row must differ, so each run gets an identifier of its own.
    QVERIFY(first != second);
}

void TstIdentity::computerGUID_data()
{
    QTest::addColumn<QByteArray>("machineId");
    QTest::addColumn<QString>("guid");

    // The trailing newline of the machine id is dropped from the GUID.
    QTest::newRow("identifier") << QByteArray("6f2c1a9e0d8b4c7fa1b2c3d4e5f60718\n") << "6f2c1a9e0d8b4c7fa1b2c3d4e5f60718";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("blank") << QByteArray(" \n") << "";
}

void TstIdentity::computerGUID()
{
    QFETCH(QByteArray, machineId);
    QFETCH(QString, guid);

    TWorkstationIdentity::SetMachineIdSource([machineId] { return machineId; });
    // Clearing the source with an empty function restores the default reader for later tests.
    const auto restore = qScopeGuard([] { TWorkstationIdentity::SetMachineIdSource({}); });
    // An empty expected GUID marks the rows (no bytes, or only whitespace) where ComputerGUID must
    // throw instead.
    if (!guid.isEmpty()) {
        QCOMPARE(TWorkstationIdentity::ComputerGUID(), guid);
        return;
    }
    try {
        TWorkstationIdentity::ComputerGUID();
        QFAIL("no exception");
    } catch (const EComputerGUIDError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Unable to access registry value in GetComputerGUID"));
    }
}

void TstIdentity::computerName()
{
    const QByteArray old = qgetenv("COMPUTERNAME");
    const auto restore = qScopeGuard([old] {
        // isNull tells an unset variable from an empty one, so the guard unsets it only if it was
        // absent before.
        if (old.isNull())
            qunsetenv("COMPUTERNAME");
        else
            qputenv("COMPUTERNAME", old);
    });
    // The surrounding spaces must be trimmed while the non-ASCII letter is kept.
    qputenv("COMPUTERNAME", " TYÖASEMA-7 ");
    QCOMPARE(TWorkstationIdentity::ComputerName(), QStringLiteral("TYÖASEMA-7"));
    qunsetenv("COMPUTERNAME");
    // Without the variable the name falls back to the trimmed host name.
    QCOMPARE(TWorkstationIdentity::ComputerName(), QSysInfo::machineHostName().trimmed());
}

void TstIdentity::addressesFromNetworkMonitor()
{
    SetNetworkBackendFactory([] {
        auto backend = std::make_unique<TTestNetworkState>();
        backend->SetAddresses(QStringLiteral("10.1.2.4"), QStringLiteral("10.1.2.3"),
                              QStringLiteral("02:fc:00:00:00:01"));
        return backend;
    });
    // Dropping any existing state makes the next identity call build it from this factory; the
    // guard drops it again so later code gets the normal backend.
    DestroyNetworkState();
    const auto restore = qScopeGuard([] {
        DestroyNetworkState();
        SetNetworkBackendFactory({});
    });
    QCOMPARE(TWorkstationIdentity::IPAddress(), QStringLiteral("10.1.2.3"));
    QCOMPARE(TWorkstationIdentity::MACAddress(), QStringLiteral("02:fc:00:00:00:01"));
}

QTEST_GUILESS_MAIN(TstIdentity)
#include "tst_identity.moc"
