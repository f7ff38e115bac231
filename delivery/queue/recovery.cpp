// The queue recovery at start and the lock release at stop. Claimed files
// left by a stop or a crash wait again (merged with a waiting twin, so no
// recipient is lost); a claimed file without its message, and an entry
// without recipients, go to <spool>dead/ with an error event; result
// lists and stale ".$WR" files of interrupted publishes are removed.
#include "delivery/queue/deliveryops.h"
#include "delivery/queue/engine.h"
#include "delivery/spool/agentevent.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/dirfiles.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/movefile.h"
#include "delivery/spool/publish.h"
#include "delivery/spool/queueentry.h"
#include "delivery/spool/settings.h"
#include "delivery/spool/spooltree.h"

#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <strings.h>

#include <vector>

namespace {

std::string WithSlash(std::string dir)
{
    // An empty path stays empty; adding the slash would turn it into the root directory.
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

void ErrorEvent(const std::string& text) { AgentEvent(EVENTLOG_ERROR_TYPE, text); }

// Appends to the claimed file every recipient of its waiting twin that it
// does not list (compared without case), durably, then deletes the twin.
bool MergeWaitingTwin(const std::string& claimedPath, const std::string& twinPath)
{
    QueueEntry claimed;
    QueueEntry twin;
    // The twin is read first and nothing has been written yet, so a failure here or at the next
    // read leaves both files as they were.
    if (!ReadQueueEntry(twinPath.c_str(), &twin)) {
        return false;
    }
    // The raw text is kept beside the parsed entry because the append below must know whether the
    // last line is terminated.
    std::string text;
    if (!ReadWholeFile(claimedPath.c_str(), &text)) {
        return false;
    }
    ParseQueueEntry(text, &claimed);
    std::string append;
    for (const std::string& r : twin.recipients) {
        bool listed = false;
        for (const std::string& c : claimed.recipients) {
            if (strcasecmp(c.c_str(), r.c_str()) == 0) {
                listed = true;
                break;
            }
        }
        if (!listed) {
            // Adding the address to the list in memory as well keeps a repeat within the twin from
            // being written twice. With a@x claimed and A@X, b@x, b@x in the twin, one line is
            // appended, for b@x.
            append += "Recipient: " + r + "\n";
            claimed.recipients.push_back(r);
        }
    }
    if (!append.empty()) {
        // Without this newline, the first new line would run on from an unterminated last
        // recipient and spoil both addresses.
        if (!text.empty() && text.back() != '\n') {
            append.insert(append.begin(), '\n');
        }
        int fd = OpenFileNoFollow(claimedPath.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) {
            return false;
        }
        // A short write counts as failure. The fsync has to succeed before the twin is deleted,
        // since until then the twin holds the only durable copy of the added recipients.
        bool ok = ::write(fd, append.data(), append.size()) == static_cast<ssize_t>(append.size()) &&
                  ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) {
            return false;
        }
    }
    ConsoleTrace("Merged waiting twin. %s -> %s\n", twinPath.c_str(), claimedPath.c_str());
    // If the delete fails, the caller leaves the claimed file as it is. A later merge of the same
    // pair finds the recipients already listed and only retries the delete.
    return DeleteFile(twinPath.c_str()) != FALSE;
}

// Where the message of a claimed file in `dir` lies: beside it, or for a
// retry directory of domains in <spool>holding/.
std::string MessageDirFor(const std::string& dir)
{
    const std::string domains = AgentSpoolDir() + kDomainsDir;
    // The length test excludes the domains directory itself, so only paths below it map to the
    // holding directory. The empty test keeps an unset spool path from matching a relative
    // directory.
    if (!AgentSpoolDir().empty() && dir.compare(0, domains.size(), domains) == 0 && dir.size() > domains.size()) {
        return AgentSpoolDir() + kHoldingDir;
    }
    return dir;
}

} // namespace

bool MoveToDead(const std::string& dir, const std::string& name, const char* why)
{
    const std::string from = WithSlash(dir) + name;
    // The parts are joined without a separator, so the spool path and the directory constant must
    // bring their own trailing slashes.
    const std::string dead = AgentSpoolDir() + kDeadDir;
    CreateDirectoryTree(dead.c_str(), kSpoolDirMode);
    std::string target = dead + name;
    // At most 999 moves are tried: first the plain name, then the suffixes .1 to .998.
    for (int k = 1; k < 1000; ++k) {
        if (MoveFile(from.c_str(), target.c_str())) {
            ErrorEvent(std::string(why) + ", moved to the dead letters: " + from + " -> " + target);
            ConsoleTrace("Moved to dead. %s -> %s\n", from.c_str(), target.c_str());
            return true;
        }
        // Only a taken name is worth another suffix; other errors would meet the next name too, so
        // the loop ends and the file stays where it was.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
        target = dead + name + "." + std::to_string(k);
    }
    ErrorEvent(std::string(why) + ", could not be moved to the dead letters: " + from);
    return false;
}

void RecoverClaimedFiles(const std::string& dirIn, std::stop_token stop)
{
    const std::string dir = WithSlash(dirIn);
    const std::string messageDir = WithSlash(MessageDirFor(dir));
    for (const std::string& name : MatchingFiles(dir, "*.$CP")) {
        if (stop.stop_requested()) {
            return;
        }
        const std::string base = EntryBaseName(name);
        const std::string claimedPath = dir + name;
        std::string twin;
        // The twin holds the waiting name that the claimed file is about to take back, so it has
        // to be merged and gone before the rename. When the merge fails, the claimed file keeps
        // its name and the loop goes on to the next entry.
        if (EntryFileExists(dir, base, kWaitingSuffix, &twin)) {
            if (!MergeWaitingTwin(claimedPath, dir + twin)) {
                ConsoleTrace("Merge Failed. %s\n", claimedPath.c_str());
                continue;
            }
        }
        // Testing this after the merge means that a file sent to the dead letters also carries the
        // recipients of its twin.
        if (!EntryFileExists(messageDir, base, kMessageSuffix)) {
            MoveToDead(dir, name, "The claimed queue entry has no message file");
            continue;
        }
        const std::string waiting = dir + base + kWaitingSuffix;
        // A nonzero result is not reported here; the loop simply moves on to the next name.
        if (X_MoveFile(claimedPath.c_str(), waiting.c_str(), stop) == 0) {
            ConsoleTrace("Moved File Success. %s -> %s\n", claimedPath.c_str(), waiting.c_str());
        }
    }
    for (const std::string& name : MatchingFiles(dir, "*.$WR")) {
        if (stop.stop_requested()) {
            return;
        }
        RemoveStaleWrittenEntry(dir, name);
    }
}

void PurgeResultFiles(const std::string& dirIn, std::stop_token stop)
{
    const std::string dir = WithSlash(dirIn);
    for (const char* pattern : {"*.$OK", "*.$NG"}) {
        for (const std::string& name : MatchingFiles(dir, pattern)) {
            if (stop.stop_requested()) {
                return;
            }
            // The result is ignored, so one file that cannot be deleted does not keep the others
            // from being removed.
            DeleteFile((dir + name).c_str());
        }
    }
}

// The steps run one after another on the calling thread and share one stop token. A stop does not
// skip the remaining calls; each gets the token, and the two steps defined here return at the next
// file name.
void RecoverQueue(const std::string& queueDir, DeliveryOps& ops)
{
    std::stop_token stop = AgentStopToken();
    ops.ClearRetryLocks("domains", stop);
    ops.ClearRetryLocks("lists", stop);
    RecoverClaimedFiles(queueDir, stop);
    PurgeResultFiles(queueDir, stop);
    ops.PurgeHoldingFiles(AgentSpoolDir(), stop);
}

void ReleaseLocksAtStop(DeliveryOps& ops)
{
    (void)ops;
    const std::string spool = AgentSpoolDir();
    for (const char* kind : {kDomainsDir, kListsDir}) {
        const std::string kindDir = spool + kind;
        std::vector<FileEntry> entries;
        // A kind whose directory cannot be listed is passed over, so the locks of the other kind
        // are still released.
        if (!ListDirectory(kindDir.c_str(), nullptr, &entries)) {
            continue;
        }
        for (const FileEntry& e : entries) {
            // Plain files are skipped, and so are links, which keeps the deletion below from
            // reaching into a directory outside the spool tree.
            if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY) || (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                continue;
            }
            const std::string entryDir = kindDir + e.name;
            std::string lockName;
            // The lookup ignores case, so the delete uses the name as found on disk; on a
            // case-sensitive file system the literal might not match it.
            if (FindFileNoCase(entryDir.c_str(), "$LockFile", &lockName)) {
                DeleteFile((entryDir + "/" + lockName).c_str());
            }
        }
    }
}
