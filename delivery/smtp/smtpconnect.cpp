// ConnectHost: the connection to the next hop. Address literals are
// parsed without any name lookup; names are looked up IPv6 first when
// AddressFamily is set, else IPv4, then the other family. Each attempt
// gets a new socket; the connect waits in one-second slices so that a stop
// ends it, at most SendDataTimeout seconds; a refused connection is tried
// again on the last address up to 30 times.
#include "delivery/smtp/smtpclient.h"
#include "delivery/smtp/smtpsocket.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRefusedRetries = 30;

struct AddrInfoFree {
    void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

// Returns getaddrinfo's own code, 0 on success, and touches *out only then, so the caller can try
// another family with the same list. AI_NUMERICSERV applies because the port is passed as decimal
// text.
int Lookup(const std::string& host, const std::string& port, int family, int flags, AddrList* out)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    addrinfo* result = nullptr;
    int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &result);
    if (rc == 0) {
        out->reset(result);
    }
    return rc;
}

// Applies the buffer size and time-outs of the settings, with their traces.
void ConfigureSocket(int fd, const char* tag)
{
    const DeliveryAgentSettings& settings = AgentSettings();
    // Zero leaves the system's buffer size in place; the cast makes values above 2147483647
    // negative, so they are skipped as well.
    if (static_cast<int>(settings.SendDataBufferSize) > 0) {
        int size = static_cast<int>(settings.SendDataBufferSize);
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0) {
            int actual = 0;
            // The size is read back because the kernel may adjust the requested value; the traces
            // show what is really in force.
            socklen_t len = sizeof actual;
            ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &actual, &len);
            ConsoleTrace("Set Send Buffer size = %d\n", actual);
            SenderLogf("[%s] Set Send Buffer size = %d\n", tag, actual);
        }
    }
    if (settings.RecvDataTimeout != 0) {
        timeval tv{static_cast<time_t>(settings.RecvDataTimeout), 0};
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0) {
            ConsoleTrace("Set SO_RCVTIMEO success\n");
        }
    }
    if (settings.SendDataTimeout != 0) {
        timeval tv{static_cast<time_t>(settings.SendDataTimeout), 0};
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0) {
            ConsoleTrace("Set SO_SNDTIMEO success\n");
        }
    }
}

// One attempt on a new socket: the connected socket, or -1 with *error.
int TryConnect(const addrinfo* a, const char* tag, std::stop_token stop, int* error)
{
    // Non-blocking, so that connect returns at once and WaitConnected can watch for a stop;
    // close-on-exec keeps the descriptor out of programs started meanwhile.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
        *error = errno;
        SenderLogf("[%s] ConnectHost: winsock socket()=INVALID_SOCKET.\n", tag);
        return -1;
    }
    ConfigureSocket(fd, tag);
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    int err = 0;
    if (rc != 0) {
        err = errno;
        // An interrupted connect goes on in the background just like one in progress, so both are
        // waited for instead of calling connect again.
        if (err == EINPROGRESS || err == EINTR) {
            err = WaitConnected(fd, IoDeadline(AgentSettings().SendDataTimeout), stop);
        }
    }
    // A socket whose connect failed is not reused: it is closed here, and the next attempt creates
    // its own.
    if (err != 0) {
        ::close(fd);
        *error = err;
        return -1;
    }
    return fd;
}

} // namespace

SOCKET ConnectHost(DeliveryContext* context, std::stop_token stop)
{
    const DeliveryAgentSettings& settings = AgentSettings();
    const char* tag = context->logTag.c_str();
    SenderLogf("[%s] ConnectHost:domain=%s\n", tag, context->recipient.c_str());

    // The port belonging to this next hop wins over the general setting.
    const DWORD portNo = context->port != 0 ? context->port : settings.PortNo;
    const std::string port = std::to_string(portNo);
    const std::string& host = context->nextHop;
    AddrList list;
    // With AI_NUMERICHOST a host name fails here without a query, and only then do the two name
    // lookups below run.
    int rc = Lookup(host, port, AF_UNSPEC, AI_NUMERICHOST, &list);
    if (rc != 0) {
        const int first = settings.AddressFamily != 0 ? AF_INET6 : AF_INET;
        const int second = first == AF_INET6 ? AF_INET : AF_INET6;
        rc = Lookup(host, port, first, 0, &list);
        if (rc != 0) {
            rc = Lookup(host, port, second, 0, &list);
        }
    }
    // rc holds the code of the last lookup made, so after two failed name lookups the trace shows
    // the second family's error.
    if (rc != 0) {
        ConsoleTrace("Cannot resolve address [%s] and port [%s], error %d: %s\n", host.c_str(), port.c_str(), rc,
                     gai_strerror(rc));
        return INVALID_SOCKET;
    }
    SenderLogf("[%s] getaddrinfo:domain=%s\n", tag, host.c_str());

    int fd = -1;
    int error = 0;
    const addrinfo* last = nullptr;
    // Addresses are tried in list order until one connects. A stop before the first attempt leaves
    // fd at -1 and last at null, which also skips the retries below.
    for (const addrinfo* a = list.get(); a && fd < 0 && !stop.stop_requested(); a = a->ai_next) {
        last = a;
        fd = TryConnect(a, tag, stop, &error);
    }
    // The error tested is that of the latest attempt: if the first address refuses and the second
    // times out, nothing is retried. Any error other than a refusal ends the retries, and the last
    // address gets at most 1 + 30 attempts.
    for (int retry = 0; fd < 0 && last && error == ECONNREFUSED && retry < kRefusedRetries &&
                        !stop.stop_requested();
         ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fd = TryConnect(last, tag, stop, &error);
    }
    if (fd < 0) {
        ConsoleTrace("winsock connect failed. %s (code=%d)\n", tag, error);
        SenderLogf("[%s] ConnectHost: winsock connect failed.\n", tag);
        return INVALID_SOCKET;
    }
    ConsoleTrace("winsock connect success. %s\n", tag);
    SenderLogf("[%s] ConnectHost: winsock connect success.\n", tag);
    SenderLogf("[%s] ConnectHost: retrun mscok (%x)\n", tag, static_cast<unsigned>(fd));
    // The caller now owns the socket, which is still non-blocking; the address list is freed on
    // return.
    return fd;
}
