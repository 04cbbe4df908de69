// tikla-cli against the real tikla-server: the session layer without any window.

#include "SessionFixture.h"
#include "platform/ApplicationUtils.h"

#include <QFile>
#include <QProcess>
#include <QTest>

class TestCli : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;

    // Runs tikla-cli with the test's settings file as its own.
    QProcess &Run(QProcess &process, const QStringList &args, const QByteArray &input = {})
    {
        const QString cliSettings = TApplicationUtils::GetHomePath() + QStringLiteral("tikla-cli.ini");
        QFile::remove(cliSettings);
        QFile::copy(TDBModule::SettingsFileName(), cliSettings);
        process.start(TestSupport::ExecutablePath(QStringLiteral("tikla-cli")), args);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(60000);
        return process;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(!TestSupport::ExecutablePath(QStringLiteral("tikla-cli")).isEmpty()); }
    void init()
    {
        f = std::make_unique<TSessionFixture>();
        QVERIFY(f->StartServer());
        QVERIFY(f->WriteSettings());
    }
    void cleanup() { f.reset(); }

    void statusLogsIn()
    {
        QProcess process;
        Run(process, {QStringLiteral("status"), QStringLiteral("--password-stdin")},
            TSessionFixture::UserPassword.toUtf8() + '\n');
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(output.contains(QStringLiteral("Anna Testi")), qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("connected")));
        QVERIFY(output.contains(QString::number(TSessionFixture::UserHnro)));
    }

    void wrongPasswordGivesTheServerCode()
    {
        QProcess process;
        Run(process, {QStringLiteral("status"), QStringLiteral("--password-stdin")}, "wrong\n");
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("Server error 12")));
    }

    void testCommand()
    {
        QProcess process;
        Run(process, {QStringLiteral("test"), QStringLiteral("127.0.0.1"), QString::number(f->Server().Port())});
        QCOMPARE(process.exitCode(), 0);
        QProcess closed;
        Run(closed, {QStringLiteral("test"), QStringLiteral("127.0.0.1"), QString::number(TestSupport::FreeTcpPort())});
        QCOMPARE(closed.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
