// The retry passes: every group of the store whose message is at hand goes
// back into the queue as a waiting entry, once per queue pass; list
// distribution chunks come back from their list directories the same way.
#include "delivery/retry/retryrecord.h"
#include "delivery/retry/retrystore.h"
#include "delivery/retry/storefiles.h"

#include "delivery/queue/deliveryops.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/copyqueuefile.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/movefile.h"
#include "delivery/spool/queueentry.h"
#include "delivery/spool/settings.h"
#include "delivery/spool/spooltree.h"

#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

// Brings deferred groups from the retry store back into the queue. The two pass functions at the
// end share RunRetryPass, which lets one pass of each kind run at a time and hands over to
// RetryStart; that walks the retry directories and gives each one to GetRetryRCPFile. Each
// recipient file is claimed by a rename under the store lock, and what happens next depends on
// where its message lies: in the store, in the queue or nowhere. On the normal route the message
// moves first and the recipient file last, so a waiting entry appears in the queue only after its
// message.
std::mutex g_domainsRunning;
std::mutex g_listsRunning;

std::string WithSlash(std::string dir)
{
    // An empty name stays empty; a slash added to it would turn it into the root directory.
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

// The text a report of a group without its message carries.
constexpr const char* kLostMessageText =
    "The message of this delayed delivery is no longer in the retry store; it cannot be delivered.\n";

// Reports every recipient of the claimed file of a group whose message is
// lost. False when a report was not taken (the group then stays).
bool ReportLostGroup(const std::string& claimed, const std::string& base, const std::string& queueDir,
                     const std::string& nameServers, DeliveryOps& reports, std::stop_token stop)
{
    QueueEntry entry;
    if (!ReadQueueEntry(claimed.c_str(), &entry)) {
        // A claimed file that has vanished leaves nobody to tell, so it counts as reported; with
        // another read error the group stays.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    DeliveryContext context;
    context.messageId = entry.messageId;
    context.logTag = entry.logTag;
    context.ehloName = entry.ehloName;
    context.sender = entry.sender;
    // The paths name the entry as it would stand in the queue, although the claimed file just read
    // lies in the retry directory.
    EntryPaths paths = MakeEntryPaths(queueDir + base);
    context.messagePath = paths.message;
    context.rcpPath = paths.claimed;
    context.acceptedPath = paths.accepted;
    context.refusedPath = paths.refused;
    context.port = GetSpoolRuntime().portNo;
    int index = 0;
    for (const std::string& r : entry.recipients) {
        // Recipients are numbered from 1 in the reports.
        ++index;
        context.recipient = r;
        context.recipientDomain = RecipientDomain(r);
        context.replyText = kLostMessageText;
        if (!reports.ReturnMail(nameServers, &context, index, stop)) {
            return false;
        }
    }
    return true;
}

enum class GroupStep { Next, Moved, StopDirectory };

GroupStep MoveGroupBack(const std::string& retryDir, const std::string& messageDir, const std::string& queueDir,
                        const std::string& found, const std::string& nameServers, DeliveryOps& reports,
                        std::stop_token stop)
{
    const std::string base = EntryBaseName(found);
    const std::string waiting = retryDir + found;
    const std::string claimed = retryDir + base + kClaimedSuffix;
    std::unique_lock lock(RetryStoreLock());

    // A claim left over (a stop, a crash) is a twin: its recipients join
    // the waiting file before the claim is made afresh.
    std::string leftover;
    if (EntryFileExists(retryDir, base, kClaimedSuffix, &leftover)) {
        if (!MergeRecipientFile(retryDir + leftover, waiting)) {
            return GroupStep::Next;
        }
    }
    if (X_MoveFile(waiting.c_str(), claimed.c_str(), stop) != 0) {
        return GroupStep::Next;
    }

    std::string queueMessage;
    const bool queueHasMessage = EntryFileExists(queueDir, base, kMessageSuffix, &queueMessage);
    std::string storeMessage;
    const bool storeHasMessage = EntryFileExists(messageDir, base, kMessageSuffix, &storeMessage);

    if (EntryFileExists(queueDir, base, kClaimedSuffix)) {
        // Its twin is being delivered from the queue right now: the group
        // waits for a later pass, with its message kept here.
        if (!storeHasMessage && queueHasMessage) {
            const std::string from = queueDir + queueMessage;
            const std::string to = messageDir + base + kMessageSuffix;
            CopyQueueFile(from, to, 1, stop);
            ConsoleTrace("Recover File.  GetRetryRCPFile(2) %s -> %s\n", from.c_str(), to.c_str());
        }
        UndoClaim(claimed, waiting, stop);
        return GroupStep::StopDirectory;
    }

    SenderLogf(":GetRetryRCPFile:not found = %s\n", found.c_str());
    ConsoleTrace("Not found executing RCP File.  GetRetryRCPFile(1) %s\n", waiting.c_str());
    if (queueHasMessage) {
        const std::string from = queueDir + queueMessage;
        const std::string to = messageDir + base + kMessageSuffix;
        ConsoleTrace("Move File Failed.  GetRetryRCPFile(2) %s -> %s\n", to.c_str(), from.c_str());
        SenderLogf(":GetRetryRCPFile:MoveFile(%s,%s) Failed.\n", to.c_str(), from.c_str());
        bool kept = storeHasMessage || CopyQueueFile(from, to, 1, stop);
        // The queue's copy goes only when no entry of that name needs it.
        if (kept && !HasRecipientFile(queueDir, base)) {
            DeleteFile(from.c_str());
        }
        UndoClaim(claimed, waiting, stop);
        return GroupStep::Next;
    }
    if (!storeHasMessage) {
        // The message is lost: the recipients are told, then the group goes.
        lock.unlock();
        bool reported = ReportLostGroup(claimed, base, queueDir, nameServers, reports, stop);
        lock.lock();
        if (!reported) {
            UndoClaim(claimed, waiting, stop);
            return GroupStep::Next;
        }
        ConsoleTrace("Delete lost group.  %s\n", claimed.c_str());
        DeleteFile(claimed.c_str());
        // The record goes with the last group of the directory.
        if (messageDir != retryDir && MatchingFiles(retryDir, "*.rcp").empty()) {
            DeleteRetryRecord(retryDir);
        }
        return GroupStep::Next;
    }

    const std::string from = messageDir + storeMessage;
    const std::string to = queueDir + storeMessage;
    if (!MoveFile(from.c_str(), to.c_str())) {
        UndoClaim(claimed, waiting, stop);
        return GroupStep::Next;
    }
    WaitUntilReadable(to, stop);
    ConsoleTrace("Move File Success. GetRetryRCPFile(2) %s -> %s\n", from.c_str(), to.c_str());
    SenderLogf(":GetRetryRCPFile:MoveFile(%s,%s) Success.\n", from.c_str(), to.c_str());
    const std::string target = queueDir + found;
    SenderLogf(":GetRetryRCPFile:RestorRCPFile(%s,%s)\n", claimed.c_str(), target.c_str());
    if (X_MoveFile(claimed.c_str(), target.c_str(), stop) != 0) {
        // The queue has a waiting file of that name after all: the group
        // stays here; the next pass finds the message in the queue.
        UndoClaim(claimed, waiting, stop);
        return GroupStep::Next;
    }
    SyncDirectory(queueDir.c_str());
    return GroupStep::Moved;
}

} // namespace

int GetRetryRCPFile(const std::string& retryDirIn, const std::string& messageDirIn, const std::string& queueDirIn,
                    const std::string& nameServers, DeliveryOps& reports, std::stop_token stop)
{
    const std::string retryDir = WithSlash(retryDirIn);
    const std::string messageDir = WithSlash(messageDirIn);
    const std::string queueDir = WithSlash(queueDirIn);
    int moved = 0;
    for (const std::string& found : MatchingFiles(retryDir, "*.rcp")) {
        if (stop.stop_requested()) {
            break;
        }
        SenderLogf(":GetRetryRCPFile:found = %s\n", found.c_str());
        GroupStep step = MoveGroupBack(retryDir, messageDir, queueDir, found, nameServers, reports, stop);
        if (step == GroupStep::StopDirectory) {
            break;
        }
        moved += step == GroupStep::Moved ? 1 : 0;
    }
    return moved;
}

int RetryStart(const std::string& nameServers, const std::string& queueDirIn, const std::string& kind, int cleanUp,
               DeliveryOps& reports, std::stop_token stop)
{
    const std::string spool = AgentSpoolDir();
    const std::string queueDir = WithSlash(queueDirIn);
    const bool domains = kind == "domains";
    const std::string kindDir = spool + kind + "/";
    for (const std::string& entry : Subdirectories(kindDir)) {
        if (stop.stop_requested()) {
            break;
        }
        const std::string retryDir = kindDir + entry + "/";
        const std::string messageDir = domains ? spool + kHoldingDir : retryDir;
        SenderLogf(":GetRetryRCPFile() Start.: out=%s / inRCP=%s / inMSG=%s\n", queueDir.c_str(), retryDir.c_str(),
                   messageDir.c_str());
        std::string lockName;
        if (FindFileNoCase(messageDir.c_str(), "$LockFile", &lockName)) {
            continue;
        }
        const int moved = GetRetryRCPFile(retryDir, messageDir, queueDir, nameServers, reports, stop);
        // Chunks in the queue are due now; a doorbell pass would not take
        // them, and the next full pass may be minutes away.
        if (!domains && moved > 0) {
            SignalQueuedByAgent();
        }
        if (domains) {
            std::lock_guard lock(RetryStoreLock());
            Inc_MRI_TryCount(retryDir);
        }
    }
    if (domains) {
        SetRetryCountFlag(true);
    }
    if (stop.stop_requested() || cleanUp == 0) {
        return 1;
    }
    RemoveFinishedRetryDirs(kind, stop);
    if (!domains) {
        PurgeOrphanFiles(kind, stop);
    }
    return 1;
}

namespace {
int RunRetryPass(std::mutex& running, const char* kind, const char* name, const QueuePassArgs& args,
                 DeliveryOps& reports, int cleanUp, std::stop_token stop)
{
    // Does not wait: a second pass of the same kind returns 1 at once, which the caller cannot
    // tell from a completed pass. Lists and domains have separate mutexes and may overlap.
    std::unique_lock flag(running, std::try_to_lock);
    if (!flag.owns_lock()) {
        return 1;
    }
    const bool domains = std::string(kind) == "domains";
    ConsoleTrace("start %s\n", name);
    if (domains) {
        ConsoleTrace("start RetryStart(\"domains\", %s, %s) SMTPDLVDomains()\n", args.nameServers.c_str(),
                     args.queueDir.c_str());
    } else {
        ConsoleTrace("start RetryStart(\"lists\", %s ,%s) SMTPDLVLists()\n", args.nameServers.c_str(),
                     args.queueDir.c_str());
    }
    if (GetSpoolRuntime().senderlogEnabled == 2) {
        SenderLogf("[           ] start RetryStart(\"%s\", %s, %s) %s()\n", kind, args.nameServers.c_str(),
                   args.queueDir.c_str(), name);
    }
    // An empty queue directory is replaced only here, so the start lines above show it empty.
    RetryStart(args.nameServers, args.queueDir.empty() ? RetryQueueDir() : args.queueDir, kind, cleanUp, reports,
               stop);
    ConsoleTrace("end %s\n", name);
    return 1;
}
} // namespace

int SMTPDLVLists(const QueuePassArgs& args, DeliveryOps& reports, std::stop_token stop, int cleanUp)
{
    return RunRetryPass(g_listsRunning, "lists", "SMTPDLVLists", args, reports, cleanUp, stop);
}

int SMTPDLVDomains(const QueuePassArgs& args, DeliveryOps& reports, std::stop_token stop)
{
    // The domain pass has no clean-up choice of its own; the 1 always asks for it.
    return RunRetryPass(g_domainsRunning, "domains", "SMTPDLVDomains", args, reports, 1, stop);
}
