// Which addresses zovpop3d listens on: AddressFamily without ListenMode
// (wildcards of each family), ListenMode with exactly its entries, and
// entries that make the set-up fail instead of listening anywhere.
#include "pop3d-e2e.h"

#include <cstdlib>

namespace pop3e2e {
namespace {

bool Answers(const std::string& address, int port)
{
    Client c;
    return c.Connect(address, port) && c.ReadLine().rfind("+OK ZOV POP3 Server (2.26)  Ready <", 0) == 0;
}

// Without ::1 on this machine the IPv6 cases run again in a private
// network namespace with its own loopback.
bool RerunInNamespace()
{
    if (HaveIPv6Loopback() || std::getenv("ZOV_POP3FW_NETNS")) {
        return false;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string command = "ip link set lo up && ZOV_POP3FW_NETNS=1 exec '" + self + "' --gtest_filter=" + filter;
    pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/bin/unshare", "unshare", "-n", "/bin/sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "namespace run failed";
    return true;
}

class ListenTest : public Pop3dTest {};

TEST_F(ListenTest, AddressFamilyWithoutListenMode)
{
    if (RerunInNamespace()) {
        return;
    }
    ASSERT_TRUE(HaveIPv6Loopback());
    struct Case {
        DWORD family;
        bool v4, v6;
        const char* printed;
    };
    const std::vector<Case> cases = {{0, true, false, "IPv4"}, {1, false, true, "IPv6"}, {2, true, true, "IPv4/6"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        SetDword(kGlobalKey, "AddressFamily", c.family);
        size_t index = StartServer();
        ASSERT_TRUE(WaitGreeting(c.v4 ? "127.0.0.1" : "::1", port_));
        EXPECT_EQ(Answers("127.0.0.1", port_), c.v4);
        EXPECT_EQ(Answers("::1", port_), c.v6);
        ServerResult r = Interrupt(index);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_NE(r.console.find(std::string("Host IP version     ") + c.printed + "\n"), std::string::npos);
        EXPECT_NE(r.console.find("Pop3 IP             permit all\n"), std::string::npos);
        EXPECT_NE(r.console.find("(error) accept clients.\n"), std::string::npos);
    }
}

// Exactly the entries of the configured families are bound, each on its
// own port; PortNo itself and other loopback addresses stay closed.
TEST_F(ListenTest, ListenModeBindsExactlyItsEntries)
{
    if (RerunInNamespace()) {
        return;
    }
    ASSERT_TRUE(HaveIPv6Loopback());
    const std::vector<int> ports = FreePorts(3, port_);
    ASSERT_EQ(ports.size(), 3u);
    const int p4 = ports[0];
    const int p6 = ports[1];
    const int p4b = ports[2];
    const std::vector<std::string> entries = {"127.0.0.1 " + std::to_string(p4), "::1 " + std::to_string(p6),
                                              "127.0.0.2 " + std::to_string(p4b)};
    SetListenIP(entries);
    SetDword(kOwnKey, "ListenMode", 1);
    struct Probe {
        std::string address;
        int port;
    };
    const std::vector<Probe> probes = {{"127.0.0.1", p4}, {"::1", p6},       {"127.0.0.2", p4b}, {"127.0.0.1", port_},
                                       {"::1", port_},    {"127.0.0.2", p4}, {"127.0.0.1", p4b}, {"::1", p4}};
    struct Case {
        DWORD family;
        std::vector<bool> open; // per probe
    };
    const std::vector<Case> cases = {
        {0, {true, false, true, false, false, false, false, false}},
        {1, {false, true, false, false, false, false, false, false}},
        {2, {true, true, true, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        SetDword(kGlobalKey, "AddressFamily", c.family);
        size_t index = StartServer();
        ASSERT_TRUE(WaitGreeting(c.family == 1 ? "::1" : "127.0.0.1", c.family == 1 ? p6 : p4));
        for (size_t i = 0; i < probes.size(); ++i) {
            EXPECT_EQ(Answers(probes[i].address, probes[i].port), c.open[i])
                << probes[i].address << " " << probes[i].port;
        }
        ServerResult r = Interrupt(index);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        std::string permit = "Pop3 IP             permit \"" + entries[0] + "\" \"" + entries[1] + "\" \"" +
                             entries[2] + "\"\n";
        EXPECT_NE(r.console.find(permit), std::string::npos) << r.console;
        // The wake connection reached the loop: a regular stop.
        EXPECT_NE(r.console.find("Service terminating."), std::string::npos) << r.console;
    }
}

// A bad address or port ends the service after its console line; it never
// listens on a port chosen by the system.
TEST_F(ListenTest, BadEntriesFailTheSetUp)
{
    SetDword(kOwnKey, "ListenMode", 1);
    struct Case {
        std::string entry;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1 0", "getaddrinfo failed with error\n"},
        {"127.0.0.1 65536", "getaddrinfo failed with error\n"},
        {"127.0.0.1 11x", "getaddrinfo failed with error\n"},
        {"127.0.0.300 " + std::to_string(port_), "getaddrinfo failed with error\n"},
        {"192.0.2.7 " + std::to_string(port_), "bind() failed with error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        SetListenIP({c.entry});
        size_t index = StartServer();
        ServerResult r = WaitExit(index);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_NE(r.console.find(c.line), std::string::npos) << r.console;
        EXPECT_NE(r.console.find("(error) accept clients.\n"), std::string::npos);
        EXPECT_EQ(r.console.find("host.domain="), std::string::npos);
    }
}

// A port already taken stops the service the same way.
TEST_F(ListenTest, PortInUseStopsTheService)
{
    size_t first = StartServer();
    ASSERT_TRUE(WaitReady());
    // Same port, another root: the pipe does not stop it, the bind does.
    ScopedZovRoot other("zov-pop3fw2");
    ASSERT_TRUE(other.ok());
    SetDword(kOwnParameters, "PortNo", static_cast<DWORD>(port_));
    size_t second = StartServer();
    ServerResult r = WaitExit(second);
    EXPECT_NE(r.console.find("bind() failed with error\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("(error) accept clients.\n"), std::string::npos);
    root_.Use(dir_);
    EXPECT_EQ(Interrupt(first).exitCode, 0);
}

} // namespace
} // namespace pop3e2e
