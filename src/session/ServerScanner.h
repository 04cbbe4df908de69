#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class TPlatFormScanner;

// Names of server addresses already looked up, kept for later searches.
class TNameCache
{
public:
    std::optional<QString> Find(quint32 Address) const;
    void Store(quint32 Address, const QString &Name);

private:
    mutable std::mutex FMutex;
    QHash<quint32, QString> FNames; // empty: the address has no name
};

// Finds tracking servers on the local network by a UDP broadcast.
class TCustomServerScanner
{
public:
    virtual ~TCustomServerScanner() = default;
    // Clears `Servers` and fills it with the servers that answered (name -> port). The search
    // ends `ATimeout` ms after the last datagram received. False without a dictionary or with
    // no answer.
    virtual bool FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool AWait) = 0;
};

// Where a search goes and how answers are named.
struct TScanOptions
{
    // The broadcast address and UDP port (the deployment settings hold the ones in use).
    QHostAddress Address = QHostAddress(QHostAddress::Broadcast);
    quint16 Port = 6682;
    // The name of a server's address: its host name, or empty when it has none. Empty: the
    // system's reverse lookup. Runs on a lookup thread of its own, never on the listener's,
    // and may still be running after the search has ended.
    std::function<QString(const QHostAddress &)> ReverseLookup;
    // Where the names looked up are kept. Empty: the system's lookups share one cache for the
    // whole program; a ReverseLookup of its own gets a cache of the scanner's.
    std::shared_ptr<TNameCache> Names;
};

// The front the session module uses: forwards to the platform scanner.
class TServerScanner : public TCustomServerScanner
{
public:
    TServerScanner();
    explicit TServerScanner(const TScanOptions &Options);
    ~TServerScanner() override;

    bool FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool AWait) override;

    TPlatFormScanner *PlatFormScanner() const { return FPlatFormScanner.get(); }

private:
    std::unique_ptr<TPlatFormScanner> FPlatFormScanner;
};
