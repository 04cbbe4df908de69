#include "session/PlatFormScanner.h"

TPlatFormScanner::TPlatFormScanner(const TScanTarget &Target) : FTarget(Target) {}

TPlatFormScanner::~TPlatFormScanner() = default;

bool TPlatFormScanner::FindServers(QHash<QString, int> *Servers, quint32, bool)
{
    if (!Servers)
        return false;
    Servers->clear();
    return false;
}
