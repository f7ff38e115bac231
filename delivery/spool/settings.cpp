// The process's one DeliveryAgentSettings (see settings.h).
#include "delivery/spool/settings.h"

DeliveryAgentSettings& AgentSettings()
{
    // Never destroyed: detached pass threads may still read it while the
    // process exits after a stop that timed out.
    static DeliveryAgentSettings* settings = new DeliveryAgentSettings();
    return *settings;
}
