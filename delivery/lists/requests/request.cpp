// ProcessListRequest (see request.h).
#include "delivery/lists/requests/request.h"

#include "delivery/local/locallog.h"

ListHandOff ProcessListRequest(DeliveryContext* context, const std::string& listKeyName, int, std::stop_token)
{
    LocalLog("List %s: the request of %s is kept for later\n", listKeyName.c_str(), context->sender.c_str());
    return ListHandOff::Deferred;
}
