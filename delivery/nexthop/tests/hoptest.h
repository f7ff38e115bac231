// Fixture of the next-hop tests: a private root with a spool whose
// senderlog is on, default settings, a scripted retry store (ScriptOps)
// and one call of GetSMTPServer with its console output captured.
#pragma once
#include "delivery/nexthop/getsmtpserver.h"
#include "delivery/ops/script.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <string>

// Holds the outputs of one GetSMTPServer call and the fixture that produces them. SetUp builds the
// directories and then installs the settings and the spool state, which are shared by the process
// and put back by TearDown. A test may change the settings or write a gateway table before Call,
// and afterwards compares the returned HopCall with SenderLog and the calls recorded by ops_.
struct HopCall {
    int result = -1;
    std::string host;
    int port = -1;
    // The -1 defaults let a test tell an output that was never set from a real 0.
    int sslMark = -1;
    int lookupDone = 0;
    int hopChosen = -1;
    std::string console;
};

class HopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        dir_ = root_.path();
        chmod(dir_.c_str(), 0755);
        std::filesystem::create_directories(dir_ + "/etc/zov");
        std::filesystem::create_directories(dir_ + "/spool/senderlog");
        AgentSettings() = DeliveryAgentSettings{};
        SpoolRuntime rt;
        rt.spoolDir = dir_ + "/spool/";
        rt.senderlogEnabled = 1;
        rt.consoleTrace = true;
        SetSpoolRuntime(rt);
    }
    void TearDown() override
    {
        SetSpoolRuntime(SpoolRuntime{});
        AgentSettings() = DeliveryAgentSettings{};
    }

    HopCall Call(const std::string& nameServers, const std::string& domain, int lookupDone = 0,
                 std::stop_token stop = {})
    {
        HopCall c;
        // lookupDone goes in as well as out, so the caller's value must be in place before the
        // call; a test can then see whether it was left alone.
        c.lookupDone = lookupDone;
        ::testing::internal::CaptureStdout();
        c.result = GetSMTPServer(ops_, nameServers, domain, dir_ + "/spool/incoming/B0000000001.MSG", &c.host,
                                 &c.port, &c.sslMark, &c.lookupDone, &c.hopChosen, stop);
        // Ends the capture begun above, so every path through Call has to reach it.
        c.console = ::testing::internal::GetCapturedStdout();
        return c;
    }

    // Everything the senderlog holds so far.
    std::string SenderLog() const
    {
        std::string all;
        // Directory order is unspecified, so the joined text has a fixed order only while the log
        // is a single file.
        for (const auto& e : std::filesystem::directory_iterator(dir_ + "/spool/senderlog")) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }

    void WriteGatewayTable(const std::string& text)
    {
        std::ofstream(dir_ + "/etc/zov/gateway.dat", std::ios::binary | std::ios::trunc) << text;
    }

    ScopedZovRoot root_{"zov-nexthop"};
    std::string dir_;
    ScriptOps ops_;
};
