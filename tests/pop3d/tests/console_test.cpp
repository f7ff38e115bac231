// The console of the POP3 service stays bounded: 10,000 sessions (logon,
// STAT, LIST, UIDL, QUIT on 100 messages each) against the installed
// service leave its console and the one rotated copy under twice the
// rotation size together, and the newest lines (the stop) are kept.
#include "tests/pop3d/tests/pop3-e2e.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

using namespace pop3test;

constexpr int kUsers = 16;
constexpr int kSessionsEach = 625; // 10,000 in all
constexpr int kMessages = 100;
constexpr std::uintmax_t kRotateSize = 16u << 20;

class ConsoleBound : public InstalledServerTest {
protected:
    std::uintmax_t SizeOf(const std::string& path) const
    {
        std::error_code ec;
        std::uintmax_t size = std::filesystem::file_size(path, ec);
        return ec ? 0 : size;
    }
    // One whole listing session; empty when it went as it should.
    std::string Session(const std::string& user)
    {
        LineClient c;
        if (!c.Connect(port_) || c.ReadLine().rfind("+OK", 0) != 0) {
            return "greeting";
        }
        if (c.Ask("USER " + user).rfind("+OK", 0) != 0 || c.Ask("PASS " + user + "-pw").rfind("+OK", 0) != 0) {
            return "logon";
        }
        if (c.Ask("STAT").rfind("+OK 100 ", 0) != 0) {
            return "STAT";
        }
        for (const char* command : {"LIST", "UIDL"}) {
            c.Send(std::string(command) + "\r\n");
            std::string reply = c.ReadMulti();
            if (std::count(reply.begin(), reply.end(), '\n') != kMessages + 2) {
                return command;
            }
        }
        return c.Ask("QUIT").rfind("+OK", 0) == 0 ? "" : "QUIT";
    }
};

TEST_F(ConsoleBound, TenThousandSessionsStayUnderTwiceTheRotationSize)
{
    for (int u = 0; u < kUsers; ++u) {
        std::string user = "c" + std::to_string(u);
        std::string maildrop = AddUser(user, user + "-pw");
        for (int i = 0; i < kMessages; ++i) {
            WriteFile(maildrop + "M" + std::to_string(1000 + i) + ".MSG",
                      "Subject: " + std::to_string(i) + "\r\n\r\nA line of the message body.\r\n.\r\n");
        }
    }
    Install();
    ASSERT_EQ(Svc("start").exitCode, 0);
    ASSERT_TRUE(Greets());

    std::atomic<int> failed{0};
    std::string firstError;
    std::mutex errorLock;
    std::vector<std::thread> clients;
    for (int u = 0; u < kUsers; ++u) {
        clients.emplace_back([&, u] {
            for (int s = 0; s < kSessionsEach; ++s) {
                std::string error = Session("c" + std::to_string(u));
                if (!error.empty()) {
                    std::lock_guard lock(errorLock);
                    if (failed++ == 0) {
                        firstError = error;
                    }
                }
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    EXPECT_EQ(failed.load(), 0) << firstError;
    ASSERT_EQ(Svc("stop").exitCode, 0);

    const std::string console = dir_ + "/var/log/zov/ZOVPOP3D.console";
    std::uintmax_t total = SizeOf(console) + SizeOf(console + ".1");
    EXPECT_GT(SizeOf(console + ".1"), 0u) << "10,000 traced sessions pass the rotation size once at least";
    EXPECT_LT(total, 2 * kRotateSize);
    // The stop is the newest part: it reached the live file.
    EXPECT_NE(ReadFile(console).find("Service Stoped.\n"), std::string::npos);
}

} // namespace
