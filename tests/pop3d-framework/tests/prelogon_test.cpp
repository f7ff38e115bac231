// Connections before logon are bounded: 200 idle connections and then one
// line of 130,000 bytes on each cost the server less than 10 MB once the
// lines are worked off; a client
// that trickles bytes or lines is closed within Timeout of its start;
// AcceptLimit holds however many clients connect at once.
#include "pop3d-e2e.h"

#include <atomic>
#include <memory>

namespace pop3e2e {
namespace {

// The resident size of a process in KiB (0 when unreadable).
long ResidentKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

class PreLogonTest : public Pop3dTest {};

TEST_F(PreLogonTest, IdleConnectionsAndLongLinesCostLessThanTenMegabytes)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator and shadow memory decide the resident size";
#endif
    constexpr size_t kConnections = 200;
    size_t index = StartServer();
    ASSERT_TRUE(WaitReady());
    const long before = ResidentKiB(Pid(index));
    ASSERT_GT(before, 0);

    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < kConnections; ++i) {
        clients.push_back(std::make_unique<Client>());
        ASSERT_TRUE(clients.back()->Connect("127.0.0.1", port_));
        ASSERT_EQ(clients.back()->ReadLine().rfind("+OK ZOV POP3 Server", 0), 0u);
    }
    const long idle = ResidentKiB(Pid(index));
    // Every line is in flight before the first answer is read.
    const std::string line = std::string(130000, 'x') + "\r\n";
    std::thread sender([&] {
        for (auto& c : clients) {
            EXPECT_TRUE(c->Send(line));
        }
    });
    const std::string echo = "-ERR unknown or invalid command in this state [" + std::string(80, 'x') + "]\r\n";
    for (auto& c : clients) {
        EXPECT_EQ(c->ReadLine(), echo);
    }
    sender.join();
    // A thread gives its long line's areas back when it starts on the next
    // line: once a short line is answered on every connection, no area of
    // the long ones is left.
    for (auto& c : clients) {
        ASSERT_TRUE(c->Send("X\r\n"));
    }
    for (auto& c : clients) {
        EXPECT_EQ(c->ReadLine(), "-ERR unknown or invalid command in this state [X]\r\n");
    }
    const long after = ResidentKiB(Pid(index));
    EXPECT_LT(after - before, 10 * 1024) << "before " << before << " KiB, idle " << idle << " KiB, after " << after
                                         << " KiB";
    clients.clear();
    EXPECT_EQ(Interrupt(index).exitCode, 0);
}

// Timeout 3: a client sending a byte every 2 s, or a whole command every
// 2 s without logging on, is closed within 4 s of its first byte.
TEST_F(PreLogonTest, TrickleBeforeLogonIsClosedWithinTheTimeout)
{
    SetDword(kOwnKey, "Timeout", 3);
    size_t index = StartServer();
    ASSERT_TRUE(WaitReady());
    struct Case {
        const char* name;
        std::vector<std::string> pieces; // one every 2 s
    };
    const std::vector<Case> cases = {
        {"a byte", {"N", "O", "O", "P", "\r", "\n", "N", "O"}},
        {"a line", {"NOOP\r\n", "NOOP\r\n", "NOOP\r\n", "NOOP\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        ASSERT_TRUE(client.Connect("127.0.0.1", port_));
        ASSERT_EQ(client.ReadLine().rfind("+OK", 0), 0u);
        auto first = std::chrono::steady_clock::now();
        bool closed = false;
        for (const std::string& piece : c.pieces) {
            // A send into a closed connection may fail or not; the close
            // itself is what the receive below sees.
            send(client.fd(), piece.data(), piece.size(), MSG_NOSIGNAL);
            auto next = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            for (;;) {
                int left = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now())
                        .count());
                pollfd p{client.fd(), POLLIN, 0};
                if (left <= 0 || poll(&p, 1, left) <= 0) {
                    break;
                }
                char buf[512];
                ssize_t n = recv(client.fd(), buf, sizeof buf, 0);
                if (n <= 0) {
                    closed = true;
                    break;
                }
            }
            if (closed) {
                break;
            }
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
        EXPECT_TRUE(closed);
        EXPECT_LT(seconds, 4.0);
    }
    ServerResult r = Interrupt(index);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("read() SOCKET_ERROR OTHER CODE=10060"), std::string::npos);
}

// Fifty clients at once against AcceptLimit 5, three times: never more
// than five greeted, every other one refused with the limit's line.
TEST_F(PreLogonTest, AcceptLimitHoldsUnderConcurrentConnects)
{
    constexpr size_t kClients = 50;
    constexpr size_t kLimit = 5;
    SetDword(kOwnKey, "AcceptLimit", kLimit);
    SetDword(kOwnKey, "Timeout", 300);
    size_t index = StartServer();
    ASSERT_TRUE(WaitReady());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The places of the last round are free again once a probe is
        // greeted; it leaves at once.
        ASSERT_TRUE(WaitReady());
        std::vector<std::unique_ptr<Client>> clients(kClients);
        std::vector<std::string> first(kClients);
        std::atomic<size_t> ready{0};
        std::vector<std::thread> threads;
        for (size_t i = 0; i < kClients; ++i) {
            clients[i] = std::make_unique<Client>();
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                while (ready.load() < kClients) {
                    std::this_thread::yield();
                }
                if (clients[i]->Connect("127.0.0.1", port_)) {
                    first[i] = clients[i]->ReadLine();
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        size_t greeted = 0;
        size_t refused = 0;
        for (const std::string& line : first) {
            greeted += line.rfind("+OK ZOV POP3 Server", 0) == 0;
            refused += line == "-ERR exceeds an accepting limit.\r\n";
        }
        EXPECT_LE(greeted, kLimit);
        EXPECT_GE(greeted, 1u);
        EXPECT_EQ(greeted + refused, kClients);
    }
    EXPECT_EQ(Interrupt(index).exitCode, 0);
}

} // namespace
} // namespace pop3e2e
