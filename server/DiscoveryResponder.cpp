/*
 * Answers UDP discovery requests with the tracking server's address and port. readyRead drives
 * ReadPending, which drains every pending datagram, passes each to Answer, and sends any non-empty
 * reply back to the sender's address and port. Answer scans the datagram for frames and replies to
 * the first request found. The reply carries the IPv4 address chosen by ReplyAddress: the
 * configured server address when it is a single IPv4 address, otherwise the local address routed
 * towards the sender.
 */
#include "DiscoveryResponder.h"

#include "wire/DiscoveryFrame.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool IsSingleIPv4(const QHostAddress &address)
{
    bool ok = false;
    address.toIPv4Address(&ok);
    return ok && address != QHostAddress(QHostAddress::AnyIPv4) && address != QHostAddress(QHostAddress::Broadcast);
}

// The local address the system would send from to reach `peer`: a connected UDP socket sends
// nothing, it only picks a route.
QHostAddress RouteSource(const QHostAddress &peer)
{
    bool ok = false;
    const quint32 ipv4 = peer.toIPv4Address(&ok);
    if (!ok)
        return {};
    // Returns a null address when the peer is not IPv4 or when socket, connect or getsockname
    // fails; once the descriptor opens, it is closed on every path.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(ipv4);
    QHostAddress source;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0)
        source = QHostAddress(ntohl(local.sin_addr.s_addr));
    ::close(fd);
    return source;
}

} // namespace

TDiscoveryResponder::TDiscoveryResponder(const QHostAddress &serverAddress, quint16 serverPort, QObject *parent)
    : QObject(parent)
    , m_serverAddress(serverAddress)
    , m_serverPort(serverPort)
    , m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &TDiscoveryResponder::ReadPending);
}

TDiscoveryResponder::~TDiscoveryResponder() = default;

bool TDiscoveryResponder::Listen(quint16 port)
{
    return m_socket->bind(QHostAddress(QHostAddress::AnyIPv4), port,
                          QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
}

// After Listen(0), this gives the port the system picked.
quint16 TDiscoveryResponder::Port() const
{
    return m_socket->localPort();
}

QString TDiscoveryResponder::ErrorString() const
{
    return m_socket->errorString();
}

QByteArray TDiscoveryResponder::Answer(const QByteArray &datagram, const QHostAddress &sender) const
{
    using namespace DiscoveryFrame;
    // A server on loopback cannot be reached from elsewhere: other machines get no answer.
    if (m_serverAddress.isLoopback() && !sender.isLoopback())
        return {};
    // Only the first frame that reads as a request is answered. If its reply address has no IPv4
    // form, the call returns empty without trying later frames.
    for (const TFrame &frame : Scan(datagram, TCheckForm::Escaped)) {
        if (!ReadRequest(frame))
            continue;
        const QHostAddress address = ReplyAddress(sender);
        bool ok = false;
        const quint32 ipv4 = address.toIPv4Address(&ok);
        if (!ok)
            return {};
        return Encode(ReplyPayload(ipv4, m_serverPort));
    }
    return {};
}

QHostAddress TDiscoveryResponder::ReplyAddress(const QHostAddress &sender) const
{
    if (IsSingleIPv4(m_serverAddress))
        return m_serverAddress;
    return RouteSource(sender);
}

void TDiscoveryResponder::ReadPending()
{
    // Loops until the queue is empty, because one readyRead signal can cover several datagrams.
    while (m_socket->hasPendingDatagrams()) {
        // Only the first bytes count; the rest of a long datagram is dropped unread.
        const QNetworkDatagram datagram = m_socket->receiveDatagram(DiscoveryFrame::MaxDatagramBytes);
        if (!datagram.isValid())
            continue;
        // One answer per datagram, however many requests it holds.
        const QByteArray reply = Answer(datagram.data(), datagram.senderAddress());
        if (!reply.isEmpty())
            m_socket->writeDatagram(reply, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}
