#include "HttpsServer.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

Q_LOGGING_CATEGORY(lcHttps, "tikla.server.https", QtWarningMsg)

namespace {

bool ReadFile(const QString &path, QByteArray *data, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *data = file.readAll();
    return true;
}

} // namespace

THttpsServer::THttpsServer(const QSslConfiguration &configuration, QObject *parent)
    : THttpServer(parent)
    , m_configuration(configuration)
{
}

std::optional<QSslConfiguration> THttpsServer::LoadConfiguration(const QString &certificateFile,
                                                                 const QString &keyFile, QString *error)
{
    if (!QSslSocket::supportsSsl()) {
        *error = QStringLiteral("TLS is not available: no TLS backend could be loaded");
        return std::nullopt;
    }
    QByteArray certificateData;
    QByteArray keyData;
    if (!ReadFile(certificateFile, &certificateData, error) || !ReadFile(keyFile, &keyData, error))
        return std::nullopt;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateData, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        *error = QStringLiteral("%1 holds no PEM certificate").arg(certificateFile);
        return std::nullopt;
    }
    QSslKey key;
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyData, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        *error = QStringLiteral("%1 holds no unencrypted PEM private key (RSA, EC or DSA)").arg(keyFile);
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients do not show certificates
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

QTcpServer *THttpsServer::CreateListener()
{
    auto *listener = new QSslServer(this);
    listener->setSslConfiguration(m_configuration);
    listener->setHandshakeTimeout(HandshakeTimeoutMs);
    // Connections still in their handshake count as pending: as many as the server serves.
    listener->setMaxPendingConnections(Limits().maxConnections);
    // Failed handshakes are the clients' business; they are only traced.
    connect(listener, &QSslServer::errorOccurred, this, [](QSslSocket *socket, QAbstractSocket::SocketError) {
        qCDebug(lcHttps).noquote() << "TLS connection from" << socket->peerAddress().toString()
                                   << "failed:" << socket->errorString();
    });
    return listener;
}
