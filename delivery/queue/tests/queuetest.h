// Test fixture of the queue pass engine: the spool fixture plus default
// delivery settings pointing at it, a clear stop state, and writers of
// queue entries as the receiver leaves them.
#pragma once
#include "delivery/queue/queuepass.h"
#include "delivery/spool/settings.h"
#include "delivery/spool/tests/spooltest.h"

#include <string>
#include <vector>

class QueueTest : public SpoolTest {
protected:
    void SetUp() override
    {
        SpoolTest::SetUp();
        ResetAgentStop();
        nRunThread = 0;
        AgentSettings() = DeliveryAgentSettings{};
        AgentSettings().SpoolDir = spool_;
        AgentSettings().QueueDir = queue_;
        AgentSettings().PostMaster = "postmaster";
    }
    void TearDown() override
    {
        ResetAgentStop();
        AgentSettings() = DeliveryAgentSettings{};
        SpoolTest::TearDown();
    }

    static std::string RcpText(const std::vector<std::string>& recipients, const std::string& sender = "<s@send.test>",
                               const std::string& id = "<tag1@ehlo.test>")
    {
        std::string text = "Message-ID: " + id + "\nReturn-path: " + sender + "\n";
        for (const std::string& r : recipients) {
            text += "Recipient: <" + r + ">\n";
        }
        return text;
    }
    // base.MSG, then base.RCP, as the receiver writes them.
    void MakeEntry(const std::string& base, const std::vector<std::string>& recipients,
                   const std::string& sender = "<s@send.test>")
    {
        Write(queue_ + base + ".MSG", "Subject: t\r\n\r\nbody\r\n.\r\n");
        Write(queue_ + base + ".RCP", RcpText(recipients, sender));
    }
    std::string EventLog() { return Read(root_ + "/var/log/zov/Application.log"); }
};
