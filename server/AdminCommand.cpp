/*
 * Carries out the server's administration commands against its database and reports on text
 * streams. Run matches the positional words to one of four helpers: set or list users, set or list
 * cloud routes. It turns a database error into exit code 1, and flushes both streams before
 * returning. Each helper answers 0 when done or 2 for a usage error. Only SetUser reads standard
 * input and works inside a transaction.
 */
#include "AdminCommand.h"

#include "PasswordHasher.h"
#include "ServerDatabase.h"
#include "wire/WireDefaults.h"

#include <QTextStream>

namespace {

int SetUser(TServerDatabase &db, const QString &email, const TAdminCommand::TUserOptions &options,
            const TPasswordHasher &hasher, const std::optional<QString> &requestedSalt, QTextStream &in,
            QTextStream &out, QTextStream &err)
{
    // A name that is blank or holds a line break is refused before the database is touched. A new
    // person's address is stored trimmed.
    if (email.trimmed().isEmpty() || email.contains(QLatin1Char('\n'))) {
        err << "tikla-server: a login name is required\n";
        return 2;
    }
    // Only a given --hnro is checked: 0 or a negative number is a usage error.
    if (options.hnro && *options.hnro <= 0) {
        err << "tikla-server: --hnro must be a positive number\n";
        return 2;
    }
    QString password;
    // The password comes only from one line of input, and an empty line is refused. Without this
    // option an existing person keeps the password he has.
    if (options.passwordFromStdin) {
        password = in.readLine();
        if (password.isEmpty()) {
            err << "tikla-server: no password on standard input\n";
            return 2;
        }
    }

    // Commit is reached only after SavePerson returns, so the number taken from NextFreeHnro and
    // the saved row belong to the same transaction.
    TServerDatabase::TTransaction transaction(db);
    std::optional<TPerson> existing = db.PersonByEmail(email);
    TPerson person = existing.value_or(TPerson{});
    if (!existing) {
        person.email = email.trimmed();
        person.hnro = db.NextFreeHnro();
    }
    if (options.name)
        person.fullName = *options.name;
    if (options.hnro)
        person.hnro = *options.hnro;
    // Set on every call: running "user set" again without --disabled enables the person again.
    person.disabled = options.disabled;
    if (options.passwordFromStdin) {
        // The password is digested with the salt as a client would send it, and only the hasher's
        // result of that digest is stored.
        const QString salt = db.UsePasswordSalt(requestedSalt, QString::fromLatin1(WireDefaults::PasswordSalt));
        person.password = hasher.Derive(TPasswordHasher::ClientDigest(salt, password));
    }
    const TPerson stored = db.SavePerson(person);
    transaction.Commit();

    out << (existing ? "updated " : "created ") << stored.email << " (hnro " << stored.hnro << ')'
        << (stored.disabled ? ", disabled" : "") << (stored.password.IsSet() ? "" : ", no password") << '\n';
    return 0;
}

int ListUsers(TServerDatabase &db, QTextStream &out)
{
    out << "hnro\temail\tname\tstate\n";
    for (const TPerson &person : db.Persons()) {
        QStringList state;
        if (person.disabled)
            state << QStringLiteral("disabled");
        if (!person.password.IsSet())
            state << QStringLiteral("no password");
        if (person.admin)
            state << QStringLiteral("admin");
        out << person.hnro << '\t' << person.email << '\t' << person.fullName << '\t'
            << (state.isEmpty() ? QStringLiteral("active") : state.join(QStringLiteral(", "))) << '\n';
    }
    return 0;
}

int SetCloudRoute(TServerDatabase &db, const QString &email, const TAdminCommand::TCloudOptions &options,
                  QTextStream &out, QTextStream &err)
{
    if (email.trimmed().isEmpty() || email.contains(QLatin1Char('\n'))) {
        err << "tikla-server: an e-mail address is required\n";
        return 2;
    }
    // Both must be given, but the port may be empty text.
    if (!options.host || !options.port) {
        err << "tikla-server: cloud set needs --host and --port (the port may be \"\")\n";
        return 2;
    }
    // The lookup answer sends only the first `elements` of host, port, third and enabled; 0 sends
    // an empty list.
    if (options.elements < 0 || options.elements > 4) {
        err << "tikla-server: --elements must be 0 to 4\n";
        return 2;
    }
    TCloudRoute route;
    route.email = email.trimmed();
    route.host = *options.host;
    route.port = *options.port;
    route.third = options.third;
    route.answerElements = options.elements;
    // Every field comes from the options, so anything not given takes its default instead of
    // keeping the stored value.
    route.enabled = !options.disabled;
    db.SaveCloudRoute(route);
    out << "cloud route " << route.email << " -> " << route.host << ':' << route.port
        << (route.enabled ? "" : ", disabled") << '\n';
    return 0;
}

int ListCloudRoutes(TServerDatabase &db, QTextStream &out)
{
    out << "email\thost\tport\tthird\telements\tstate\n";
    for (const TCloudRoute &route : db.CloudRoutes()) {
        out << route.email << '\t' << route.host << '\t' << route.port << '\t' << route.third << '\t'
            << route.answerElements << '\t' << (route.enabled ? "enabled" : "disabled") << '\n';
    }
    return 0;
}

} // namespace

int TAdminCommand::Run(TServerDatabase &db, const QStringList &positional, const TUserOptions &options,
                       const TCloudOptions &cloud, const TPasswordHasher &hasher,
                       const std::optional<QString> &passwordSalt, QTextStream &in, QTextStream &out,
                       QTextStream &err)
{
    // Left at 2 when no command matches.
    int code = 2;
    try {
        // Both the words and their count must match, so "user list x" is an unknown command.
        if (positional.size() == 3 && positional[0] == QLatin1String("user") && positional[1] == QLatin1String("set"))
            code = SetUser(db, positional[2], options, hasher, passwordSalt, in, out, err);
        else if (positional.size() == 2 && positional[0] == QLatin1String("user") && positional[1] == QLatin1String("list"))
            code = ListUsers(db, out);
        else if (positional.size() == 3 && positional[0] == QLatin1String("cloud")
                 && positional[1] == QLatin1String("set"))
            code = SetCloudRoute(db, positional[2], cloud, out, err);
        else if (positional.size() == 2 && positional[0] == QLatin1String("cloud")
                 && positional[1] == QLatin1String("list"))
            code = ListCloudRoutes(db, out);
        else
            err << "tikla-server: unknown command \"" << positional.join(QLatin1Char(' '))
                << "\"; use \"user set EMAIL\", \"user list\", \"cloud set EMAIL\" or \"cloud list\"\n";
    } catch (const TDatabaseError &error) {
        err << "tikla-server: " << error.Message() << '\n';
        // A failing database call in any helper ends here, and its message is written to err.
        code = 1;
    }
    // Flushed here, so the caller may exit right after Run returns without losing output.
    out.flush();
    err.flush();
    return code;
}
