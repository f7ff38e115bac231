// Expansion of MailSpoolDir into <spool> for the delivery agent's start.
#include "delivery/zovds-spoolpath.h"

#include "common/spooldir/spooldir.h"

bool ExpandMailSpoolDir(const std::string& stored, std::string* spool, std::string* error)
{
    return ExpandStoredSpoolDir(stored, SpoolReferences::kStrict, spool, error);
}
