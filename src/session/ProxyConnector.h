#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <exception>

class QTcpSocket;
class QHostInfo;

// How one tunnel connection reaches its target: straight, or through an HTTP CONNECT or a
// SOCKS proxy. Made by TProxyContext::CheckProxy from the context's settings.
struct TProxyRoute
{
    enum class TKind { Direct, HttpConnect, Socks4, Socks4A, Socks5 };

    TKind Kind = TKind::Direct;
    QString ProxyHost;
    quint16 ProxyPort = 0;
    // HTTP: Basic credentials, sent only when the proxy asks (407). SOCKS 5: user name and
    // password authentication when Authenticate is set. SOCKS 4/4A: Username is the user id.
    QString Username;
    QString Password;
    bool Authenticate = false;

    bool operator==(const TProxyRoute &) const = default;
};

// Makes the outbound leg of one tunnel connection: connects to the target or to the proxy,
// runs the proxy's handshake and hands over a socket that carries the target's byte stream.
// Asynchronous: lives on the thread whose event loop drives it (the tunnel thread). The whole
// connect, handshake included, must finish within the time-out given to Start.
class TProxyConnector : public QObject
{
    Q_OBJECT

public:
    explicit TProxyConnector(QObject *parent = nullptr);
    ~TProxyConnector() override;

    // timeoutMs <= 0: no time-out of our own (the system's connect time-out applies).
    void Start(const TProxyRoute &route, const QString &targetHost, quint16 targetPort, int timeoutMs);
    // Stops a running connect without emitting anything; closes the socket.
    void Abort();

    // After Connected: the stream to the target, positioned just after the handshake (bytes
    // the target sent early are still unread in it). Owned by the connector.
    QTcpSocket *Socket() const { return m_socket; }
    // After Failed: the reason, one of the classes of ProxyErrors.h.
    std::exception_ptr Error() const { return m_error; }
    bool IsConnected() const { return m_stage == TStage::Done; }

Q_SIGNALS:
    void Connected();
    void Failed();

private:
    enum class TStage {
        Idle,
        Resolving,
        Connecting,
        HttpReply,
        Socks5Method,
        Socks5Auth,
        Socks5Reply,
        Socks4Reply,
        Done,
        Failed
    };

    void ConnectSocket();
    void OnSocketConnected();
    void OnReadyRead();
    void OnSocketError();
    void OnTimeout();
    void OnResolved(const QHostInfo &info);

    void SendHttpConnect();
    void SendSocks5Greeting();
    void SendSocks5Request();
    void SendSocks4Request();
    bool ReadHttpReply();
    bool ReadSocks5Method();
    bool ReadSocks5Auth();
    bool ReadSocks5Reply();
    bool ReadSocks4Reply();

    void Succeed();
    template <class E, class... Args>
    void Fail(Args &&...args);
    QString ProxyName() const;
    QString TargetName() const;

    TProxyRoute m_route;
    QString m_targetHost;
    quint16 m_targetPort = 0;
    QHostAddress m_socks4Address;
    QTcpSocket *m_socket = nullptr;
    QTimer m_timer;
    TStage m_stage = TStage::Idle;
    QByteArray m_httpHeader;
    bool m_httpAuthSent = false;
    int m_lookupId = -1;
    std::exception_ptr m_error;
};
