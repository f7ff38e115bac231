// NoopOps (see noop.h).
#include "delivery/ops/noop.h"

#include "delivery/queue/batch.h"

// Takes hand-offs without doing any work, so that only the engine's own cost and order remain. The
// one method that moves the entry forward is SendGlbalMail, which consumes a run of recipients and
// counts them.
bool NoopOps::SetRetry(DeliveryContext*, int, int, std::stop_token) { return true; }

int NoopOps::GetSMTPServer(const std::string&, const std::string& domain, const std::string&,
                           DeliveryContext* context, int* lookupDone, int* hopChosen, std::stop_token)
{
    context->nextHop = domain;
    *lookupDone = 1;
    *hopChosen = 1;
    return 1;
}

int NoopOps::CheckLocalRecipient(const std::string&, const std::string&, std::string*, int*, int*) { return 1; }

bool NoopOps::SendLocalMail(const std::string&, DeliveryContext*, const std::string&, int, std::stop_token)
{
    return true;
}

int NoopOps::SendGlbalMail(DeliveryContext* context, std::stop_token)
{
    // Taking the batch also advances the context to the next domain. Three recipients in a row of
    // one domain set acceptedCount to 3 and add 3 to the running total.
    std::vector<std::string> batch = TakeDomainBatch(context);
    context->acceptedCount = static_cast<DWORD>(batch.size());
    delivered += static_cast<long>(batch.size());
    return 1;
}

bool NoopOps::ReturnMail(const std::string&, DeliveryContext*, int, std::stop_token) { return true; }
