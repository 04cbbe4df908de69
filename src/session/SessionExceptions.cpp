/*
 * Builds the proxy and connection exceptions from translatable Finnish texts, with or without an
 * error code. The connection exception also stores a code in errno so that code read after the
 * throw can find it. The proxy exception stores its code only in the object.
 */
#include "session/SessionExceptions.h"

#include <QCoreApplication>

#include <cerrno>

namespace {
// The thread's last error value carries the code to whoever reads it after the throw.
void SetThreadLastError(int code)
{
    errno = code;
}
} // namespace

EViloProxyError::EViloProxyError()
    : TException(QCoreApplication::translate("EViloProxyError", "Ei yhteyttä välityspalvelimeen."))
{
}

// Puts the code into the message and the field. Unlike EViloConnection, it leaves the thread's
// error value alone.
EViloProxyError::EViloProxyError(int AError)
    : TException(
          QCoreApplication::translate("EViloProxyError", "Ei yhteyttä välityspalvelimeen (virhe: %1).").arg(AError))
    , FErrorCode(AError)
{
}

EViloProxyError::EViloProxyError(int AError, const QString &AMessage)
    : TException(AMessage)
    , FErrorCode(AError)
{
}

EViloConnection::EViloConnection()
    : TException(QCoreApplication::translate("EViloConnection",
                                             "Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen."))
{
}

// A zero code gives the same text as the default constructor. A code such as 7 gives the text
// containing "(virhe: 7)".
EViloConnection::EViloConnection(int AError)
    : TException(AError == 0
                     ? QCoreApplication::translate("EViloConnection",
                                                   "Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen.")
                     : QCoreApplication::translate(
                           "EViloConnection",
                           "Ei yhteyttä VILO palvelimeen (virhe: %1). Yritä hetken kuluttua uudelleen.")
                           .arg(AError))
    , FErrorCode(AError)
{
    // Only a nonzero code overwrites errno, so a zero code leaves any earlier value in place.
    if (AError != 0)
        SetThreadLastError(AError);
}

EViloConnection::EViloConnection(int AError, const QString &AMessage)
    : TException(AMessage)
    , FErrorCode(AError)
{
    // This form writes the code to errno unconditionally, even when it is zero.
    SetThreadLastError(AError);
}
