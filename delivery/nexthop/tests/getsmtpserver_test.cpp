// GetSMTPServer's steps that need no name server: the gateway table, the
// gateway host (local domains too), and the cases that end without any
// query; which flags each sets and what it traces.
#include "hoptest.h"

#include <thread>

namespace {

class GetSMTPServerTest : public HopTest {};

TEST_F(GetSMTPServerTest, GatewayTableComesFirst)
{
    AgentSettings().SendGateway = "relay.test";
    AgentSettings().PortNo = 25;
    WriteGatewayTable("d.test,gw.test,2525*\n");
    HopCall c = Call("127.0.0.1", "D.test");
    EXPECT_EQ(c.result, kNextHopGateway);
    EXPECT_EQ(c.host, "gw.test");
    EXPECT_EQ(c.port, 2525);
    EXPECT_EQ(c.sslMark, 1);
    EXPECT_EQ(c.lookupDone, 1);
    EXPECT_EQ(c.hopChosen, 1);
    EXPECT_EQ(c.console, "[B0000000001] GetSMTPServer = SMTP GateWay(gw.test:2525/SSL)\n");
    EXPECT_EQ(SenderLog(), c.console);
    // No retry record is read for a gateway.
    EXPECT_EQ(ops_.Calls(), std::vector<std::string>{});
}

TEST_F(GetSMTPServerTest, GatewayHostTakesEveryOtherDomain)
{
    AgentSettings().SendGateway = "relay.test";
    AgentSettings().PortNo = 2526;
    WriteGatewayTable("d.test,gw.test,2525\n");
    for (const char* domain : {"other.test", "local", ""}) {
        HopCall c = Call("", domain);
        EXPECT_EQ(c.result, kNextHopGateway) << domain;
        EXPECT_EQ(c.host, "relay.test");
        EXPECT_EQ(c.port, 2526);
        EXPECT_EQ(c.sslMark, 0);
        EXPECT_EQ(c.lookupDone, 1);
        EXPECT_EQ(c.hopChosen, 1);
        EXPECT_EQ(c.console, "[B0000000001] GetSMTPServer = SMTP GateWay(relay.test:2526)\n");
    }
}

TEST_F(GetSMTPServerTest, NoQueryWithoutNameServersOrDot)
{
    // Even tries: no own-address lookup either, so no name is resolved.
    struct Row {
        const char* nameServers;
        const char* domain;
    };
    const Row rows[] = {{"", "d.test"}, {"127.0.0.1", "localdomain"}, {"   ", "d.test"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.domain);
        for (int before : {0, 1}) {
            HopCall c = Call(r.nameServers, r.domain, before);
            EXPECT_EQ(c.result, kNextHopNone);
            if (std::string(r.nameServers) == "   ") {
                // Blanks only: the lookup starts, finds no server and sends nothing.
                EXPECT_EQ(c.lookupDone, 1);
                EXPECT_NE(c.console.find("[B0000000001] [d.test] not found queryMXRecode\n"), std::string::npos);
            } else {
                EXPECT_EQ(c.lookupDone, before);   // left as the caller set it
                std::string expected = "[B0000000001] GetSMTPServer = SMTP Search MX Recode\n";
                if (*r.nameServers == '\0') {
                    expected += "[B0000000001] [d.test] No name server is set and no gateway matches\n";
                }
                EXPECT_EQ(c.console, expected);
            }
            EXPECT_EQ(c.hopChosen, 0);
            EXPECT_EQ(c.host, "");
            EXPECT_EQ(c.port, 25);
        }
    }
    // The retry record is read without the next-try increment.
    EXPECT_EQ(ops_.Calls().front(), "GetTryServer(d.test,0)");
}

// Without a name server (none or blanks only) and with no gateway line or
// host for the domain, one line names the cause; with a server, or when a
// gateway takes the domain, there is none.
TEST_F(GetSMTPServerTest, NoNameServerAndNoGatewaySaysSo)
{
    const std::string line = "[B0000000001] [d.test] No name server is set and no gateway matches\n";
    struct Row {
        const char* name;
        const char* nameServers;
        const char* gatewayTable;
        const char* sendGateway;
        bool said;
    };
    const Row rows[] = {
        {"no name server", "", "", "", true},
        {"blanks only", " \t ", "", "", true},
        {"a gateway line for another domain", "", "other.test,gw.test,25\n", "", true},
        {"a gateway line", "", "d.test,gw.test,25\n", "", false},
        {"a gateway host", "", "", "relay.test", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WriteGatewayTable(r.gatewayTable);
        AgentSettings().SendGateway = r.sendGateway;
        std::filesystem::remove_all(dir_ + "/spool/senderlog");
        std::filesystem::create_directories(dir_ + "/spool/senderlog");
        HopCall c = Call(r.nameServers, "d.test");
        const std::string log = SenderLog();
        EXPECT_EQ(log.find(line) != std::string::npos, r.said) << log;
        if (r.said) {
            EXPECT_EQ(log.find(line), log.rfind(line)) << "once";
            EXPECT_EQ(c.hopChosen, 0);
        }
    }
}

} // namespace
