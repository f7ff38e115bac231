// Open-file limit: started with a soft limit of 1024 under a hard limit of
// 65536 (or the test's own hard limit when lower: raising a hard limit
// needs a privilege a container may lack), the server raises its soft
// limit, says so in its settings dump, and 500 poplib sessions logged on
// at once all succeed.
#include "tests/pop3d/tests/pop3-e2e.h"

#include <sys/resource.h>

namespace {

using namespace pop3test;

class Descriptors : public Pop3ServerTest {};

TEST_F(Descriptors, FiveHundredConcurrentSessionsUnderASoftLimitOf1024)
{
    constexpr int kSessions = 500;
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    const rlim_t hard = own.rlim_max < 65536 ? own.rlim_max : 65536;
    if (hard < 4096) {
        GTEST_SKIP() << "hard limit " << own.rlim_max << " leaves no room for the sessions";
    }
    const std::string hardText = std::to_string(hard);
    // One shell for the 500 accounts: a tool run each would take a minute.
    const std::string script = "for n in $(seq 1 " + std::to_string(kSessions) + "); do echo pw$n | " + kBin +
                               "/zovnet user add fd$n --home " + dir_ + "/home/fd$n && " + kBin +
                               "/zovnet right grant SeBatchLogonRight fd$n || exit 1; done";
    Tool({"/bin/sh", "-c", script});
    for (int n = 1; n <= kSessions; ++n) {
        std::string maildrop = dir_ + "/home/fd" + std::to_string(n) + "/INETMAIL/INBOX/";
        std::filesystem::create_directories(maildrop);
        WriteFile(maildrop + "1.MSG", "Subject: " + std::to_string(n) + "\r\n\r\nbody\r\n");
    }
    StartServer({"/usr/bin/prlimit", "--nofile=1024:" + hardText});
    EXPECT_NE(Console().find("Open files          " + hardText + " (raised from 1024)\n"), std::string::npos)
        << Console();

    Result r = RunClient({kPython, kPoplibMany, "127.0.0.1", std::to_string(port_), "fd", std::to_string(kSessions)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ok " + std::to_string(kSessions) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(StopServer(), 0);
}

} // namespace
