#pragma once

#include "platform/Exception.h"

// Text that should be a number is not one (a port typed into a dialog).
class EConvertError : public TException
{
public:
    using TException::TException;
};

// A file or folder could not be created, read or written.
class EInOutError : public TException
{
public:
    using TException::TException;
};

// The proxy (the user's, or the cloud service's gateway) cannot be reached.
class EViloProxyError : public TException
{
public:
    EViloProxyError();
    explicit EViloProxyError(int AError);
    EViloProxyError(int AError, const QString &AMessage);
    int LastError() const { return FErrorCode; }

private:
    int FErrorCode = 0;
};

// The tracking server cannot be reached.
class EViloConnection : public TException
{
public:
    EViloConnection();
    explicit EViloConnection(int AError);
    EViloConnection(int AError, const QString &AMessage);
    int LastError() const { return FErrorCode; }

private:
    int FErrorCode = 0;
};
