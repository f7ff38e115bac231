// Test and bench support of the suite: small socket helpers for the peers
// and servers started on loopback: a free TCP port on 127.0.0.1 that stays
// the test's own, a port that refuses, a listener and a connection there,
// and a send that writes a whole buffer.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace loopback {

// Whether `port` can be bound now on 127.0.0.1 (and on ::1 when `ipv6Too`
// and ::1 exists).
inline bool Bindable(int port, bool ipv6Too)
{
    int s4 = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = s4 >= 0 && bind(s4, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s4 >= 0) {
        close(s4);
    }
    if (ok && ipv6Too) {
        int s6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 b{};
        b.sin6_family = AF_INET6;
        b.sin6_addr = in6addr_loopback;
        b.sin6_port = htons(static_cast<uint16_t>(port));
        ok = s6 < 0 || bind(s6, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0 || errno == EADDRNOTAVAIL;
        if (s6 >= 0) {
            close(s6);
        }
    }
    return ok;
}

// Claims `port` for this process until it ends: a lock on a file named by
// the port, which another test process cannot take. True when claimed, or
// when no lock file can be made at all.
inline bool ClaimPort(int port)
{
    std::string dir = "/tmp/zov-test-ports-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    int fd = open((dir + "/" + std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true; // the descriptor stays open: the claim ends with the process
}

// A port for a test's own server or peer, 0 when none could be had. A port
// merely free at the call could be taken before the server binds it: by a
// listener or a client's own end the kernel picks (so the ports come from
// below the kernel's ephemeral range), or by another test (so each is
// claimed). `ipv6Too`: free on ::1 as well.
inline int FreePort(bool ipv6Too = false)
{
    int ephemeralLow = 32768;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d", &ephemeralLow) != 1) {
            ephemeralLow = 32768;
        }
        std::fclose(f);
    }
    const int span = 12288;
    const int first = ephemeralLow - span >= 1024 ? ephemeralLow - span : 1024;
    const int count = ephemeralLow - first;
    if (count <= 0) {
        return 0;
    }
    static std::atomic<unsigned> next{static_cast<unsigned>(getpid()) * 7919u};
    for (int attempt = 0; attempt < count; ++attempt) {
        int port = first + static_cast<int>(next.fetch_add(1) % static_cast<unsigned>(count));
        if (Bindable(port, ipv6Too) && ClaimPort(port)) {
            return port;
        }
    }
    return 0;
}

// A port that refuses connections while the returned socket stays open:
// bound on every IPv4 address and not listening, so no other program can
// take it and no connection's own end can be given it. -1 when none.
inline int RefusingPort(int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// A socket listening on 127.0.0.1 at a port the kernel picks, stored in
// *port; -1 when no socket could be made.
inline int Listen(int backlog, int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, backlog);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// A TCP connection to 127.0.0.1:`port`; -1 when it cannot be made.
inline int Connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writes all of `data`; false when the connection failed first.
inline bool SendAll(int fd, const std::string& data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

} // namespace loopback
