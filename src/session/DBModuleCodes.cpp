// The code lists the session loads after every connect.

#include "session/DBModule.h"

// The reason codes, double codes, quick codes, salary kinds, project identifiers and the
// project-code field configuration join these steps with the code lists; until then a
// connect loads nothing here.
void TDBModule::LoadDataSets()
{
}

void TDBModule::ClearCodesCfg()
{
}

void TDBModule::LoadCodesCfgFromServer()
{
}
