// PendingOps (see pending.h).
#include "delivery/ops/pending.h"

#include "delivery/ops/common.h"
#include "delivery/queue/batch.h"

unsigned PendingOps::GetTryServer(const std::string&, const std::string&, int* errorCode, int)
{
    if (errorCode) {
        *errorCode = 0;
    }
    return 0;
}

int PendingOps::RetryDomain(const std::string&) { return 1; }

bool PendingOps::SetRetry(DeliveryContext*, int, int, std::stop_token) { return false; }

int PendingOps::GetSMTPServer(const std::string&, const std::string&, const std::string&, DeliveryContext*, int*,
                              int*, std::stop_token)
{
    return 0;
}

int PendingOps::IsLocalDomain(const std::string&) { return 0; }

int PendingOps::CheckLocalRecipient(const std::string&, const std::string&, std::string*, int*, int*) { return 0; }

bool PendingOps::SendLocalMail(const std::string&, DeliveryContext*, const std::string&, int, std::stop_token)
{
    return false;
}

int PendingOps::SendGlbalMail(DeliveryContext* context, std::stop_token)
{
    RecordConnectionFailure(context);
    return 0;
}

int PendingOps::SendGlobalMailStatus(const std::string&, const std::string&, int) { return 1; }

bool PendingOps::ReturnMail(const std::string&, DeliveryContext*, int, std::stop_token) { return false; }

int PendingOps::SMTPDLVLists(const QueuePassArgs&, std::stop_token) { return 1; }

int PendingOps::SMTPDLVDomains(const QueuePassArgs&, std::stop_token) { return 1; }

void PendingOps::ClearRetryLocks(const std::string& kind, std::stop_token stop) { ClearRetryDirectoryLocks(kind, stop); }

// Nothing is ever held; holding copies of another build stay untouched.
void PendingOps::PurgeHoldingFiles(const std::string&, std::stop_token) {}
