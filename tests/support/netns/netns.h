// Test support for name look-ups that must never leave the test: a private
// network and mount namespace for the whole test program, and test name
// servers (dnsmasq, or a scripted python3-dnslib server) started inside it.
//
// Usage in a test file:
//   #include "tests/support/netns/netns.h"
//   TEST(X, Y) {
//       ZOV_REQUIRE_NETNS();                      // skips with the reason when not root
//       netns::DnsPeer dns;
//       ASSERT_TRUE(dns.Start(netns::DnsmasqArgv(dir, "127.0.0.1", 53,
//           {"--mx-host=a.test,mx1.a.test,10", "--host-record=mx1.a.test,127.0.0.5"}),
//           dir + "/dnsmasq.log", "127.0.0.1", 53)) << dns.Log();
//       ...
//   }
// Including this header enters the namespace before main (no thread exists
// yet, which unshare of the mount namespace needs): inside, only "lo" is up
// (127.0.0.0/8 and ::1, every 127.x address usable), /etc/resolv.conf names
// 127.0.0.1 and ::1, /etc/hosts holds only localhost, /etc/nsswitch.conf has
// "hosts: files dns", and the nscd and resolved socket directories are
// hidden. Every child a test starts inherits it; port 53 is free for the
// test's servers. The script netns-run beside this file does the same for a
// command line.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace netns {

struct EntryState {
    bool inside = false;
    std::string why;         // why not, when not inside
    std::string dir;         // the private /etc files
    pid_t owner = 0;
};

inline EntryState& State()
{
    static EntryState s;
    return s;
}

inline bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

inline bool LoopbackUp(std::string* why)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::string("socket: ") + strerror(errno);
        return false;
    }
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags |= IFF_UP;
        ok = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    if (!ok) {
        *why = std::string("bringing lo up: ") + strerror(errno);
    }
    close(fd);
    return ok;
}

inline void RemoveEtcDir()
{
    EntryState& s = State();
    if (!s.dir.empty() && getpid() == s.owner) {
        std::error_code ec;
        std::filesystem::remove_all(s.dir, ec);
    }
}

// Puts this process into a new network and mount namespace with the private
// resolver files. Returns false with the reason when that is not possible.
inline bool Enter(std::string* why)
{
    const char* marker = getenv("ZOV_NETNS");
    if (marker && std::string(marker) == "1") {
        return true;   // started by netns-run
    }
    if (geteuid() != 0) {
        *why = "a private network namespace needs root (CI runs as root)";
        return false;
    }
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        *why = std::string("unshare: ") + strerror(errno);
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = std::string("making mounts private: ") + strerror(errno);
        return false;
    }
    if (!LoopbackUp(why)) {
        return false;
    }
    std::string tmpl = "/tmp/zov-netns-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        *why = std::string("mkdtemp: ") + strerror(errno);
        return false;
    }
    EntryState& s = State();
    s.dir = tmpl;
    s.owner = getpid();
    atexit(RemoveEtcDir);
    const std::pair<const char*, const char*> files[] = {
        {"resolv.conf", "nameserver 127.0.0.1\nnameserver ::1\n"},
        {"hosts", "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n"},
        {"nsswitch.conf", "hosts: files dns\n"},
    };
    for (const auto& [name, text] : files) {
        std::string src = s.dir + "/" + name;
        std::string dst = std::string("/etc/") + name;
        if (!WriteText(src, text)) {
            *why = "cannot write " + src;
            return false;
        }
        if (access(dst.c_str(), F_OK) == 0 && mount(src.c_str(), dst.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            *why = "bind mount over " + dst + ": " + strerror(errno);
            return false;
        }
    }
    for (const char* d : {"/run/nscd", "/var/run/nscd", "/run/systemd/resolve"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(d, ec) &&
            mount("zov-netns-hidden", d, "tmpfs", 0, "size=16k,mode=0755") != 0) {
            *why = std::string("hiding ") + d + ": " + strerror(errno);
            return false;
        }
    }
    setenv("ZOV_NETNS", "1", 1);
    return true;
}

inline bool EnterAtStart()
{
    EntryState& s = State();
    s.inside = Enter(&s.why);
    return s.inside;
}

inline const bool kEnteredAtStart = EnterAtStart();

inline bool Inside() { return State().inside; }
inline const std::string& WhyNot() { return State().why; }

#define ZOV_REQUIRE_NETNS()                                                        \
    do {                                                                           \
        if (!::netns::Inside()) {                                                  \
            GTEST_SKIP() << "needs a private network namespace: " << ::netns::WhyNot(); \
        }                                                                          \
    } while (0)

// Fills a sockaddr for a numeric IPv4 or IPv6 address and a port.
inline socklen_t MakeAddr(const std::string& addr, int port, sockaddr_storage* ss)
{
    *ss = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(ss);
    if (inet_pton(AF_INET, addr.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        return sizeof(sockaddr_in);
    }
    if (inet_pton(AF_INET6, addr.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        return sizeof(sockaddr_in6);
    }
    return 0;
}

// Sends one query (type A for "zov-ready.") and waits up to `ms` for any
// answer: a server that answers anything is listening.
inline bool DnsAnswers(const std::string& addr, int port, int ms)
{
    sockaddr_storage ss;
    socklen_t len = MakeAddr(addr, port, &ss);
    if (len == 0) {
        return false;
    }
    int fd = socket(ss.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    static const unsigned char query[] = {0x5a, 0x4f, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0,
                                          9, 'z', 'o', 'v', '-', 'r', 'e', 'a', 'd', 'y', 0,
                                          0, 1, 0, 1};
    bool ok = false;
    if (sendto(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&ss), len) == sizeof query) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) == 1 && (p.revents & POLLIN)) {
            unsigned char buf[1500];
            ok = recv(fd, buf, sizeof buf, 0) >= 12;
        }
    }
    close(fd);
    return ok;
}

// The argv of a dnsmasq that serves only what `records` says (--mx-host,
// --host-record, --local and the like) on one address and port, reads no
// configuration or hosts file, forwards nothing and logs every query to its
// standard error. Its pid file stays in `dir`.
inline std::vector<std::string> DnsmasqArgv(const std::string& dir, const std::string& listen, int port,
                                            const std::vector<std::string>& records)
{
    std::vector<std::string> argv = {"/usr/sbin/dnsmasq",
                                     "--keep-in-foreground",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--conf-file=/dev/null",
                                     "--bind-interfaces",
                                     "--listen-address=" + listen,
                                     "--port=" + std::to_string(port),
                                     "--pid-file=" + dir + "/dnsmasq-" + listen + "-" + std::to_string(port) + ".pid",
                                     "--user=root",
                                     "--log-queries",
                                     "--log-facility=-"};
    argv.insert(argv.end(), records.begin(), records.end());
    return argv;
}

// One test name server process: started with its output in a log file,
// ready once it answers a query, stopped (TERM, then KILL) on destruction.
class DnsPeer {
public:
    DnsPeer() = default;
    DnsPeer(const DnsPeer&) = delete;
    DnsPeer& operator=(const DnsPeer&) = delete;
    ~DnsPeer() { Stop(); }

    bool Start(const std::vector<std::string>& argv, const std::string& logPath, const std::string& addr, int port,
               int readySeconds = 30)
    {
        logPath_ = logPath;
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log < 0 || in < 0) {
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in, 0);
            dup2(log, 1);
            dup2(log, 2);
            execv(args[0], args.data());
            _exit(127);
        }
        close(log);
        close(in);
        if (pid_ < 0) {
            return false;
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(readySeconds);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (DnsAnswers(addr, port, 200)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Stop();
        return false;
    }

    void Stop()
    {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // What the server logged so far (queries, for dnsmasq).
    std::string Log() const
    {
        std::ifstream in(logPath_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    pid_t pid_ = -1;
    std::string logPath_;
};

}  // namespace netns
