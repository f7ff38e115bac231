// The local-domain test of the delivery agent.
#pragma once
#include "delivery/local/localconfig.h"

#include <string>

// 1 when `domain` is local: empty, equal to an entry of DomainNamesAreLocal
// without case, or (with CheckLocalDomainIP) ending in an entry and having
// an address whose text equals that of the entry's first address.
int IsLocalDomain(const std::string& domain, const LocalConfig& config);
