// The list distribution hand-off (see listseam.h).
#include "delivery/local/listseam.h"

#include "delivery/local/locallog.h"

#include <atomic>

namespace {
// Routes list recipients through one replaceable function pointer. RestorMLRCPFile passes its
// arguments on unchanged and returns the distributor's own result. The atomic lets
// SetListDistributor run while deliveries are in progress.
std::atomic<ListDistributor> distributor{nullptr};
} // namespace

void SetListDistributor(ListDistributor d) { distributor.store(d); }

ListHandOff RestorMLRCPFile(DeliveryContext* context, const std::string& listKeyName, int recipientIndex,
                            std::stop_token stop)
{
    // Loaded once, so a change between test and call has no effect.
    if (ListDistributor d = distributor.load()) {
        return d(context, listKeyName, recipientIndex, stop);
    }
    LocalLog("[%s] SendLocalMail:list %s has no distribution yet; %s deferred\n", context->logTag.c_str(),
             listKeyName.c_str(), context->recipient.c_str());
    return ListHandOff::Deferred;
}
