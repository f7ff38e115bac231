// The own host name (GetHostDomainName) and the IPv4 address of a name for
// the stop's wake connection (ResolveServerAddress).
#include "access/server/server.h"

#include "access/server/io.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The canonical name of `name`; false when the look-up fails.
bool CanonicalName(const char* name, int family, char* out)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) {
        return false;
    }
    // A look-up can succeed without a canonical name; the given name then stands in. `out` must
    // hold kHostNameSize bytes and stays untouched on failure.
    std::snprintf(out, kHostNameSize, "%s", result->ai_canonname ? result->ai_canonname : name);
    ::freeaddrinfo(result);
    return true;
}

} // namespace

int GetHostDomainName(char* out)
{
    out[0] = '\0';
    char name[kHostNameSize] = {};
    if (ServerSettings().HostName[0]) {
        std::snprintf(name, sizeof name, "%s", ServerSettings().HostName);
    } else if (::gethostname(name, sizeof name - 1) != 0) {
        return 0;
    }
    if (!name[0]) {
        return 0;
    }
    int family = ServerSettings().AddressFamily == 1 ? AF_INET6 : AF_INET;
    if (CanonicalName(name, family, out)) {
        return 1;
    }
    char machine[kHostNameSize] = {};
    if (::gethostname(machine, sizeof machine - 1) == 0 && machine[0] && CanonicalName(machine, family, out)) {
        return 1;
    }
    out[0] = '\0';
    return 0;
}

int ResolveServerAddress(sockaddr_in* address, const char* name, DWORD port)
{
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    int code = 0;
    if (!name || !name[0]) {
        code = WSAHOST_NOT_FOUND;
    } else if (::inet_pton(AF_INET, name, &address->sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        int rc = ::getaddrinfo(name, nullptr, &hints, &result);
        if (rc != 0 || !result) {
            code = WsaErrorFromEai(rc != 0 ? rc : EAI_NONAME);
        } else {
            address->sin_addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
            ::freeaddrinfo(result);
        }
    }
    if (code != 0) {
        ServerTrace("not found '%s'.(Code %d)\n", name ? name : "", code);
        return 0;
    }
    address->sin_port = htons(static_cast<uint16_t>(port ? port : ServerSettings().PortNo));
    return 1;
}
