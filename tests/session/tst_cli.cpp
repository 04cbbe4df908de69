// tikla-cli against the real tikla-server: the session layer without any window.

#include "SessionFixture.h"
#include "ServerDatabase.h"
#include "platform/ApplicationUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Each test function and each data row gets its own started server through TSessionFixture, built
// in init and dropped in cleanup, and drives tikla-cli as a separate process against it, checking
// the exit code, the standard output and error, and what the server database holds afterwards.
class TestCli : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;
    // Entries merged over the system environment in every Run; cleared in cleanup so that a locale
    // set by one amounts row does not carry over into the next test.
    QMap<QString, QString> m_environment; // on top of the test's own

    // Runs tikla-cli with the test's settings file as its own.
    QProcess &Run(QProcess &process, const QStringList &args, const QByteArray &input = {})
    {
        // Starting from the system environment keeps everything the child process needs; insert
        // replaces a variable of the same name, so the test's entries win.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        // QFile::copy does not overwrite an existing file, so the previous copy is removed first;
        // without that the CLI would keep reading the settings of an earlier server.
        const QString cliSettings = TApplicationUtils::GetHomePath() + QStringLiteral("tikla-cli.ini");
        QFile::remove(cliSettings);
        QFile::copy(TDBModule::SettingsFileName(), cliSettings);
        process.start(TestSupport::ExecutablePath(QStringLiteral("tikla-cli")), args);
        // Closing the write channel after the input gives the CLI end of input on stdin instead of
        // leaving it waiting for more.
        process.write(input);
        process.closeWriteChannel();
        // Waits at most 60000 ms; the caller then reads whatever the process has written and its
        // exit state.
        process.waitForFinished(60000);
        return process;
    }

private Q_SLOTS:
    // Fails the whole run at once when the executable path is empty, instead of failing each test
    // with a start error.
    void initTestCase() { QVERIFY(!TestSupport::ExecutablePath(QStringLiteral("tikla-cli")).isEmpty()); }
    void init()
    {
        // StartServer comes before WriteSettings, the same order Restart uses, and a failure of
        // either stops the test before any command runs.
        f = std::make_unique<TSessionFixture>();
        QVERIFY(f->StartServer());
        QVERIFY(f->WriteSettings());
    }
    void cleanup()
    {
        // Dropping the fixture here means the next init always builds a fresh one.
        f.reset();
        m_environment.clear();
    }

    // The server again, with a fault switch (`args`) in front of it.
    bool Restart(const QStringList &args)
    {
        // The old fixture is released before the new one is made, so two fixtures never exist at
        // the same time.
        f.reset();
        f = std::make_unique<TSessionFixture>();
        // Short-circuit: settings are only written when the server started.
        return f->StartServer(args) && f->WriteSettings();
    }

    // Runs a command logged in with the test person's password; answers the exit code.
    int Command(const QStringList &args, QString *output = nullptr, QString *errors = nullptr)
    {
        QProcess process;
        // --password-stdin is put in front of the command's own arguments, and the password is
        // sent with a trailing newline.
        Run(process, QStringList{QStringLiteral("--password-stdin")} + args, TSessionFixture::UserPassword.toUtf8() + '\n');
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput());
        // Standard error is read even when the caller does not ask for it.
        const QString stderrText = QString::fromUtf8(process.readAllStandardError());
        if (errors)
            *errors = stderrText;
        // An abnormal exit, such as a crash, answers -1, which no row expects, so it can never
        // pass as success.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Rows the tests look up: reason code 1 'Työ', reason code 10 'Lounas', double code 21
    // 'Työmatka', project barcode 100101, and the 'Id length' setting.
    void Seed()
    {
        TServerDatabase db(f->Server().DbPath());
        // The statements are converted with fromUtf8 because the names contain ä and ö.
        for (const char *sql : {"INSERT INTO reason_codes (koodi, nimi, paluu, suunta) VALUES (1, 'Työ', 0, 1)",
                                "INSERT INTO reason_codes (koodi, nimi, paluu, suunta) VALUES (10, 'Lounas', 1, 2)",
                                "INSERT INTO double_codes (koodi, nimi, paluu) VALUES (21, 'Työmatka', 1)",
                                "INSERT INTO projects (viivakoodi, projektikoodi, selite) VALUES ('100101', '1', 'Asiakas Oy')",
                                "INSERT INTO config (section, name, value) VALUES ('CodesCfg', 'Id length', '6')"})
            db.Exec(QString::fromUtf8(sql));
    }

    // Turns on the 'TyoaikaPankki' setting and gives the test person (found by hnro) a balance of
    // 30 and a bank of 125; everyPartRead expects these as 0:30 and 2:05, since 125 = 2·60 + 5.
    void SeedBank()
    {
        TServerDatabase db(f->Server().DbPath());
        db.Exec(
            QStringLiteral("INSERT INTO config (section, name, value) VALUES ('LoginFinfo', 'TyoaikaPankki', '1')"));
        db.Exec(QStringLiteral("INSERT INTO balances (person_id, balance_type, balance, bank)"
                               " SELECT id, 1, 30, 125 FROM persons WHERE hnro = %1")
                    .arg(TSessionFixture::UserHnro));
    }

    // Answers the first column of the first row as an int, or -1 when the query returns no row.
    int Count(const QString &sql)
    {
        TServerDatabase db(f->Server().DbPath());
        QSqlQuery q = db.Exec(sql);
        return q.next() ? q.value(0).toInt() : -1;
    }

    // Exit codes in these rows: 0 for success, 2 for usage errors found before anything is stored,
    // 1 when the server refuses.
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
        // Malformed option values exit 2, name the option on stderr and store no event.
        QTest::newRow("code not a number") << QStringList{"in", "--code", "x"} << 2 << "" << "--code" << 0;
        QTest::newRow("bad return time") << QStringList{"out", "--return", "huomenna"} << 2 << "" << "--return" << 0;
        QTest::newRow("allocate") << QStringList{"allocate", "100101", "--comment", "  tilaus"} << 0 << "Allocated"
                                  << "" << 1;
        // An unknown barcode is only refused by the server: exit 1, "Server error", no event.
        QTest::newRow("allocate unknown barcode") << QStringList{"allocate", "999999"} << 1 << ""
                                                  << "Server error" << 0;
        QTest::newRow("close") << QStringList{"close"} << 0 << "closed" << "" << 1;
        // A message succeeds without adding a row to events.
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
        // Seeded per row, because init gives each data row an empty server.
        Seed();
        QString out, err;
        QCOMPARE(Command(args, &out, &err), exitCode);
        // An empty expected text is contained in any string, so rows with "" check nothing in that
        // stream.
        QVERIFY2(out.contains(output), qPrintable(out));
        QVERIFY2(err.contains(error), qPrintable(err));
        // A successful command must also leave stderr empty.
        if (exitCode == 0)
            QVERIFY2(err.isEmpty(), qPrintable(err));
        QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events")), events);
    }

    void statusAndCodesAsJson()
    {
        Seed();
        // A stamp in with code 1 and an allocation to 100101 give status a latest stamp and an
        // allocation to report.
        QCOMPARE(Command({QStringLiteral("in"), QStringLiteral("--code"), QStringLiteral("1")}), 0);
        QCOMPARE(Command({QStringLiteral("allocate"), QStringLiteral("100101")}), 0);
        QString out, err;
        // On failure the command's own words say why.
        const auto succeeds = [&](const QStringList &args) {
            const int code = Command(args, &out, &err);
            return code == 0 ? QString()
                             : QStringLiteral("%1 exited %2: %3").arg(args.join(QLatin1Char(' '))).arg(code).arg(err);
        };
        QString failure = succeeds({QStringLiteral("status"), QStringLiteral("--json")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Text that is not JSON gives an empty object, and the comparisons below then fail instead
        // of crashing.
        const QJsonObject status = QJsonDocument::fromJson(out.toUtf8()).object();
        QCOMPARE(status.value(QStringLiteral("hnro")).toInt(), TSessionFixture::UserHnro);
        const QJsonObject stamp = status.value(QStringLiteral("latestStamp")).toObject();
        QCOMPARE(stamp.value(QStringLiteral("direction")).toString(), QStringLiteral("in"));
        QCOMPARE(stamp.value(QStringLiteral("caption")).toString(), QStringLiteral("Työ"));
        QCOMPARE(status.value(QStringLiteral("allocation")).toObject().value(QStringLiteral("barcode")).toString(),
                 QStringLiteral("100101"));

        failure = succeeds({QStringLiteral("codes"), QStringLiteral("--json")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QJsonObject codes = QJsonDocument::fromJson(out.toUtf8()).object();
        const QJsonArray outCodes = codes.value(QStringLiteral("out")).toArray();
        QCOMPARE(outCodes.size(), 2); // "Ei syykoodia" and Lounas
        // Index 1 is the seeded code 10; index 0 is the entry named in the comment above.
        QCOMPARE(outCodes.at(1).toObject().value(QStringLiteral("code")).toInt(), 10);
        QVERIFY(outCodes.at(1).toObject().value(QStringLiteral("returnTime")).toBool());
        const QJsonArray quick = codes.value(QStringLiteral("quick")).toArray();
        // Two quick codes, the second in the "out" direction.
        QCOMPARE(quick.size(), 2);
        QCOMPARE(quick.at(1).toObject().value(QStringLiteral("direction")).toString(), QStringLiteral("out"));

        failure = succeeds({QStringLiteral("codes")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The plain listing marks the double code with two spaces and "(return time)".
        QVERIFY2(out.contains(QStringLiteral("Työmatka  (return time)")), qPrintable(out));
    }

    // A part that cannot be read fails the command: 3 when the connection was lost there, with
    // the reason on standard error and nothing on standard output; whatever the configuration.
    void unreadPartsFail_data()
    {
        QTest::addColumn<QStringList>("args");
        // A server method name, or a fetch with @ and its call number, at which the server drops
        // the connection.
        QTest::addColumn<QString>("cut"); // where the server goes away
        QTest::addColumn<bool>("bank");
        // A login fetches the reason codes twice (the reason codes, the quick codes); so does
        // the login of the stamp that comes first; the command's own fetch is the next one.
        const QString codesFetch = QStringLiteral("DSPSyykoodit.fetch@3");
        const QStringList codes{QStringLiteral("codes")};
        const QStringList status{QStringLiteral("status")};
        QTest::newRow("codes: reason codes") << codes << codesFetch << false;
        // The second fetch of the double codes, which follows the codes command's own login.
        QTest::newRow("codes: double codes") << codes << "DSPJatkuvat.fetch@2" << false;
        QTest::newRow("codes: quick codes") << codes << "DSPSyykoodit.fetch@5" << false;
        QTest::newRow("codes as JSON") << QStringList{"codes", "--json"} << codesFetch << false;
        // The status rows are repeated with the bank off and on, and the suffix keeps their row
        // names apart.
        for (const bool bank : {false, true}) {
            const char *const suffix = bank ? ", bank on" : ", bank off";
            QTest::newRow(qPrintable(QStringLiteral("status: figures") + QLatin1String(suffix)))
                << status << "TLeimausServerMethods.QueryWorkTimeEx" << bank;
            QTest::newRow(qPrintable(QStringLiteral("status: allocation") + QLatin1String(suffix)))
                << status << "TLeimausServerMethods.GetLatestProjectEx" << bank;
            QTest::newRow(qPrintable(QStringLiteral("status: caption of the code") + QLatin1String(suffix)))
                << status << "DSPSyykoodit.fetch@5" << bank;
        }
        // The bank balance is cut only with the bank turned on.
        QTest::newRow("status: bank") << status << "TTyoaikapankkiServerMethods.GetBalance" << true;
        QTest::newRow("status as JSON") << QStringList{"status", "--json"} << "TLeimausServerMethods.QueryWorkTimeEx"
                                        << true;
    }

    void unreadPartsFail()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, cut);
        QFETCH(bool, bank);
        // The server restarts with the cut point for this row; Seed and SeedBank then write into
        // that new server's database.
        QVERIFY(Restart({QStringLiteral("--fault-cut-at"), cut}));
        Seed();
        if (bank)
            SeedBank();
        // A latest stamp with a reason code, whose caption the status shows.
        QString out, err;
        if (args.first() == QLatin1String("status"))
            QCOMPARE(Command({QStringLiteral("in"), QStringLiteral("--code"), QStringLiteral("1")}, &out, &err), 0);
        // Exit 3 is expected, not 1: the connection was lost, the server did not refuse.
        QCOMPARE(Command(args, &out, &err), 3);
        QVERIFY2(out.isEmpty(), qPrintable(out));
        QVERIFY2(err.contains(QStringLiteral("no connection")), qPrintable(err));
    }

    // The same commands with the server in place print every part and succeed.
    void everyPartRead()
    {
        Seed();
        SeedBank();
        QString out, err;
        QCOMPARE(Command({QStringLiteral("in"), QStringLiteral("--code"), QStringLiteral("1")}, &out, &err), 0);
        QCOMPARE(Command({QStringLiteral("status")}, &out, &err), 0);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // Each part of the status must be there; 30 and 125 from SeedBank appear as 0:30 and 2:05.
        for (const char *part : {"Latest stamp:  in", "(1 Työ)", "Balance:       0:30", "Bank:          2:05"})
            QVERIFY2(out.contains(QString::fromUtf8(part)), qPrintable(out));
    }

    // A download cut half-way exits 3 and leaves the file that was there; a complete one
    // replaces it, with nothing else left beside it.
    void reportReplacesOnlyWhenComplete()
    {
        // Blocks of 1024 bytes: several reads.
        QVERIFY(Restart({QStringLiteral("--fault-cut-at"), QStringLiteral("stream.read@2"),
                         QStringLiteral("--report-test-size"), QStringLiteral("5000")}));
        // 5000 bytes in 1024-byte blocks take five reads (four full and one of 904), so the cut at
        // the second read comes mid-download.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("raportti.pdf"));
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old report");
        }
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        QString out, err;
        // From and to are both today.
        QCOMPARE(Command({QStringLiteral("report"), today, today, file}, &out, &err), 3);
        QVERIFY2(err.contains(QStringLiteral("no connection")), qPrintable(err));
        QVERIFY2(out.isEmpty(), qPrintable(out));
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old report"));
        kept.close();
        // Hidden files are listed as well, so no partial or temporary download may remain beside
        // the old file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("raportti.pdf")});

        // A restart with no fault switch, so the same download now runs to the end.
        QVERIFY(Restart({}));
        QCOMPARE(Command({QStringLiteral("report"), today, today, file}, &out, &err), 0);
        // The same QFile is opened again after close, now reading the replaced file.
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // "%PDF" is the signature every PDF file starts with.
        QCOMPARE(kept.read(4), QByteArray("%PDF"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("raportti.pdf")});
    }

    // A report that cannot be written keeps the old file: exit 1.
    void reportNotWritable()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("raportti.pdf"));
        // A folder at the target path makes the write fail.
        QVERIFY(QDir().mkpath(target)); // a folder where the file should go
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        QString out, err;
        QCOMPARE(Command({QStringLiteral("report"), today, today, target}, &out, &err), 1);
        QVERIFY2(err.contains(QStringLiteral("cannot be written")), qPrintable(err));
        QVERIFY(QFileInfo(target).isDir());
        // No file of any kind may be left in the directory, hidden ones included.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // An amount is a plain decimal number in every locale: "," or "." separates the decimals,
    // a group separator or anything not finite is wrong usage and nothing is sent.
    void amounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<double>("stored");
        // "," and "." both separate decimals in every locale, so "1,500" is 1.5, never fifteen
        // hundred; an exponent such as "1e3" gives 1000.
        const QList<QPair<QString, double>> valid{{"1.5", 1.5},     {"1,5", 1.5},   {"2", 2.0},
                                                  {" 0,25 ", 0.25}, {"1,500", 1.5}, {"1e3", 1000.0}};
        // Group separators (space, no-break space), mixed or repeated separators, non-finite
        // words, empty text and a bare exponent must all be refused.
        const QStringList invalid{"nan",   "inf",   "-inf",       "NaN", "1 500", "1.500,5", "1,500.5",
                                  "1.5.0", "1,5,0", "1\u00a0500", "",    "x",     "1,5e"};
        // Each text is tried under four locales, and the row name joins text and locale.
        for (const QString &locale : {QStringLiteral("C"), QStringLiteral("en_US.UTF-8"), QStringLiteral("fi_FI.UTF-8"),
                                      QStringLiteral("de_DE.UTF-8")}) {
            for (const auto &[text, value] : valid)
                QTest::newRow(qPrintable(QStringLiteral("%1 in %2").arg(text, locale))) << text << locale << 0 << value;
            for (const QString &text : invalid)
                QTest::newRow(qPrintable(QStringLiteral("%1 in %2").arg(text, locale))) << text << locale << 2 << 0.0;
        }
    }

    void amounts()
    {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(int, exitCode);
        QFETCH(double, stored);
        Seed();
        // LC_ALL and LANG are both set so the child process runs under this locale whatever the
        // test's own environment holds.
        m_environment.insert(QStringLiteral("LC_ALL"), locale);
        m_environment.insert(QStringLiteral("LANG"), locale);
        QString out, err;
        QCOMPARE(Command({QStringLiteral("allocate"), QStringLiteral("100101"), QStringLiteral("--amount"), text}, &out,
                         &err),
                 exitCode);
        if (exitCode != 0) {
            QVERIFY2(err.contains(QStringLiteral("--amount")), qPrintable(err));
            // A refused amount must store nothing.
            QCOMPARE(Count(QStringLiteral("SELECT COUNT(*) FROM events")), 0);
            return;
        }
        TServerDatabase db(f->Server().DbPath());
        // Exactly one event row, holding the parsed amount in column maara.
        QSqlQuery q = db.Exec(QStringLiteral("SELECT maara FROM events"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toDouble(), stored);
        QVERIFY(!q.next());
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
        // An end date before the start date is a usage error: exit 2.
        QCOMPARE(Command({QStringLiteral("report"), today, QStringLiteral("2001-01-01"), file}, &out, &err), 2);
    }

    void unreachableServer()
    {
        QString err;
        // Nothing listens on a free port, so the login fails for lack of a connection: exit 3.
        QCOMPARE(Command({QStringLiteral("--port"), QString::number(TestSupport::FreeTcpPort()), QStringLiteral("status")},
                         nullptr, &err),
                 3);
        QVERIFY2(!err.isEmpty(), "no message");
    }

    void statusLogsIn()
    {
        QProcess process;
        // Here --password-stdin follows the command, so options are also read after it.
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
        // A wrong password exits 1 and passes on the server's own code 12.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("Server error 12")));
    }

    void testCommand()
    {
        QProcess process;
        // "test" takes a host and a port and logs no one in; exit 3 when nothing listens on the
        // port.
        Run(process, {QStringLiteral("test"), QStringLiteral("127.0.0.1"), QString::number(f->Server().Port())});
        QCOMPARE(process.exitCode(), 0);
        QProcess closed;
        Run(closed, {QStringLiteral("test"), QStringLiteral("127.0.0.1"), QString::number(TestSupport::FreeTcpPort())});
        QCOMPARE(closed.exitCode(), 3);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
