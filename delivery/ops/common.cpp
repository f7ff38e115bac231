// ClearRetryDirectoryLocks (see common.h).
#include "delivery/ops/common.h"

#include "delivery/queue/engine.h"
#include "delivery/spool/agentstate.h"

#include "platform/files/files.h"

// Walks the subdirectories of one retry kind and, in each, deletes the lock file before recovering
// claimed files. A kind that cannot be listed is left alone, and a stop request is honoured
// between directories, so a stopped run may have cleaned only some.
void ClearRetryDirectoryLocks(const std::string& kind, std::stop_token stop)
{
    const std::string kindDir = AgentSpoolDir() + kind + "/";
    std::vector<FileEntry> entries;
    if (!ListDirectory(kindDir.c_str(), nullptr, &entries)) {
        return;
    }
    for (const FileEntry& e : entries) {
        if (stop.stop_requested()) {
            return;
        }
        if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY) || (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            continue;
        }
        const std::string dir = kindDir + e.name + "/";
        std::string lockName;
        // The search ignores case and yields the name as stored, which the deletion needs.
        if (FindFileNoCase(dir.c_str(), "$LockFile", &lockName)) {
            DeleteFile((dir + lockName).c_str());
        }
        RecoverClaimedFiles(dir, stop);
    }
}
