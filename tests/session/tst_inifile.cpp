#include "TestSupport.h"
#include "session/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The ini reader/writer: what it reads, and that a save changes nothing but what was written.
class TestIniFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void read_data();
    void read();
    void integers_data();
    void integers();
    void edit_data();
    void edit();
    void listing();
    void missingAndUnreadable();
    void saveFailureReported();

private:
    QString write(const QByteArray &content);
    static QByteArray contentOf(const QString &path);
    QTemporaryDir m_dir;
};

QString TestIniFile::write(const QByteArray &content)
{
    const QString path = m_dir.filePath(QStringLiteral("test.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write the test file");
    return path;
}

QByteArray TestIniFile::contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestIniFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // "<default>" when the key is missing

    const QByteArray basic = "[Settings]\nHost=example.org\nPort = 3678 \n";
    QTest::newRow("plain") << basic << "Settings" << "Host" << "example.org";
    QTest::newRow("blanks trimmed") << basic << "Settings" << "Port" << "3678";
    QTest::newRow("names without case") << basic << "SETTINGS" << "host" << "example.org";
    QTest::newRow("missing key") << basic << "Settings" << "User" << "<default>";
    QTest::newRow("missing section") << basic << "Other" << "Host" << "<default>";
    QTest::newRow("crlf") << QByteArray("[A]\r\nk=v\r\n") << "A" << "k" << "v";
    QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF[A]\nk=v\n") << "A" << "k" << "v";
    QTest::newRow("no final newline") << QByteArray("[A]\nk=v") << "A" << "k" << "v";
    QTest::newRow("equals in value") << QByteArray("[A]\nk=a=b\n") << "A" << "k" << "a=b";
    QTest::newRow("empty value") << QByteArray("[A]\nk=\n") << "A" << "k" << "";
    QTest::newRow("utf8") << QByteArray("[A]\nk=K\xC3\xA4ytt\xC3\xA4j\xC3\xA4\n") << "A" << "k" << "Käyttäjä";
    QTest::newRow("latin1 line") << QByteArray("[A]\nk=K\xE4ytt\xE4j\xE4\n") << "A" << "k" << "Käyttäjä";
    QTest::newRow("first duplicate key") << QByteArray("[A]\nk=1\nk=2\n") << "A" << "k" << "1";
    QTest::newRow("first duplicate section") << QByteArray("[A]\nk=1\n[a]\nk=2\n") << "A" << "k" << "1";
    QTest::newRow("comment is no key") << QByteArray("[A]\n;k=1\n") << "A" << ";k" << "<default>";
    QTest::newRow("hash comment is no key") << QByteArray("[A]\n#k=1\n") << "A" << "#k" << "<default>";
    QTest::newRow("key before sections ignored") << QByteArray("k=1\n[A]\n") << "A" << "k" << "<default>";
    QTest::newRow("header blanks") << QByteArray("  [ A ]  \nk=v\n") << "A" << "k" << "v";
    QTest::newRow("garbage around") << QByteArray("\x01\x02\n[A]\n===\nno equals\nk=v\n[broken\n") << "A" << "k" << "v";
}

void TestIniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    TIniFile ini(write(content));
    QVERIFY(ini.Load());
    QCOMPARE(ini.ReadString(section, key, QStringLiteral("<default>")), expected);
    QCOMPARE(ini.ValueExists(section, key), expected != QLatin1String("<default>"));
}

void TestIniFile::integers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("integer"); // with default 7
    QTest::addColumn<bool>("boolean"); // with default true

    QTest::newRow("zero") << "0" << 0 << false;
    QTest::newRow("one") << "1" << 1 << true;
    QTest::newRow("other integer is true") << "2" << 2 << true;
    QTest::newRow("negative") << "-1" << -1 << true;
    QTest::newRow("plus sign") << "+5" << 5 << true;
    QTest::newRow("blanks") << " 12 " << 12 << true;
    QTest::newRow("max") << "2147483647" << 2147483647 << true;
    QTest::newRow("min") << "-2147483648" << int(-2147483648LL) << true;
    QTest::newRow("overflow") << "2147483648" << 7 << true;
    QTest::newRow("hex is no integer") << "0x10" << 7 << true;
    QTest::newRow("word") << "false" << 7 << true;
    QTest::newRow("empty") << "" << 7 << true;
    QTest::newRow("inner blank") << "1 2" << 7 << true;
    QTest::newRow("sign only") << "-" << 7 << true;
    QTest::newRow("fraction") << "1.5" << 7 << true;
}

void TestIniFile::integers()
{
    QFETCH(QString, text);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    TIniFile ini(m_dir.filePath(QStringLiteral("none.ini")));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), text);
    QCOMPARE(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("k"), 7), integer);
    QCOMPARE(ini.ReadBool(QStringLiteral("A"), QStringLiteral("k"), true), boolean);
}

void TestIniFile::edit_data()
{
    QTest::addColumn<QByteArray>("before");
    // "w|section|key|value", "e|section", "d|section|key"
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QByteArray>("after");

    const QByteArray file = "; settings of the client\n"
                            "[settings]\n"
                            "host = old.example\n"
                            "Port=3678\n"
                            "  ; a comment\n"
                            "\n"
                            "[TBrowseCodeDlg]\n"
                            "Field1=a,b\n";
    QTest::newRow("untouched") << file << QStringList{} << file;
    QTest::newRow("same value keeps the line")
        << file << QStringList{"w|Settings|Host|old.example"} << file;
    QTest::newRow("changed value keeps place and case")
        << file << QStringList{"w|SETTINGS|HOST|new.example"}
        << QByteArray("; settings of the client\n[settings]\nhost=new.example\nPort=3678\n  ; a comment\n\n"
                      "[TBrowseCodeDlg]\nField1=a,b\n");
    QTest::newRow("new key before the blank separator")
        << file << QStringList{"w|Settings|Username|me@example.org", "w|Settings|Login|1"}
        << QByteArray("; settings of the client\n[settings]\nhost = old.example\nPort=3678\n  ; a comment\n"
                      "Username=me@example.org\nLogin=1\n\n[TBrowseCodeDlg]\nField1=a,b\n");
    QTest::newRow("new section at the end")
        << file << QStringList{"w|Location|Accuracy|0"} << file + "[Location]\nAccuracy=0\n";
    QTest::newRow("erase section")
        << file << QStringList{"e|Settings"} << QByteArray("; settings of the client\n[TBrowseCodeDlg]\nField1=a,b\n");
    QTest::newRow("erase every duplicate")
        << QByteArray("[A]\nk=1\n[B]\nk=2\n[a]\nk=3\n") << QStringList{"e|A"} << QByteArray("[B]\nk=2\n");
    QTest::newRow("delete key and its duplicates")
        << QByteArray("[A]\nk=1\nx=2\nK=3\n") << QStringList{"d|a|k"} << QByteArray("[A]\nx=2\n");
    QTest::newRow("line break in a value stays on its line")
        << QByteArray("[A]\n") << QStringList{"w|A|k|x\n[Deployment]\r\nCloudHost=evil"}
        << QByteArray("[A]\nk=x [Deployment] CloudHost=evil\n");
    QTest::newRow("crlf kept") << QByteArray("[A]\r\nk=1\r\n") << QStringList{"w|A|n|2"}
                               << QByteArray("[A]\r\nk=1\r\nn=2\r\n");
    QTest::newRow("missing final newline kept") << QByteArray("[A]\nk=1") << QStringList{} << QByteArray("[A]\nk=1");
    QTest::newRow("missing final newline before an addition")
        << QByteArray("[A]\nk=1") << QStringList{"w|A|n|2"} << QByteArray("[A]\nk=1\nn=2\n");
    QTest::newRow("latin1 bytes kept") << QByteArray("[A]\nk=K\xE4yt\n") << QStringList{"w|A|n|\xC3\xA4"}
                                       << QByteArray("[A]\nk=K\xE4yt\nn=\xC3\xA4\n");
    QTest::newRow("bom not written") << QByteArray("\xEF\xBB\xBF[A]\nk=1\n") << QStringList{} << QByteArray("[A]\nk=1\n");
    QTest::newRow("into an empty file") << QByteArray() << QStringList{"w|Settings|Host|h", "w|Settings|Port|1"}
                                        << QByteArray("[Settings]\nHost=h\nPort=1\n");
}

void TestIniFile::edit()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, operations);
    QFETCH(QByteArray, after);
    const QString path = write(before);
    TIniFile ini(path);
    QVERIFY(ini.Load());
    for (const QString &operation : std::as_const(operations)) {
        const QStringList p = operation.split(QLatin1Char('|'));
        if (p.at(0) == QLatin1String("w"))
            ini.WriteString(p.at(1), p.at(2), p.at(3));
        else if (p.at(0) == QLatin1String("e"))
            ini.EraseSection(p.at(1));
        else
            ini.DeleteKey(p.at(1), p.at(2));
    }
    QString error;
    QVERIFY2(ini.Save(&error), qPrintable(error));
    QCOMPARE(contentOf(path), after);

    // What was saved reads back the same.
    TIniFile again(path);
    QVERIFY(again.Load());
    QCOMPARE(again.Sections(), ini.Sections());
    for (const QString &section : ini.Sections()) {
        for (const QString &key : ini.Keys(section))
            QCOMPARE(again.ReadString(section, key, QString()), ini.ReadString(section, key, QString()));
    }
}

void TestIniFile::listing()
{
    TIniFile ini(write("[B]\nz=1\na=2\nZ=3\n;c=4\n[a]\nk=1\n[b]\ny=2\n"));
    QVERIFY(ini.Load());
    QCOMPARE(ini.Sections(), (QStringList{"B", "a"}));
    QCOMPARE(ini.Keys(QStringLiteral("b")), (QStringList{"z", "a"}));
    QVERIFY(ini.SectionExists(QStringLiteral("A")));
    QVERIFY(!ini.SectionExists(QStringLiteral("C")));
    QVERIFY(ini.Keys(QStringLiteral("C")).isEmpty());
}

void TestIniFile::missingAndUnreadable()
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.ini"));
    TIniFile none(missing);
    QString error;
    QVERIFY(none.Load(&error));
    QVERIFY(none.Sections().isEmpty());
    QVERIFY(!QFileInfo::exists(missing)); // reading never creates the file

    // A folder in place of the file cannot be read by anyone, root included.
    const QString folder = m_dir.filePath(QStringLiteral("folder.ini"));
    QVERIFY(QDir().mkpath(folder));
    TIniFile unreadable(folder);
    QVERIFY(!unreadable.Load(&error));
    QVERIFY2(error.contains(folder), qPrintable(error));
    QVERIFY(!unreadable.Save(&error));
    QVERIFY(QFileInfo(folder).isDir());
}

void TestIniFile::saveFailureReported()
{
    // The folder of the target does not exist: nothing is written and the reason is given.
    TIniFile ini(m_dir.filePath(QStringLiteral("no/such/folder/x.ini")));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
    QString error;
    QVERIFY(!ini.Save(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("no"))));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
