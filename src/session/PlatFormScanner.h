#pragma once

#include "session/ServerScanner.h"

#include <QHash>
#include <QNetworkDatagram>
#include <QString>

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

    // The reading of one datagram (on the listener thread); public for the tests.
    void ReadDatagram(const QByteArray &Data);
    // The servers found so far: name -> port.
    QHash<QString, int> Messages() const;

private:
    bool Activate(const QByteArray &Frame);
    void Deactivate();
    void Signal();
    QString NameOf(const QHostAddress &Address) const;

    TScanOptions FOptions;
    mutable std::mutex FMutex;
    QHash<QString, int> FMessages;
    // FWait: set by the listener after every datagram, reset by the search.
    std::condition_variable FWait;
    bool FSignalled = false;
    QThread *FThread = nullptr;
    QObject *FContext = nullptr;   // runs the listener's steps on its thread
    QUdpSocket *FServer = nullptr; // lives on the listener thread while active
};
