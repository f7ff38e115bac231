// Homes under a symlinked directory: zovds delivers into them and zovpop3d
// lists the same messages to poplib; a symlink planted below a home is
// refused by both, and nothing is written or listed through it.
#include "tests/localdelivery/tests/local-e2e.h"

#include "tests/support/loopback.h"

#include <poll.h>
#include <sys/socket.h>

namespace {

using namespace locale2e;

const std::string kPopList = std::string(ZOV_SOURCE_DIR) + "/tests/mailpaths/pop_list.py";
const char* kPop3Parameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters";

class SymlinkHomeTest : public LocalE2ETest {
protected:
    // The greeting line of a fresh connection; "" when none came.
    static std::string Greeting(int port)
    {
        int fd = loopback::Connect(port);
        if (fd < 0) {
            return "";
        }
        std::string line;
        pollfd p{fd, POLLIN, 0};
        char buf[512];
        while (line.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            line.append(buf, static_cast<std::size_t>(n));
        }
        close(fd);
        return line;
    }
    std::string PopList(int port, const std::string& user)
    {
        Result r = Run({"/usr/bin/python3", kPopList, std::to_string(port), user, "Secret-pw1"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
};

TEST_F(SymlinkHomeTest, DeliveredAndListedBelowASymlinkedHomeRefusedBelowTheHome)
{
    ConfigureAgent();
    // /home is a symlink, as on hosts whose homes live on another volume.
    std::filesystem::create_directories(root_ + "/data/homes");
    std::filesystem::create_symlink(root_ + "/data/homes", root_ + "/home");
    User("postbox");
    User("ann");
    User("eve", "", false);
    // eve's own level below her home points elsewhere, with a message in it.
    const std::string elsewhere = root_ + "/elsewhere/INBOX/";
    std::filesystem::create_directories(elsewhere);
    WriteFile(elsewhere + "PLANTED.MSG", Message("PLANTED", "x@a.example", "eve@a.example"));
    std::filesystem::create_symlink(root_ + "/elsewhere", Home("eve") + "/INETMAIL");
    for (const char* user : {"ann", "eve"}) {
        Net({"right", "grant", "SeBatchLogonRight", user});
    }

    const std::string from = "postbox@a.example";
    const std::string toAnn = Message("B0000000001", from, "ann@a.example");
    Entry("B0000000001", from, {"ann@a.example"}, toAnn);
    Entry("B0000000002", from, {"eve@a.example"}, Message("B0000000002", from, "eve@a.example"));

    auto agent = Start({kZovds, "-debug"}, "agent");
    // ann's copy, and the failure report for eve back to the sender.
    ASSERT_TRUE(WaitFor(
        [&] { return QueueEmpty() && Files(Inbox("ann")).size() == 1 && Files(Inbox("postbox")).size() == 1; }, 120))
        << Output("agent");
    Result agentResult = Interrupt(*agent);
    EXPECT_EQ(ReadFile(root_ + "/data/homes/ann/INETMAIL/INBOX/B0000000001.MSG"), toAnn);
    const std::string report = ReadFile(Inbox("postbox") + *Files(Inbox("postbox")).begin());
    EXPECT_NE(report.find("eve@a.example"), std::string::npos) << report;
    EXPECT_EQ(Files(elsewhere, ""), std::set<std::string>{"PLANTED.MSG"}) << "written through the symlink";

    const int port = loopback::FreePort();
    ASSERT_NE(port, 0);
    Reg({"set", kPop3Parameters, "PortNo", "dword", std::to_string(port)});
    Reg({"set", kSuiteKey, "HostName", "sz", "localhost"});
    auto server = Start({e2e::kBin + "/zovpop3d", "-debug"}, "pop3d");
    ASSERT_TRUE(WaitFor([&] { return Greeting(port).rfind("+OK", 0) == 0; }, 60)) << Output("pop3d");

    const std::string ann = PopList(port, "ann");
    EXPECT_NE(ann.find("\"stat\": [1, " + std::to_string(toAnn.size()) + "]"), std::string::npos) << ann;
    EXPECT_NE(ann.find("B0000000001.MSG"), std::string::npos) << ann; // the UIDL
    EXPECT_NE(ann.find("Subject: entry B0000000001"), std::string::npos) << ann;

    // Refused, or an empty maildrop: never the planted message, no lock
    // made through the symlink.
    const std::string eve = PopList(port, "eve");
    EXPECT_EQ(eve.find("PLANTED"), std::string::npos) << eve;
    EXPECT_TRUE(eve.find("\"error\"") != std::string::npos || eve.find("\"stat\": [0, 0]") != std::string::npos)
        << eve;
    EXPECT_EQ(Files(elsewhere, ""), std::set<std::string>{"PLANTED.MSG"}) << "a lock made through the symlink";
    kill(server->Pid(), SIGINT);
    server->Wait();
}

} // namespace
