#pragma once

#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>

// The workstation has no machine identifier to offer.
class EComputerGUIDError : public TException
{
public:
    EComputerGUIDError()
        : TException(QStringLiteral("Unable to access registry value in GetComputerGUID"))
    {
    }
};

// Who the client runs on: the values sent to the server after login, and the identifier
// made for each run.
class TWorkstationIdentity
{
public:
    using TMachineIdSource = std::function<QByteArray()>;

    // The machine's unique identifier, trimmed. Throws EComputerGUIDError when empty.
    static QString ComputerGUID();
    // COMPUTERNAME from the environment, else the machine's host name; trimmed.
    static QString ComputerName();
    // The network monitor's first local address; empty on failure.
    static QString IPAddress();
    // The network monitor's MAC address text; empty on failure.
    static QString MACAddress();

    // A fresh run identifier: MD5 of a new UUID's lower-case text, as eight groups of
    // four hexadecimal digits joined by ":".
    static QString NewRunIdentifier();
    static QString RunIdentifierOf(const QUuid &uuid);

    // Replaces the machine identifier source (tests); empty restores QSysInfo.
    static void SetMachineIdSource(TMachineIdSource source);
};
