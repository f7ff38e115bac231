// PendingOps (see pending.h).
#include "delivery/ops/pending.h"

#include "delivery/ops/common.h"

// Clears stale retry locks through the same helper that JournalOps uses.
void PendingOps::ClearRetryLocks(const std::string& kind, std::stop_token stop) { ClearRetryDirectoryLocks(kind, stop); }
