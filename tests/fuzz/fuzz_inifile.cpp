// The settings file reader and writer. The input is the file as found on disk. What the file
// says must survive saving it unchanged, adding a key to its last section, adding a section
// and erasing one: after each save the file reads back as the change says, every other
// section and key as it was.

#include "FuzzCheck.h"
#include "session/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// What the file says, through the class's own reading functions: the sections in order
// (first spelling of each name), each with its keys and their values.
struct TSectionModel
{
    QString name;
    std::vector<std::pair<QString, QString>> values;
    bool operator==(const TSectionModel &) const = default;
};
using TModel = std::vector<TSectionModel>;

TModel Read(const TIniFile &ini)
{
    TModel model;
    for (const QString &section : ini.Sections()) {
        TSectionModel s{section, {}};
        for (const QString &key : ini.Keys(section))
            s.values.emplace_back(key, ini.ReadString(section, key, QString()));
        model.push_back(std::move(s));
    }
    return model;
}

TModel SaveAndReload(const TIniFile &ini)
{
    FUZZ_CHECK(ini.Save());
    TIniFile again(ini.FileName());
    FUZZ_CHECK(again.Load());
    return Read(again);
}

void Write(TModel &model, const QString &section, const QString &key, const QString &value)
{
    for (TSectionModel &s : model) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        for (auto &entry : s.values) {
            if (entry.first.compare(key, Qt::CaseInsensitive) == 0) {
                entry.second = value;
                return;
            }
        }
        s.values.emplace_back(key, value);
        return;
    }
    model.push_back(TSectionModel{section, {{key, value}}});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Saving syncs the file to disk; on a memory file system that costs nothing, elsewhere it
    // would be most of the time of a run.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/tikla-fuzz-XXXXXX")
                                 : QDir(QDir::tempPath()).filePath(QStringLiteral("tikla-fuzz-XXXXXX")));
    static const QString path = QDir(dir.path()).filePath(QStringLiteral("tikla.ini"));

    auto reset = [&] {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    };
    reset();
    TIniFile ini(path);
    FUZZ_CHECK(ini.Load());
    const TModel original = Read(ini);
    for (const TSectionModel &s : original) {
        FUZZ_CHECK(ini.SectionExists(s.name));
        for (const auto &[key, value] : s.values) {
            FUZZ_CHECK(ini.ValueExists(s.name, key));
            int number = 0;
            if (TIniFile::ParseInteger(value, &number))
                FUZZ_CHECK(ini.ReadInteger(s.name, key, number == 0 ? 1 : 0) == number);
            ini.ReadBool(s.name, key, false);
        }
    }

    // Unchanged.
    FUZZ_CHECK(SaveAndReload(ini) == original);

    // A key added to (or changed in) the last section, and a section of our own.
    reset();
    FUZZ_CHECK(ini.Load());
    TModel expected = original;
    if (!original.empty()) {
        const QString last = original.back().name;
        ini.WriteString(last, QStringLiteral("FuzzKey"), QStringLiteral("value"));
        Write(expected, last, QStringLiteral("FuzzKey"), QStringLiteral("value"));
    }
    ini.WriteInteger(QStringLiteral("FuzzSection"), QStringLiteral("Number"), -42);
    Write(expected, QStringLiteral("FuzzSection"), QStringLiteral("Number"), QStringLiteral("-42"));
    FUZZ_CHECK(SaveAndReload(ini) == expected);

    // The first and the last section erased.
    if (!original.empty()) {
        reset();
        FUZZ_CHECK(ini.Load());
        expected = original;
        ini.EraseSection(original.front().name);
        expected.erase(expected.begin());
        if (!expected.empty()) {
            ini.EraseSection(expected.back().name);
            expected.pop_back();
        }
        FUZZ_CHECK(SaveAndReload(ini) == expected);
    }
    return 0;
}
