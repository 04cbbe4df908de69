/*
 * Tests TIniFile, which loads a file into sections and keys that are found without regard to case,
 * edits them with WriteString, EraseSection and DeleteKey, and saves the result while keeping the
 * bytes of untouched lines. The read, integers and edit cases are data driven: each writes a file
 * into one temporary folder, loads it and compares what comes back, and edit also reloads the
 * saved file to check the same sections and values. On Linux an fsync defined here records which
 * folders are synced during a save and what the watched file held at that moment. Other Linux-only
 * tests use /dev/zero and an address space limit to show that Load reads a bounded amount and
 * sizes its buffer by the file. m_dir lives as long as the test object, so each write replaces the
 * same test.ini.
 */
#include "TestSupport.h"
#include "session/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <new>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Every fsync of the process passes here first, so a test can see which folders were synced
// and what the target file held at that moment.
namespace {
struct TFolderSync
{
    QString folder;
    QString file;
    QByteArray fileContent; // of `file` when its folder was synced
};
QList<TFolderSync> g_folderSyncs;
QString g_watchedFile;
} // namespace

// Defined in the test executable, so calls that resolve to fsync come here; dlsym with RTLD_NEXT
// finds the C library's fsync, which is called in every case. Records only while g_watchedFile is
// set, and only for descriptors of folders.
extern "C" int fsync(int fd)
{
    using TFsync = int (*)(int);
    static const auto real = reinterpret_cast<TFsync>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st{};
    if (!g_watchedFile.isEmpty() && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        char target[4096];
        // readlink does not end the text with a zero byte, so only the n bytes it reports are
        // used.
        const ssize_t n = readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target,
                                   sizeof target);
        QFile file(g_watchedFile);
        // The file's bytes are read at the moment of the sync; "<missing>" marks a file that could
        // not be opened.
        g_folderSyncs.append({n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString(), g_watchedFile,
                              file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>")});
    }
    return real(fd);
}
#endif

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
    void endlessFileRefused();
    void smallFileReadInLittleMemory();
    void saveSyncsTheFolder();
    void saveFailureReported();

private:
    QString write(const QByteArray &content);
    static QByteArray contentOf(const QString &path);
    QTemporaryDir m_dir;
};

// Always the same file name in the shared folder, so each case overwrites the previous one; qFatal
// ends the run if it cannot be written.
QString TestIniFile::write(const QByteArray &content)
{
    const QString path = m_dir.filePath(QStringLiteral("test.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write the test file");
    return path;
}

// "<missing>" lets a comparison tell an absent file from an empty one.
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

    // "Port = 3678 " checks that blanks around both key and value are dropped.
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
    // Bytes that are not valid UTF-8 are read as Latin-1, so this line gives the same text as the
    // UTF-8 row above.
    QTest::newRow("latin1 line") << QByteArray("[A]\nk=K\xE4ytt\xE4j\xE4\n") << "A" << "k" << "Käyttäjä";
    QTest::newRow("first duplicate key") << QByteArray("[A]\nk=1\nk=2\n") << "A" << "k" << "1";
    // Sections match without case, so [a] is a duplicate of [A] and only the first is read.
    QTest::newRow("first duplicate section") << QByteArray("[A]\nk=1\n[a]\nk=2\n") << "A" << "k" << "1";
    QTest::newRow("comment is no key") << QByteArray("[A]\n;k=1\n") << "A" << ";k" << "<default>";
    QTest::newRow("hash comment is no key") << QByteArray("[A]\n#k=1\n") << "A" << "#k" << "<default>";
    QTest::newRow("key before sections ignored") << QByteArray("k=1\n[A]\n") << "A" << "k" << "<default>";
    QTest::newRow("header blanks") << QByteArray("  [ A ]  \nk=v\n") << "A" << "k" << "v";
    // One pair of matching quotes around the whole value is dropped; the rows after it show which
    // quotes stay.
    QTest::newRow("double quotes dropped") << QByteArray("[A]\nk=\"127.0.0.1\"\n") << "A" << "k" << "127.0.0.1";
    QTest::newRow("single quotes dropped") << QByteArray("[A]\nk = '3678' \n") << "A" << "k" << "3678";
    QTest::newRow("blanks inside quotes kept") << QByteArray("[A]\nk=\" a b \"\n") << "A" << "k" << " a b ";
    QTest::newRow("only one pair dropped") << QByteArray("[A]\nk=\"'x'\"\n") << "A" << "k" << "'x'";
    QTest::newRow("empty quotes") << QByteArray("[A]\nk=\"\"\n") << "A" << "k" << "";
    QTest::newRow("unmatched quotes kept") << QByteArray("[A]\nk=\"x'\n") << "A" << "k" << "\"x'";
    QTest::newRow("lone quote kept") << QByteArray("[A]\nk=\"\n") << "A" << "k" << "\"";
    QTest::newRow("inner quotes kept") << QByteArray("[A]\nk=a \"b\" c\n") << "A" << "k" << "a \"b\" c";
    // Only the first byte order mark is dropped; the second makes the first line no header, so
    // section A never starts.
    QTest::newRow("second bom is text of the first line")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[A]\nk=v\n") << "A" << "k" << "<default>";
    QTest::newRow("mark inside the file is text")
        << QByteArray("[A]\n\xEF\xBB\xBF[B]\nk=v\n") << "B" << "k" << "<default>";
    QTest::newRow("header last without line break")
        << QByteArray("[A]\nk=v\n[B]") << "A" << "k" << "v";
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
    // ValueExists must agree with whether the default came back, so no row can have "<default>" as
    // a real value.
    QCOMPARE(ini.ReadString(section, key, QStringLiteral("<default>")), expected);
    QCOMPARE(ini.ValueExists(section, key), expected != QLatin1String("<default>"));
}

void TestIniFile::integers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("integer"); // with default 7
    QTest::addColumn<bool>("boolean"); // with default true

    // Zero reads as false and any other integer as true; text that is no integer gives both
    // defaults.
    QTest::newRow("zero") << "0" << 0 << false;
    QTest::newRow("one") << "1" << 1 << true;
    QTest::newRow("other integer is true") << "2" << 2 << true;
    QTest::newRow("negative") << "-1" << -1 << true;
    QTest::newRow("plus sign") << "+5" << 5 << true;
    QTest::newRow("blanks") << " 12 " << 12 << true;
    QTest::newRow("max") << "2147483647" << 2147483647 << true;
    QTest::newRow("min") << "-2147483648" << int(-2147483648LL) << true;
    // One past the largest int falls back to the default 7, and the boolean to its default true.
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
    // The file is never loaded or saved; values are written and read back in memory only.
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
    // Writing the value a key already has keeps the original line, spaces around "=" included.
    QTest::newRow("same value keeps the line")
        << file << QStringList{"w|Settings|Host|old.example"} << file;
    // A changed value is written as key=value in place, keeping the key's spelling from the file.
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
    // An added line uses the file's CR LF endings.
    QTest::newRow("crlf kept") << QByteArray("[A]\r\nk=1\r\n") << QStringList{"w|A|n|2"}
                               << QByteArray("[A]\r\nk=1\r\nn=2\r\n");
    QTest::newRow("missing final newline kept") << QByteArray("[A]\nk=1") << QStringList{} << QByteArray("[A]\nk=1");
    QTest::newRow("missing final newline before an addition")
        << QByteArray("[A]\nk=1") << QStringList{"w|A|n|2"} << QByteArray("[A]\nk=1\nn=2\n");
    QTest::newRow("latin1 bytes kept") << QByteArray("[A]\nk=K\xE4yt\n") << QStringList{"w|A|n|\xC3\xA4"}
                                       << QByteArray("[A]\nk=K\xE4yt\nn=\xC3\xA4\n");
    QTest::newRow("bom kept") << QByteArray("\xEF\xBB\xBF[A]\nk=1\n") << QStringList{"w|A|k|2"}
                              << QByteArray("\xEF\xBB\xBF[A]\nk=2\n");
    // The second mark belongs to the first line, which is no section header: writing adds
    // the section, and both marks stay so that the first line keeps meaning what it did.
    QTest::newRow("two boms kept")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[A]\nk=1\n") << QStringList{"w|A|k|2"}
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[A]\nk=1\n[A]\nk=2\n");
    // The file ends with a header that has no line break after it; the rows below check it stays
    // that way unless something is written under it.
    const QByteArray openHeader = "[Application]\nStyle=Fusion\n[TBrowseCodeDlg]";
    QTest::newRow("header last without line break kept") << openHeader << QStringList{} << openHeader;
    QTest::newRow("header last without line break, value changed before it")
        << openHeader << QStringList{"w|Application|Style|Luna"}
        << QByteArray("[Application]\nStyle=Luna\n[TBrowseCodeDlg]");
    QTest::newRow("header last without line break, key added before it")
        << openHeader << QStringList{"w|Application|Size|2"}
        << QByteArray("[Application]\nStyle=Fusion\nSize=2\n[TBrowseCodeDlg]");
    QTest::newRow("header last without line break, key added under it")
        << openHeader << QStringList{"w|TBrowseCodeDlg|Sort1|1"}
        << QByteArray("[Application]\nStyle=Fusion\n[TBrowseCodeDlg]\nSort1=1\n");
    QTest::newRow("erase before a last header without line break")
        << QByteArray("[Application]\nStyle=Fusion\n[Settings]\nHost=h\n[TBrowseCodeDlg]") << QStringList{"e|Settings"}
        << openHeader;
    // Here the header is followed by what is erased, so its line break stays.
    QTest::newRow("erase the last section without line break")
        << QByteArray("[Application]\nStyle=Fusion\n[TBrowseCodeDlg]\n[Settings]\nHost=h") << QStringList{"e|Settings"}
        << openHeader + "\n";
    QTest::newRow("erase the last section, only a header left")
        << QByteArray("[Application]\n[Settings]\nHost=h") << QStringList{"e|Settings"} << QByteArray("[Application]\n");
    QTest::newRow("delete the last line without line break")
        << QByteArray("[A]\nk=1\nn=2") << QStringList{"d|A|n"} << QByteArray("[A]\nk=1\n");
    QTest::newRow("quoted value kept when written unchanged")
        << QByteArray("[Settings]\nHost=\"127.0.0.1\"\nPort='3678'\n")
        << QStringList{"w|Settings|Host|127.0.0.1", "w|Settings|Port|3678"}
        << QByteArray("[Settings]\nHost=\"127.0.0.1\"\nPort='3678'\n");
    QTest::newRow("quoted value changed")
        << QByteArray("[Settings]\nHost=\"127.0.0.1\"\n") << QStringList{"w|Settings|Host|server.example"}
        << QByteArray("[Settings]\nHost=server.example\n");
    QTest::newRow("value with its own quotes written in a pair")
        << QByteArray("[A]\n") << QStringList{"w|A|d|\"x\"", "w|A|s|'y'", "w|A|e|\"\"", "w|A|m|\"x'"}
        << QByteArray("[A]\nd=\"\"x\"\"\ns=\"'y'\"\ne=\"\"\"\"\nm=\"x'\n");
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
    // Each operation is split on '|'; any first field other than w or e is treated as a delete.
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
    // The reloaded file must give the same sections, keys and values as the object that saved it.
    QCOMPARE(again.Sections(), ini.Sections());
    for (const QString &section : ini.Sections()) {
        for (const QString &key : ini.Keys(section))
            QCOMPARE(again.ReadString(section, key, QString()), ini.ReadString(section, key, QString()));
    }
}

void TestIniFile::listing()
{
    // [b] duplicates [B], so it is not listed and its y is not among B's keys; Z duplicates z, and
    // ;c is a comment.
    TIniFile ini(write("[B]\nz=1\na=2\nZ=3\n;c=4\n[a]\nk=1\n[b]\ny=2\n"));
    QVERIFY(ini.Load());
    // Sections keep the first spelling and the order of first appearance.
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
    // A missing file loads as empty content and counts as success.
    QVERIFY(none.Load(&error));
    QVERIFY(none.Sections().isEmpty());
    QVERIFY(!QFileInfo::exists(missing)); // reading never creates the file

    // A folder in place of the file cannot be read by anyone, root included.
    const QString folder = m_dir.filePath(QStringLiteral("folder.ini"));
    QVERIFY(QDir().mkpath(folder));
    TIniFile unreadable(folder);
    // The error text names the path, so a user can find the file; Save fails too and leaves the
    // folder in place.
    QVERIFY(!unreadable.Load(&error));
    QVERIFY2(error.contains(folder), qPrintable(error));
    QVERIFY(!unreadable.Save(&error));
    QVERIFY(QFileInfo(folder).isDir());
}

void TestIniFile::endlessFileRefused()
{
#ifdef Q_OS_LINUX
    // A device that reports no size and never ends is read only up to the limit.
    const QString path = m_dir.filePath(QStringLiteral("endless.ini"));
    // /dev/zero reports no size and never ends, so Load must stop at its size limit and refuse
    // rather than read forever.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    TIniFile ini(path);
    QString error;
    QVERIFY(!ini.Load(&error));
    QVERIFY2(error.contains(QLatin1String("too large")), qPrintable(error));
    // The link is removed so the shared folder holds no endless file for later tests.
    QVERIFY(QFile::remove(path));
#else
    QSKIP("needs /dev/zero");
#endif
}

void TestIniFile::smallFileReadInLittleMemory()
{
#if !defined(Q_OS_LINUX)
    QSKIP("address space limit of Linux");
#elif defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves address space of its own");
#else
    // With room for a few MiB more, a small file still loads: reading takes what the file
    // holds, not the size limit.
    const QString path = write("[Settings]\nHost=h\n");
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    // VmSize is the process's current address space in KiB.
    qint64 vmKiB = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            vmKiB = line.mid(7).trimmed().split(' ').first().toLongLong();
    }
    QVERIFY(vmKiB > 0);
    TIniFile ini(path);
    bool loaded = false;
    bool outOfMemory = false;
    {
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
        rlimit tight = saved;
        // Allows 6 MiB more than the process now uses; with a VmSize of 200000 KiB the limit is
        // 204800000 + 6291456 = 211091456 bytes. A Load that reserved its size limit up front, if
        // that is over 6 MiB, could not get the memory.
        tight.rlim_cur = rlim_t(vmKiB) * 1024 + 6 * 1024 * 1024;
        QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
        // Running out of address space shows as std::bad_alloc, caught so it is reported as a
        // failed check instead of ending the run.
        try {
            loaded = ini.Load();
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
        }
        // The limit is restored before any check, so a failing check cannot leave the rest of the
        // run short of memory.
        setrlimit(RLIMIT_AS, &saved);
    }
    QVERIFY(!outOfMemory);
    QVERIFY(loaded);
    QCOMPARE(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Host"), QString()), QStringLiteral("h"));
#endif
}

void TestIniFile::saveSyncsTheFolder()
{
#ifdef Q_OS_LINUX
    const QString path = write("[A]\nk=1\n");
    TIniFile ini(path);
    QVERIFY(ini.Load());
    ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("2"));
    g_folderSyncs.clear();
    // Set only around Save, so fsync calls made elsewhere are not recorded.
    g_watchedFile = path;
    QString error;
    const bool saved = ini.Save(&error);
    // Cleared before the check, so a failed save does not leave fsync recording.
    g_watchedFile.clear();
    QVERIFY2(saved, qPrintable(error));
    // The folder is synced once the new file has its name.
    QVERIFY(!g_folderSyncs.isEmpty());
    // The path read from /proc has its links resolved, so it is compared with the folder's
    // canonical path.
    QCOMPARE(g_folderSyncs.last().folder, QFileInfo(m_dir.path()).canonicalFilePath());
    // At the last folder sync the target already holds the new content, so the sync follows the
    // new file taking its name.
    QCOMPARE(g_folderSyncs.last().fileContent, QByteArray("[A]\nk=2\n"));
#else
    QSKIP("watches fsync through the Linux C library");
#endif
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
