/*
 * Builds the codes and messages of socket failures. WinsockErrorCode maps a Qt socket error to
 * Winsock's number, or else to a code of SocketErrorCodes. SocketErrorCode then refines a failed
 * TLS handshake by the socket's certificate errors. SocketErrorText gives the translated text for
 * the codes of that block, and EIdSocketError joins the code, that text and the system's detail
 * into its message.
 */
#include "wire/WireErrors.h"

#include <QCoreApplication>
#include <QSslError>
#include <QSslSocket>

namespace {
// "Socket Error # N" and the detail; a code of our own block says in the user's language what
// happened, and the system's own words follow in parentheses.
QString SocketErrorMessage(int code, const QString &detail)
{
    // Winsock numbers have no text, so the detail then stands alone. For example, 10061 with
    // detail D gives "Socket Error # 10061\nD"; 19021 with D gives the header, a line break, then
    // the translated text followed by " (D)". With neither text nor detail, only the header is
    // left.
    QString text = SocketErrorText(code);
    if (!detail.isEmpty())
        text = text.isEmpty() ? detail : QString(text + QStringLiteral(" (") + detail + QLatin1Char(')'));
    const QString head = QStringLiteral("Socket Error # %1").arg(code);
    return text.isEmpty() ? head : QString(head + QLatin1Char('\n') + text);
}
} // namespace

// The message is built from the code and detail; LastError returns the code unchanged, so the
// error mapping can test the number directly.
EIdSocketError::EIdSocketError(int lastError, const QString &detail)
    : TException(SocketErrorMessage(lastError, detail))
    , m_lastError(lastError)
{
}

// Uses the socket time-out's code 10060 with a fixed detail, so a missed answer reads like a
// timed-out socket.
EIdReadTimeout::EIdReadTimeout()
    : EIdSocketError(10060, QStringLiteral("Read timed out."))
{
}

// Every listed enumerator returns its code. UnknownSocketError, and any value not in the switch,
// reach the final return, so no path returns -1.
int WinsockErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return 11004; // WSANO_DATA
    case QAbstractSocket::ConnectionRefusedError:
        return 10061; // WSAECONNREFUSED
    case QAbstractSocket::SocketTimeoutError:
        return 10060; // WSAETIMEDOUT
    case QAbstractSocket::RemoteHostClosedError:
        return 10054; // WSAECONNRESET
    case QAbstractSocket::NetworkError:
        return 10051; // WSAENETUNREACH
    case QAbstractSocket::SocketAccessError:
        return 10013; // WSAEACCES
    case QAbstractSocket::SocketResourceError:
        return 10055; // WSAENOBUFS
    case QAbstractSocket::DatagramTooLargeError:
        return 10040; // WSAEMSGSIZE
    case QAbstractSocket::AddressInUseError:
        return 10048; // WSAEADDRINUSE
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049; // WSAEADDRNOTAVAIL
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045; // WSAEOPNOTSUPP
    case QAbstractSocket::TemporaryError:
        return 10035; // WSAEWOULDBLOCK
    case QAbstractSocket::UnfinishedSocketOperationError:
        return SocketErrorCodes::OperationUnfinished;
    case QAbstractSocket::OperationError:
        return SocketErrorCodes::OperationNotAllowed;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return SocketErrorCodes::ProxyAuthenticationRequired;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return SocketErrorCodes::ProxyRefused;
    case QAbstractSocket::ProxyConnectionClosedError:
        return SocketErrorCodes::ProxyClosed;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return SocketErrorCodes::ProxyTimedOut;
    case QAbstractSocket::ProxyNotFoundError:
        return SocketErrorCodes::ProxyNotFound;
    case QAbstractSocket::ProxyProtocolError:
        return SocketErrorCodes::ProxyProtocol;
    case QAbstractSocket::SslHandshakeFailedError:
        return SocketErrorCodes::TlsHandshakeFailed;
    case QAbstractSocket::SslInternalError:
        return SocketErrorCodes::TlsInternal;
    case QAbstractSocket::SslInvalidUserDataError:
        return SocketErrorCodes::TlsConfiguration;
    case QAbstractSocket::UnknownSocketError:
        break;
    }
    return SocketErrorCodes::Unknown;
}

int SocketErrorCode(const QAbstractSocket &socket)
{
    // Only a TLS socket whose error maps to TlsHandshakeFailed is refined; every other code is
    // returned as mapped.
    const int code = WinsockErrorCode(socket.error());
    const auto *tls = qobject_cast<const QSslSocket *>(&socket);
    if (code != SocketErrorCodes::TlsHandshakeFailed || !tls)
        return code;
    // The first certificate complaint that tells the user more than "the handshake failed".
    for (const QSslError &error : tls->sslHandshakeErrors()) {
        // Errors are checked in the order Qt lists them, and the first that belongs to one of
        // these groups decides the code. Errors outside the groups are skipped; if none match, the
        // plain handshake code stands.
        switch (error.error()) {
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
        case QSslError::InvalidCaCertificate:
            return SocketErrorCodes::TlsCertificateUntrusted;
        case QSslError::HostNameMismatch:
            return SocketErrorCodes::TlsCertificateNameMismatch;
        case QSslError::CertificateNotYetValid:
        case QSslError::CertificateExpired:
            return SocketErrorCodes::TlsCertificateNotValidNow;
        case QSslError::CertificateRevoked:
            return SocketErrorCodes::TlsCertificateRevoked;
        default:
            break;
        }
    }
    return code;
}

QString SocketErrorText(int code)
{
    // Texts are translated under the "EIdSocketError" context, so translation files must use that
    // context. Winsock numbers and any other code fall to the default and get an empty string;
    // SocketErrorMessage relies on that to show the detail alone.
    switch (code) {
    case SocketErrorCodes::Unknown:
        return QCoreApplication::translate("EIdSocketError", "Tuntematon verkkovirhe.");
    case SocketErrorCodes::OperationUnfinished:
        return QCoreApplication::translate("EIdSocketError", "Edellinen verkkotoiminto on vielä kesken.");
    case SocketErrorCodes::OperationNotAllowed:
        return QCoreApplication::translate("EIdSocketError",
                                           "Verkkotoimintoa ei voi tehdä yhteyden nykyisessä tilassa.");
    case SocketErrorCodes::ProxyAuthenticationRequired:
        return QCoreApplication::translate("EIdSocketError", "Välityspalvelin vaatii tunnistautumisen.");
    case SocketErrorCodes::ProxyRefused:
        return QCoreApplication::translate("EIdSocketError", "Välityspalvelin ei ottanut yhteyttä vastaan.");
    case SocketErrorCodes::ProxyClosed:
        return QCoreApplication::translate("EIdSocketError", "Välityspalvelin katkaisi yhteyden.");
    case SocketErrorCodes::ProxyTimedOut:
        return QCoreApplication::translate("EIdSocketError", "Välityspalvelin ei vastannut ajoissa.");
    case SocketErrorCodes::ProxyNotFound:
        return QCoreApplication::translate("EIdSocketError", "Välityspalvelinta ei löytynyt.");
    case SocketErrorCodes::ProxyProtocol:
        return QCoreApplication::translate("EIdSocketError", "Välityspalvelimen vastaus oli virheellinen.");
    case SocketErrorCodes::TlsHandshakeFailed:
        return QCoreApplication::translate("EIdSocketError", "Suojatun yhteyden muodostaminen epäonnistui.");
    case SocketErrorCodes::TlsCertificateUntrusted:
        return QCoreApplication::translate("EIdSocketError", "Palvelimen varmenne ei ole luotettu.");
    case SocketErrorCodes::TlsCertificateNameMismatch:
        return QCoreApplication::translate("EIdSocketError",
                                           "Palvelimen varmenne on annettu eri nimelle kuin palvelimen osoite.");
    case SocketErrorCodes::TlsCertificateNotValidNow:
        return QCoreApplication::translate("EIdSocketError", "Palvelimen varmenne ei ole voimassa.");
    case SocketErrorCodes::TlsCertificateRevoked:
        return QCoreApplication::translate("EIdSocketError", "Palvelimen varmenne on peruttu.");
    case SocketErrorCodes::TlsInternal:
        return QCoreApplication::translate("EIdSocketError", "Suojatun yhteyden salauksessa tapahtui sisäinen virhe.");
    case SocketErrorCodes::TlsConfiguration:
        return QCoreApplication::translate("EIdSocketError", "Suojatun yhteyden asetukset ovat virheelliset.");
    default:
        return QString();
    }
}
