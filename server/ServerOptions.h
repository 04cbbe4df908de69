#pragma once

#include "PasswordHasher.h"
#include "wire/WireDefaults.h"

#include <QString>

// What the behaviour of the server can be told from its command line. Secrets shared with the
// client are settings with the client's defaults, never literals in the code that uses them.
struct TServerOptions
{
    // Interface version answered by TLeimausServerMethods.GetVersion; the client gates
    // features on it (16 salary kinds, 18 work-time bank, 20 the Ex methods, 30 local time).
    int interfaceVersion = 30;
    // Product version answered by TServerMethods1.GetVersion.
    QString productVersion = QStringLiteral(TIKLA_VERSION_STRING);
    // The salt of the login digest; the program takes it from the database at start
    // (TServerDatabase::UsePasswordSalt), where the admin command reads it too.
    QString passwordSalt = QString::fromLatin1(WireDefaults::PasswordSalt);
    QString serviceUser = QString::fromLatin1(WireDefaults::ServiceUser);
    QString servicePassword = QString::fromLatin1(WireDefaults::ServicePassword);
    // Answered by the port lookup for users without a server of their own.
    int mainPort = WireDefaults::DefaultServerPort;
    // PBKDF2 rounds for passwords set from now on; stored ones keep their own count.
    int passwordIterations = TPasswordHasher::DefaultIterations;

    // Test hooks of the report download: a report of this many filler bytes instead of the
    // rendered document (-1: off), and a stream shorter than its announced size by this many
    // bytes (0: off).
    qint64 reportTestSize = -1;
    qint64 reportTestShortBy = 0;
};
