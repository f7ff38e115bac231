// The delivery agent as a program: install, start, query, stop and remove
// through the service layer, -version, -gateway, and the debug mode ended
// by Ctrl+C. An entry whose next hop does not answer is kept, in the queue
// or in the retry store.
#include "tests/zovds/tests/agent-e2e.h"

namespace {

using namespace agente2e;

class AgentProgramTest : public AgentTest {};

TEST_F(AgentProgramTest, VersionInstallStartStopRemove)
{
    Result r = Run({kZovds, "-version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "ZOV SMTP Delivery Agent (2.33)\n");

    r = Run({kZovds, "-install"});
    EXPECT_EQ(r.out, "ZOV SMTP Delivery Agent installed.\n");
    // Every remote recipient goes to a gateway that refuses connections.
    ASSERT_EQ(Run({kZovds, "-gateway", "127.0.0.1"}).exitCode, 0);

    r = Run({e2e::kZovsvc, "start", "ZOVDS"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Run({e2e::kZovsvc, "query", "ZOVDS"});
    EXPECT_NE(r.out.find("state: 4 RUNNING"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("display_name: ZOV SMTP Delivery Agent"), std::string::npos) << r.out;
    EXPECT_EQ(LogLines("SUCCESS\t(2.33)\tZOV SMTP Delivery Agent").size(), 1u);

    // The spool tree exists; an entry whose gateway refuses the connection
    // is kept for a later try.
    ASSERT_TRUE(std::filesystem::is_directory(queue_));
    for (const char* dir : {"domains", "holding", "lists", "dead", "temp"}) {
        EXPECT_TRUE(std::filesystem::is_directory(root_ + "/var/spool/zov/mail/" + dir)) << dir;
    }
    Receive("B0000000001", {"one@remote.example", "two@remote.example"});
    ASSERT_EQ(Run({kZovring}).exitCode, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));

    r = Run({e2e::kZovsvc, "stop", "ZOVDS"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ZOVDS stopped.\n");
    r = Run({e2e::kZovsvc, "query", "ZOVDS"});
    EXPECT_NE(r.out.find("state: 1 STOPPED"), std::string::npos) << r.out;
    EXPECT_TRUE(Kept("B0000000001"));
    EXPECT_TRUE(std::filesystem::is_empty(root_ + "/var/spool/zov/mail/dead"));

    // The console file has the dump and the banner.
    std::string console = ReadFile(root_ + "/var/log/zov/ZOVDS.console");
    EXPECT_NE(console.find("---- regestry ----\n"), std::string::npos);
    EXPECT_NE(console.find("MailQueueDir        incoming/\n"), std::string::npos);
    EXPECT_NE(console.find(" processor in the system.\n"), std::string::npos);

    // Removing a running service stops it first.
    ASSERT_EQ(Run({e2e::kZovsvc, "start", "ZOVDS"}).exitCode, 0);
    r = Run({kZovds, "-remove"});
    EXPECT_EQ(r.out.rfind("Stopping ZOV SMTP Delivery Agent.", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nZOV SMTP Delivery Agent stopped.\nZOV SMTP Delivery Agent removed.\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(Kept("B0000000001"));
    r = Run({e2e::kZovsvc, "query", "ZOVDS"});
    EXPECT_NE(r.exitCode, 0);
}

TEST_F(AgentProgramTest, GatewayOption)
{
    // Nothing to store into before the service exists.
    Result r = Run({kZovds, "-gateway", "relay.example"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.rfind("It failed. [relay.example] ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("(0x2)\n"), std::string::npos) << r.out;

    ASSERT_EQ(Run({kZovds, "-install"}).exitCode, 0);
    const std::string key = kAgentKey;
    struct Case {
        std::vector<std::string> argv;
        std::string printed;
        std::string stored;
    } cases[] = {
        {{kZovds, "-gateway", "relay.example"}, "It succeeded. [relay.example]\n", "relay.example"},
        {{kZovds, "-gateway"}, "It succeeded. []\n", ""},
        {{kZovds, "/GATEWAY", "smtp.example:2525"}, "It succeeded. [smtp.example:2525]\n", "smtp.example:2525"},
        {{kZovds, "-Gateway"}, "It succeeded. []\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        r = Run(c.argv);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, c.printed);
        r = Run({kZovreg, "get", key, "SendGateway"});
        EXPECT_EQ(r.out, "SendGateway\tsz\t" + c.stored + "\n");
    }
}

TEST_F(AgentProgramTest, DebugModeEndsOnCtrlC)
{
    SetDword(kAgentParameters, "Timeout", 3600);
    auto agent = Start({kZovds, "-debug"}, "debug");
    ASSERT_TRUE(WaitFor([&] { return PassesEnded(Output("debug")) >= 1; })) << Output("debug");
    Result r = Interrupt(*agent);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Debugging ZOV SMTP Delivery Agent.\n---- regestry ----\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Resending interval  3600(s)\n"), std::string::npos);
    EXPECT_NE(r.out.find("MailSpoolDir        " + root_ + "/var/spool/zov/mail/\n"), std::string::npos);
    EXPECT_NE(r.out.find("ZOV SMTP Delivery Agent (2.33) "), std::string::npos);
    EXPECT_NE(r.out.find("\nwindows "), std::string::npos);
    EXPECT_NE(r.out.find("SERVICE_CONTROL_STOP in debug mode.\nStopping ZOV SMTP Delivery Agent.\n"),
              std::string::npos)
        << r.out;
    // The debug mode writes the start event too, and no error.
    EXPECT_EQ(LogLines("SUCCESS\t(2.33)\tZOV SMTP Delivery Agent").size(), 1u);
    EXPECT_TRUE(LogLines("ERROR").empty());
}

} // namespace
