// Failures that used to pass without a word, end to end: a failure report
// for a sender that cannot be reached goes to dead/ with an error event,
// and a recipient file without its message is reported while the agent
// runs and waits again instead of sitting claimed until the next start.
#include "tests/localdelivery/tests/local-e2e.h"

namespace {

using namespace locale2e;

class DeadLettersTest : public LocalE2ETest {
protected:
    std::string EventLog() { return ReadFile(root_ + "/var/log/zov/Application.log"); }
};

TEST_F(DeadLettersTest, ReportToAGarbageReturnPathGoesToDeadWithAnEvent)
{
    ConfigureAgent();
    User("postbox");
    const std::string message = Message("B0000000001", "x@bad|domain", "nobody@a.example");
    Entry("B0000000001", "x@bad|domain", {"nobody@a.example"}, message);

    auto agent = Start({kZovds, "-debug"}, "agent");
    const std::string event = "The failure report to x@bad|domain could not be delivered, moved to the dead letters: " +
                              queue_ + "B0000000001-E001.MSG -> " + spool_ + "dead/B0000000001-E001.MSG";
    ASSERT_TRUE(WaitFor([&] { return EventLog().find(event) != std::string::npos; }, 60))
        << EventLog() << Output("agent");
    ASSERT_TRUE(WaitFor([&] { return QueueEmpty(); }, 60)) << Output("agent");
    Interrupt(*agent);

    EXPECT_EQ(Files(spool_ + "dead"), std::set<std::string>{"B0000000001-E001.MSG"});
    const std::string report = ReadFile(spool_ + "dead/B0000000001-E001.MSG");
    EXPECT_NE(report.find("nobody@a.example"), std::string::npos) << report;
    EXPECT_TRUE(Files(Inbox("postbox")).empty());
}

TEST_F(DeadLettersTest, RecipientFileWithoutMessageIsReportedAtOnce)
{
    ConfigureAgent();
    User("postbox");
    WriteFile(queue_ + "B0000000001.RCP",
              "Message-ID: <B0000000001@receiver.example>\nReturn-path: <x@a.example>\nRecipient: <postbox@a.example>\n");

    auto agent = Start({kZovds, "-debug"}, "agent");
    const std::string event = "The queue entry has no message file, moved to the dead letters after 24 hours: " +
                              queue_ + "B0000000001.RCP";
    ASSERT_TRUE(WaitFor([&] { return EventLog().find(event) != std::string::npos; }, 60))
        << EventLog() << Output("agent");
    // The message turns up late: the waiting entry is delivered.
    const std::string message = Message("B0000000001", "x@a.example", "postbox@a.example");
    WriteFile(queue_ + ".B0000000001.part", message);
    ASSERT_EQ(::rename((queue_ + ".B0000000001.part").c_str(), (queue_ + "B0000000001.MSG").c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return QueueEmpty() && Files(Inbox("postbox")).size() == 1; }, 60))
        << Output("agent");
    Interrupt(*agent);

    EXPECT_TRUE(std::filesystem::is_empty(spool_ + "dead"));
    const std::string events = EventLog();
    EXPECT_EQ(events.find(event), events.rfind(event)) << "reported once\n" << events;
}

} // namespace
