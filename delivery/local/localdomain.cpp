// IsLocalDomain (see localdomain.h). The suffix test has no dot boundary
// ("xexample.com" ends in "example.com"), and the walk goes on to the end
// of the list after a match, tracing every comparison.
#include "delivery/local/localdomain.h"

#include "delivery/local/regkeys.h"
#include "delivery/spool/agentstate.h"

#include "platform/base/asciicase.h"

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>

// Decides whether a domain counts as local by comparing it with the configured entries, first by
// name and then, for names that end in an entry, by address. IsLocalDomain gets its addresses from
// the configured resolver or, when that is empty, from SystemResolve. Both give text forms, so
// addresses are compared as strings and a failed lookup is just an empty list.
std::vector<std::string> SystemResolve(const std::string& name, bool withIpv6)
{
    std::vector<std::string> out;
    addrinfo hints{};
    hints.ai_family = withIpv6 ? AF_UNSPEC : AF_INET;
    // Fixing one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) {
        return out;
    }
    for (addrinfo* p = list; p; p = p->ai_next) {
        char text[INET6_ADDRSTRLEN] = "";
        const void* addr = nullptr;
        if (p->ai_family == AF_INET) {
            addr = &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr;
        } else if (p->ai_family == AF_INET6) {
            addr = &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr;
        }
        // Entries of another family leave addr null and are skipped.
        if (addr && inet_ntop(p->ai_family, addr, text, sizeof text)) {
            out.emplace_back(text);
        }
    }
    freeaddrinfo(list);
    return out;
}

int IsLocalDomain(const std::string& domain, const LocalConfig& config)
{
    if (domain.empty()) {
        return 1;
    }
    const bool withIpv6 = config.addressFamily != 0;
    auto resolve = [&](const std::string& name) {
        return config.resolver ? config.resolver(name, withIpv6) : SystemResolve(name, withIpv6);
    };
    int result = 0;
    for (const std::string& entry : config.domainNamesAreLocal) {
        // An empty entry ends the list: entries after it are not compared, though an address match
        // found earlier still counts.
        if (entry.empty()) {
            break;
        }
        if (EqualsNoCase(domain, entry)) {
            ConsoleTrace("IsLocalDomain(%s == %s) match!!\n", domain.c_str(), entry.c_str());
            return 1;
        }
        ConsoleTrace("IsLocalDomain(%s == %s) unmatch\n", domain.c_str(), entry.c_str());
        // With entry "example.com", "mail.example.com" goes on to the address test, while
        // "example.org" stops here without a lookup.
        if (config.checkLocalDomainIP == 0 || !EndsWithNoCase(domain, entry)) {
            continue;
        }
        std::vector<std::string> entryAddresses = resolve(entry);
        if (entryAddresses.empty()) {
            ConsoleTrace("IsLocalDomain(%s -> no address) unmatch\n", entry.c_str());
            continue;
        }
        // Only the entry's first address counts. If the entry resolves to A, B and the domain to B
        // alone, the result stays 0; if the domain resolves to B, A, it becomes 1.
        const std::string& first = entryAddresses.front();
        for (const std::string& address : resolve(domain)) {
            if (address == first) {
                ConsoleTrace("IsLocalDomain(%s[%s] == %s[%s]) match!!\n", domain.c_str(), address.c_str(),
                             entry.c_str(), first.c_str());
                result = 1;
            } else {
                ConsoleTrace("IsLocalDomain(%s[%s] == %s[%s]) unmatch\n", domain.c_str(), address.c_str(),
                             entry.c_str(), first.c_str());
            }
        }
    }
    return result;
}
