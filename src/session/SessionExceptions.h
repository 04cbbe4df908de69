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
