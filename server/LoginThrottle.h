#pragma once

#include "wire/WireDefaults.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// Slows down password guessing. Failed logins are counted per user and per client address;
// after a few free ones, each further login of that user, or from that address, waits its
// turn before it is checked: the first turn comes a delay after the last failure, and every
// admitted login pushes the next turn on by the same delay, so parallel connections gain
// nothing. The delay doubles with every failure up to a ceiling. A success forgets the
// user's failures (not the address's); failures are forgotten after a quiet while.
//
// The throttle only answers how long a login must wait; the caller waits with a timer, so
// nobody else is held up. Not thread-safe: the core uses it on its own thread.
class TLoginThrottle
{
public:
    struct TOptions
    {
        int freeFailuresPerUser = 5;
        int freeFailuresPerAddress = 20; // several people may share one address
        int firstDelayMs = 1000;
        int maxDelayMs = 15000; // well within a client's answer time-out
        int forgetAfterMs = 15 * 60 * 1000;
        int maxEntries = 10000; // per kind; the oldest are forgotten first
        // Logins that every client uses (the service account of the callback channel): counted
        // per address only, or anybody could slow down everybody's callback channel.
        QStringList sharedLogins = {QString::fromLatin1(WireDefaults::ServiceUser)};
    };

    TLoginThrottle();
    // `nowMs`: a monotonic clock in milliseconds; empty: the steady clock.
    explicit TLoginThrottle(TOptions options, std::function<qint64()> nowMs = {});

    // Called when a login arrives: how many milliseconds it must wait before it is checked
    // (0: at once). Reserves its turn.
    qint64 Admit(const QString &user, const QString &address);
    // The login's password was wrong (or the user unknown).
    void Failed(const QString &user, const QString &address);
    void Succeeded(const QString &user);

    // Failures counted now (for tests and logs).
    int UserFailures(const QString &user) const;
    int AddressFailures(const QString &address) const;

    // Login names are compared without regard to case; IPv6 addresses by their /64 network
    // (one machine usually has the whole of it), IPv4-mapped ones as IPv4.
    static QString UserKey(const QString &user);
    static QString AddressKey(const QString &address);

private:
    struct TEntry
    {
        int failures = 0;
        qint64 lastFailure = 0;
        qint64 nextTurn = 0; // no login of this key is checked before this
    };
    using TTable = QHash<QString, TEntry>;

    qint64 Now() const;
    bool IsShared(const QString &userKey) const;
    qint64 Delay(const TEntry &entry, int freeFailures) const;
    bool Forgotten(const TEntry &entry, qint64 now) const;
    TEntry *Find(TTable &table, const QString &key, qint64 now);
    TEntry &Touch(TTable &table, const QString &key, qint64 now);

    TOptions m_options;
    std::function<qint64()> m_nowMs;
    TTable m_users;
    TTable m_addresses;
};
