#include "wire/WireErrors.h"

EIdSocketError::EIdSocketError(int lastError, const QString &detail)
    : TException(detail.isEmpty() ? QStringLiteral("Socket Error # %1").arg(lastError)
                                  : QStringLiteral("Socket Error # %1\n%2").arg(lastError).arg(detail))
    , m_lastError(lastError)
{
}

EIdReadTimeout::EIdReadTimeout()
    : EIdSocketError(10060, QStringLiteral("Read timed out."))
{
}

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
    default:
        return -1;
    }
}
