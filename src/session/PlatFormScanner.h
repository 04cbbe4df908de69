#pragma once

#include "session/ServerScanner.h"

// The search itself: a UDP socket on a thread of its own.
class TPlatFormScanner : public TCustomServerScanner
{
public:
    explicit TPlatFormScanner(const TScanTarget &Target = {});
    ~TPlatFormScanner() override;

    bool FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool AWait) override;

private:
    TScanTarget FTarget;
};
