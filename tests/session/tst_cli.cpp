// tikla-cli against the real tikla-server: the session layer without any window.

#include "SessionFixture.h"
#include "ServerDatabase.h"
#include "platform/ApplicationUtils.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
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

    // Runs a command logged in with the test person's password; answers the exit code.
    int Command(const QStringList &args, QString *output = nullptr, QString *errors = nullptr)
    {
        QProcess process;
        Run(process, QStringList{QStringLiteral("--password-stdin")} + args, TSessionFixture::UserPassword.toUtf8() + '\n');
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput());
        const QString stderrText = QString::fromUtf8(process.readAllStandardError());
        if (errors)
            *errors = stderrText;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    void Seed()
    {
        TServerDatabase db(f->Server().DbPath());
        for (const char *sql : {"INSERT INTO reason_codes (koodi, nimi, paluu, suunta) VALUES (1, 'Työ', 0, 1)",
                                "INSERT INTO reason_codes (koodi, nimi, paluu, suunta) VALUES (10, 'Lounas', 1, 2)",
                                "INSERT INTO double_codes (koodi, nimi, paluu) VALUES (21, 'Työmatka', 1)",
                                "INSERT INTO projects (viivakoodi, projektikoodi, selite) VALUES ('100101', '1', 'Asiakas Oy')",
                                "INSERT INTO config (section, name, value) VALUES ('CodesCfg', 'Id length', '6')"})
            db.Exec(QString::fromUtf8(sql));
    }

    int Count(const QString &sql)
    {
        TServerDatabase db(f->Server().DbPath());
        QSqlQuery q = db.Exec(sql);
        return q.next() ? q.value(0).toInt() : -1;
    }

    void commands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output"); // contained in stdout
        QTest::addColumn<QString>("error");  // contained in stderr
        QTest::addColumn<int>("events");     // stored afterwards

        QTest::newRow("in") << QStringList{"in", "--code", "1"} << 0 << "Stamped in." << "" << 1;
        QTest::newRow("out with return time")
            << QStringList{"out", "--code", "10", "--double-code", "21", "--return", "2030-01-02 12:30"} << 0
            << "Stamped out." << "" << 1;
        QTest::newRow("code not a number") << QStringList{"in", "--code", "x"} << 2 << "" << "--code" << 0;
        QTest::newRow("bad return time") << QStringList{"out", "--return", "huomenna"} << 2 << "" << "--return" << 0;
        QTest::newRow("allocate") << QStringList{"allocate", "100101", "--comment", "  tilaus"} << 0 << "Allocated"
                                  << "" << 1;
        QTest::newRow("allocate unknown barcode") << QStringList{"allocate", "999999"} << 1 << ""
                                                  << "Server error" << 0;
        QTest::newRow("close") << QStringList{"close"} << 0 << "closed" << "" << 1;
        QTest::newRow("message") << QStringList{"message", "Lomalla"} << 0 << "Message saved." << "" << 0;
        QTest::newRow("unknown command") << QStringList{"dance"} << 2 << "" << "Unknown command" << 0;
        QTest::newRow("missing argument") << QStringList{"allocate"} << 2 << "" << "wrong number" << 0;
    }

    void commands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, error);
        QFETCH(int, events);
        Seed();
        QString out, err;
        QCOMPARE(Command(args, &out, &err), exitCode);
        QVERIFY2(out.contains(output), qPrintable(out));
        QVERIFY2(err.contains(error), qPrintable(err));
        if (exitCode == 0)
            QVERIFY2(err.isEmpty(), qPrintable(err));
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events")), events);
    }

    void statusAndCodesAsJson()
    {
        Seed();
        QCOMPARE(Command({QStringLiteral("in"), QStringLiteral("--code"), QStringLiteral("1")}), 0);
        QCOMPARE(Command({QStringLiteral("allocate"), QStringLiteral("100101")}), 0);
        QString out;
        QCOMPARE(Command({QStringLiteral("status"), QStringLiteral("--json")}, &out), 0);
        const QJsonObject status = QJsonDocument::fromJson(out.toUtf8()).object();
        QCOMPARE(status.value(QStringLiteral("hnro")).toInt(), TSessionFixture::UserHnro);
        const QJsonObject stamp = status.value(QStringLiteral("latestStamp")).toObject();
        QCOMPARE(stamp.value(QStringLiteral("direction")).toString(), QStringLiteral("in"));
        QCOMPARE(stamp.value(QStringLiteral("caption")).toString(), QStringLiteral("Työ"));
        QCOMPARE(status.value(QStringLiteral("allocation")).toObject().value(QStringLiteral("barcode")).toString(),
                 QStringLiteral("100101"));

        QCOMPARE(Command({QStringLiteral("codes"), QStringLiteral("--json")}, &out), 0);
        const QJsonObject codes = QJsonDocument::fromJson(out.toUtf8()).object();
        const QJsonArray outCodes = codes.value(QStringLiteral("out")).toArray();
        QCOMPARE(outCodes.size(), 2); // "Ei syykoodia" and Lounas
        QCOMPARE(outCodes.at(1).toObject().value(QStringLiteral("code")).toInt(), 10);
        QVERIFY(outCodes.at(1).toObject().value(QStringLiteral("returnTime")).toBool());
        const QJsonArray quick = codes.value(QStringLiteral("quick")).toArray();
        QCOMPARE(quick.size(), 2);
        QCOMPARE(quick.at(1).toObject().value(QStringLiteral("direction")).toString(), QStringLiteral("out"));

        QCOMPARE(Command({QStringLiteral("codes")}, &out), 0);
        QVERIFY2(out.contains(QStringLiteral("Työmatka  (return time)")), qPrintable(out));
    }

    void report()
    {
        Seed();
        QCOMPARE(Command({QStringLiteral("in"), QStringLiteral("--code"), QStringLiteral("1")}), 0);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("raportti.pdf"));
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        QString out, err;
        QCOMPARE(Command({QStringLiteral("report"), today, today, file}, &out, &err), 0);
        QVERIFY2(out.contains(QStringLiteral("Report saved")), qPrintable(out + err));
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.read(4), QByteArray("%PDF"));
        // Not a terminal: no progress lines.
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QCOMPARE(Command({QStringLiteral("report"), today, QStringLiteral("2001-01-01"), file}, &out, &err), 2);
    }

    void unreachableServer()
    {
        QString err;
        QCOMPARE(Command({QStringLiteral("--port"), QString::number(TestSupport::FreeTcpPort()), QStringLiteral("status")},
                         nullptr, &err),
                 3);
        QVERIFY2(!err.isEmpty(), "no message");
    }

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
        QCOMPARE(closed.exitCode(), 3);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
