// LiveOps: the SMTP client (delivery/smtp).
#include "delivery/ops/live.h"

#include "delivery/smtp/smtpclient.h"

// Connects the SMTP operations to the free functions of the same names. The leading :: is
// essential, as without it each method would find itself.
int LiveOps::SendGlbalMail(DeliveryContext* context, std::stop_token stop) { return ::SendGlbalMail(context, stop); }

int LiveOps::SendGlobalMailStatus(const std::string& domain, const std::string& messagePath, int code)
{
    return ::SendGlobalMailStatus(*this, domain, messagePath, code);
}
