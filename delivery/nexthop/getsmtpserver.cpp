// GetSMTPServer and the MX lookup lock. One lookup runs at a time in the
// process; a thread waiting for the lock polls the stop request so a stop
// never waits behind a slow name server.
#include "delivery/nexthop/getsmtpserver.h"

#include "delivery/nexthop/gateway.h"
#include "delivery/nexthop/hoptrace.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Picks the host a message goes to next, stopping at the first source that yields one: gateway
// table, configured gateway, the domain's own address, then MX records. GetSMTPServer drives the
// helpers here, and the try number and error code from the retry record steer both the
// direct-address step and the choice among sorted MX records. The mutex below covers the MX branch
// alone, so gateway and direct results come back without waiting for it.
std::mutex g_mxLookupLock;

// Keeps the file name without its directory and last extension: "/q/ab.12.msg" gives "ab.12". A
// name without a dot stays whole.
std::string TraceTag(const std::string& messagePath)
{
    std::size_t slash = messagePath.find_last_of("/\\");
    std::string base = slash == std::string::npos ? messagePath : messagePath.substr(slash + 1);
    std::size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

// Asks the system's resolver, not the configured name-server text. Any lookup failure counts as no
// address, and without withIpv6 a domain that has only IPv6 addresses gives false too.
bool HasAddress(const std::string& domain, bool withIpv6)
{
    addrinfo hints{};
    hints.ai_family = withIpv6 ? AF_UNSPEC : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(domain.c_str(), nullptr, &hints, &list) != 0) {
        return false;
    }
    freeaddrinfo(list);
    return list != nullptr;
}

// Takes the lookup lock, yielding about a millisecond between attempts;
// false when a stop is requested first.
bool LockMxLookup(std::stop_token stop)
{
    // On true the mutex is left locked, and releasing it is the caller's duty.
    while (!g_mxLookupLock.try_lock()) {
        if (stop.stop_requested()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

std::vector<std::string> SplitNameServers(const std::string& nameServers)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    // The limit counts entries before GetSMTPServer drops malformed IPv6 ones, so a fourth entry
    // never fills a gap.
    while (out.size() < 3 && pos < nameServers.size()) {
        std::size_t start = nameServers.find_first_not_of(" \t", pos);
        if (start == std::string::npos) {
            break;
        }
        std::size_t end = nameServers.find_first_of(" \t", start);
        out.push_back(nameServers.substr(start, end == std::string::npos ? std::string::npos : end - start));
        pos = end == std::string::npos ? nameServers.size() : end;
    }
    return out;
}

// `count` must be above 0 because it is a divisor. Halving gives tries 2 and 3 the same record;
// try 5 with 3 records gives 5 / 2 = 2, the third one.
std::size_t ChooseMxRecord(unsigned tryNumber, int errorCode, std::size_t count)
{
    const std::size_t rotated = (tryNumber / 2u) % count;
    if (errorCode != 0) {
        return errorCode == -1 ? rotated : 0;
    }
    return tryNumber > 0 ? rotated : 0;
}

int GetSMTPServer(DeliveryOps& ops, const std::string& nameServers, const std::string& domain,
                  const std::string& messagePath, std::string* host, int* port, int* sslMark, int* lookupDone,
                  int* hopChosen, std::stop_token stop)
{
    const DeliveryAgentSettings& settings = AgentSettings();
    const std::string tagText = TraceTag(messagePath);
    const char* tag = tagText.c_str();
    *hopChosen = 0;
    *port = static_cast<int>(settings.PortNo);
    *sslMark = 0;
    host->clear();

    if (ReadGatewayTable(domain, host, port, sslMark)) {
        *lookupDone = *hopChosen = 1;
        HopTrace("[%s] GetSMTPServer = SMTP GateWay(%s:%d%s)\n", tag, host->c_str(), *port, *sslMark ? "/SSL" : "");
        return kNextHopGateway;
    }
    if (!settings.SendGateway.empty()) {
        *host = settings.SendGateway;
        *lookupDone = *hopChosen = 1;
        HopTrace("[%s] GetSMTPServer = SMTP GateWay(%s:%d)\n", tag, host->c_str(), *port);
        return kNextHopGateway;
    }

    int errorCode = 0;
    const unsigned tryNumber = ops.GetTryServer(domain, messagePath, &errorCode, 0);
    if (tryNumber % 2 == 1 && HasAddress(domain, settings.AddressFamily != 0)) {
        *host = domain;
        *lookupDone = *hopChosen = 1;
        HopTrace("[%s] GetSMTPServer = SMTP Direct Domain\n", tag);
        return kNextHopDirect;
    }

    HopTrace("[%s] GetSMTPServer = SMTP Search MX Recode\n", tag);
    if (!LockMxLookup(stop)) {
        return kNextHopNone;
    }
    std::lock_guard<std::mutex> held(g_mxLookupLock, std::adopt_lock);
    if (nameServers.find_first_not_of(" \t") == std::string::npos) {
        // No MX can be looked up: say so, or the deferrals that follow
        // have no visible cause.
        HopTrace("[%s] [%s] No name server is set and no gateway matches\n", tag, domain.c_str());
    }
    if (nameServers.empty() || domain.find('.') == std::string::npos) {
        return kNextHopNone;
    }

    HopTrace("[%s] [%s] start findNameServers\n", tag, domain.c_str());
    std::vector<std::string> servers;
    int index = 0;
    for (const std::string& entry : SplitNameServers(nameServers)) {
        ConsoleTrace("NS[%d] = %s\n", index++, entry.c_str());
        sockaddr_in6 address{};
        if (entry.find(':') != std::string::npos && !NumericIpv6Server(entry, &address)) {
            continue;
        }
        servers.push_back(entry);
    }
    *lookupDone = 1;
    for (const std::string& entry : servers) {
        HopTrace("[%s] (%s) %sNameServers\n", tag, entry.c_str(), settings.ServerType ? "find" : "Local");
    }
    ConsoleTrace("[%s] start queryMXRecode\n", tag);

    std::vector<MxRecord> records;
    MxQueryStats stats;
    const int status = queryMXRecode(tagText, domain, &records, servers, &stats);
    if (status == 1 && !records.empty()) {
        SortMxRecords(&records);
        for (std::size_t k = records.size(); k >= 1; --k) {
            const MxRecord& r = records[k - 1];
            ConsoleTrace("[%s] [%s] [%d] IN MX %d %s\n", tag, domain.c_str(), static_cast<int>(k), r.preference,
                         r.name.c_str());
            SenderLogf("[%s] queryMXRecode:[%s] [%d] IN MX %d %s\n", tag, domain.c_str(), static_cast<int>(k),
                       r.preference, r.name.c_str());
        }
        const std::size_t rotated = (tryNumber / 2u) % records.size();
        HopTrace("[%s] nErrCode:[%d] nTry:[%d] %% mxNum:[%d] = [%s]\n", tag, errorCode,
                 static_cast<int>(tryNumber / 2u), static_cast<int>(records.size()), records[rotated].name.c_str());
        *host = records[ChooseMxRecord(tryNumber, errorCode, records.size())].name;
        HopTrace("[%s] [%s] SMTPServer=[%s]\n", tag, domain.c_str(), host->c_str());
        *hopChosen = 1;
        return kNextHopMx;
    }
    if (status == 1) {
        HopTrace("[%s] [%s] not found queryMXRecode\n", tag, domain.c_str());
        // Queries went out and no server answered: the domain is not to blame.
        return stats.asked > 0 && stats.answered == 0 ? kNextHopOutage : kNextHopNone;
    }
    HopTrace("[%s] [%s] error queryMXRecode\n", tag, domain.c_str());
    return kNextHopNone;
}
