// LiveOps: the next hop (not built yet: as PendingOps).
#include "delivery/ops-live.h"

int LiveOps::GetSMTPServer(const std::string& nameServers, const std::string& domain, const std::string& messagePath,
                           DeliveryContext* context, int* lookupDone, int* hopChosen, std::stop_token stop)
{
    return pending_.GetSMTPServer(nameServers, domain, messagePath, context, lookupDone, hopChosen, stop);
}
