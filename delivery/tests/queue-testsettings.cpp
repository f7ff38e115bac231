// The process's delivery settings for the queue engine's tests and test
// driver, which fill them directly instead of reading the registry.
#include "delivery/settings.h"

DeliveryAgentSettings& AgentSettings()
{
    static DeliveryAgentSettings settings;
    return settings;
}
