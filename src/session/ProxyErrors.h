#pragma once

#include "platform/Exception.h"

#include <QAbstractSocket>

// Failures of the local tunnels and of their outbound legs (direct, HTTP CONNECT, SOCKS).
// LastError carries the code the peer answered (HTTP status, SOCKS reply code) or 0.

// The local end of a tunnel could not be opened (port taken, no permission).
class ETunnelError : public TException
{
public:
    explicit ETunnelError(QString message)
        : TException(std::move(message))
    {
    }
};

// Settings that cannot make an outbound route (unknown proxy type, missing proxy host...).
class EProxyConfigError : public TException
{
public:
    explicit EProxyConfigError(QString message)
        : TException(std::move(message))
    {
    }
};

// Base of every failure while the outbound leg of a tunnel connection is being made.
class EProxyConnectError : public TException
{
public:
    explicit EProxyConnectError(QString message, int lastError = 0)
        : TException(std::move(message))
        , m_lastError(lastError)
    {
    }
    int LastError() const { return m_lastError; }

private:
    int m_lastError;
};

// The socket itself failed: refused, host not found, time-out, closed during the handshake.
class EProxySocketError : public EProxyConnectError
{
public:
    EProxySocketError(QString message, QAbstractSocket::SocketError error)
        : EProxyConnectError(std::move(message), int(error))
        , m_error(error)
    {
    }
    QAbstractSocket::SocketError SocketError() const { return m_error; }

private:
    QAbstractSocket::SocketError m_error;
};

// The proxy answered something that is not its protocol.
class EProxyProtocolError : public EProxyConnectError
{
public:
    explicit EProxyProtocolError(QString message)
        : EProxyConnectError(std::move(message))
    {
    }
};

// The HTTP proxy refused the CONNECT; LastError is the HTTP status.
class EHttpProxyError : public EProxyConnectError
{
public:
    EHttpProxyError(QString message, int status)
        : EProxyConnectError(std::move(message), status)
    {
    }
};

// The SOCKS server refused the request; LastError is its reply code.
class ESocksError : public EProxyConnectError
{
public:
    ESocksError(QString message, int reply)
        : EProxyConnectError(std::move(message), reply)
    {
    }
};

// The SOCKS server accepted none of our authentication methods or refused the credentials.
class ESocksAuthError : public ESocksError
{
public:
    ESocksAuthError(QString message, int reply)
        : ESocksError(std::move(message), reply)
    {
    }
};

// The SOCKS server could not reach the target (network or host unreachable, refused, TTL
// expired). The error mapping of the login shows it as "no connection to the server".
class EIdSocksServerTTLExpiredError : public ESocksError
{
public:
    EIdSocksServerTTLExpiredError(QString message, int reply)
        : ESocksError(std::move(message), reply)
    {
    }
};
