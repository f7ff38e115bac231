// Cleanups of the retry store: finished retry directories, lone files of
// list directories, the locks and claims left by a stop, and holding
// copies that no group needs any more. Each runs under the store lock.
#include "delivery/retry/retryrecord.h"
#include "delivery/retry/retrystore.h"
#include "delivery/retry/storefiles.h"

#include "delivery/ops/common.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/movefile.h"
#include "delivery/spool/spooltree.h"

#include "platform/files/files.h"

namespace {

// The group name a retry directory's name carries: the text after the
// first "-" that follows its last ".".
std::string GroupOfDirectory(const std::string& name)
{
    std::size_t dot = name.rfind('.');
    // The search for "-" starts at the last ".", so hyphens inside a domain are passed over:
    // "my-host.test-B0000000001" gives "B0000000001". A name without a dot is searched from its
    // start, and one without a matching "-" gives an empty group.
    std::size_t dash = name.find('-', dot == std::string::npos ? 0 : dot);
    return dash == std::string::npos ? std::string() : name.substr(dash + 1);
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first because the unsigned subtraction would wrap around for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool HoldsLockFile(const std::string& dir)
{
    std::string lockName;
    return FindFileNoCase(dir.c_str(), "$LockFile", &lockName) != FALSE;
}

} // namespace

// A directory goes only when it holds no recipient file, waiting or claimed, and nothing else
// still refers to it. For "domains" that reference is the group's recipient file in the queue; for
// other kinds it is a lock file.
void RemoveFinishedRetryDirs(const std::string& kind, std::stop_token stop)
{
    std::lock_guard lock(RetryStoreLock());
    const std::string kindDir = AgentSpoolDir() + kind + "/";
    const std::string queueDir = RetryQueueDir();
    const bool domains = kind == "domains";
    for (const std::string& name : Subdirectories(kindDir)) {
        if (stop.stop_requested()) {
            return;
        }
        const std::string dir = kindDir + name + "/";
        if (!MatchingFiles(dir, "*.rcp").empty() || !MatchingFiles(dir, "*.$cp").empty()) {
            continue;
        }
        if (domains) {
            const std::string group = GroupOfDirectory(name);
            // The group's recipients may be out in the queue while its directory looks empty. The
            // directory and its retry record stay until that file is gone too.
            if (!group.empty() && HasRecipientFile(queueDir, group)) {
                continue;
            }
            DeleteRetryRecord(dir);
        } else if (HoldsLockFile(dir)) {
            continue;
        }
        RemoveDirectory(dir.c_str());
    }
}

namespace {
// Deletes both halves of broken pairs: messages without recipients, then recipient files without a
// message. The first pass spares a message that has a recipient file, so it creates no new orphans
// for the second. The caller holds the store lock.
void PurgeOrphansOf(const std::string& dir, std::stop_token stop)
{
    for (const std::string& name : MatchingFiles(dir, "*.msg")) {
        if (stop.stop_requested()) {
            return;
        }
        if (!HasRecipientFile(dir, EntryBaseName(name))) {
            ConsoleTrace("Delete alone file.  %s\n", (dir + name).c_str());
            DeleteFile((dir + name).c_str());
        }
    }
    for (const char* pattern : {"*.rcp", "*.$cp"}) {
        for (const std::string& name : MatchingFiles(dir, pattern)) {
            if (stop.stop_requested()) {
                return;
            }
            if (!EntryFileExists(dir, EntryBaseName(name), kMessageSuffix)) {
                ConsoleTrace("Delete alone file.  %s\n", (dir + name).c_str());
                DeleteFile((dir + name).c_str());
            }
        }
    }
}
} // namespace

void PurgeOrphanFiles(const std::string& kind, std::stop_token stop)
{
    std::lock_guard lock(RetryStoreLock());
    const std::string kindDir = AgentSpoolDir() + kind + "/";
    for (const std::string& name : Subdirectories(kindDir)) {
        if (stop.stop_requested()) {
            return;
        }
        const std::string dir = kindDir + name + "/";
        // A directory with a lock file is skipped whole, so a lone file in it is not taken for an
        // orphan.
        if (!HoldsLockFile(dir)) {
            PurgeOrphansOf(dir, stop);
        }
    }
}

namespace {
// A list pass stopped between its two moves leaves a chunk's claim in the
// list directory and its message, alone, in the queue: the claim follows
// the message there instead of going to the dead letters.
void CompleteListMoves(std::stop_token stop)
{
    const std::string kindDir = AgentSpoolDir() + kListsDir;
    const std::string queueDir = RetryQueueDir();
    for (const std::string& name : Subdirectories(kindDir)) {
        const std::string dir = kindDir + name + "/";
        for (const std::string& claim : MatchingFiles(dir, "*.$cp")) {
            if (stop.stop_requested()) {
                return;
            }
            const std::string base = EntryBaseName(claim);
            // The claim moves only when the queue has the message but no recipient file for it,
            // and the list directory has neither the message nor a waiting file of that name. Any
            // other combination is not the interrupted move, and moving then could separate a pair
            // or collide with recipients already queued.
            if (EntryFileExists(dir, base, kMessageSuffix) || EntryFileExists(dir, base, kWaitingSuffix) ||
                !EntryFileExists(queueDir, base, kMessageSuffix) || HasRecipientFile(queueDir, base)) {
                continue;
            }
            const std::string from = dir + claim;
            const std::string to = queueDir + base + kWaitingSuffix;
            // The claim becomes a waiting file by the move itself, which completes the pair in the
            // queue. If the move fails, the claim stays where it was and the loop goes on.
            if (X_MoveFile(from.c_str(), to.c_str(), stop) == 0) {
                SyncDirectory(queueDir.c_str());
                ConsoleTrace("Moved File Success. %s -> %s\n", from.c_str(), to.c_str());
            }
        }
    }
}
} // namespace

void ClearRetryLocks(const std::string& kind, std::stop_token stop)
{
    {
        std::lock_guard lock(RetryStoreLock());
        // This must run before the locks and claims are cleared, while the interrupted claims are
        // still in their list directories.
        if (kind == "lists") {
            CompleteListMoves(stop);
        }
        ClearRetryDirectoryLocks(kind, stop);
    }
    // The orphan purge comes last because it skips directories that still have a lock file. The
    // block above ends first, so the store lock is released before PurgeOrphanFiles takes it
    // itself.
    if (kind == "lists") {
        PurgeOrphanFiles(kind, stop);
    }
}

void PurgeHoldingFiles(const std::string& spoolDirIn, std::stop_token stop)
{
    std::lock_guard lock(RetryStoreLock());
    std::string spoolDir = spoolDirIn.empty() ? AgentSpoolDir() : spoolDirIn;
    // Later paths are built by plain concatenation, so the directory must end in a slash.
    if (spoolDir.back() != '/') {
        spoolDir += '/';
    }
    const std::string holdingDir = spoolDir + kHoldingDir;
    const std::string domainsDir = spoolDir + kDomainsDir;
    const std::string badDomainDir = domainsDir + kBadDomainDir + "/";
    const std::vector<std::string> retryDirs = Subdirectories(domainsDir);
    for (const std::string& name : MatchingFiles(holdingDir, "*.MSG")) {
        if (stop.stop_requested()) {
            return;
        }
        const std::string group = EntryBaseName(name);
        const std::string holding = holdingDir + name;
        // The shared directory of bad domains holds groups of any name.
        if (HasRecipientFile(badDomainDir, group)) {
            continue;
        }
        std::string owner;
        for (const std::string& d : retryDirs) {
            // The "-" is part of the comparison so that a group matches only as a whole name: "B1"
            // fits "dest.test-B1" but not "dest.test-AB1".
            if (EndsWith(d, "-" + group)) {
                owner = domainsDir + d + "/";
                break;
            }
        }
        // No retry directory carries this group, so nothing can use the holding copy again.
        if (owner.empty()) {
            ConsoleTrace("Delete alone file.  %s\n", holding.c_str());
            DeleteFile(holding.c_str());
            continue;
        }
        std::string waiting;
        std::string claimed;
        const bool hasWaiting = EntryFileExists(owner, group, kWaitingSuffix, &waiting);
        const bool hasClaimed = EntryFileExists(owner, group, kClaimedSuffix, &claimed);
        // The directory exists but has no recipients left, so its record and the holding copy go
        // together. The directory itself is not removed here. With just one of the two files
        // present, nothing is touched, since the group still needs its copy.
        if (!hasWaiting && !hasClaimed) {
            DeleteRetryRecord(owner);
            ConsoleTrace("Delete alone file.  %s\n", holding.c_str());
            DeleteFile(holding.c_str());
        } else if (hasWaiting && hasClaimed) {
            // The claimed twin joins the waiting file, so none of its
            // recipients is lost.
            if (MergeRecipientFile(owner + claimed, owner + waiting)) {
                ConsoleTrace("Delete overlap file.  %s\n", (owner + claimed).c_str());
            }
        }
    }
}
