#pragma once

#include "platform/Exception.h"

#include <QAbstractSocket>

// The errors a wire connection raises, named after what the session's error mapping tests.

// A socket failure with a Winsock-style code (10061 refused, 11004 host not found, ...), so
// the code in a message is the same on every platform.
class EIdSocketError : public TException
{
public:
    EIdSocketError(int lastError, const QString &detail);
    int LastError() const { return m_lastError; }

private:
    int m_lastError;
};

// No answer within the communication time-out (code 10060, like a socket time-out).
class EIdReadTimeout : public EIdSocketError
{
public:
    EIdReadTimeout();
};

// The peer closed the connection.
class EIdConnClosedGracefully : public TException
{
public:
    EIdConnClosedGracefully()
        : TException(QStringLiteral("Connection Closed Gracefully"))
    {
    }
};

// A call on a connection that was never opened or was closed by this side.
class EIdNotConnected : public TException
{
public:
    EIdNotConnected()
        : TException(QStringLiteral("Not Connected"))
    {
    }
};

// An error the server reported: its code and message (codes in server/ServerApi.h).
class TDBXError : public TException
{
public:
    TDBXError(int errorCode, const QString &message)
        : TException(message)
        , m_errorCode(errorCode)
    {
    }
    int ErrorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

// The peer broke the protocol (oversized frame, bad JSON, unexpected message).
class EWireProtocolError : public TException
{
public:
    explicit EWireProtocolError(const QString &detail)
        : TException(QStringLiteral("Protocol error: ") + detail)
    {
    }
};

// Codes of socket failures that have no Winsock number (proxy, TLS and Qt's own errors), in a
// block of our own above Winsock's, so that every failure carries a code that tells what
// happened. docs/session.md lists them.
namespace SocketErrorCodes {
inline constexpr int Unknown = 19000;
inline constexpr int OperationUnfinished = 19001;
inline constexpr int OperationNotAllowed = 19002;
inline constexpr int ProxyAuthenticationRequired = 19010;
inline constexpr int ProxyRefused = 19011;
inline constexpr int ProxyClosed = 19012;
inline constexpr int ProxyTimedOut = 19013;
inline constexpr int ProxyNotFound = 19014;
inline constexpr int ProxyProtocol = 19015;
inline constexpr int TlsHandshakeFailed = 19020;
inline constexpr int TlsCertificateUntrusted = 19021;
inline constexpr int TlsCertificateNameMismatch = 19022;
inline constexpr int TlsCertificateNotValidNow = 19023;
inline constexpr int TlsCertificateRevoked = 19024;
inline constexpr int TlsInternal = 19028;
inline constexpr int TlsConfiguration = 19029;
} // namespace SocketErrorCodes

// The code of a Qt socket error: Winsock's number where Winsock has the error (host not found
// 11004, refused 10061, timed out 10060, closed or reset 10054, network unreachable 10051...),
// otherwise one of SocketErrorCodes. Never -1.
int WinsockErrorCode(QAbstractSocket::SocketError error);
// The same for a socket that failed; a TLS handshake refused over the server's certificate
// gets the certificate's code.
int SocketErrorCode(const QAbstractSocket &socket);
// What a code of SocketErrorCodes means, as the user reads it (Finnish); empty for Winsock's
// numbers, whose texts belong to the error mapping.
QString SocketErrorText(int code);
