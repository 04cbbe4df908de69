#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;
class TPasswordHasher;
class TServerDatabase;

// The administration sub-commands of the program: "user set EMAIL", "user list", "cloud set
// EMAIL" and "cloud list".
class TAdminCommand
{
public:
    struct TUserOptions
    {
        std::optional<QString> name;
        bool passwordFromStdin = false;
        std::optional<int> hnro;
        bool disabled = false; // "set" is declarative: without --disabled the person may log in
    };

    // "cloud set" replaces the whole route: what is not given takes its default.
    struct TCloudOptions
    {
        std::optional<QString> host; // required
        std::optional<QString> port; // required; any text, also empty
        QString third;
        int elements = 4; // how many answer elements are sent (0..4)
        bool disabled = false;
    };

    static bool IsAdminCommand(const QStringList &positional) { return !positional.isEmpty(); }

    // Answers the exit code: 0 done, 1 failed, 2 usage error. The password is read as one line
    // from `in`, never from the command line. Passwords are salted as the server that checks
    // them does: with the salt kept in the database (TServerDatabase::UsePasswordSalt);
    // `passwordSalt` is the --password-salt option, if given.
    static int Run(TServerDatabase &db, const QStringList &positional, const TUserOptions &options,
                   const TCloudOptions &cloud, const TPasswordHasher &hasher,
                   const std::optional<QString> &passwordSalt, QTextStream &in, QTextStream &out, QTextStream &err);
};
