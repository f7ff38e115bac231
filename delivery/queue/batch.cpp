// TakeDomainBatch and RecordConnectionFailure (see batch.h).
#include "delivery/queue/batch.h"

#include "delivery/queue/engine.h"
#include "delivery/spool/queueentry.h"

#include <strings.h>

namespace {
// The address of the line just read, as the SMTP client cuts it.
std::string LastReadAddress(const DeliveryContext& context)
{
    return RecipientAddress(EntryLineValue(*context.lastRead));
}
} // namespace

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
