/*
 * Keeps two hash tables of failure entries, one keyed by normalized login name and one by
 * normalized client address, and turns their counts into waiting times. Failed counts a failure on
 * each relevant entry and pushes its next turn out. Admit takes the latest reserved turn among
 * entries past their free failures as the start, then reserves a further turn on each from there.
 * Forgotten entries are dropped lazily when looked up, and Touch evicts when a table is full. All
 * timestamps come from one millisecond clock that can be injected.
 */
#include "LoginThrottle.h"

#include <QHostAddress>

#include <chrono>

namespace {

// Longer texts are not logins; keeping them whole would only let a client grow the table.
constexpr qsizetype MaxKeyLength = 320;

} // namespace

TLoginThrottle::TLoginThrottle()
    : TLoginThrottle(TOptions{})
{
}

TLoginThrottle::TLoginThrottle(TOptions options, std::function<qint64()> nowMs)
    : m_options(options)
    , m_nowMs(std::move(nowMs))
{
}

qint64 TLoginThrottle::Now() const
{
    if (m_nowMs)
        return m_nowMs();
    using namespace std::chrono;
    // The steady clock's epoch is arbitrary; timestamps are only ever compared with each other, so
    // that does not matter.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString TLoginThrottle::UserKey(const QString &user)
{
    return user.trimmed().left(MaxKeyLength).toCaseFolded();
}

QString TLoginThrottle::AddressKey(const QString &address)
{
    // Text that does not parse as an address is kept as truncated text, so such peers still get
    // one entry per text.
    QHostAddress host(address);
    if (host.isNull())
        return address.left(MaxKeyLength);
    bool mapped = false;
    const quint32 ipv4 = host.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(ipv4).toString();
    if (host.protocol() != QAbstractSocket::IPv6Protocol)
        return host.toString();
    Q_IPV6ADDR bytes = host.toIPv6Address();
    // Zeroing bytes 8 to 15 keeps only the network prefix, e.g. 2001:db8:1:2:a:b:c:d becomes
    // "2001:db8:1:2::/64".
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

bool TLoginThrottle::IsShared(const QString &userKey) const
{
    for (const QString &login : m_options.sharedLogins) {
        // Configured logins are normalized the same way, so case and surrounding spaces in the
        // options do not matter.
        if (UserKey(login) == userKey)
            return true;
    }
    return false;
}

qint64 TLoginThrottle::Delay(const TEntry &entry, int freeFailures) const
{
    const int over = entry.failures - freeFailures;
    if (over <= 0)
        return 0;
    // E.g. firstDelayMs 1000, 5 free failures and 8 failures: over is 3, so 1000 << 2 = 4000 ms.
    // Capping the shift at 30 keeps the value inside 64 bits.
    const qint64 delay = qint64(m_options.firstDelayMs) << qMin(over - 1, 30);
    return qMin(delay, qint64(m_options.maxDelayMs));
}

bool TLoginThrottle::Forgotten(const TEntry &entry, qint64 now) const
{
    // An entry whose reserved turn is still ahead is kept even after the quiet period, so a
    // pending wait is not lost.
    return now - entry.lastFailure >= m_options.forgetAfterMs && entry.nextTurn <= now;
}

TLoginThrottle::TEntry *TLoginThrottle::Find(TTable &table, const QString &key, qint64 now)
{
    const auto it = table.find(key);
    if (it == table.end())
        return nullptr;
    if (Forgotten(*it, now)) {
        table.erase(it);
        return nullptr;
    }
    return &*it;
}

TLoginThrottle::TEntry &TLoginThrottle::Touch(TTable &table, const QString &key, qint64 now)
{
    if (TEntry *entry = Find(table, key, now))
        return *entry;
    if (table.size() >= m_options.maxEntries) {
        // Expired entries go first; only then are live ones evicted by oldest last failure, with
        // one full scan per eviction.
        table.removeIf([&](const TTable::iterator &it) { return Forgotten(it.value(), now); });
        while (!table.isEmpty() && table.size() >= m_options.maxEntries) {
            auto oldest = table.begin();
            for (auto it = table.begin(); it != table.end(); ++it) {
                if (it->lastFailure < oldest->lastFailure)
                    oldest = it;
            }
            table.erase(oldest);
        }
    }
    return table[key];
}

qint64 TLoginThrottle::Admit(const QString &user, const QString &address)
{
    const qint64 now = Now();
    const QString userKey = UserKey(user);
    // Admit only looks up entries and never creates them; a shared login has no user entry.
    TEntry *const entries[] = {IsShared(userKey) ? nullptr : Find(m_users, userKey, now),
                               Find(m_addresses, AddressKey(address), now)};
    const int freeFailures[] = {m_options.freeFailuresPerUser, m_options.freeFailuresPerAddress};
    qint64 start = now;
    for (int i = 0; i < 2; ++i) {
        // The login waits for whichever key is further behind. E.g. user turn at now+3000 and
        // address turn at now+1000 gives a 3000 ms wait.
        if (entries[i] && Delay(*entries[i], freeFailures[i]) > 0)
            start = qMax(start, entries[i]->nextTurn);
    }
    for (int i = 0; i < 2; ++i) {
        if (!entries[i])
            continue;
        const qint64 delay = Delay(*entries[i], freeFailures[i]);
        if (delay > 0)
            entries[i]->nextTurn = qMax(entries[i]->nextTurn, start + delay);
    }
    return start - now;
}

void TLoginThrottle::Failed(const QString &user, const QString &address)
{
    const qint64 now = Now();
    const QString userKey = UserKey(user);
    TEntry *byUser = IsShared(userKey) ? nullptr : &Touch(m_users, userKey, now);
    TEntry *byAddress = &Touch(m_addresses, AddressKey(address), now);
    for (auto [entry, freeFailures] : {std::pair{byUser, m_options.freeFailuresPerUser},
                                       std::pair{byAddress, m_options.freeFailuresPerAddress}}) {
        if (!entry)
            continue;
        ++entry->failures;
        entry->lastFailure = now;
        // The delay is computed after the increment, so the first failure past the free ones
        // already sets a delay of firstDelayMs.
        entry->nextTurn = qMax(entry->nextTurn, now + Delay(*entry, freeFailures));
    }
}

void TLoginThrottle::Succeeded(const QString &user)
{
    // The address entry stays, so one success does not clear guesses from that address.
    m_users.remove(UserKey(user));
}

int TLoginThrottle::UserFailures(const QString &user) const
{
    const auto it = m_users.constFind(UserKey(user));
    // This is a read-only lookup: a forgotten entry is reported as 0 but is not erased.
    return it == m_users.cend() || Forgotten(*it, Now()) ? 0 : it->failures;
}

int TLoginThrottle::AddressFailures(const QString &address) const
{
    const auto it = m_addresses.constFind(AddressKey(address));
    return it == m_addresses.cend() || Forgotten(*it, Now()) ? 0 : it->failures;
}
