// The settings local delivery works with, taken once from the delivery
// agent's settings (or filled by a test), and the name resolver of the
// local-domain test, which tests replace so that no lookup reaches the
// host's resolver.
#pragma once
#include "platform/base/wintypes.h"

#include <functional>
#include <string>
#include <vector>

// The text forms of the addresses of `name` (IPv6 ones too when `withIpv6`);
// empty when the lookup fails.
using AddressResolver = std::function<std::vector<std::string>(const std::string& name, bool withIpv6)>;

struct LocalConfig {
    std::vector<std::string> domainNamesAreLocal;
    DWORD checkLocalDomainIP = 1;
    DWORD addressFamily = 0;
    std::string membership;
    std::string mailGroup = "NQTUsers";
    DWORD autoCreateInboxDir = 0;
    std::string listsKey = "SOFTWARE\\KAVRO\\NQT\\Lists";
    std::string queueDir;     // <spool>incoming/, for the list retry pass
    AddressResolver resolver; // empty: the system's getaddrinfo
};

// The configuration from AgentSettings() (read once, on first use).
const LocalConfig& AgentLocalConfig();

// getaddrinfo in the order the system answers, numeric text forms.
std::vector<std::string> SystemResolve(const std::string& name, bool withIpv6);
