// Helpers of the POP3 server's end-to-end tests: a private root with the
// server's settings, free loopback ports, zovpop3d started in debug mode
// with its console captured, and a small line client.
#pragma once
#include "platform/registry/registry.h"
#include "tests/support/loopback.h"
#include "tests/support/temproot.h"
#include "tests/support/testfiles.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pop3e2e {

// Runs zovpop3d as a child process and talks to it over loopback. SetUp chooses the root and port
// and stores the settings, StartServer forks the server and keeps its pid and console path under
// one index, and WaitReady polls until a greeting arrives. Client then carries the dialogue, and
// Interrupt or WaitExit reaps the child and returns its exit code and console. TearDown kills what
// a test left running.
inline const std::string kBin = ZOV_BIN_DIR;
inline const std::string kServer = kBin + "/zovpop3d";
inline constexpr const char* kOwnKey = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D";
inline constexpr const char* kOwnParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters";
inline constexpr const char* kGlobalKey = "SOFTWARE\\KAVRO\\NQT";

using testfiles::ReadFile;
using testfiles::WaitFor;

inline bool IsIPv6(const std::string& address) { return address.find(':') != std::string::npos; }

// A port of the test's own, free on both loopback addresses.
inline int FreePort() { return loopback::FreePort(true); }

// `n` free ports, distinct from each other and from `other`.
inline std::vector<int> FreePorts(size_t n, int other)
{
    std::vector<int> out;
    // The cap of 200 attempts keeps the loop finite when FreePort gives 0 or repeats itself; the
    // result may then hold fewer than n ports.
    for (int attempt = 0; out.size() < n && attempt < 200; ++attempt) {
        int p = FreePort();
        if (p && p != other && std::find(out.begin(), out.end(), p) == out.end()) {
            out.push_back(p);
        }
    }
    return out;
}

// Whether ::1 can be used on this machine (or in this namespace).
inline bool HaveIPv6Loopback()
{
    int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    sockaddr_in6 b{};
    b.sin6_family = AF_INET6;
    b.sin6_addr = in6addr_loopback;
    // The port stays 0 from the zeroed struct, so the kernel picks one and a port in use cannot
    // make the bind fail.
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
    close(s);
    return ok;
}

// A blocking line client with generous time-outs.
class Client {
public:
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() { Close(); }

    // One connect attempt; false when refused.
    bool Connect(const std::string& address, int port)
    {
        // Drops an earlier connection and its unread bytes, so a reused client cannot return a
        // line of the previous session.
        Close();
        sockaddr_storage ss{};
        socklen_t len = 0;
        if (IsIPv6(address)) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            a->sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, address.c_str(), &a->sin_addr);
            len = sizeof *a;
        }
        fd_ = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
            Close();
            return false;
        }
        // Set after connect, so the 30 s bound each later receive and send but not the connect
        // itself; without them a silent server would hang the test.
        timeval tv{30, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        return true;
    }
    void Close()
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
        buffer_.clear();
    }
    bool Send(const std::string& data) { return loopback::SendAll(fd_, data); }
    // The next line with its CR LF; "" when the connection ended first.
    std::string ReadLine()
    {
        // One recv may bring several lines or part of one. If two lines arrive together, this call
        // returns the first and the next call takes the second from buffer_ without touching the
        // socket; a line split over two segments is joined by looping.
        for (;;) {
            size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf + 1);
                buffer_.erase(0, lf + 1);
                return line;
            }
            char chunk[4096];
            ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            // Covers the peer's close, an error and the 30 s time-out alike. An empty line from
            // the server still comes back as CR LF, so it differs from this result.
            if (n <= 0) {
                return "";
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    // True when the server closed the connection (after any pending bytes).
    bool EndsWithoutMore()
    {
        char c;
        ssize_t n = recv(fd_, &c, 1, 0);
        // A reset counts as closed too. A time-out also gives a negative n but another errno, so a
        // connection that is merely silent yields false.
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string buffer_;
};

struct ServerResult {
    int exitCode = -1;
    std::string console;
};

// Runs a program to its end (at most 120 s), its output in a file of `dir`.
inline ServerResult RunTool(const std::vector<std::string>& argv, const std::string& dir,
                            const std::string& input = "")
{
    static int counter = 0;
    std::string out = dir + "/tool" + std::to_string(++counter) + ".txt";
    std::string inPath = dir + "/tool" + std::to_string(counter) + ".in";
    {
        std::ofstream(inPath, std::ios::binary) << input;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the copies, so the tool keeps 0, 1 and 2 while fd and in
        // vanish at execv. Output and errors share one file offset and do not overwrite each
        // other.
        dup2(in, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fd);
    close(in);
    unlink(inPath.c_str()); // what a tool read (a password) stays nowhere
    ServerResult r;
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // A normal exit gives its own status; death by a signal gives 128 plus its number, so the
    // SIGKILL after the time-out shows as 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.console = ReadFile(out);
    return r;
}

class Pop3dTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        dir_ = root_.path();
        chmod(dir_.c_str(), 0755);
        unsetenv("ZOV_SERVICE");
        port_ = FreePort();
        ASSERT_NE(port_, 0);
        SetDword(kOwnParameters, "PortNo", static_cast<DWORD>(port_));
        SetText(kGlobalKey, "HostName", "localhost");
    }
    void TearDown() override
    {
        for (pid_t pid : children_) {
            // WaitExit stores -1 for a reaped child. That entry has to be skipped, because -1
            // means any child to waitpid and every reachable process to kill. A result of 0 means
            // still running; for a child that has ended, this call reaps it.
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    static void SetValue(const char* keyPath, const char* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetDword(const char* key, const char* name, DWORD value)
    {
        SetValue(key, name, REG_DWORD, &value, sizeof value);
    }
    static void SetText(const char* key, const char* name, const std::string& text)
    {
        SetValue(key, name, REG_SZ, text.data(), static_cast<DWORD>(text.size()));
    }
    // ListenIP entries, NUL-separated, no NUL after the last.
    static void SetListenIP(const std::vector<std::string>& entries)
    {
        std::string data;
        for (const std::string& e : entries) {
            if (!data.empty()) {
                data += '\0';
            }
            data += e;
        }
        SetValue(kOwnKey, "ListenIP", REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
    }

    // Starts zovpop3d -debug; returns its index for Stop/Console.
    size_t StartServer(const std::vector<std::string>& extraEnv = {})
    {
        // Pid and console path are pushed together below, so one index fits both vectors. Nothing
        // here waits for the port to open.
        size_t index = children_.size();
        std::string out = dir_ + "/console" + std::to_string(index) + ".txt";
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            for (const std::string& e : extraEnv) {
                // putenv keeps the pointer instead of copying, which holds here because the
                // strings live until execl. It runs in the child, so the test process keeps its
                // own environment.
                putenv(const_cast<char*>(e.c_str()));
            }
            execl(kServer.c_str(), kServer.c_str(), "-debug", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fd);
        close(in);
        children_.push_back(pid);
        consoles_.push_back(out);
        return index;
    }
    std::string Console(size_t index = 0) const { return ReadFile(consoles_.at(index)); }
    pid_t Pid(size_t index = 0) const { return children_.at(index); }

    // Waits until the server answers with a greeting on `address`:`port`.
    bool WaitGreeting(const std::string& address, int port, int seconds = 60)
    {
        return WaitFor(
            [&] {
                // Each attempt is a new connection, closed when the lambda returns. A first line
                // other than +OK counts as not ready and is tried again.
                Client c;
                return c.Connect(address, port) && c.ReadLine().rfind("+OK ", 0) == 0;
            },
            seconds);
    }
    bool WaitReady() { return WaitGreeting("127.0.0.1", port_); }

    // Waits for the server to end by itself.
    ServerResult WaitExit(size_t index = 0, int seconds = 60)
    {
        ServerResult r;
        int status = 0;
        pid_t pid = children_.at(index);
        if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            // -2 marks a server that had to be killed here, apart from 137 for one killed from
            // elsewhere.
            r.exitCode = -2;
        } else {
            r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // The pid is reaped and the system may give it to another process, so TearDown must not
        // signal it.
        children_[index] = -1;
        r.console = Console(index);
        // A sanitizer's report goes to the console: shown with the failure.
        if (r.exitCode == 66) {
            std::fprintf(stderr, "server %zu exited 66; its console:\n%s\n", index, r.console.c_str());
        }
        return r;
    }
    // Ctrl+C of the debug mode.
    ServerResult Interrupt(size_t index = 0)
    {
        // Call this once per index and only for a server not yet waited for, since the entry is -1
        // afterwards.
        kill(children_.at(index), SIGINT);
        return WaitExit(index);
    }

    std::string SpoolDir() const { return dir_ + "/var/spool/zov/mail/"; }

    ScopedZovRoot root_{"zov-pop3fw"};
    std::string dir_;
    int port_ = 0;
    std::vector<pid_t> children_;
    std::vector<std::string> consoles_;
};

} // namespace pop3e2e
