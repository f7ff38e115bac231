// Shared pieces of the delivery seams (see ops-common.h).
#include "delivery/ops-common.h"

#include "delivery/spool/agentstate.h"
#include "delivery/queue-engine.h"
#include "delivery/spool/queueentry.h"
#include "delivery/spool/settings.h"

#include "platform/files/files.h"

#include <strings.h>

namespace {
// The address of the line just read, as the SMTP client cuts it.
std::string LastReadAddress(const DeliveryContext& context)
{
    return RecipientAddress(EntryLineValue(*context.lastRead));
}
} // namespace

// The batch starts with the current recipient and grows while the following lines of the entry
// share its domain, compared without regard to case. The line that ends it has already been read,
// so it becomes the current recipient instead of being lost: a@x, b@X, c@y gives a batch of a@x
// and b@X and leaves c@y with domain y in the context.
std::vector<std::string> TakeDomainBatch(DeliveryContext* context)
{
    std::vector<std::string> batch{context->recipient};
    while (context->rcpFile.IsOpen() && ReadRecipientLine(context)) {
        std::string address = LastReadAddress(*context);
        context->recipient = address;
        if (address.find('@') == std::string::npos) {
            break;
        }
        std::string domain = RecipientDomain(address);
        if (strcasecmp(domain.c_str(), context->recipientDomain.c_str()) != 0) {
            context->recipientDomain = domain;
            break;
        }
        batch.push_back(address);
    }
    return batch;
}

// Lists the current recipient as refused and steps on to the entry's next one. savedRecipient must
// be set before the read, which overwrites recipient; at the end of the file, or on a line without
// '@', recipient stays the refused address.
void RecordConnectionFailure(DeliveryContext* context)
{
    AppendListLine(context->refusedPath, context->recipient);
    context->savedRecipient = context->recipient;
    if (context->rcpFile.IsOpen() && ReadRecipientLine(context)) {
        std::string address = LastReadAddress(*context);
        if (address.find('@') != std::string::npos) {
            context->recipient = address;
            context->recipientDomain = RecipientDomain(address);
        }
    }
}

void ClearRetryDirectoryLocks(const std::string& kind, std::stop_token stop)
{
    const std::string& spoolDir =
        AgentSettings().SpoolDir.empty() ? GetSpoolRuntime().spoolDir : AgentSettings().SpoolDir;
    // kind is appended directly, so the spool path must already end in a slash.
    const std::string kindDir = spoolDir + kind + "/";
    std::vector<FileEntry> entries;
    if (!ListDirectory(kindDir.c_str(), nullptr, &entries)) {
        return;
    }
    for (const FileEntry& e : entries) {
        if (stop.stop_requested()) {
            return;
        }
        // Links are passed over, so the cleanup does not follow one out of kindDir.
        if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY) || (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            continue;
        }
        const std::string dir = kindDir + e.name + "/";
        std::string lockName;
        if (FindFileNoCase(dir.c_str(), "$LockFile", &lockName)) {
            DeleteFile((dir + lockName).c_str());
        }
        RecoverClaimedFiles(dir, stop);
    }
}
