#pragma once

#include "HttpServer.h"

#include <QSslConfiguration>
#include <QString>

#include <optional>

// THttpServer over TLS. The listener completes the handshake before it hands a connection over,
// so a client that fails it (a plain-HTTP client, garbage, a silent socket) never reaches the
// request handling and costs the others nothing; a silent one is dropped after the handshake
// time-out.
class THttpsServer : public THttpServer
{
    Q_OBJECT

public:
    static constexpr int HandshakeTimeoutMs = 10000;

    explicit THttpsServer(const QSslConfiguration &configuration, QObject *parent = nullptr);

    // A server configuration from PEM files: the certificate file may hold the chain after the
    // server's own certificate; the key must not be encrypted. Empty with the reason on failure.
    static std::optional<QSslConfiguration> LoadConfiguration(const QString &certificateFile, const QString &keyFile,
                                                              QString *error);

protected:
    QTcpSocket *CreateSocket() override;
    void Accepted(QTcpSocket *socket) override;

private:
    QSslConfiguration m_configuration;
    int m_handshakes = 0; // connections still in their handshake
};
