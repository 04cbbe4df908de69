/*
 * Fills an empty server database with demo content and adds a repeatable history for the demo
 * user. SeedIfEmpty writes persons, configuration, reason and double codes, code fields, project
 * codes, projects with their parts, salary kinds, balances and shifts through raw inserts on
 * TServerDatabase. It then calls SeedHistory before committing. SeedHistory finds the first
 * account by email and writes approval limits, absences, daily requirements and stamp events
 * through TTimeStore, then a balance and a board message. Both open a TTransaction, commit only at
 * their end, and return false without writing when their data already exists.
 */
#include "DemoData.h"

#include "PasswordHasher.h"
#include "ServerDatabase.h"
#include "TimeStore.h"

#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>

namespace TDemoData {

// Builds one static list on the first call. The first entry is the account SeedHistory looks up,
// and the last is stored disabled, so it gets no balance or shifts.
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

// Builds a QDateTime with no time spec, so the wall-clock time is taken as local time, and formats
// it as ISO 8601 text for the date columns.
QString Local(const QDate &date, int hour, int minute)
{
    return QDateTime(date, QTime(hour, minute)).toString(Qt::ISODate);
}

} // namespace

bool SeedIfEmpty(TServerDatabase &db, const TPasswordHasher &hasher, const QString &passwordSalt, const QDate &today)
{
    // The emptiness check runs inside the same transaction as the inserts, and the early return
    // leaves that transaction uncommitted.
    TServerDatabase::TTransaction transaction(db);
    if (db.HasPersons())
        return false;

    // Holds the database ids of enabled persons only; the shift loop below gives balances and
    // shifts to these alone.
    QList<int> activeIds;
    for (const TAccount &account : Accounts()) {
        TPerson person;
        person.email = QString::fromUtf8(account.email);
        person.fullName = QString::fromUtf8(account.fullName);
        person.hnro = account.hnro;
        // Every demo person gets osasto 10 and tyoryhma 1.
        person.osasto = 10;
        person.tyoryhma = 1;
        person.disabled = account.disabled;
        // The stored password is the hasher's derivation of the client digest built from the salt
        // and the listed plain password.
        person.password =
            hasher.Derive(TPasswordHasher::ClientDigest(passwordSalt, QString::fromUtf8(account.password)));
        // The id is read from the record SavePerson returns, not from the local person.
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
    // Section and name are converted as Latin-1 and the value as UTF-8, although every listed
    // value is plain digits.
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
    // Rows are inserted in list order, and the bool paluu is stored as 0 or 1.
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

    const QList<std::tuple<const char *, int, const char *>> codes = {
        {"100", 1, "Asiakas Oy"},    {"200", 1, "Kunta"},         {"001", 2, "Toimitilat"},
        {"002", 2, "Tietojärjestelmä"}, {"01", 3, "Suunnittelu"}, {"02", 3, "Toteutus"},
        // More of each field, so that browsing and searching have something to work on.
        {"300", 1, "Rakennus Virtanen Oy"}, {"400", 1, "Kaupunki"},   {"500", 1, "Sairaanhoitopiiri"},
        {"003", 2, "Verkkokauppa"},         {"004", 2, "Kiinteistöhuolto"}, {"005", 2, "Koulutusohjelma"},
        {"03", 3, "Testaus"},               {"04", 3, "Ylläpito"},
    };
    QList<qint64> codeIds;
    // Each project code's database id is appended in list order, so codeIds[i] belongs to codes[i]
    // for the part indexes used below.
    for (const auto &[koodi, kentta, selite] : codes) {
        // Added over the last weeks, so that "newest first" means something.
        const QString added = Local(today.addDays(-60 + 3 * int(codeIds.size())), 8, 0);
        // The added date grows with the number of ids stored so far. The first code gets today
        // minus 60 days and the fourteenth today minus 21, each at 08:00.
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
        {"300303", {6, 9, 12}, -20, 120},
        {"400404", {7, 10, 13}, -90, 365},
        {"500505", {8, 11, 4}, -10, 30},
        {"100303", {0, 9, 5}, -5, 45},
        {"200404", {1, 10, 12}, 3, 60},    // begins in three days
        {"400303", {7, 9, 13}, -200, -30}, // ended a month ago
        {"500202", {8, 3, 5}, -15, 200},
    };
    // The project code joins the parts' codes, and the caption joins their texts with " / ". For
    // example, parts {0, 2, 4} give 10000101 and Asiakas Oy / Toimitilat / Suunnittelu.
    for (const auto &[barcode, parts, from, to] : projects) {
        QString code, caption;
        for (int index : parts) {
            code += QString::fromUtf8(std::get<0>(codes[index]));
            caption += (caption.isEmpty() ? QString() : QStringLiteral(" / ")) + QString::fromUtf8(std::get<2>(codes[index]));
        }
        // Every project is written with kaytossa 1, starting and ending at midnight on today plus
        // the from and to offsets.
        const qint64 projectId =
            db.Exec(QStringLiteral("INSERT INTO projects (viivakoodi, projektikoodi, selite, kaytossa, alkaa, paattyy)"
                                   " VALUES (?, ?, ?, 1, ?, ?)"),
                    {QString::fromLatin1(barcode), code, caption, Local(today.addDays(from), 0, 0),
                     Local(today.addDays(to), 0, 0)})
                .lastInsertId()
                .toLongLong();
        // Positions are stored counting from 1, and each part's index into codes is mapped through
        // codeIds to its database id.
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

    // Shifts on working days for six weeks, from the Monday of this week: day shifts and
    // evening shifts by turns of a week, Fridays from home.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    for (int personId : activeIds) {
        // Each enabled person starts with a zero balance row; SeedHistory later overwrites the
        // demo user's row through its ON CONFLICT clause.
        db.Exec(QStringLiteral("INSERT INTO balances (person_id, balance_type, balance, bank) VALUES (?, 1, 0, 0)"),
                {personId});
        for (int day = 0; day < 7 * 6; ++day) {
            const QDate date = monday.addDays(day);
            if (date.dayOfWeek() > 5)
                continue;
            // Weeks 0, 2 and 4 from that Monday get day shifts 08–16, and weeks 1, 3 and 5 get
            // evening shifts 12–20.
            const bool evening = (day / 7) % 2 == 1;
            const int from = evening ? 12 : 8;
            db.Exec(QStringLiteral("INSERT INTO shifts (person_id, nimi, alkaa, paattyy, syykoodi, info, tarve)"
                                   " VALUES (?, ?, ?, ?, 0, ?, 450)"),
                    {personId, evening ? QStringLiteral("Iltavuoro") : QStringLiteral("Päivävuoro"),
                     Local(date, from, 0), Local(date, from + 8, 0),
                     date.dayOfWeek() == 5 ? QStringLiteral("Etätyö") : QStringLiteral("Toimisto")});
        }
    }

    // SeedHistory finds the demo person among the persons just saved, before this transaction
    // commits.
    SeedHistory(db, today);
    transaction.Commit();
    return true;
}

bool SeedHistory(TServerDatabase &db, const QDate &today)
{
    TServerDatabase::TTransaction transaction(db);
    // The first account is the demo user; if that person is missing, no history is written.
    const std::optional<TPerson> demo = db.PersonByEmail(QString::fromUtf8(Accounts().first().email));
    if (!demo)
        return false;
    {
        // Any existing event for the demo user stops the seeding, so a second call adds nothing.
        QSqlQuery any = db.Exec(QStringLiteral("SELECT 1 FROM events WHERE person_id = ? LIMIT 1"), {demo->id});
        if (any.next())
            return false;
    }
    const int personId = demo->id;
    TTimeStore store(db);

    // The same history for the same day: a fixed seed.
    QRandomGenerator random(20261);
    // bounded excludes its upper limit, hence high + 1: between(1, 12) yields 1 to 12 inclusive.
    // The draws come in a fixed order from a fixed seed, so adding or moving a draw changes every
    // later value.
    const auto between = [&random](int low, int high) { return int(random.bounded(low, high + 1)); };
    // Turns minutes after midnight into a time on that date; for example, 7 * 60 + 40 is 07:40.
    const auto at = [](const QDate &date, int minuteOfDay) { return date.startOfDay().addSecs(qint64(minuteOfDay) * 60); };

    // Yields 0 for a barcode with no project, and the allocation steps below skip project 0.
    const auto projectId = [&store](const char *barcode) {
        const std::optional<TProjectRow> project = store.ProjectByBarcode(QString::fromLatin1(barcode));
        return project ? project->id : 0;
    };
    const int current = projectId("100101");
    const int second = projectId("100202");
    const int ended = projectId("200101"); // valid until yesterday
    // Salary events are added only for kinds the store returns, so a missing kind just drops its
    // events.
    QSet<int> kinds; // NRO
    for (const TSalaryKind &kind : store.SalaryKinds())
        kinds.insert(kind.nro);

    // Fills every field of one event and stores it for the demo user through TTimeStore. The
    // trailing parameters default to no code, project, comment, amount or kind, and a null return
    // time.
    const auto add = [&](int type, const QDateTime &local, int code = 0, int project = 0, const QString &comment = {},
                         double amount = 0, int kindNro = 0, const QDateTime &returnTime = {}) {
        TEvent event;
        event.type = type;
        event.local = local;
        event.utc = QDateTime(local.date(), local.time(), Qt::LocalTime).toUTC();
        event.timeZone = QStringLiteral("+0120");
        event.code = code;
        event.project = project;
        event.comment = comment;
        event.amount = amount;
        event.salaryKind = kindNro;
        event.returnTime = returnTime;
        event.source = QStringLiteral("I");
        store.AddEvent(personId, event);
    };

    // Events approved three weeks back and balances locked four, so that the last two weeks
    // can be corrected in the stamp editing window.
    db.Exec(QStringLiteral("UPDATE persons SET approved_to = ?, valid_from = ? WHERE id = ?"),
            {TTimeStore::LocalText(today.addDays(-21).startOfDay()),
             TTimeStore::LocalText(today.addDays(-28).startOfDay()), personId});

    // Two sick days three weeks ago and a week's holiday in two weeks.
    QDate sickFrom = today.addDays(-21);
    // If today minus 21 is a Saturday, this steps back to Thursday, so the two sick days are
    // Thursday and Friday.
    while (sickFrom.dayOfWeek() > 4) // Monday to Thursday, so that the next day is a working day too
        sickFrom = sickFrom.addDays(-1);
    const QDate sickTo = sickFrom.addDays(1);
    QDate holidayFrom = today.addDays(14);
    // Finds the first Monday on or after today plus 14 days; holidayTo is the Friday of that week.
    while (holidayFrom.dayOfWeek() != 1)
        holidayFrom = holidayFrom.addDays(1);
    const QDate holidayTo = holidayFrom.addDays(4);
    // Absences end 86399 seconds after midnight, which is the last second of their final day.
    store.AddAbsence(personId, 23, sickFrom.startOfDay(), sickTo.startOfDay().addSecs(86399),
                     QStringLiteral("Flunssa"), QString(), at(sickFrom, 7 * 60 + 40).toUTC());
    store.AddAbsence(personId, 22, holidayFrom.startOfDay(), holidayTo.startOfDay().addSecs(86399),
                     QStringLiteral("Kesäloma"), QStringLiteral("Lomalla"), at(today, 8 * 60).toUTC());
    // A course day and a work trip ahead, for the absence window.
    const QDate course = holidayTo.addDays(10);
    // The course day is the holiday's Friday plus ten days, which is a Monday, and it uses reason
    // code 2.
    store.AddAbsence(personId, 2, course.startOfDay(), course.startOfDay().addSecs(86399), QString(), QString(),
                     at(today, 8 * 60).toUTC());
    // Five days before the holiday's Monday is a Wednesday, so the trip covers Wednesday and
    // Thursday.
    const QDate tripFrom = holidayFrom.addDays(-5);
    store.AddAbsence(personId, 21, tripFrom.startOfDay(), tripFrom.addDays(1).startOfDay().addSecs(86399), QString(),
                     QString(), at(today, 8 * 60).toUTC());

    // Runs from 60 days back to 42 ahead, weekdays only. Each weekday gets a work_time row with a
    // 450-minute requirement and 30 minutes of lunch, or zeros on sick and holiday days.
    for (int offset = -60; offset <= 42; ++offset) {
        const QDate day = today.addDays(offset);
        if (day.dayOfWeek() > 5)
            continue;
        const bool sick = day >= sickFrom && day <= sickTo;
        const bool holiday = day >= holidayFrom && day <= holidayTo;
        db.Exec(QStringLiteral("INSERT INTO work_time (person_id, day, tarve, lounas) VALUES (?, ?, ?, ?)"),
                {personId, day.toString(Qt::ISODate), sick || holiday ? 0 : 450, sick || holiday ? 0 : 30});
        // Stamps go only to past days that are not sick days; the holiday starts at least 14 days
        // ahead, so it never reaches this point.
        if (offset >= 0 || sick)
            continue;

        // A working day: in, lunch, back, out; allocated to one project or two.
        const int in = between(7 * 60 + 30, 8 * 60 + 30);
        const int lunchOut = between(11 * 60, 11 * 60 + 45);
        const int lunchIn = lunchOut + between(25, 35);
        // Leaving comes 450 work minutes plus 30 lunch minutes after arrival, varied by −20 to
        // +45. For example, arriving at 480 (08:00) with +10 gives 970, which is 16:10.
        const int out = in + 450 + 30 + between(-20, 45);
        const bool training = between(1, 12) == 1;
        // Days more than 30 back go to the ended project. Later days alternate between the two
        // current projects by week-number parity, and one afternoon in three switches to the other
        // project.
        const int morningProject = offset < -30 ? ended : ((day.weekNumber() % 2) == 0 ? current : second);
        const int afternoonProject =
            offset < -30 ? ended : (between(1, 3) == 1 ? (morningProject == current ? second : current) : morningProject);

        // One day in twelve starts with reason 2 instead of reason 1.
        add(EventType::In, at(day, in), training ? 2 : 1);
        if (morningProject != 0)
            add(EventType::Allocation, at(day, in), 0, morningProject,
                between(1, 4) == 1 ? QStringLiteral("Suunnittelupalaveri") : QString());
        // The lunch stamp leaves with reason 10 and a return time 30 minutes later.
        add(EventType::Out, at(day, lunchOut), 10, 0, QString(), 0, 0, at(day, lunchOut + 30));
        add(EventType::In, at(day, lunchIn));
        // A second allocation is written only when the afternoon project differs, so a one-project
        // day has a single allocation before the closing one.
        if (afternoonProject != 0 && afternoonProject != morningProject)
            add(EventType::Allocation, at(day, lunchIn), 0, afternoonProject, QString(), between(1, 3));
        // An allocation with no project is written at leaving time, before the out stamp.
        add(EventType::Allocation, at(day, out), 0, 0);
        // One leave in eight carries reason 11; the rest carry none.
        add(EventType::Out, at(day, out), between(1, 8) == 1 ? 11 : 0);

        if (between(1, 5) == 1 && kinds.contains(101))
            add(EventType::Salary, at(day, out), 0, 0, QStringLiteral("Asiakaskäynti"), between(12, 85) * 60.0, 101);
        // out - in - 30 is 450 plus the −20..45 draw, so only draws of 31 to 45 pass the 480 test.
        // The amount is then the draw itself, 31 to 45 minutes over 450.
        if (out - in - 30 > 480 && kinds.contains(201))
            add(EventType::Salary, at(day, out), 0, 0, QString(), double(out - in - 30 - 450), 201);
        if (between(1, 20) == 1 && kinds.contains(102))
            add(EventType::Salary, at(day, out), 0, 0, QStringLiteral("Koulutusmatka"), 60.0, 102);
    }
    // The sick notice: signed out in the morning with the sick code, back after the two days.
    add(EventType::Out, at(sickFrom, 7 * 60 + 40), 13, 0, QStringLiteral("Flunssa"), 0, 0,
        at(sickTo.addDays(1), 8 * 60));

    // For the demo user, this insert meets the zero row SeedIfEmpty created and updates it
    // instead; a person with no row yet gets a new one.
    db.Exec(QStringLiteral("INSERT INTO balances (person_id, balance_type, balance, bank) VALUES (?, 1, 95, 310)"
                           " ON CONFLICT (person_id) DO UPDATE SET balance_type = 1, balance = 95, bank = 310"),
            {personId});
    db.Exec(QStringLiteral("UPDATE persons SET board_message = ? WHERE id = ?"),
            {QStringLiteral("Tavoitettavissa puhelimella"), personId});
    transaction.Commit();
    return true;
}

} // namespace TDemoData
