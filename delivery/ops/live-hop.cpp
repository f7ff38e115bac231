// LiveOps: the next hop, from the gateway table, the gateway host, the
// domain's own address or its MX records (delivery/nexthop), and the TLS
// mark of its gateway line.
#include "delivery/nexthop/getsmtpserver.h"
#include "delivery/ops/live.h"

int LiveOps::GetSMTPServer(const std::string& nameServers, const std::string& domain, const std::string& messagePath,
                           DeliveryContext* context, int* lookupDone, int* hopChosen, std::stop_token stop)
{
    int port = static_cast<int>(context->port);
    int sslMark = 0;
    int result = ::GetSMTPServer(*this, nameServers, domain, messagePath, &context->nextHop, &port, &sslMark,
                                 lookupDone, hopChosen, stop);
    context->port = static_cast<DWORD>(port);
    context->sslMark = sslMark != 0 ? 1 : 0;
    return result;
}
