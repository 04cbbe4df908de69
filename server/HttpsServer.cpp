/*
 * Serves the HTTP server over TLS. LoadConfiguration turns a PEM certificate chain and an
 * unencrypted PEM key into a server TLS configuration, and CreateSocket gives the base server
 * QSslSocket objects. Accepted runs each connection's handshake before StartConnection serves it.
 * m_handshakes counts the connections still in their handshake and is held to the same
 * maxConnections limit as served ones. Each handshake ends once, by success, error or the
 * HandshakeTimeoutMs deadline, and only success hands the socket on.
 */
#include "HttpsServer.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcHttps, "tikla.server.https", QtWarningMsg)

namespace {

// On an open failure, sets `error` with the path and the system's reason and leaves `data`
// untouched.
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
    // Each of RSA, EC and DSA is tried in turn, because this constructor needs the algorithm, and
    // the first non-null key wins.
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

QTcpSocket *THttpsServer::CreateSocket()
{
    return new QSslSocket;
}

void THttpsServer::Accepted(QTcpSocket *socket)
{
    // The cast holds because this class's CreateSocket makes every accepted socket a QSslSocket.
    // The socket becomes the server's child, so it goes with the server if no handler ever runs.
    auto *tls = static_cast<QSslSocket *>(socket);
    tls->setParent(this);
    // Connections still in their handshake are bounded as served ones are.
    if (m_handshakes >= Limits().maxConnections) {
        tls->abort();
        tls->deleteLater();
        return;
    }
    ++m_handshakes;
    // Ends the handshake phase once, however it ends.
    auto finished = std::make_shared<bool>(false);
    // Answers true only on its first call. The timeout, error and success handlers share the flag,
    // so m_handshakes drops once, however many of them fire.
    const auto finish = [this, finished] {
        if (std::exchange(*finished, true))
            return false;
        --m_handshakes;
        return true;
    };
    // A child of the socket, so it is deleted along with a socket that fails.
    auto *deadline = new QTimer(tls);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, tls, [tls, finish] {
        if (finish()) {
            qCDebug(lcHttps).noquote() << "TLS handshake from" << tls->peerAddress().toString() << "timed out";
            tls->abort();
            tls->deleteLater();
        }
    });
    connect(tls, &QSslSocket::encrypted, this, [this, tls, deadline, finish] {
        if (!finish())
            return;
        // Stops the deadline for a served connection. Dropping every link from the socket to this
        // server also removes the error handler, so a later error no longer aborts the socket from
        // here.
        delete deadline;
        disconnect(tls, nullptr, this, nullptr);
        StartConnection(tls);
    });
    // Failed handshakes are the clients' business; they are only traced.
    connect(tls, &QAbstractSocket::errorOccurred, this, [tls, finish](QAbstractSocket::SocketError) {
        if (finish()) {
            qCDebug(lcHttps).noquote() << "TLS connection from" << tls->peerAddress().toString()
                                       << "failed:" << tls->errorString();
            tls->abort();
            tls->deleteLater();
        }
    });
    tls->setSslConfiguration(m_configuration);
    deadline->start(HandshakeTimeoutMs);
    tls->startServerEncryption();
}
