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

// Winsock-style code of a Qt socket error: host not found 11004, refused 10061, timed out
// 10060, closed or reset 10054, network unreachable 10051; -1 when there is no match.
int WinsockErrorCode(QAbstractSocket::SocketError error);
