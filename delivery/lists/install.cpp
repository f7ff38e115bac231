// InstallListDistribution (see install.h).
#include "delivery/lists/install.h"

#include "delivery/lists/distribute.h"
#include "delivery/lists/moderation.h"

#include "delivery/local/lists.h"
#include "delivery/local/listseam.h"

// Registers the list distributor and the moderation handler, the two hooks through which local
// delivery reaches the list code.
void InstallListDistribution()
{
    SetListDistributor(DistributeToList);
    SetModerationHandler(ForwardToModerator);
}
