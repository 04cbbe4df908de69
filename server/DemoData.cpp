#include "DemoData.h"

#include "PasswordHasher.h"
#include "ServerDatabase.h"

#include <QDateTime>
#include <QList>

namespace TDemoData {

const QList<TAccount> &Accounts()
{
    static const QList<TAccount> accounts = {
        {"demo@tikla.example", "demo", "Demo Käyttäjä", 1001, false},
        {"maija@tikla.example", "maija", "Maija Meikäläinen", 1002, false},
        {"matti@tikla.example", "matti", "Matti Virtanen", 1003, false},
        {"poistunut@tikla.example", "demo", "Poistunut Työntekijä", 1004, true},
    };
    return accounts;
}

namespace {

QString Local(const QDate &date, int hour, int minute)
{
    return QDateTime(date, QTime(hour, minute)).toString(Qt::ISODate);
}

} // namespace

bool SeedIfEmpty(TServerDatabase &db, const TPasswordHasher &hasher, const QString &passwordSalt, const QDate &today)
{
    TServerDatabase::TTransaction transaction(db);
    if (db.HasPersons())
        return false;

    QList<int> activeIds;
    for (const TAccount &account : Accounts()) {
        TPerson person;
        person.email = QString::fromUtf8(account.email);
        person.fullName = QString::fromUtf8(account.fullName);
        person.hnro = account.hnro;
        person.osasto = 10;
        person.tyoryhma = 1;
        person.disabled = account.disabled;
        person.password =
            hasher.Derive(TPasswordHasher::ClientDigest(passwordSalt, QString::fromUtf8(account.password)));
        const TPerson stored = db.SavePerson(person);
        if (!account.disabled)
            activeIds.append(stored.id);
    }

    const QList<std::tuple<const char *, const char *, const char *>> config = {
        {ConfigSection::Prosuper, "OmienTapahtumienMuokkausAika", "7"},
        {ConfigSection::Prosuper, "ProjektiVaiheValinta", "0"},
        {ConfigSection::Prosuper, "SijainninTarkkuus", "0"},
        {ConfigSection::Login, "TyoaikaPankki", "1"},
        {ConfigSection::Codes, "Id length", "6"},
    };
    for (const auto &[section, name, value] : config)
        db.SetConfig(QString::fromLatin1(section), QString::fromLatin1(name), QString::fromUtf8(value));

    // KOODI, NIMI, LTAPA, PALUU, SUUNTA (1 in, 2 out: the quick codes)
    const QList<std::tuple<int, const char *, int, bool, int>> reasons = {
        {1, "Työ", 0, false, 1},
        {2, "Koulutus", 0, false, 1},
        {10, "Lounas", 1, true, 2},
        {11, "Työasia", 1, true, 2},
        {12, "Lääkäri", 1, true, 2},
        {13, "Sairaus", 2, false, 0},
        {14, "Oma asia", 1, true, 0},
    };
    for (const auto &[koodi, nimi, ltapa, paluu, suunta] : reasons)
        db.Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, ltapa, paluu, suunta) VALUES (?, ?, ?, ?, ?)"),
                {koodi, QString::fromUtf8(nimi), ltapa, int(paluu), suunta});

    const QList<std::tuple<int, const char *, int, bool>> doubles = {
        {20, "Etätyö", 0, false},
        {21, "Työmatka", 0, true},
        {22, "Lomapäivä", 3, false},
        {23, "Sairausloma", 3, false},
    };
    for (const auto &[koodi, nimi, ltapa, paluu] : doubles)
        db.Exec(QStringLiteral("INSERT INTO double_codes (koodi, nimi, ltapa, paluu) VALUES (?, ?, ?, ?)"),
                {koodi, QString::fromUtf8(nimi), ltapa, int(paluu)});

    const QList<std::tuple<int, const char *, const char *, int>> fields = {
        {1, "Asiakas", "Asiakas", 3},
        {2, "Projekti", "Projekti", 3},
        {3, "Vaihe", "Vaihe", 2},
    };
    for (const auto &[number, name, display, length] : fields)
        db.Exec(QStringLiteral("INSERT INTO code_fields (field_no, field_name, display_name, length) VALUES (?, ?, ?, ?)"),
                {number, QString::fromUtf8(name), QString::fromUtf8(display), length});

    const QString added = Local(today.addDays(-30), 8, 0);
    const QList<std::tuple<const char *, int, const char *>> codes = {
        {"100", 1, "Asiakas Oy"},    {"200", 1, "Kunta"},         {"001", 2, "Toimitilat"},
        {"002", 2, "Tietojärjestelmä"}, {"01", 3, "Suunnittelu"}, {"02", 3, "Toteutus"},
    };
    QList<qint64> codeIds;
    for (const auto &[koodi, kentta, selite] : codes) {
        codeIds.append(db.Exec(QStringLiteral("INSERT INTO project_codes (koodi, kentta, selite, lisatty) VALUES (?, ?, ?, ?)"),
                               {QString::fromUtf8(koodi), kentta, QString::fromUtf8(selite), added})
                           .lastInsertId()
                           .toLongLong());
    }

    // Barcode, the code ids of its parts (indexes into `codes`), validity in days from today.
    const QList<std::tuple<const char *, QList<int>, int, int>> projects = {
        {"100101", {0, 2, 4}, -30, 60},
        {"100202", {0, 3, 5}, -30, 90},
        {"200101", {1, 2, 4}, -60, -1}, // validity over: can be marked finished no longer
    };
    for (const auto &[barcode, parts, from, to] : projects) {
        QString code, caption;
        for (int index : parts) {
            code += QString::fromUtf8(std::get<0>(codes[index]));
            caption += (caption.isEmpty() ? QString() : QStringLiteral(" / ")) + QString::fromUtf8(std::get<2>(codes[index]));
        }
        const qint64 projectId =
            db.Exec(QStringLiteral("INSERT INTO projects (viivakoodi, projektikoodi, selite, kaytossa, alkaa, paattyy)"
                                   " VALUES (?, ?, ?, 1, ?, ?)"),
                    {QString::fromLatin1(barcode), code, caption, Local(today.addDays(from), 0, 0),
                     Local(today.addDays(to), 0, 0)})
                .lastInsertId()
                .toLongLong();
        for (int position = 0; position < parts.size(); ++position)
            db.Exec(QStringLiteral("INSERT INTO project_parts (project_id, position, code_id) VALUES (?, ?, ?)"),
                    {projectId, position + 1, codeIds[parts[position]]});
    }

    // NRO, NIMI, MUOKKAUS, MAARA_PLAJI (true: a plain amount; false: a duration)
    const QList<std::tuple<int, const char *, bool, bool>> salaryKinds = {
        {101, "Kilometrikorvaus", true, true},
        {102, "Päiväraha", true, true},
        {201, "Ylityö 50 %", true, false},
        {202, "Hälytysraha", false, true},
    };
    for (const auto &[nro, nimi, muokkaus, maara] : salaryKinds)
        db.Exec(QStringLiteral("INSERT INTO salary_kinds (nro, nimi, muokkaus, maara_plaji) VALUES (?, ?, ?, ?)"),
                {nro, QString::fromUtf8(nimi), int(muokkaus), int(maara)});

    // Day shifts on working days for six weeks, from the Monday of this week.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    for (int personId : activeIds) {
        db.Exec(QStringLiteral("INSERT INTO balances (person_id, balance_type, balance, bank) VALUES (?, 1, 0, 0)"),
                {personId});
        for (int day = 0; day < 7 * 6; ++day) {
            const QDate date = monday.addDays(day);
            if (date.dayOfWeek() > 5)
                continue;
            db.Exec(QStringLiteral("INSERT INTO shifts (person_id, nimi, alkaa, paattyy, syykoodi, info, tarve)"
                                   " VALUES (?, ?, ?, ?, 0, ?, 450)"),
                    {personId, QStringLiteral("Päivävuoro"), Local(date, 8, 0), Local(date, 16, 0),
                     QStringLiteral("Toimisto")});
        }
    }

    transaction.Commit();
    return true;
}

} // namespace TDemoData
