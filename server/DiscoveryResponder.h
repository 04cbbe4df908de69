#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;

// Answers discovery requests on a UDP port with the tracking server's IPv4 address and port.
// The socket is bound to every IPv4 address, shared, so that broadcasts reach it and several
// servers on one machine can answer the same search.
class TDiscoveryResponder : public QObject
{
    Q_OBJECT

public:
    // `serverAddress`: the tracking server's listening address. When it is not one IPv4
    // address (any address, IPv6), the reply carries the address through which this machine
    // reaches the one who asked.
    TDiscoveryResponder(const QHostAddress &serverAddress, quint16 serverPort, QObject *parent = nullptr);
    ~TDiscoveryResponder() override;

    bool Listen(quint16 port);
    quint16 Port() const;
    QString ErrorString() const;

    // The reply to one datagram from `sender`; empty when it holds no request, or when the
    // server listens on loopback and `sender` is elsewhere.
    QByteArray Answer(const QByteArray &datagram, const QHostAddress &sender) const;

private:
    void ReadPending();
    QHostAddress ReplyAddress(const QHostAddress &sender) const;

    QHostAddress m_serverAddress;
    quint16 m_serverPort;
    QUdpSocket *m_socket;
};
