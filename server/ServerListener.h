#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

// The listening socket of the server core, with the system's largest backlog and an accept
// loop that survives running out of file descriptors.
//
// QTcpServer reports an accept that fails for want of descriptors only while no temporary
// error came before; after one it takes the failure for temporary, and its level-triggered
// notifier then wakes the loop again and again for as long as the limit holds. So the
// listener lets QTcpServer bind and listen, and accepts by itself: out of descriptors it
// stops accepting (saying so once), and starts again when the core reports a closed
// connection, or after a short wait, whichever comes first. Connections that arrive
// meanwhile wait in the backlog.
class TServerListener : public QObject
{
    Q_OBJECT

public:
    explicit TServerListener(QObject *parent = nullptr);
    ~TServerListener() override;

    // `backlog` 0: the system's maximum (SystemBacklog()).
    bool Listen(const QHostAddress &address, quint16 port, int backlog = 0);
    void Close();
    bool IsListening() const;
    quint16 Port() const;
    QHostAddress Address() const;
    QString ErrorString() const;

    // How long a pause lasts when no connection closes in the meantime.
    void SetRetryInterval(int ms) { m_retry.setInterval(ms); }
    // A descriptor was freed: accept again at once if paused.
    void DescriptorFreed();
    bool IsPaused() const { return m_paused; }

    // Makes the socket object for each accepted descriptor (a QSslSocket for a TLS server);
    // a plain QTcpSocket without one.
    void SetSocketFactory(std::function<QTcpSocket *()> factory) { m_factory = std::move(factory); }

    // The largest listen backlog the system grants (Linux: net.core.somaxconn).
    static int SystemBacklog();

Q_SIGNALS:
    // A new connection; the receiver takes the socket over.
    void accepted(QTcpSocket *socket);

private:
    void AcceptPending();
    void Pause(const QString &reason);
    void Resume();

    QTcpServer *m_server;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_retry;
    std::function<QTcpSocket *()> m_factory;
    bool m_paused = false;
    bool m_shortageLogged = false; // the current shortage has been logged
};
