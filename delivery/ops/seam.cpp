// SeamOps (see seam.h).
#include "delivery/ops/seam.h"

#include "delivery/queue/batch.h"

unsigned SeamOps::GetTryServer(const std::string&, const std::string&, int* errorCode, int)
{
    if (errorCode) {
        *errorCode = 0;
    }
    return 0;
}

int SeamOps::RetryDomain(const std::string&) { return 1; }

bool SeamOps::SetRetry(DeliveryContext*, int, int, std::stop_token) { return false; }

int SeamOps::GetSMTPServer(const std::string&, const std::string&, const std::string&, DeliveryContext*, int*, int*,
                           std::stop_token)
{
    return 0;
}

int SeamOps::IsLocalDomain(const std::string&) { return 0; }

int SeamOps::CheckLocalRecipient(const std::string&, const std::string&, std::string*, int*, int*) { return 0; }

bool SeamOps::SendLocalMail(const std::string&, DeliveryContext*, const std::string&, int, std::stop_token)
{
    return false;
}

int SeamOps::SendGlbalMail(DeliveryContext* context, std::stop_token)
{
    RecordConnectionFailure(context);
    return 0;
}

int SeamOps::SendGlobalMailStatus(const std::string&, const std::string&, int) { return 1; }

bool SeamOps::ReturnMail(const std::string&, DeliveryContext*, int, std::stop_token) { return false; }

void SeamOps::outlog(DeliveryContext*, std::stop_token) {}

int SeamOps::SMTPDLVLists(const QueuePassArgs&, std::stop_token) { return 1; }

int SeamOps::SMTPDLVDomains(const QueuePassArgs&, std::stop_token) { return 1; }

void SeamOps::ClearRetryLocks(const std::string&, std::stop_token) {}

void SeamOps::PurgeHoldingFiles(const std::string&, std::stop_token) {}
