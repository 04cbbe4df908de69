#include "session/PlatFormScanner.h"

#include "platform/Trace.h"
#include "session/WorkstationIdentity.h"
#include "wire/DiscoveryFrame.h"

#include <QHostInfo>
#include <QThread>
#include <QUdpSocket>

#include <chrono>
#include <thread>

TPlatFormScanner::TPlatFormScanner(const TScanOptions &Options) : FOptions(Options) {}

TPlatFormScanner::~TPlatFormScanner()
{
    Deactivate();
}

bool TPlatFormScanner::FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool)
{
    if (!Servers)
        return false;
    Servers->clear();
    {
        std::lock_guard lock(FMutex);
        FMessages.clear();
        FSignalled = false;
    }

    const QByteArray frame = DiscoveryFrame::Encode(
        DiscoveryFrame::RequestPayload(TWorkstationIdentity::ComputerName().trimmed().toLatin1()));
    Trace(QStringLiteral("Broadcasting: ") + DiscoveryFrame::HexBytes(frame));
    if (!Activate(frame)) {
        Deactivate();
        return false;
    }

    // The search ends ATimeout ms after the last datagram, and at the latest after
    // MaxSearchFactor times ATimeout in all.
    using namespace std::chrono;
    const auto timeout = milliseconds(ATimeout);
    const auto last = steady_clock::now() + timeout * MaxSearchFactor;
    {
        std::unique_lock lock(FMutex);
        for (;;) {
            const auto until = std::min(steady_clock::now() + timeout, last);
            if (!FWait.wait_until(lock, until, [this] { return FSignalled; }))
                break;
            FSignalled = false;
            if (steady_clock::now() >= last) {
                Trace(QStringLiteral("Discovery: search ended while answers still came"));
                break;
            }
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
    }
    Deactivate();

    std::lock_guard lock(FMutex);
    for (auto it = FMessages.cbegin(); it != FMessages.cend(); ++it)
        Servers->insert(it.key(), it.value());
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

QString TPlatFormScanner::NameOf(const QHostAddress &Address) const
{
    QString name;
    if (FOptions.ReverseLookup) {
        name = FOptions.ReverseLookup(Address);
    } else {
        const QHostInfo info = QHostInfo::fromName(Address.toString());
        if (info.error() == QHostInfo::NoError)
            name = info.hostName();
    }
    return name.isEmpty() ? Address.toString() : name;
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
        const QString name = NameOf(QHostAddress(reply->Address));
        {
            std::lock_guard lock(FMutex);
            if (!FMessages.contains(name))
                FMessages.insert(name, reply->Port);
        }
        Trace(QStringLiteral("Server: ") + name);
    }
}

QHash<QString, int> TPlatFormScanner::Messages() const
{
    std::lock_guard lock(FMutex);
    return FMessages;
}
