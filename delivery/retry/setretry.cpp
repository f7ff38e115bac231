// SetRetry: a deferred recipient group leaves its queue entry for the
// retry store: the message copy into holding/, the recipients into the
// group's retry directory, the record updated with the error code.
#include "delivery/retry/retryrecord.h"
#include "delivery/retry/retrystore.h"
#include "delivery/retry/storefiles.h"

#include "delivery/spool/agentstate.h"
#include "delivery/spool/copyqueuefile.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/queueentry.h"
#include "delivery/spool/rcpfile.h"
#include "delivery/spool/spooltree.h"

#include "platform/files/files.h"

std::mutex& RetryStoreLock()
{
    static std::mutex lock;
    return lock;
}

bool SetRetry(DeliveryContext* context, int errorCode, int recipientIndex, std::stop_token stop)
{
    const std::string group = RetryGroupName(context->messagePath, recipientIndex);
    const std::string holding = AgentSpoolDir() + kHoldingDir + group + kMessageSuffix;
    ConsoleTrace("SetRetry:%s->%s\n", context->messagePath.c_str(), holding.c_str());

    std::lock_guard lock(RetryStoreLock());
    // The group is what the result lists hold; after a dialogue the
    // context already names the next recipient, so the domain comes from
    // the lists.
    std::vector<std::string> recipients = ReadListLines(context->acceptedPath);
    for (std::string& r : ReadListLines(context->refusedPath)) {
        recipients.push_back(std::move(r));
    }
    const std::string domain =
        recipients.empty() ? context->recipientDomain : RecipientDomain(recipients.front());
    const std::string retryDir = RetryDirectoryFor(domain, group);
    const std::string rcpPath = retryDir + group + kWaitingSuffix;
    ConsoleTrace("SetRetry:%s->%s\n", context->rcpPath.c_str(), rcpPath.c_str());
    if (recipients.empty()) {
        return true;
    }
    if (CopyQueueFile(context->messagePath, holding, 1, stop)) {
        WaitUntilReadable(holding, stop);
        ConsoleTrace("Copy File Success. SetRetry(1) %s -> %s\n", context->messagePath.c_str(), holding.c_str());
    } else {
        ConsoleTrace("Copy File Fail.  SetRetry(1) %s -> %s\n", context->messagePath.c_str(), holding.c_str());
        // Without its message the group could never be sent: it stays in
        // the entry, which is handled again.
        return false;
    }

    if (!CreateDirectoryTree(retryDir.c_str(), kSpoolDirMode)) {
        return false;
    }

    QueueEntry header;
    header.messageId = context->messageId;
    header.sender = context->sender;
    int added = MergeRecipients(rcpPath, header, recipients);
    if (added < 0) {
        ConsoleTrace("SetRCPFile(%s) Failed.\n", rcpPath.c_str());
        return false;
    }
    ConsoleTrace("SetRCPFile(%s) Success.\n", rcpPath.c_str());
    RemoveResultLists(*context);
    if (added == 0) {
        return true;
    }

    RetryRecord record;
    if (!ReadRetryRecord(retryDir, &record)) {
        record = RetryRecord{};
        record.domainName = context->nextHop.empty() ? domain : context->nextHop;
        record.lastTried = static_cast<std::uint32_t>(NowSeconds1601());
        record.tryNumber = 0;
    }
    record.errCode = errorCode;
    SenderLogf("[%s] SetRetry():Try-number: %d -> %s\n", context->logTag.c_str(), record.tryNumber,
               retryDir.c_str());
    if (!WriteRetryRecord(retryDir, record)) {
        // The recipients are stored; without a record they count as new
        // (try 0, code 0), which loses nothing.
        ConsoleTrace("SetRetry:record not written %s\n", retryDir.c_str());
    }
    return true;
}
