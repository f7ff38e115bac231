// AgentLocalConfig (see localconfig.h).
#include "delivery/local/localconfig.h"

#include "delivery/spool/settings.h"

// Copies seven fields of AgentSettings() into a LocalConfig on the first call and hands out that
// same object afterwards, so later settings changes do not show. listsKey and resolver keep their
// struct defaults.
const LocalConfig& AgentLocalConfig()
{
    static const LocalConfig config = [] {
        const DeliveryAgentSettings& s = AgentSettings();
        LocalConfig c;
        c.domainNamesAreLocal = s.DomainNamesAreLocal;
        c.checkLocalDomainIP = s.CheckLocalDomainIP;
        c.addressFamily = s.AddressFamily;
        c.membership = s.Membership;
        c.mailGroup = s.MailGroup;
        c.autoCreateInboxDir = s.AutoCreateInboxDir;
        c.queueDir = s.QueueDir;
        return c;
    }();
    return config;
}
