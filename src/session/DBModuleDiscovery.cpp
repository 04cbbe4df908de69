/*
 * Server discovery through a TServerScanner, returning either the raw name-to-port hash or a list
 * headed by an automatic entry with port 0.
 */
#include "session/DBModule.h"
#include "session/ServerScanner.h"

bool TDBModule::FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool AWait)
{
    TServerScanner scanner;
    return scanner.FindServers(Servers, ATimeout, AWait);
}

void TDBModule::FindServers(QList<QPair<QString, int>> &Servers, quint32 ATimeout)
{
    QHash<QString, int> found;
    FindServers(&found, ATimeout);
    Servers.clear();
    Servers.append(qMakePair(QStringLiteral("Automaattinen"), 0));
    // QHash order, so found servers follow no fixed order.
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        Servers.append(qMakePair(it.key(), it.value()));
}
