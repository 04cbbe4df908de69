#include "session/PlatFormScanner.h"

#include "platform/Trace.h"
#include "session/WorkstationIdentity.h"
#include "wire/DiscoveryFrame.h"

#include <QHostInfo>
#include <QThread>
#include <QThreadPool>
#include <QUdpSocket>

#include <chrono>
#include <thread>

// The names of one search's addresses: filled by lookups that may outlive the search, so
// shared with them.
struct TPlatFormScanner::TNames
{
    std::mutex Mutex;
    std::condition_variable Changed;
    QHash<quint32, QString> Names; // address -> name, empty for none
    int Pending = 0;
};

namespace {

// The threads of the name lookups. Never deleted: a lookup that hangs must not hold up the
// program's exit.
QThreadPool *LookupPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(8);
        return p;
    }();
    return pool;
}

// The system's names, shared by every search of the program.
std::shared_ptr<TNameCache> SystemNames()
{
    static const std::shared_ptr<TNameCache> names = std::make_shared<TNameCache>();
    return names;
}

} // namespace

std::optional<QString> TNameCache::Find(quint32 Address) const
{
    std::lock_guard lock(FMutex);
    const auto it = FNames.constFind(Address);
    return it == FNames.cend() ? std::nullopt : std::optional<QString>(*it);
}

void TNameCache::Store(quint32 Address, const QString &Name)
{
    std::lock_guard lock(FMutex);
    FNames.insert(Address, Name);
}

TPlatFormScanner::TPlatFormScanner(const TScanOptions &Options)
    : FOptions(Options)
    , FNames(std::make_shared<TNames>())
{
    if (!FOptions.Names)
        FOptions.Names = FOptions.ReverseLookup ? std::make_shared<TNameCache>() : SystemNames();
}

TPlatFormScanner::~TPlatFormScanner()
{
    Deactivate();
}

bool TPlatFormScanner::FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool)
{
    if (!Servers)
        return false;
    Servers->clear();
    using namespace std::chrono;
    const auto timeout = milliseconds(ATimeout);
    const auto last = TClock::now() + timeout * MaxSearchFactor;
    {
        std::lock_guard lock(FMutex);
        FReplies.clear();
        FCapTraced = false;
        FSignalled = false;
        // Read by the listener, which starts after this.
        FDeadline = last;
    }
    FNames = std::make_shared<TNames>();

    const QByteArray frame = DiscoveryFrame::Encode(
        DiscoveryFrame::RequestPayload(TWorkstationIdentity::ComputerName().trimmed().toLatin1()));
    Trace(QStringLiteral("Broadcasting: ") + DiscoveryFrame::HexBytes(frame));
    if (!Activate(frame)) {
        Deactivate();
        return false;
    }

    // The search ends ATimeout ms after the last datagram, and at the latest after
    // MaxSearchFactor times ATimeout in all.
    {
        std::unique_lock lock(FMutex);
        for (;;) {
            const auto until = std::min(TClock::now() + timeout, last);
            if (!FWait.wait_until(lock, until, [this] { return FSignalled; }))
                break;
            FSignalled = false;
            if (TClock::now() >= last) {
                Trace(QStringLiteral("Discovery: search ended while answers still came"));
                break;
            }
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
    }
    Deactivate();

    // Names still being looked up get one more time-out, within the search's limit; an address
    // whose name has not come by then is listed by its dotted form.
    *Servers = this->Servers(std::min(TClock::now() + timeout, last));
    return !Servers->isEmpty();
}

bool TPlatFormScanner::Activate(const QByteArray &Frame)
{
    FThread = new QThread;
    FThread->setObjectName(QStringLiteral("Discovery"));
    FThread->start();
    bool ok = false;
    QString error;
    // The socket is made, bound and used on the listener thread; the caller waits for that
    // step only, never for the network.
    FContext = new QObject;
    FContext->moveToThread(FThread);
    QObject::connect(FThread, &QThread::finished, FContext, &QObject::deleteLater);
    QMetaObject::invokeMethod(
        FContext,
        [this, &Frame, &ok, &error] {
            FServer = new QUdpSocket;
            if (!FServer->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
                error = FServer->errorString();
                return;
            }
            QObject::connect(FServer, &QUdpSocket::readyRead, FServer, [this] {
                while (FServer->hasPendingDatagrams()) {
                    // However much keeps coming, reading ends with the search.
                    if (TClock::now() >= FDeadline)
                        break;
                    // Only the first bytes are read; the rest of a long datagram is dropped.
                    const QNetworkDatagram datagram = FServer->receiveDatagram(DiscoveryFrame::MaxDatagramBytes);
                    ReadDatagram(datagram.data());
                }
            });
            if (FServer->writeDatagram(Frame, FOptions.Address, FOptions.Port) != Frame.size()) {
                error = FServer->errorString();
                return;
            }
            ok = true;
        },
        Qt::BlockingQueuedConnection);
    if (!ok)
        Trace(QStringLiteral("Discovery: cannot send to %1:%2: %3")
                  .arg(FOptions.Address.toString())
                  .arg(FOptions.Port)
                  .arg(error));
    return ok;
}

void TPlatFormScanner::Deactivate()
{
    if (!FThread)
        return;
    if (FServer) {
        // Deleted on its own thread; datagrams after this are not read.
        QMetaObject::invokeMethod(
            FContext,
            [this] {
                delete FServer;
                FServer = nullptr;
            },
            Qt::BlockingQueuedConnection);
    }
    FThread->quit();
    FThread->wait();
    delete FThread;
    FThread = nullptr;
    FContext = nullptr; // deleted as its thread finished
}

void TPlatFormScanner::Signal()
{
    {
        std::lock_guard lock(FMutex);
        FSignalled = true;
    }
    FWait.notify_all();
}

void TPlatFormScanner::LookUp(quint32 Address)
{
    if (const std::optional<QString> known = FOptions.Names->Find(Address)) {
        std::lock_guard lock(FNames->Mutex);
        FNames->Names.insert(Address, *known);
        return;
    }
    {
        std::lock_guard lock(FNames->Mutex);
        ++FNames->Pending;
    }
    // The lookup holds what it needs, so that it may end after the search and the scanner.
    LookupPool()->start([names = FNames, cache = FOptions.Names, resolver = FOptions.ReverseLookup, Address] {
        const QHostAddress address(Address);
        QString name;
        if (resolver) {
            name = resolver(address);
        } else {
            const QHostInfo info = QHostInfo::fromName(address.toString());
            if (info.error() == QHostInfo::NoError)
                name = info.hostName();
        }
        cache->Store(Address, name);
        {
            std::lock_guard lock(names->Mutex);
            names->Names.insert(Address, name);
            --names->Pending;
        }
        names->Changed.notify_all();
    });
}

QHash<QString, int> TPlatFormScanner::Servers(TClock::time_point NamesBy) const
{
    QHash<quint32, QString> names;
    {
        std::unique_lock lock(FNames->Mutex);
        FNames->Changed.wait_until(lock, NamesBy, [this] { return FNames->Pending == 0; });
        names = FNames->Names;
    }
    QList<QPair<quint32, int>> replies;
    {
        std::lock_guard lock(FMutex);
        replies = FReplies;
    }
    // The first answer of a name wins.
    QHash<QString, int> servers;
    for (const auto &[address, port] : std::as_const(replies)) {
        QString name = names.value(address);
        if (name.isEmpty())
            name = QHostAddress(address).toString();
        if (servers.contains(name))
            continue;
        servers.insert(name, port);
        Trace(QStringLiteral("Server: ") + name);
    }
    return servers;
}

void TPlatFormScanner::ReadDatagram(const QByteArray &Data)
{
    using namespace DiscoveryFrame;
    // FWait is signalled however the reading ends.
    struct TSignalAtEnd
    {
        TPlatFormScanner *scanner;
        ~TSignalAtEnd() { scanner->Signal(); }
    } signalAtEnd{this};

    for (const TFrame &frame : Scan(Data)) {
        const auto hex16 = [](quint16 v) { return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')); };
        switch (frame.Status) {
        case TFrame::TooShort:
            Trace(QStringLiteral("Discovery: frame without a check value ignored"));
            continue;
        case TFrame::TooLong:
            Trace(QStringLiteral("Discovery: frame of %1 bytes ignored").arg(frame.Raw.size()));
            continue;
        case TFrame::BadCheck:
            Trace(QStringLiteral("TULLUT CRC: ") + hex16(frame.Received));
            Trace(QStringLiteral("LASKET CRC: ") + hex16(frame.Computed));
            Trace(QStringLiteral("CRC virhe ") + hex16(frame.Received));
            continue;
        case TFrame::Ok:
            break;
        }
        Trace(QStringLiteral("TULLUT CRC: ") + hex16(frame.Received));
        Trace(QStringLiteral("LASKET CRC: ") + hex16(frame.Computed));
        Trace(QStringLiteral("PREFIXED: ") + HexBytes(frame.Raw));
        Trace(QStringLiteral("UNPREFIX: ") + HexBytes(frame.Unescaped));
        const std::optional<TReply> reply = ReadReply(frame);
        if (!reply) {
            Trace(QStringLiteral("Discovery: reply too short for an address and a port, ignored"));
            continue;
        }
        if (reply->Address == 0 || reply->Port == 0) {
            Trace(QStringLiteral("Discovery: reply naming no server (%1:%2) ignored")
                      .arg(QHostAddress(reply->Address).toString())
                      .arg(reply->Port));
            continue;
        }
        Trace(QStringLiteral("Discovery: answer from %1:%2")
                  .arg(QHostAddress(reply->Address).toString())
                  .arg(reply->Port));
        bool added = false;
        {
            std::lock_guard lock(FMutex);
            const bool known = std::any_of(FReplies.cbegin(), FReplies.cend(),
                                           [&reply](const auto &seen) { return seen.first == reply->Address; });
            if (!known && FReplies.size() < MaxServers) {
                FReplies.append({reply->Address, int(reply->Port)});
                added = true;
            } else if (!known && !std::exchange(FCapTraced, true)) {
                Trace(QStringLiteral("Discovery: more than %1 servers answered; the rest are ignored").arg(MaxServers));
            }
        }
        if (added)
            LookUp(reply->Address);
    }
}

QHash<QString, int> TPlatFormScanner::Messages() const
{
    return Servers(TClock::now() + std::chrono::milliseconds(NameWaitMs));
}
