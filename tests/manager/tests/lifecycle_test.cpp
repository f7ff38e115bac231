// The account manager end to end: a domain and an account made through the
// manager's commands receive mail from zovds and serve it to Python's
// poplib through zovpop3d (USER/PASS and APOP with the password file the
// manager wrote); "Disable POP3" refuses the logon, and the deleted account
// can no longer log on and has no mailbox left.
#include "tests/localdelivery/tests/local-e2e.h"
#include "tests/manager/tests/driver.h"
#include "tests/support/lineclient.h"
#include "tests/support/loopback.h"

#include "common/userfiles/userfiles.h"
#include "platform/accounts/accounts.h"

namespace {

using namespace locale2e;
using managere2e::ManagerDriver;

const std::string kPop3Peer = std::string(ZOV_SOURCE_DIR) + "/tests/manager/pop3_peer.py";
const char* kPop3Parameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters";
const std::string kPassword = "Ann-pw-42";

// A message as POP3 hands it to the client: without its end line, leading
// dots unstuffed.
std::string Unstuffed(const std::string& transmission)
{
    std::string out;
    size_t at = 0;
    while (at < transmission.size()) {
        size_t end = transmission.find("\r\n", at);
        std::string line = transmission.substr(at, end - at);
        at = end + 2;
        if (line == ".") {
            break;
        }
        out += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
    }
    return out;
}

class ManagerLifecycle : public LocalE2ETest {
protected:
    void SetUp() override
    {
        LocalE2ETest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(AccountsSetHashCost(1, 8192), 0u);
        // What the manager does not write: the agent's pass and its
        // gateway table (every remote hop on loopback), the POP3 port.
        Reg({"set", kSuiteKey, "CheckLocalDomainIP", "dword", "0"});
        Reg({"set", kAgentParameters, "Timeout", "dword", "2"});
        Reg({"set", kAgentKey, "MaxThread", "dword", "1"});
        std::filesystem::create_directories(root_ + "/etc/zov");
        WriteFile(root_ + "/etc/zov/gateway.dat", "*,127.0.0.1,9\r\n");
        port_ = loopback::FreePort();
        ASSERT_NE(port_, 0);
        Reg({"set", kPop3Parameters, "PortNo", "dword", std::to_string(port_)});
        Reg({"set", kSuiteKey, "HostName", "sz", "localhost"});
    }

    // zovnet ARGS with `input` on standard input: its output and exit code.
    Result Zovnet(const std::vector<std::string>& args, const std::string& input = "")
    {
        std::vector<std::string> argv = {kZovnet};
        argv.insert(argv.end(), args.begin(), args.end());
        testchild::Child c(argv, root_ + "/test-output", "zovnet" + std::to_string(++runs_), input);
        return c.Wait();
    }

    void StartPop3()
    {
        pop3_ = Start({e2e::kBin + "/zovpop3d", "-debug"}, "zovpop3d");
        testline::LineClient probe;
        ASSERT_TRUE(WaitFor([&] { return probe.Connect(port_) && probe.ReadLine(5).rfind("+OK", 0) == 0; }))
            << Output("zovpop3d");
    }
    // One poplib logon (`mode` "user" or "apop"): the logon reply, or
    // "refused " and the reply; the messages it retrieved in `messages`.
    std::string Pop3Logon(const std::string& mode, std::vector<std::string>* messages = nullptr)
    {
        const std::string out = root_ + "/test-output/pop3-" + std::to_string(++runs_);
        Result r =
            Run({"/usr/bin/python3", kPop3Peer, "127.0.0.1", std::to_string(port_), "ann", kPassword, out, mode});
        EXPECT_EQ(r.exitCode, 0) << r.err << Output("zovpop3d");
        for (int n = 1; messages && std::filesystem::exists(out + "." + std::to_string(n)); ++n) {
            messages->push_back(ReadFile(out + "." + std::to_string(n)));
        }
        return ReadFile(out + ".logon");
    }

    int port_ = 0;
    int runs_ = 0;
    std::unique_ptr<Child> pop3_;
};

TEST_F(ManagerLifecycle, DomainAndAccountReceiveServeDisableAndDelete)
{
    ManagerDriver m;
    m.Open();
    m.AddDomain([](DomainDialogValues& v) { v.name = "example.test"; });
    m.Select(m.Item("example.test", kKindUser));
    m.AddAccount([](AccountDialogValues& v) {
        v.account = "ann";
        v.password = kPassword;
        v.domain = "example.test";
        v.authFile = true;
    });
    ASSERT_EQ(m.Row("ann"), 0) << testing::PrintToString(m.TakeBoxes());
    EXPECT_EQ(m.TakeBoxes(), std::vector<std::string>{});
    EXPECT_EQ(m.S().doc.rows[0].domain, "example.test");

    // The store as the services see it: a mail user of the domain whose
    // group holds the batch logon right.
    EXPECT_NE(Zovnet({"group", "members", "example.test"}).out.find("ann"), std::string::npos);
    EXPECT_NE(Zovnet({"group", "members", "NQTUsers"}).out.find("ann"), std::string::npos);
    EXPECT_EQ(Zovnet({"logon", "ann"}, kPassword + "\n").out, "0\n");
    std::string maildrop;
    ExpandMailboxDirFromRegistry("ann", &maildrop);
    ASSERT_FALSE(maildrop.empty());
    ASSERT_TRUE(std::filesystem::is_directory(maildrop)) << maildrop;
    EXPECT_TRUE(std::filesystem::exists(maildrop + kDefaultPasswordFile));

    // Mail queued as the receiver queues it lands in the manager's mailbox.
    const std::string sent = Message("B0000000001", "sender@remote.example", "ann@example.test");
    Entry("B0000000001", "sender@remote.example", {"ann@example.test"}, sent);
    auto agent = Start({kZovds, "-debug"}, "agent");
    Ring();
    ASSERT_TRUE(WaitFor([&] { return QueueEmpty() && std::filesystem::exists(maildrop + "B0000000001.MSG"); }, 120))
        << Output("agent");
    Interrupt(*agent);
    EXPECT_EQ(ReadFile(maildrop + "B0000000001.MSG"), sent);

    // Both logons, each retrieving the message byte for byte.
    StartPop3();
    for (const char* mode : {"user", "apop"}) {
        std::vector<std::string> messages;
        EXPECT_EQ(Pop3Logon(mode, &messages).rfind("+OK ann's mailbox has 1 message(s)", 0), 0u) << mode;
        EXPECT_EQ(messages, std::vector<std::string>{Unstuffed(sent)}) << mode;
    }

    // "Disable POP3" refuses both logons; the mail stays.
    m.UpdateAccount(0, [](AccountDialogValues& v) { v.pop3Off = true; });
    EXPECT_EQ(m.TakeBoxes(), std::vector<std::string>{});
    EXPECT_EQ(m.S().doc.rows[0].pop3Off, 1);
    for (const char* mode : {"user", "apop"}) {
        EXPECT_EQ(Pop3Logon(mode), "refused -ERR ann logon failed (-1) in PASS") << mode;
    }
    EXPECT_TRUE(std::filesystem::exists(maildrop + "B0000000001.MSG"));
    Interrupt(*pop3_);

    // Deleted: no logon, no mailbox, no row.
    m.DeleteAccount(0);
    EXPECT_EQ(m.TakeBoxes(), std::vector<std::string>{"account: Deletion OK?"});
    EXPECT_TRUE(m.S().doc.rows.empty());
    EXPECT_EQ(Zovnet({"logon", "ann"}, kPassword + "\n").out, "1326\n");
    EXPECT_FALSE(std::filesystem::exists(maildrop)) << maildrop;
    EXPECT_EQ(Zovnet({"group", "members", "example.test"}).out.find("ann"), std::string::npos);
}

} // namespace
