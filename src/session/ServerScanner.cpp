/*
 * Builds the platform scanner once at construction and sends each search straight to it.
 */
#include "session/ServerScanner.h"

#include "session/PlatFormScanner.h"

// Delegates with a default-built target.
TServerScanner::TServerScanner() : TServerScanner(TScanTarget{}) {}

TServerScanner::TServerScanner(const TScanTarget &Target)
    : FPlatFormScanner(std::make_unique<TPlatFormScanner>(Target))
{
}

TServerScanner::~TServerScanner() = default;

bool TServerScanner::FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool AWait)
{
    // Forwards the arguments as they are, so clearing the dictionary and timing are the platform
    // scanner's.
    return FPlatFormScanner->FindServers(Servers, ATimeout, AWait);
}
