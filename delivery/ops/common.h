// The lock and claim cleanup of the retry directories, which the delivery
// seams and the retry cleanups share.
#pragma once
#include <stop_token>
#include <string>

// For every directory of <spool>`kind`: its $LockFile is deleted and its
// claimed files are recovered. The spool is AgentSpoolDir().
void ClearRetryDirectoryLocks(const std::string& kind, std::stop_token stop);

