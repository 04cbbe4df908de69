#pragma once

#include <QDate>
#include <QString>

class TPasswordHasher;
class TServerDatabase;

// Demo content for trying the client: people with known passwords, codes, projects, salary
// kinds and shifts. Listed in docs/server.md.
namespace TDemoData {

struct TAccount
{
    const char *email;
    const char *password;
    const char *fullName;
    int hnro;
    bool disabled;
};

// The demo logins (passwords are public by design: this is demo data).
const QList<TAccount> &Accounts();

// Seeds when the database holds no person yet; answers whether it seeded. Shifts run for six
// weeks from `today`. One transaction: a failure leaves the database empty as before.
bool SeedIfEmpty(TServerDatabase &db, const TPasswordHasher &hasher, const QString &passwordSalt, const QDate &today);

// Two months of history up to `today` for the demo user: stamps with reason codes on working
// days, allocations on several projects, salary events, a sick leave and a coming holiday,
// daily requirements for the weeks around today and a balance. Only when the demo user exists
// and has no events yet, so a demo database seeded before the history existed gets it too.
bool SeedHistory(TServerDatabase &db, const QDate &today);

} // namespace TDemoData
