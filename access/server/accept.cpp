// The listening sockets chosen by AddressFamily, ListenMode and ListenIP,
// and the accept loop that sets up one CLIENT_CONTEXT per connection and
// hands it to its own detached thread.
#include "access/server/server.h"

#include "access/server/buffers.h"
#include "access/server/io.h"
#include "access/server/sessions.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Accepts client connections and starts one thread for each. AcceptClients has SetUpListeners open
// the sockets the settings ask for, waits on them with poll, and passes an accepted socket to
// StartClient, which fills a zeroed context and starts ClientThread on it. Until that thread
// starts, the context and socket belong to this code; afterwards they belong to the thread. A
// readable stop descriptor makes the loop wait a bounded time for one more connection, which ends
// it if bServiceStop is set. Other threads read the host name through OwnHostName, under a mutex.
char szOwnHostName[kHostNameSize];
std::atomic<std::uint32_t> nAcceptCount{0};

namespace {

// Guards szOwnHostName between the accept loop, which sets it, and a stop
// on the control thread, which reads it.
std::mutex g_hostNameMutex;

// Counts both families together; entries beyond it are dropped without an error.
constexpr size_t kMaxListeners = 64;
// After the stop event, how long the loop still waits for the wake
// connection before it ends by itself.
constexpr int kWakeGraceMs = 1000;
// Threads get a small stack: the session's buffers live in the context.
constexpr size_t kThreadStackSize = 256 * 1024;

std::atomic<std::uint32_t> g_nextClientId{1};

struct Listener {
    int sock;
    int family;
};

// One listening socket: the wildcard address of `port`, or `node`.
// -1 on failure, with the console line.
int OpenListener(int family, const std::string& node, const std::string& port)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    // The node has to be a literal address and the port a number, so opening a listener needs no
    // name lookup. AI_PASSIVE with a null node yields the wildcard address.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* result = nullptr;
    // Port 0 would listen on a random port: a bad entry is a failure.
    char* end = nullptr;
    unsigned long portValue = std::strtoul(port.c_str(), &end, 10);
    // Takes 1 to 65535 with nothing after the digits: "110x" stops at the x and is refused, as are
    // "0" and an empty port.
    bool portOk = !port.empty() && end && *end == '\0' && portValue >= 1 && portValue <= 65535;
    if (!portOk || ::getaddrinfo(node.empty() ? nullptr : node.c_str(), port.c_str(), &hints, &result) != 0 ||
        !result) {
        ServerTrace("getaddrinfo failed with error\n");
        return -1;
    }
    int sock = ::socket(result->ai_family, result->ai_socktype | SOCK_CLOEXEC, result->ai_protocol);
    if (sock < 0) {
        ::freeaddrinfo(result);
        return -1;
    }
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Without V6ONLY the IPv6 wildcard socket would also claim the IPv4 port and clash with the
    // IPv4 listener when both families are enabled.
    if (result->ai_family == AF_INET6) {
        ::setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    int rc = ::bind(sock, result->ai_addr, result->ai_addrlen);
    ::freeaddrinfo(result);
    if (rc != 0) {
        ServerTrace("bind() failed with error\n");
        ::close(sock);
        return -1;
    }
    // The socket is bound but not yet listening; SetUpListeners starts that after all the binds
    // have worked.
    return sock;
}

// The entries of one kind in list order: "." IPv4; ":" (and no ".") IPv6.
std::vector<std::string> EntriesOf(const char* list, bool ipv6)
{
    std::vector<std::string> out;
    // The list is a run of NUL-terminated strings closed by an empty one, so an empty list ends at
    // once.
    for (const char* entry = list; *entry; entry += std::strlen(entry) + 1) {
        bool v4 = std::strchr(entry, '.') != nullptr;
        bool v6 = !v4 && std::strchr(entry, ':') != nullptr;
        if (ipv6 ? v6 : v4) {
            out.emplace_back(entry);
        }
    }
    return out;
}

bool SetUpListeners(std::vector<Listener>* listeners)
{
    const ACCESS_SERVER_SETTINGS& s = ServerSettings();
    const std::string defaultPort = std::to_string(s.PortNo);
    auto openKind = [&](int family) {
        bool v6 = family == AF_INET6;
        std::vector<std::string> entries;
        if (s.ListenMode) {
            entries = EntriesOf(s.ListenIP, v6);
        } else {
            entries.emplace_back();
        }
        for (const std::string& entry : entries) {
            if (listeners->size() >= kMaxListeners) {
                break;
            }
            std::string node;
            std::string port = defaultPort;
            if (s.ListenMode) {
                size_t blank = entry.find(' ');
                node = entry.substr(0, blank);
                if (blank != std::string::npos) {
                    port = entry.substr(blank + 1);
                }
            }
            int sock = OpenListener(family, node, port);
            if (sock < 0) {
                return false;
            }
            listeners->push_back({sock, family});
        }
        return true;
    };
    if (s.AddressFamily == 0 || s.AddressFamily == 2) {
        if (!openKind(AF_INET)) {
            return false;
        }
    }
    if (s.AddressFamily == 1 || s.AddressFamily == 2) {
        if (!openKind(AF_INET6)) {
            return false;
        }
    }
    if (listeners->empty()) {
        return false;
    }
    for (const Listener& l : *listeners) {
        if (::listen(l.sock, SOMAXCONN) != 0) {
            return false;
        }
    }
    char name[kHostNameSize];
    GetHostDomainName(name);
    {
        std::lock_guard lock(g_hostNameMutex);
        std::memcpy(szOwnHostName, name, sizeof szOwnHostName);
    }
    ServerTrace("host.domain=[%s]\n", name);
    return true;
}

void CloseSocket(int sock)
{
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

bool SetBufferOptions(int sock)
{
    int size = static_cast<int>(kSocketSendBuffer);
    if (::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        ServerTrace("setsockopt error(SO_SNDBUF)\n");
        return false;
    }
    size = static_cast<int>(kSocketRecvBuffer);
    if (::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
        ServerTrace("setsockopt error(SO_RCVBUF)\n");
        return false;
    }
    return true;
}

void AcceptLoopFailure(CLIENT_CONTEXT* client, int sock)
{
    CloseSocket(sock);
    FreeClientContext(client);
    ReleaseAcceptCount();
}

// A connection over AcceptLimit gets its one refusal line and is closed,
// before any record or thread is made for it.
void RefuseOverLimit(int sock, std::uint32_t count)
{
    const AccessServerProgram& program = CurrentProgram();
    ServerTrace(program.limitTraceFormat, static_cast<long>(static_cast<int>(count)));
    CLIENT_CONTEXT refused{};
    refused.Socket = sock;
    refused.nClientId = g_nextClientId.fetch_add(1);
    char line[64];
    int n = std::snprintf(line, sizeof line, program.limitReplyFormat, "exceeds an accepting limit.");
    // A fresh socket's send queue is empty: the line never blocks the loop.
    timeval tv{1, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SendBytes(&refused, line, static_cast<size_t>(n), 1);
    CloseSocket(sock);
}

// Steps 6-14 for one accepted socket. False when the connection was
// closed again.
bool StartClient(HANDLE completionPort, int sock, const sockaddr_storage& peer)
{
    const ACCESS_SERVER_SETTINGS& settings = ServerSettings();
    // The limit applies only with a receive time-out, which ends idle
    // sessions and so frees places.
    std::uint32_t limit = settings.Timeout != 0 ? settings.AcceptLimit : 0;
    std::uint32_t count = 0;
    bool counted = CountConnection(limit, &count);
    ServerTrace("nAcceptCount(%d) vs nAcceptLimit(%d)\n", static_cast<int>(count),
                static_cast<int>(settings.AcceptLimit));
    if (!counted) {
        RefuseOverLimit(sock, count);
        return false;
    }
    CLIENT_CONTEXT* client = NewClientContext();
    if (!client) {
        CloseSocket(sock);
        ReleaseAcceptCount();
        ServerTrace("CLIENT_CONTEXT alloc error\n");
        return false;
    }
    client->nClientId = g_nextClientId.fetch_add(1);
    ServerTrace("[%08x] memory alloc()\n", client->nClientId);
    client->hCompletionPort = completionPort;
    if (!completionPort) {
        ServerTrace("invalid CompletionPort\n");
        AcceptLoopFailure(client, sock);
        return false;
    }
    SERVER_SESSION& s = client->Session();
    client->Socket = sock;

    client->bIPv6 = peer.ss_family == AF_INET6;
    socklen_t length = client->bIPv6 ? sizeof client->sinListener6 : sizeof client->sinListener;
    sockaddr* local = client->bIPv6 ? reinterpret_cast<sockaddr*>(&client->sinListener6)
                                    : reinterpret_cast<sockaddr*>(&client->sinListener);
    if (::getsockname(sock, local, &length) != 0) {
        ServerTrace("getsockname error\n");
        AcceptLoopFailure(client, sock);
        return false;
    }
    std::snprintf(s.szHostName, sizeof s.szHostName, "%s", szOwnHostName);
    char name[NI_MAXHOST];
    if (::getnameinfo(local, length, name, sizeof name, nullptr, 0, NI_NAMEREQD) == 0 && std::strchr(name, '.')) {
        std::snprintf(s.szHostName, sizeof s.szHostName, "%.255s", name);
    }
    const void* localAddr = client->bIPv6 ? static_cast<const void*>(&client->sinListener6.sin6_addr)
                                          : static_cast<const void*>(&client->sinListener.sin_addr);
    int family = client->bIPv6 ? AF_INET6 : AF_INET;
    if (!::inet_ntop(family, localAddr, s.szLocalAddress, sizeof s.szLocalAddress)) {
        s.szLocalAddress[0] = '\0';
    }
    s.nLocalPort = ntohs(client->bIPv6 ? client->sinListener6.sin6_port : client->sinListener.sin_port);
    const void* peerAddr = client->bIPv6
                               ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr)
                               : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr);
    if (!::inet_ntop(family, peerAddr, s.szPeerAddress, sizeof s.szPeerAddress)) {
        ServerTrace(client->bIPv6 ? "inet_ntop(sinListener6.sin6_addr) = NULL\n"
                                  : "inet_ntop(sinListener.sin_addr) = NULL\n");
        AcceptLoopFailure(client, sock);
        return false;
    }
    if (!SetConnectionOptions(sock)) {
        AcceptLoopFailure(client, sock);
        return false;
    }

    ServerTrace("[%08x] SOCKET[%08x] Create thread.\n", client->nClientId, static_cast<unsigned>(sock));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, kThreadStackSize);
    // Registered before its thread runs, so that a stop beginning now waits
    // for the session (the process must not end under a running thread).
    RegisterSession(client);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, ClientThread, client);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        UnregisterSession(client);
        AcceptLoopFailure(client, sock);
        return false;
    }
    return true;
}

} // namespace

bool CountConnection(std::uint32_t limit, std::uint32_t* before)
{
    std::uint32_t count = nAcceptCount.load();
    do {
        *before = count;
        if (limit != 0 && count >= limit) {
            return false;
        }
    } while (!nAcceptCount.compare_exchange_weak(count, count + 1));
    return true;
}

void ReleaseAcceptCount()
{
    std::uint32_t count = nAcceptCount.load();
    while (count > 0 && !nAcceptCount.compare_exchange_weak(count, count - 1)) {
    }
}

std::string OwnHostName()
{
    std::lock_guard lock(g_hostNameMutex);
    return szOwnHostName;
}

bool SetConnectionOptions(int sock)
{
    const ACCESS_SERVER_SETTINGS& s = ServerSettings();
    if (s.SendDataTimeout) {
        timeval tv{static_cast<time_t>(s.SendDataTimeout), 0};
        ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    if (s.Timeout) {
        timeval tv{static_cast<time_t>(s.Timeout), 0};
        ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // Replies are whole lines or whole messages: sent at once, never held
    // back waiting for the client's delayed acknowledgement.
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return SetBufferOptions(sock);
}

// Returns 0 both after a stop and when the setup fails. A negative stopDescriptor means there is
// none to watch.
int AcceptClients(HANDLE completionPort, int stopDescriptor)
{
    std::vector<Listener> listeners;
    if (!SetUpListeners(&listeners)) {
        for (const Listener& l : listeners) {
            ::close(l.sock);
        }
        return 0;
    }
    std::vector<pollfd> fds;
    for (const Listener& l : listeners) {
        // fds[i] matches listeners[i], and the stop descriptor goes last, so polling just the
        // first nListeners entries leaves it out.
        fds.push_back({l.sock, POLLIN, 0});
    }
    if (stopDescriptor >= 0) {
        fds.push_back({stopDescriptor, POLLIN, 0});
    }
    const size_t nListeners = listeners.size();
    // Once this is set the stop descriptor is no longer polled; if it stayed readable, poll would
    // keep returning at once.
    bool stopSeen = false;
    for (;;) {
        ServerTrace("wait select()\n");
        for (pollfd& p : fds) {
            p.revents = 0;
        }
        // After the stop event only the listeners are watched, for a
        // bounded time: the wake connection normally ends the loop.
        int n = ::poll(fds.data(), stopSeen ? nListeners : fds.size(), stopSeen ? kWakeGraceMs : -1);
        if (n < 0) {
            if (errno != EINTR) {
                ServerTrace("select() failed with error %d.\n", WsaErrorFromErrno(errno));
            }
            continue;
        }
        if (n == 0 && stopSeen) {
            break;
        }
        // The value nListeners stands for none ready. The first ready listener is served, and
        // others with a waiting connection are reported again by the next poll.
        size_t ready = nListeners;
        for (size_t i = 0; i < nListeners; ++i) {
            if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) {
                ready = i;
                break;
            }
        }
        if (ready == nListeners) {
            if (stopDescriptor >= 0 && (fds.back().revents & POLLIN)) {
                stopSeen = true;
            }
            continue;
        }
        ServerTrace("wait accept()\n");
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        int sock = ::accept4(listeners[ready].sock, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        ServerTrace("start accept()\n");
        if (sock < 0) {
            WSASetLastError(WsaErrorFromErrno(errno));
            static const struct {
                int code;
                const char* text;
            } kNames[] = {{WSANOTINITIALISED, "WSANOTINITIALISED\n"}, {WSAENETDOWN, "WSAENETDOWN\n"},
                          {WSAEFAULT, "WSAEFAULT\n"},                 {WSAEINPROGRESS, "WSAEINPROGRESS\n"},
                          {WSAEINVAL, "WSAEINVAL\n"},                 {WSAEMFILE, "WSAEMFILE\n"},
                          {WSAENOBUFS, "WSAENOBUFS\n"},               {WSAENOTSOCK, "WSAENOTSOCK\n"},
                          {WSAEOPNOTSUPP, "WSAEOPNOTSUPP\n"},         {WSAEWOULDBLOCK, "WSAEWOULDBLOCK\n"}};
            const char* text = "UNKNOWN CODE\n";
            for (const auto& entry : kNames) {
                if (entry.code == WSAGetLastError()) {
                    text = entry.text;
                }
            }
            ServerTrace("%s", text);
            ServerTrace("invalid socket\n");
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory: pause instead of spinning.
                ::poll(nullptr, 0, 100);
            }
            continue;
        }
        ServerTrace("Accept Client sokect.(%08x)(%08x)\n", static_cast<unsigned>(sock),
                    static_cast<unsigned>(listeners[ready].sock));
        // With the service stopping, this connection is the wake-up or a late client; either is
        // closed unserved and ends the loop.
        if (bServiceStop) {
            ServerTrace("Service terminating.(%08x)(%08x)\n", static_cast<unsigned>(sock),
                        static_cast<unsigned>(listeners[ready].sock));
            CloseSocket(sock);
            CloseSocket(listeners[ready].sock);
            // Marks the socket as closed, so that the cleanup after the loop does not close the
            // same descriptor number a second time.
            listeners[ready].sock = -1;
            break;
        }
        // The result is not needed: on failure StartClient has already closed the socket and freed
        // the context, and the loop goes on.
        StartClient(completionPort, sock, peer);
    }
    for (const Listener& l : listeners) {
        if (l.sock >= 0) {
            ::close(l.sock);
        }
    }
    return 0;
}
