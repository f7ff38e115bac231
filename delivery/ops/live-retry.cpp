// LiveOps: the retry store (delivery/retry) and the failure reports
// (delivery/reports). The reports and the retry passes reach the next hop,
// the try numbers and one another through *this.
#include "delivery/ops/live.h"

#include "delivery/lists/staging.h"
#include "delivery/reports/returnmail.h"
#include "delivery/retry/retrystore.h"

unsigned LiveOps::GetTryServer(const std::string& domain, const std::string& messagePath, int* errorCode,
                               int increment)
{
    return ::GetTryServer(domain, messagePath, errorCode, increment);
}

int LiveOps::RetryDomain(const std::string& messagePath) { return ::RetryDomain(messagePath); }

bool LiveOps::SetRetry(DeliveryContext* context, int errorCode, int recipientIndex, std::stop_token stop)
{
    return ::SetRetry(context, errorCode, recipientIndex, stop);
}

bool LiveOps::ReturnMail(const std::string& nameServers, DeliveryContext* context, int recipientIndex,
                         std::stop_token stop)
{
    return ::ReturnMail(*this, nameServers, *context, recipientIndex, stop);
}

int LiveOps::SMTPDLVLists(const QueuePassArgs& args, std::stop_token stop) { return ::SMTPDLVLists(args, *this, stop); }

int LiveOps::SMTPDLVDomains(const QueuePassArgs& args, std::stop_token stop)
{
    return ::SMTPDLVDomains(args, *this, stop);
}

void LiveOps::ClearRetryLocks(const std::string& kind, std::stop_token stop)
{
    // Staged chunk sets first: a finished set gives its chunks their
    // recipient files before the lone files of list directories are purged.
    if (kind == "lists") {
        FinishStagedDistributions(stop);
    }
    ::ClearRetryLocks(kind, stop);
}

void LiveOps::PurgeHoldingFiles(const std::string& spoolDir, std::stop_token stop)
{
    ::PurgeHoldingFiles(spoolDir, stop);
}
