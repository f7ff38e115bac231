// LiveOps: the SMTP client (not built yet: as PendingOps).
#include "delivery/ops-live.h"

int LiveOps::SendGlbalMail(DeliveryContext* context, std::stop_token stop) { return pending_.SendGlbalMail(context, stop); }

int LiveOps::SendGlobalMailStatus(const std::string& domain, const std::string& messagePath, int code)
{
    return pending_.SendGlobalMailStatus(domain, messagePath, code);
}
