#include "session/ServerScanner.h"

#include "session/PlatFormScanner.h"

TServerScanner::TServerScanner() : TServerScanner(TScanOptions{}) {}

TServerScanner::TServerScanner(const TScanOptions &Options)
    : FPlatFormScanner(std::make_unique<TPlatFormScanner>(Options))
{
}

TServerScanner::~TServerScanner() = default;

bool TServerScanner::FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool AWait)
{
    return FPlatFormScanner->FindServers(Servers, ATimeout, AWait);
}
