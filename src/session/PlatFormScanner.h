#pragma once

#include "session/ServerScanner.h"

#include <QHash>
#include <QNetworkDatagram>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;
class QUdpSocket;

// The search itself. The UDP socket (FServer) lives on a listener thread of its own while a
// search runs, so the caller may be any thread: it only waits on FWait, which the listener
// signals after every datagram.
class TPlatFormScanner : public TCustomServerScanner
{
public:
    explicit TPlatFormScanner(const TScanOptions &Options = {});
    ~TPlatFormScanner() override;

    // Blocks for at least ATimeout ms; each datagram received starts the time-out again, up to
    // MaxSearchFactor times ATimeout in all. AWait has no effect.
    bool FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool AWait) override;

    // A chatty neighbour must not keep a search open for ever.
    static constexpr int MaxSearchFactor = 10;
    // The most servers one search lists; answers naming further addresses are ignored.
    static constexpr int MaxServers = 100;
    // How long Messages() waits for names still being looked up.
    static constexpr int NameWaitMs = 2000;

    // The reading of one datagram (on the listener thread); public for the tests. It never
    // waits: names are looked up on threads of their own.
    void ReadDatagram(const QByteArray &Data);
    // The servers found so far: name -> port. Waits up to NameWaitMs for names still being
    // looked up; an address whose name has not come by then is named by its dotted form.
    QHash<QString, int> Messages() const;

private:
    using TClock = std::chrono::steady_clock;
    struct TNames;

    bool Activate(const QByteArray &Frame);
    void Deactivate();
    void Signal();
    void LookUp(quint32 Address);
    QHash<QString, int> Servers(TClock::time_point NamesBy) const;

    TScanOptions FOptions;
    mutable std::mutex FMutex;
    // The answers in the order they came, the first of each address: address, port.
    QList<QPair<quint32, int>> FReplies;
    bool FCapTraced = false;
    // The listener stops reading once the search is over, however much is still waiting.
    TClock::time_point FDeadline = TClock::time_point::max();
    // The names of this search's addresses, shared with the lookups that may outlive it.
    std::shared_ptr<TNames> FNames;
    // FWait: set by the listener after every datagram, reset by the search.
    std::condition_variable FWait;
    bool FSignalled = false;
    QThread *FThread = nullptr;
    QObject *FContext = nullptr;   // runs the listener's steps on its thread
    QUdpSocket *FServer = nullptr; // lives on the listener thread while active
};
