// LiveOps: the retry store and the failure reports (not built yet: as
// PendingOps).
#include "delivery/ops-live.h"

// Relays the retry bookkeeping, the failure reports, the list and domain retry passes and the
// start-up cleanups to pending_. Arguments, the stop token included, go through unchanged, and
// pending_'s result comes back as it is. No state is held between calls, so the order in which
// they are made matters only to pending_.
unsigned LiveOps::GetTryServer(const std::string& domain, const std::string& messagePath, int* errorCode,
                               int increment)
{
    return pending_.GetTryServer(domain, messagePath, errorCode, increment);
}

int LiveOps::RetryDomain(const std::string& messagePath) { return pending_.RetryDomain(messagePath); }

// A false result means the hand-off was not taken; it reaches the caller unaltered.
bool LiveOps::SetRetry(DeliveryContext* context, int errorCode, int recipientIndex, std::stop_token stop)
{
    return pending_.SetRetry(context, errorCode, recipientIndex, stop);
}

bool LiveOps::ReturnMail(const std::string& nameServers, DeliveryContext* context, int recipientIndex,
                         std::stop_token stop)
{
    return pending_.ReturnMail(nameServers, context, recipientIndex, stop);
}

int LiveOps::SMTPDLVLists(const QueuePassArgs& args, std::stop_token stop) { return pending_.SMTPDLVLists(args, stop); }

int LiveOps::SMTPDLVDomains(const QueuePassArgs& args, std::stop_token stop)
{
    return pending_.SMTPDLVDomains(args, stop);
}

void LiveOps::ClearRetryLocks(const std::string& kind, std::stop_token stop) { pending_.ClearRetryLocks(kind, stop); }

void LiveOps::PurgeHoldingFiles(const std::string& spoolDir, std::stop_token stop)
{
    pending_.PurgeHoldingFiles(spoolDir, stop);
}
