// The session's code lists against the real tikla-server: reason, double and quick codes,
// project identifiers and salary kinds by the server's version, the code configuration, and
// the operations that read the lists (projects, barcodes, salary amounts).

#include "SessionFixture.h"
#include "ServerDatabase.h"
#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "session/DataSnapConnection.h"
#include "platform/Clock.h"
#include "session/CodesCfg.h"
#include "session/SessionExceptions.h"
#include "wire/WireErrors.h"

#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

// Lets TCodeItems serve as a QFETCH column in the data-driven tests.
Q_DECLARE_METATYPE(TCodeItems)

namespace {

// The exact exception text expected when AddProjectID is given a code the server rejects.
const QString kUnusable = QStringLiteral("Käyttö estetty: Kohdennus valmistunut tai se ei ole enää käytössä.");
// The day the clock is set to in isEndableProject and versions. The seeded project validity rows
// are dated around it.
const QDate kToday(2024, 3, 13);

} // namespace

// Keeps one TSessionFixture per server version and reuses it across tests while the requested
// version stays the same. m_db opens that server's database so tests can seed and change rows
// directly. m_reported gathers what the module's exception handler receives, and cleanup() fails
// any test that leaves something in it.
class TestCodes : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSessionFixture> f;
    std::unique_ptr<TServerDatabase> m_db;
    // -1 matches no version, so the next Session call starts a new server.
    // unreachableServerLeavesLists sets it back to -1 after stopping its server.
    int m_version = -1;
    QList<std::exception_ptr> m_reported;

    // A session against a server of `version`, seeded with codes, projects and salary kinds;
    // kept for the next test asking for the same version.
    TDBModule &Session(int version)
    {
        // Reuse depends on each test restoring the rows it changed, because Seed runs only for a
        // new server.
        if (f && m_version == version)
            return f->Module();
        // The old database handle is closed before the next assignment destroys the old fixture.
        m_db.reset();
        f = std::make_unique<TSessionFixture>();
        if (!f->StartServer({QStringLiteral("--interface-version"), QString::number(version)}))
            qFatal("tikla-server did not start");
        m_db = std::make_unique<TServerDatabase>(f->Server().DbPath());
        // Rows go in before the settings are written and the module logs in, so any list fetched
        // at login already holds them.
        Seed();
        if (!f->WriteSettings())
            qFatal("the settings were not written");
        TDBModule &module = f->NewModule();
        // Exceptions are stored rather than shown. cleanup() turns any that are left into a test
        // failure.
        module.OnException = [this](QObject *, std::exception_ptr e) { m_reported << e; };
        if (!module.Login())
            qFatal("no login");
        m_version = version;
        return module;
    }

    void Exec(const QString &sql, const QVariantList &values = {}) { m_db->Exec(sql, values); }
    // The first column of the first row as an int, or -1 when the query yields no row.
    int Count(const QString &sql)
    {
        QSqlQuery q = m_db->Exec(sql);
        return q.next() ? q.value(0).toInt() : -1;
    }

    void Seed()
    {
        // Reason codes 1, 10, 11 and 12 cover suunta 1, 2, 0 and NULL, and paluu 1 is set on 10
        // and 12. Project 1 has no validity. Projects 2 to 4 end today, end tomorrow and start
        // tomorrow. Salary kind 202 has muokkaus 0.
        const QStringList statements = {
            "INSERT INTO reason_codes (koodi, nimi, ltapa, paluu, suunta) VALUES (1, 'Työ', 0, 0, 1)",
            "INSERT INTO reason_codes (koodi, nimi, ltapa, paluu, suunta) VALUES (10, 'Lounas', 1, 1, 2)",
            "INSERT INTO reason_codes (koodi, nimi, ltapa, paluu, suunta) VALUES (11, 'Asiointi', 1, 0, 0)",
            "INSERT INTO reason_codes (koodi, nimi, ltapa, paluu, suunta) VALUES (12, 'Sairaus', 1, 1, NULL)",
            "INSERT INTO double_codes (koodi, nimi, ltapa, paluu) VALUES (21, 'Työmatka', 0, 1)",
            "INSERT INTO code_fields (field_no, field_name, display_name, length) VALUES (1, 'Asiakas', 'Asiakas', 3)",
            "INSERT INTO code_fields (field_no, field_name, display_name, length) VALUES (2, 'Kohde', 'Kohde', 3)",
            "INSERT INTO code_fields (field_no, field_name, display_name, length) VALUES (3, 'Vaihe', 'Työvaihe', 2)",
            "INSERT INTO config (section, name, value) VALUES ('CodesCfg', 'Id length', '6')",
            "INSERT INTO project_codes (id, koodi, kentta, selite, lisatty) VALUES (1, '100', 1, 'Asiakas Oy', '2024-01-01')",
            "INSERT INTO project_codes (id, koodi, kentta, selite, lisatty) VALUES (2, '001', 2, 'Toimitilat', '2024-01-01')",
            "INSERT INTO project_codes (id, koodi, kentta, selite, lisatty) VALUES (3, '01', 3, 'Suunnittelu', '2024-01-01')",
            "INSERT INTO projects (id, viivakoodi, projektikoodi, selite) VALUES (1, '000777', '12345', 'Lyhyt')",
            // Validity around kToday: ends today at 00:00, ends tomorrow, starts tomorrow.
            "INSERT INTO projects (id, viivakoodi, projektikoodi, selite, alkaa, paattyy)"
            " VALUES (2, '000002', '10000101', 'Päättyy tänään', '2024-01-01T00:00:00.000', '2024-03-13T00:00:00.000')",
            "INSERT INTO projects (id, viivakoodi, projektikoodi, selite, alkaa, paattyy)"
            " VALUES (3, '000003', '10000102', 'Päättyy huomenna', '2024-01-01T00:00:00.000', '2024-03-14T00:00:00.000')",
            "INSERT INTO projects (id, viivakoodi, projektikoodi, selite, alkaa, paattyy)"
            " VALUES (4, '000004', '10000103', 'Alkaa huomenna', '2024-03-14T00:00:00.000', '2024-06-01T00:00:00.000')",
            "INSERT INTO salary_kinds (id, nro, nimi, muokkaus, maara_plaji) VALUES (1, 101, 'Kilometrikorvaus', 1, 1)",
            "INSERT INTO salary_kinds (id, nro, nimi, muokkaus, maara_plaji) VALUES (2, 201, 'Ylityö', 1, 0)",
            "INSERT INTO salary_kinds (id, nro, nimi, muokkaus, maara_plaji) VALUES (3, 202, 'Hälytysraha', 0, 1)",
        };
        for (const QString &statement : statements)
            Exec(statement);
    }

    // Builds an expected list from the brace pairs in the _data rows.
    static TCodeItems Items(std::initializer_list<TCodeItem> items) { return TCodeItems(items); }

private Q_SLOTS:
    void initTestCase()
    {
        // Fails the whole case at once when the server binary is missing, instead of letting every
        // test fail in Session.
        QVERIFY2(!TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty(), "tikla-server is not built");
        TSessionFixture::InitOnce();
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
    }

    void init() { m_reported.clear(); }

    void cleanup()
    {
        TClock::setSource({});
        // Tests change both the clock and the default locale. Both are set back so each test
        // starts from the same state.
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
        // value(0) gives an empty exception_ptr when nothing was reported. The message only
        // matters when the check fails.
        QVERIFY2(m_reported.isEmpty(), qPrintable(ExceptionMessage(m_reported.value(0))));
    }

    void cleanupTestCase()
    {
        f.reset();
        m_db.reset();
    }

    // ---- the code configuration, without a server ----------------------------------------

    void codesCfgParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fields"); // "FieldName/DisplayName/Length"
        QTest::addColumn<int>("codeLength");
        QTest::addColumn<bool>("raises");

        // The expected results show that keys match without regard to case (FIELD3, NAME) and that
        // values are trimmed (' 2'). The code length is the sum of the field lengths, 3 + 3 + 2 =
        // 8, and 'Id length' does not add to it.
        QTest::newRow("three fields") << "Total=3\nfield1=A\nfield1 name=Asiakas\nfield1 length=3\n"
                                         "field2=B\nfield2 name=Kohde\nfield2 length=3\n"
                                         "FIELD3=C\nfield3 NAME=Vaihe\nfield3 length= 2\nId length=6"
                                      << QStringList{"A/Asiakas/3", "B/Kohde/3", "C/Vaihe/2"} << 8 << false;
        // When a later field fails, the fields parsed before it remain and the code length is 0.
        // CRLF line ends parse like LF.
        QTest::newRow("second length not a number")
            << "Total=2\r\nfield1=A\r\nfield1 length=4\r\nfield2=B\r\nfield2 length=x4"
            << QStringList{"A//4"} << 0 << true;
        QTest::newRow("no fields") << "Id length=6" << QStringList{} << 0 << false;
        QTest::newRow("negative length") << "Total=2\nfield1=A\nfield1 length=4\nfield2=B\nfield2 length=-1"
                                         << QStringList{"A//4"} << 0 << true;
        // Lengths too long for a project code raise, even when the text is a valid number.
        QTest::newRow("lengths beyond a project code")
            << "Total=2\nfield1=A\nfield1 length=200\nfield2=B\nfield2 length=2000000000"
            << QStringList{"A//200"} << 0 << true;
        // A Total larger than the fields present raises, after keeping the field that exists.
        QTest::newRow("huge total, fields missing") << "Total=2000000000\nfield1=A\nfield1 length=1"
                                                    << QStringList{"A//1"} << 0 << true;
        // A field without a length is not kept at all.
        QTest::newRow("missing length") << "Total=1\nfield1=A" << QStringList{} << 0 << true;
    }

    void codesCfgParsing()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, fields);
        QFETCH(int, codeLength);
        QFETCH(bool, raises);

        TCodesCfg cfg;
        bool raised = false;
        try {
            cfg.SetText(text);
        } catch (const EConvertError &) {
            raised = true;
        }
        // Only EConvertError counts as a raise here. Any other exception escapes and fails the
        // test.
        QCOMPARE(raised, raises);
        QStringList made;
        for (const TCodeField &field : cfg)
            made << QStringLiteral("%1/%2/%3").arg(field.FieldName, field.DisplayName).arg(field.Length);
        QCOMPARE(made, fields);
        QCOMPARE(cfg.CodeLength(), codeLength);
        // Lookups by name are case-sensitive: 'B' is found and 'b' is not. The enumerator yields
        // the first field on its first step.
        if (!raises && !fields.isEmpty()) {
            QCOMPARE(cfg.FieldCount(), fields.size());
            QCOMPARE(cfg.IdLength(), 6);
            QVERIFY(cfg.FieldByName(QStringLiteral("B")));
            QVERIFY(!cfg.FieldByName(QStringLiteral("b")));
            TCodeEnumerator e = cfg.GetEnumerator();
            QVERIFY(e.MoveNext());
            QCOMPARE(e.Current().FieldName, QStringLiteral("A"));
        }
        // Parsing again makes the same fields and one "Code length".
        if (!raises) {
            // Text() is expected to write a 'Code length=' line. Parsing its own output must keep
            // the same fields and not add a second such line.
            cfg.SetText(cfg.Text());
            QCOMPARE(cfg.Count(), fields.size());
            QCOMPARE(cfg.Text().count(QStringLiteral("Code length=")), 1);
        }
    }

    void codesCfgFromFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("codes.cfg"));
        TCodesCfg cfg;
        cfg.LoadFromFile(path); // missing: nothing happens
        QCOMPARE(cfg.Count(), 0);

        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The text starts with a UTF-8 byte order mark, which must not end up in the first key.
        // The non-ASCII display name checks the decoding.
        file.write("\xEF\xBB\xBFTotal=1\nfield1=A\nfield1 name=Äiti\nfield1 length=5\n");
        file.close();
        cfg.LoadFromFile(path);
        QCOMPARE(cfg.Count(), 1);
        QCOMPARE(cfg.Items(0).DisplayName, QStringLiteral("Äiti"));
        QCOMPARE(cfg.CodeLength(), 5);

        // A writer holding the file: ten attempts, then the system's text.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        const QString message = ExceptionMessage([&] { cfg.LoadFromFile(path); });
        ::close(fd);
        QCOMPARE(message, QString::fromLocal8Bit(strerror(EWOULDBLOCK)));
        QCOMPARE(cfg.Count(), 1);

        // Another failure (a folder where the file should be) raises at once.
        const QString folder = dir.filePath(QStringLiteral("folder.cfg"));
        QVERIFY(QDir().mkpath(folder));
        // A directory gives the EISDIR text rather than the locking path's EWOULDBLOCK.
        QCOMPARE(ExceptionMessage([&] { cfg.LoadFromFile(folder); }), QString::fromLocal8Bit(strerror(EISDIR)));
    }

    // A null entry sits at index 0. The duplicate 5 checks that the first match, index 1, wins
    // over index 3.
    void syykooditIndex()
    {
        TSyykoodit codes;
        codes.push_back(nullptr);
        for (int koodi : {5, 7, 5}) {
            codes.push_back(std::make_unique<TSyykoodi>());
            codes.back()->KOODI = koodi;
        }
        QCOMPARE(codes.IndexByKOODI(5), 1);
        QCOMPARE(codes.IndexByKOODI(7), 2);
        QCOMPARE(codes.IndexByKOODI(0), -1); // the empty entry is skipped
    }

    // ---- lists against the server ---------------------------------------------------------

    void reasonCodes_data()
    {
        QTest::addColumn<bool>("codeZero");
        QTest::addColumn<int>("direction");
        QTest::addColumn<TCodeItems>("expected");

        // Direction 1 expects the codes with suunta 1, 0 or NULL, and direction 2 those with 2, 0
        // or NULL. 'Ei syykoodia' stands as code 0 unless the server has its own code 0, whose
        // name then replaces it. Codes with paluu 1 carry ReturnTimeFlag.
        QTest::newRow("in, no code 0") << false << 1
                                       << Items({{"Ei syykoodia", 0}, {"Työ", 1}, {"Asiointi", 11},
                                                 {"Sairaus", 12 | TDBModule::ReturnTimeFlag}});
        QTest::newRow("out, no code 0") << false << 2
                                        << Items({{"Ei syykoodia", 0}, {"Lounas", 10 | TDBModule::ReturnTimeFlag},
                                                  {"Asiointi", 11}, {"Sairaus", 12 | TDBModule::ReturnTimeFlag}});
        QTest::newRow("in, code 0 sent") << true << 1
                                         << Items({{"Normaali", 0}, {"Työ", 1}, {"Asiointi", 11},
                                                   {"Sairaus", 12 | TDBModule::ReturnTimeFlag}});
    }

    void reasonCodes()
    {
        QFETCH(bool, codeZero);
        QFETCH(int, direction);
        QFETCH(TCodeItems, expected);
        TDBModule &module = Session(30);
        // Any code 0 left by an earlier row is removed, so each row starts from the seeded set.
        Exec(QStringLiteral("DELETE FROM reason_codes WHERE koodi = 0"));
        if (codeZero)
            Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, suunta) VALUES (0, 'Normaali', NULL)"));

        // Starts with a stale entry to show that GetCodes replaces the list instead of appending
        // to it.
        TCodeItems codes{{QStringLiteral("vanha"), 99}};
        module.GetCodes(codes, direction);
        QCOMPARE(codes, expected);
        // The module remembers the direction, and the reason-code dataset holds the same value as
        // its OwnerData.
        QCOMPARE(module.Direction(), direction);
        QCOMPARE(module.CDSSyykoodit().OwnerData().toInt(), direction);

        // The map overload is expected to give the same caption-to-value pairs as the list.
        QMap<QString, int> map;
        module.GetCodes(map, direction);
        QCOMPARE(map.size(), expected.size());
        for (const TCodeItem &item : expected)
            QCOMPARE(map.value(item.Caption, -1), item.Value);

        // The caption of a code of this direction; the located row stays current.
        QCOMPARE(module.GetCodeCaption(11), QStringLiteral("Asiointi"));
        // Code() reads the row GetCodeCaption moved to. An unknown code gives an empty caption.
        QCOMPARE(module.Code(), 11);
        QCOMPARE(module.GetCodeCaption(4242), QString());
        // The code 0 row is removed again so later tests sharing this server see only the seeded
        // rows.
        Exec(QStringLiteral("DELETE FROM reason_codes WHERE koodi = 0"));
    }

    void directionChangeRefetches()
    {
        TDBModule &module = Session(30);
        TCodeItems codes;
        module.GetCodes(codes, 1);
        QVERIFY(codes.contains(TCodeItem{QStringLiteral("Työ"), 1}));
        // A code added meanwhile shows with the next list of either direction: the same
        // direction refreshes, another fetches anew.
        Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, suunta) VALUES (30, 'Koulutus', 1)"));
        module.GetCodes(codes, 1);
        QVERIFY(codes.contains(TCodeItem{QStringLiteral("Koulutus"), 30}));
        module.GetCodes(codes, 2);
        // Koulutus has suunta 1, so the direction-2 list leaves it out. OwnerData follows the new
        // direction.
        QVERIFY(!codes.contains(TCodeItem{QStringLiteral("Koulutus"), 30}));
        QVERIFY(codes.contains(TCodeItem{QStringLiteral("Lounas"), 10 | TDBModule::ReturnTimeFlag}));
        QCOMPARE(module.CDSSyykoodit().OwnerData().toInt(), 2);
        Exec(QStringLiteral("DELETE FROM reason_codes WHERE koodi = 30"));
    }

    void snapAndDoubleCodes()
    {
        TDBModule &module = Session(30);
        // Only suunta 1 and 2 give quick codes. Lounas, with suunta 2, carries QuickOutFlag and
        // not its return-time flag. Työ carries no flag.
        TCodeItems snap{{QStringLiteral("vanha"), 99}};
        module.GetSnapCodes(snap);
        // SUUNTA 0 (Asiointi) and null (Sairaus) are never quick codes.
        QCOMPARE(snap, Items({{"Työ", 1}, {"Lounas", 10 | TDBModule::QuickOutFlag}}));
        QCOMPARE(module.CDSPikakoodit().RecordCount(), 2);

        TCodeItems doubles;
        module.GetDoubleCodes(doubles);
        // Double codes are expected to start with 'Ei syykoodia' as 0. Työmatka has paluu 1 and so
        // carries ReturnTimeFlag.
        QCOMPARE(doubles, Items({{"Ei syykoodia", 0}, {"Työmatka", 21 | TDBModule::ReturnTimeFlag}}));

        // The current rows decide whether a return time is asked.
        QCOMPARE(module.GetCodeCaption(11), QStringLiteral("Asiointi"));
        // The reason-code row is on Asiointi, which has paluu 0. Moving the double-code dataset to
        // its first row is enough for AskReturnTime to be true.
        module.CDSKaksoiskoodit().First();
        QVERIFY(module.AskReturnTime()); // the double code asks
        QCOMPARE(module.GetCodeCaption(11), QStringLiteral("Asiointi"));
        QVERIFY(module.CDSKaksoiskoodit().Locate(QStringLiteral("KOODI"), 21));
        // After paluu is cleared on the server and the list is fetched again, the same rows ask
        // nothing. The value is put back for later tests on this server.
        Exec(QStringLiteral("UPDATE double_codes SET paluu = 0"));
        module.GetDoubleCodes(doubles);
        QVERIFY(!module.AskReturnTime());
        Exec(QStringLiteral("UPDATE double_codes SET paluu = 1"));
    }

    // A server that sends codes beyond the lists' low byte (one without our schema's rule):
    // they are left out, never listed as another code (300 "in" would read as 44 "out").
    void codesBeyondEightBitsLeftOut()
    {
        TDBModule &module = Session(30);
        // Dropping these triggers lets rows with out-of-range codes be inserted at all.
        for (const char *trigger : {"reason_codes_koodi_insert", "double_codes_koodi_insert"})
            Exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QString::fromLatin1(trigger)));
        Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, suunta) VALUES (300, 'Liian suuri', 1)"));
        Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, suunta) VALUES (-2, 'Negatiivinen', 2)"));
        Exec(QStringLiteral("INSERT INTO double_codes (koodi, nimi) VALUES (256, 'Liian suuri')"));
        // The guard deletes the out-of-range rows even when a check returns from the test early.
        const auto restore = qScopeGuard([this] {
            Exec(QStringLiteral("DELETE FROM reason_codes WHERE koodi NOT BETWEEN 0 AND 255"));
            Exec(QStringLiteral("DELETE FROM double_codes WHERE koodi NOT BETWEEN 0 AND 255"));
        });
        // Joins caption=value pairs so a failed check prints the whole list.
        const auto captions = [](const TCodeItems &items) {
            QStringList list;
            for (const TCodeItem &item : items)
                list.append(QStringLiteral("%1=%2").arg(item.Caption).arg(item.Value));
            return list.join(u',');
        };
        TCodeItems codes;
        module.GetSnapCodes(codes);
        QCOMPARE(codes, Items({{"Työ", 1}, {"Lounas", 10 | TDBModule::QuickOutFlag}}));
        // Every direction, 0 included, is checked for both the too-large and the negative code.
        for (int direction : {0, 1, 2}) {
            module.GetCodes(codes, direction);
            QVERIFY2(!captions(codes).contains(QStringLiteral("Liian")), qPrintable(captions(codes)));
            QVERIFY2(!captions(codes).contains(QStringLiteral("Negatiivinen")), qPrintable(captions(codes)));
        }
        module.GetDoubleCodes(codes);
        QCOMPARE(codes, Items({{"Ei syykoodia", 0}, {"Työmatka", 21 | TDBModule::ReturnTimeFlag}}));
    }

    void codesCfgFromServer()
    {
        TDBModule &module = Session(30);
        // Total is the three seeded code_fields rows. CodeLength 8 is their lengths added up, 3 +
        // 3 + 2.
        QCOMPARE(module.Total(), 3);
        QCOMPARE(module.CodesCfg().CodeLength(), 8);
        QCOMPARE(module.CodesCfg().IdLength(), 6);
        QCOMPARE(module.CodesIdLength(), 6);
        QCOMPARE(module.GetProjectCaptions(), QStringLiteral("Asiakas\\Kohde\\Työvaihe"));
        QVERIFY(module.GetCodeCount() >= 3);
        // A configuration naming no length (another server's) leaves the length client and
        // server agree on, never 0.
        module.CodesCfg().SetText(QStringLiteral("Total=0"));
        // The configuration alone gives IdLength 0, while CodesIdLength still gives 6. An explicit
        // 9 then takes over.
        QCOMPARE(module.CodesCfg().IdLength(), 0);
        QCOMPARE(module.CodesIdLength(), 6);
        module.CodesCfg().SetText(QStringLiteral("Total=0\r\nId length=9"));
        QCOMPARE(module.CodesIdLength(), 9);
        // The server's configuration is reloaded so later tests on this session see the seeded one
        // again.
        module.CodesCfg().LoadFromServer();
    }

    void projectFields()
    {
        TDBModule &module = Session(30);
        QStringList fields{QStringLiteral("vanha")};
        // Project 1's code '12345' is expected padded to the code length, '00012345', then cut by
        // the field lengths 3, 3 and 2. An unknown id returns false and empties the stale list.
        QVERIFY(module.GetProjectFields(1, fields));
        QCOMPARE(fields, (QStringList{"000", "123", "45"}));
        QVERIFY(!module.GetProjectFields(999, fields));
        QVERIFY(fields.isEmpty());

        QString barcode;
        // Project 3's seeded barcode, '000003'.
        QVERIFY(module.GetBarcode(3, barcode));
        QCOMPARE(barcode, QStringLiteral("000003"));
        barcode = QStringLiteral("kept");
        // For an unknown id the result depends on the barcode passed in: 'kept' is left as it is
        // and true comes back, while an empty one gives false.
        QVERIFY(module.GetBarcode(999, barcode));
        QCOMPARE(barcode, QStringLiteral("kept"));
        barcode.clear();
        QVERIFY(!module.GetBarcode(999, barcode));
    }

    void isEndableProject_data()
    {
        QTest::addColumn<int>("project");
        QTest::addColumn<bool>("endable");
        // At 15:30 on kToday, project 2 ended at midnight, 3 ends tomorrow and 4 has not started.
        // Project 1 has no validity dates and 999 does not exist.
        QTest::newRow("Paattyy today 00:00") << 2 << false;
        QTest::newRow("Paattyy tomorrow") << 3 << true;
        QTest::newRow("Alkaa tomorrow") << 4 << false;
        QTest::newRow("no validity") << 1 << false;
        QTest::newRow("unknown") << 999 << false;
    }

    void isEndableProject()
    {
        QFETCH(int, project);
        QFETCH(bool, endable);
        TDBModule &module = Session(30);
        TClock::setSource([] { return QDateTime(kToday, QTime(15, 30)); });
        // The dataset is moved to its last row first, so the check can show that IsEndableProject
        // returns it to the row it was on.
        module.CDSProjektitunnukset().Last();
        const int row = module.CDSProjektitunnukset().RecNo();
        QCOMPARE(module.IsEndableProject(project), endable);
        // The shared list keeps its row.
        QCOMPARE(module.CDSProjektitunnukset().RecNo(), row);
    }

    void addProjectID()
    {
        TDBModule &module = Session(30);
        // Counts the AddProjectID requests the server logged. This tells rejections made in the
        // client apart from server calls.
        auto calls = [this] {
            return Count(QStringLiteral("SELECT COUNT(*) FROM request_log WHERE method LIKE '%AddProjectID'"));
        };
        QString barcode = QStringLiteral("x");
        bool converted = false;
        try {
            // '2a' is not a number, so conversion fails before any request. The barcode is emptied
            // and the log count stays 0.
            module.AddProjectID({QStringLiteral("1"), QStringLiteral("2a"), QStringLiteral("3")}, barcode);
        } catch (const EConvertError &) {
            converted = true;
        }
        QVERIFY(converted);
        QVERIFY(barcode.isEmpty());
        QCOMPARE(calls(), 0);

        int id = 0;
        const QString failure = ExceptionMessage(
            [&] { id = module.AddProjectID({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, barcode); });
        // If something fails, the first reported exception is added to the failure text.
        QVERIFY2(failure.isEmpty(), qPrintable(failure + QLatin1Char(' ') + ExceptionMessage(m_reported.value(0))));
        // The new identifier is above the four seeded projects, and the barcode has the id length
        // 6.
        QVERIFY(id > 4);
        QCOMPARE(barcode.size(), 6);
        QCOMPARE(calls(), 1);
        QCOMPARE(module.CDSProjektitunnukset().FieldByName(QStringLiteral("ID")).AsInteger(), id);
        // '10000101' is the seeded project_codes koodi values '100', '001' and '01' end to end, 3
        // + 3 + 2 = 8 characters.
        QCOMPARE(module.CDSProjektitunnukset().FieldByName(QStringLiteral("Projektikoodi")).AsString(),
                 QStringLiteral("10000101"));
        // The same codes again find the same identifier.
        QString again;
        // A second call with an empty string returns the same id and fills in the same barcode.
        QCOMPARE(module.AddProjectID({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, again), id);
        QCOMPARE(again, barcode);

        // A code the server does not know: its error is shown once, then the call raises.
        QCOMPARE(ExceptionMessage([&] { module.AddProjectID({"1", "2", "77"}, again); }), kUnusable);
        // The refusal reaches m_reported exactly once. It is cleared so cleanup() passes the test.
        QCOMPARE(m_reported.size(), 1);
        m_reported.clear();
    }

    void salaryAmount_data()
    {
        QTest::addColumn<int>("kind"); // 1 amount, 2 duration, 3 not editable
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("error");

        // Results are in minutes. An amount is multiplied by 60, so 1,5 gives 90. A duration h:mm
        // gives h × 60 + mm, so 7:30 gives 450 and 23:59 gives 1439.
        QTest::newRow("amount 1,5") << 1 << "1,5" << true << 90 << "";
        QTest::newRow("amount 1.5 in a comma locale") << 1 << "1.5" << false << 0 << "'1.5' ei ole kelvollinen määrä.";
        // The text is trimmed, and its single quote appears doubled in the message.
        QTest::newRow("amount quote doubled") << 1 << " o'x " << false << 0 << "'o''x' ei ole kelvollinen määrä.";
        // -0,001 comes to 0 minutes and is accepted. -1 comes to -60, which is refused but still
        // written to result.
        QTest::newRow("amount -0,001") << 1 << "-0,001" << true << 0 << "";
        QTest::newRow("amount -1") << 1 << "-1" << false << -60 << "Määrä ei voi olla negatiivinen.";
        QTest::newRow("amount too large") << 1 << "40000000" << false << 0 << "'40000000' on liian suuri määrä.";
        QTest::newRow("amount infinite") << 1 << "inf" << false << 0 << "'inf' ei ole kelvollinen määrä.";
        QTest::newRow("7:30") << 2 << "7:30" << true << 450 << "";
        QTest::newRow("07:05") << 2 << "07:05" << true << 425 << "";
        QTest::newRow("23:59") << 2 << "23:59" << true << 1439 << "";
        // Refused, yet result is expected to hold 1440.
        QTest::newRow("24:00") << 2 << "24:00" << false << 1440 << "'24:00' on liian suuri aikamäärä.";
        // Minutes need two digits, so '7:5' is refused as malformed, not as out of range.
        QTest::newRow("7:5") << 2 << "7:5" << false << 0 << "'7:5' ei ole kelvollinen aikamäärä.";
        QTest::newRow("7:300") << 2 << "7:300" << false << 0 << "'7:300' ei ole kelvollinen aikamäärä.";
        QTest::newRow("730") << 2 << "730" << false << 0 << "'730' ei ole kelvollinen aikamäärä.";
        QTest::newRow(":30") << 2 << ":30" << false << 0 << "':30' ei ole kelvollinen aikamäärä.";
        QTest::newRow("1:2:3") << 2 << "1:2:3" << false << 0 << "'1:2:3' ei ole kelvollinen aikamäärä.";
        // Malformed texts get the format message. Numbers outside the range get the range message
        // for hours or minutes instead.
        QTest::newRow("100:00") << 2 << "100:00" << false << 0 << "Tuntien täytyy olla väliltä 0-99.";
        QTest::newRow("1:60") << 2 << "1:60" << false << 0 << "Minuuttien täytyy olla väliltä 0-59.";
        QTest::newRow("1:-5") << 2 << "1:-5" << false << 0 << "Minuuttien täytyy olla väliltä 0-59.";
        QTest::newRow("-1:00") << 2 << "-1:00" << false << 0 << "Aikamäärä ei voi olla negatiivinen.";
        // Kind 3 has muokkaus 0 and kind 99 does not exist. Both are expected to give the same
        // message.
        QTest::newRow("not editable") << 3 << "1" << false << 0 << "Tuntematon palkkalaji.";
        QTest::newRow("unknown kind") << 99 << "1" << false << 0 << "Tuntematon palkkalaji.";
    }

    void salaryAmount()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        QFETCH(QString, error);
        TDBModule &module = Session(30);
        int result = 0;
        QString message = QStringLiteral("stale");
        // message starts as 'stale', so an empty expected error shows it is cleared on success.
        QCOMPARE(module.VerifySalaryAmount(kind, text, result, message), valid);
        QCOMPARE(message, error);
        // result is checked when the text is valid, or when a refused row still expects a value
        // such as -60 or 1440.
        if (valid || value != 0)
            QCOMPARE(result, value);
    }

    // An amount is converted with the locale's decimal separator only: a group separator is
    // not part of a number, so "1,500" is never 1500 and "1.500" never 1500 either.
    void salaryAmountInLocales_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("value"); // -1: not a valid amount
        // A no-break space used as a group separator. No locale here accepts it.
        const QString nbsp = QStringLiteral("1\u00a0500");
        // Each text becomes four test rows, one per locale in the order of the header, and -1
        // marks a refusal. In fi_FI '1,500' reads as 1,5 and gives 90. '2' gives 120 everywhere.
        const QList<std::tuple<QString, int, int, int, int>> table{
            // text           fi_FI  C     en_US  de_DE
            {"1,5", 90, -1, -1, 90},
            {"1.5", -1, 90, 90, -1},
            {"1,500", 90, -1, -1, 90},
            {"1.500", -1, 90, 90, -1},
            {"1,500.5", -1, -1, -1, -1},
            {"1.500,5", -1, -1, -1, -1},
            {nbsp, -1, -1, -1, -1},
            {"1 500", -1, -1, -1, -1},
            {"2", 120, 120, 120, 120},
        };
        const QStringList locales{"fi_FI", "C", "en_US", "de_DE"};
        for (const auto &[text, fi, c, en, de] : table) {
            const int values[] = {fi, c, en, de};
            for (int i = 0; i < locales.size(); ++i)
                QTest::newRow(qPrintable(QStringLiteral("'%1' in %2").arg(text, locales.at(i))))
                    << text << locales.at(i) << values[i];
        }
    }

    void salaryAmountInLocales()
    {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(int, value);
        TDBModule &module = Session(30);
        // The default locale changes per row, and cleanup() sets Finnish back.
        QLocale::setDefault(QLocale(locale));
        int result = -1;
        QString message;
        QCOMPARE(module.VerifySalaryAmount(1, text, result, message), value >= 0);
        if (value >= 0) {
            QCOMPARE(result, value);
            QVERIFY(message.isEmpty());
        } else {
            // Every refusal shares one message, with the text quoted as given.
            QCOMPARE(message, QStringLiteral("'%1' ei ole kelvollinen määrä.").arg(text));
        }
    }

    void salaryKindsRefetched()
    {
        TDBModule &module = Session(30);
        int value = 0;
        QString error;
        QVERIFY(module.VerifySalaryAmount(1, QStringLiteral("2"), value, error));
        // With muokkaus cleared on the server, the next check is expected to fetch the kinds again
        // and refuse kind 1. FindSalaryID, looking up by nro, then misses 101 and finds 201 at id
        // 2.
        Exec(QStringLiteral("UPDATE salary_kinds SET muokkaus = 0 WHERE id = 1"));
        QVERIFY(!module.VerifySalaryAmount(1, QStringLiteral("2"), value, error));
        QCOMPARE(error, QStringLiteral("Tuntematon palkkalaji."));
        QCOMPARE(module.FindSalaryID(101), -1);
        QCOMPARE(module.FindSalaryID(201), 2);
        Exec(QStringLiteral("UPDATE salary_kinds SET muokkaus = 1 WHERE id = 1"));
        QCOMPARE(module.FindSalaryID(101), -1); // not fetched again yet
        // This check fetches the kinds again, which brings 101 back.
        QVERIFY(module.VerifySalaryAmount(1, QStringLiteral("2"), value, error));
        QCOMPARE(module.FindSalaryID(101), 1);
        QMap<int, QString> kinds;
        module.GetSalaryCodes(kinds);
        // 202 has muokkaus 0, so the filtered kinds show only 101 and 201.
        QCOMPARE(kinds, (QMap<int, QString>{{101, "Kilometrikorvaus"}, {201, "Ylityö"}}));
        QCOMPARE(module.EditableSalaryCodeCount(), 2);

        // Unfiltered, the kind that may not be booked shows too; the count stays.
        module.SetFilterSalaryCodes(false);
        QVERIFY(!module.FilterSalaryCodes());
        QCOMPARE(module.CDSPalkkalajit().RecordCount(), 3);
        QCOMPARE(module.FindSalaryID(202), 3);
        QCOMPARE(module.EditableSalaryCodeCount(), 2);
        module.SetFilterSalaryCodes(true);
        QCOMPARE(module.CDSPalkkalajit().RecordCount(), 2);
        // With the filter on again, the last row is 201, and SalaryCode reads the current row.
        module.CDSPalkkalajit().Last();
        QCOMPARE(module.SalaryCode(), 201);
    }

    void projectList()
    {
        TDBModule &module = Session(30);
        // Project 1 is opened by its barcode twice. The list then holds it once, with Leimauksia
        // counting both openings.
        QVERIFY(module.OpenProject(QStringLiteral("000777"), QString(), 0));
        QVERIFY(module.OpenProject(QStringLiteral("000777"), QString(), 0));
        TCodeItems projects;
        module.GetProjectCodes(projects);
        QCOMPARE(projects, Items({{"Lyhyt", 1}}));
        QCOMPARE(module.CDSProjektit().FieldByName(QStringLiteral("Leimauksia")).AsInteger(), 2);
    }

    void providerRefusals_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QJsonValue>("ownerData");
        QTest::addColumn<bool>("apply");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message"); // contained in the server's message

        // One above the logged-in user's person number, for requests about somebody else.
        const int other = TSessionFixture::UserHnro + 1;
        QTest::newRow("another person's identifiers")
            << "DSPProjektitunnukset" << QJsonValue(QJsonArray{other}) << false << 113 << "";
        QTest::newRow("another person's projects") << "DSPProjektit" << QJsonValue(QJsonArray{other}) << false << 113 << "";
        QTest::newRow("another person's salary kinds")
            << "DSPPalkkalajit" << QJsonValue(QJsonArray{other}) << false << 113 << "";
        QTest::newRow("no person number") << "DSPPalkkalajit" << QJsonValue() << false << 41 << "[Hnro]";
        QTest::newRow("text as direction") << "DSPSyykoodit" << QJsonValue(QStringLiteral("1")) << false << 41
                                           << "direction";
        QTest::newRow("negative direction") << "DSPSyykoodit" << QJsonValue(-1) << false << 41 << "direction";
        QTest::newRow("apply to reason codes") << "DSPSyykoodit" << QJsonValue(1) << true << 41 << "read-only";
        QTest::newRow("apply to shifts") << "DSPTyovuorot" << QJsonValue() << true << 41 << "read-only";
        // The shift list: [Hnro, from, to] as date-times (day counts), a bounded period.
        const double from = 46000;
        QTest::newRow("another person's shift list")
            << "DSPTyovuorolista" << QJsonValue(QJsonArray{other, from, from + 42}) << false << 113 << "";
        QTest::newRow("shift list without a period")
            << "DSPTyovuorolista" << QJsonValue(QJsonArray{TSessionFixture::UserHnro}) << false << 41 << "[Hnro, from, to]";
        QTest::newRow("shift list period backwards") << "DSPTyovuorolista"
                                                     << QJsonValue(QJsonArray{TSessionFixture::UserHnro, from, from - 1})
                                                     << false << 41 << "[Hnro, from, to]";
        QTest::newRow("shift list period of years") << "DSPTyovuorolista"
                                                    << QJsonValue(QJsonArray{TSessionFixture::UserHnro, from, from + 4000})
                                                    << false << 41 << "[Hnro, from, to]";
        QTest::newRow("apply to the shift list")
            << "DSPTyovuorolista" << QJsonValue(QJsonArray{TSessionFixture::UserHnro, from, from + 42}) << true << 41
            << "read-only";
        QTest::newRow("another person's absences") << "DSPPoissaolot" << QJsonValue(other) << false << 113 << "";
        QTest::newRow("absences without a person") << "DSPPoissaolot" << QJsonValue() << false << 41 << "[Hnro]";
        QTest::newRow("apply to another person's absences")
            << "DSPPoissaolot" << QJsonValue(QJsonArray{other}) << true << 113 << "";
        QTest::newRow("unknown provider") << "DSPEiOle" << QJsonValue() << false << 40 << "DSPEiOle";
    }

    void providerRefusals()
    {
        QFETCH(QString, provider);
        QFETCH(QJsonValue, ownerData);
        QFETCH(bool, apply);
        QFETCH(int, code);
        QFETCH(QString, message);
        TDBModule &module = Session(30);
        // A provider connection of its own over the module's SQL connection, so each request
        // reaches the server as written here.
        TDSProviderConnection connection(QStringLiteral("TLeimausServerMethods"));
        connection.SetSqlConnection(module.GetConnection());
        try {
            if (apply)
                connection.Apply(provider, QJsonObject{{QStringLiteral("fields"), QJsonArray()}}, ownerData);
            else
                connection.Fetch(provider, ownerData);
            // Reaching this line means the server answered instead of refusing.
            QFAIL("the provider answered");
        } catch (const TDBXError &e) {
            QCOMPARE(e.ErrorCode(), code);
            QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
        }
        // The session goes on.
        TCodeItems codes;
        // Two quick codes, as after seeding, show that the refusal did not break the session.
        module.GetSnapCodes(codes);
        QCOMPARE(codes.size(), 2);
    }

    void shifts()
    {
        TDBModule &module = Session(30);
        // The row is tied to the logged-in user through hnro and runs from 07:00 to 15:00 on
        // kToday.
        Exec(QStringLiteral("INSERT INTO shifts (person_id, nimi, alkaa, paattyy) SELECT id, 'Aamu',"
                            " '2024-03-13T07:00:00.000', '2024-03-13T15:00:00.000' FROM persons WHERE hnro = ?"),
             {TSessionFixture::UserHnro});
        // The new shift shows in CDSTyovuorot after UpdateDataSets.
        module.UpdateDataSets();
        TClientDataSet &shifts = module.CDSTyovuorot();
        QVERIFY(shifts.Active());
        QCOMPARE(shifts.RecordCount(), 1);
        QCOMPARE(shifts.FieldByName(QStringLiteral("Alkaa")).AsDateTime(), QDateTime(kToday, QTime(7, 0)));
        QCOMPARE(shifts.FieldByName(QStringLiteral("Nimi")).AsString(), QStringLiteral("Aamu"));
    }

    // ---- by the server's version -------------------------------------------------------------

    void versions_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("validity");    // Alkaa and Paattyy
        QTest::addColumn<bool>("amountField"); // MaaraPlaji
        QTest::addColumn<bool>("salaryEnabled");
        // Alkaa and Paattyy are expected from version 20 on. MaaraPlaji and the salary codes are
        // expected from version 16 on.
        QTest::newRow("15") << 15 << false << false << false;
        QTest::newRow("16") << 16 << false << true << true;
        QTest::newRow("19") << 19 << false << true << true;
        QTest::newRow("20 after 19") << 20 << true << true << true;
    }

    void versions()
    {
        QFETCH(int, version);
        QFETCH(bool, validity);
        QFETCH(bool, amountField);
        QFETCH(bool, salaryEnabled);
        // Each row starts or reuses a server of its version. The '20 after 19' row reuses the
        // server the 19 row switched to at its end.
        TDBModule &module = Session(version);
        QCOMPARE(module.ServerVersion(), version);
        TClientDataSet &projects = module.CDSProjektitunnukset();
        QVERIFY(projects.Active());
        QCOMPARE(projects.FindField(QStringLiteral("Alkaa")) != nullptr, validity);
        QCOMPARE(projects.FindField(QStringLiteral("Paattyy")) != nullptr, validity);
        TClientDataSet &kinds = module.CDSPalkkalajit();
        QVERIFY(kinds.Active());
        QCOMPARE(kinds.FindField(QStringLiteral("MaaraPlaji")) != nullptr, amountField);
        // MaaraPlaji, where present, is expected to be hidden.
        if (amountField)
            QVERIFY(!kinds.FieldByName(QStringLiteral("MaaraPlaji")).Visible());
        QCOMPARE(module.EditableSalaryCodeCount(), 2);
        QCOMPARE(kinds.RecordCount(), 2); // filtered by [Muokkaus]
        QCOMPARE(module.SalaryCodesEnabled(), salaryEnabled);
        // Below 20 no project can be marked finished.
        TClock::setSource([] { return QDateTime(kToday, QTime(15, 30)); });
        // Project 3 ends tomorrow, so it is endable exactly when the validity fields exist.
        QCOMPARE(module.IsEndableProject(3), validity);

        // The next row's server replaces this one under the same module.
        if (version == 19) {
            // The module is disconnected before its server is replaced. SetPort then points the
            // same module at the new server's port.
            module.Disconnect();
            m_db.reset();
            QVERIFY(f->StartServer({QStringLiteral("--interface-version"), QStringLiteral("20")}));
            m_db = std::make_unique<TServerDatabase>(f->Server().DbPath());
            // The new server's database is opened and seeded, as Session does for a new server.
            Seed();
            module.SetPort(QString::number(f->Server().Port()));
            QVERIFY(module.Login());
            // Marks this session as version 20, so the next row reuses it instead of starting
            // another.
            m_version = 20;
        }
    }

    void unreachableServerLeavesLists()
    {
        TDBModule &module = Session(20);
        // The module stays logged in but can no longer reach the server.
        f->Server().Stop();
        m_version = -1; // the next test needs a new server
        const TCodeItems before{{QStringLiteral("vanha"), 99}};
        // Each list call is expected to leave the stale 'vanha' list as it was.
        TCodeItems codes = before;
        module.GetCodes(codes, 2);
        QCOMPARE(codes, before);
        module.GetSnapCodes(codes);
        module.GetDoubleCodes(codes);
        QCOMPARE(codes, before);
        QCOMPARE(module.GetCodeCaption(1), QString());
        // The count comes back as -1 when the server cannot be reached.
        QCOMPARE(module.GetCodeCount(), -1);
        QStringList fields{QStringLiteral("vanha")};
        QVERIFY(!module.GetProjectFields(1, fields));
        QVERIFY(fields.isEmpty());
        int value = 0;
        QString error = QStringLiteral("x");
        // The kinds fetched before stay open: checked against them.
        QVERIFY(module.VerifySalaryAmount(1, QStringLiteral("1"), value, error));
        QCOMPARE(value, 60);
        // With the kinds dataset closed there is nothing to check against, so the amount is
        // refused with an empty message.
        module.CDSPalkkalajit().Close();
        QVERIFY(!module.VerifySalaryAmount(1, QStringLiteral("1"), value, error));
        QCOMPARE(error, QString());
        m_reported.clear(); // a failed connect may be reported; nothing is thrown
    }
};

// The test shows no windows, so a main without a GUI is enough.
QTEST_GUILESS_MAIN(TestCodes)
#include "tst_codes.moc"
