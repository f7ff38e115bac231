// The main loop of the delivery agent under zovds_journal: rings by
// zovring and by socat start passes over the receiver's entries only, the
// time-out starts passes over every entry even while rings keep coming,
// and the bad inputs of the start and of the doorbell.
#include "tests/zovds/tests/agent-e2e.h"

namespace {

using namespace agente2e;

const std::vector<std::string> kTwo = {"a@remote.example", "b@remote.example"};
const std::vector<std::string> kOne = {"c@remote.example"};

class DoorbellTest : public AgentTest {
protected:
    // A debug-mode zovds_journal whose first pass (over an empty queue)
    // has ended.
    std::unique_ptr<Child> StartAgent(DWORD timeout)
    {
        SetDword(kAgentParameters, "Timeout", timeout);
        auto agent = Start({kZovdsJournal, "-debug"}, "agent");
        EXPECT_TRUE(WaitFor([&] { return PassesEnded(Output("agent")) >= 1; })) << Output("agent");
        return agent;
    }
    // Every recipient of `name` (numbered from 1) began and ended once.
    void ExpectDeliveredOnce(const std::string& name, size_t recipients)
    {
        std::vector<std::string> lines = Journal()[name];
        std::vector<std::string> expected;
        for (size_t i = 0; i < recipients; ++i) {
            expected.push_back(std::to_string(i + 1) + " begin");
            expected.push_back(std::to_string(i + 1) + " end");
        }
        std::vector<std::string> sorted = lines;
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected) << name;
        EXPECT_TRUE(Gone(name)) << name;
    }
    std::string SocketPath() { return root_ + "/run/zov/pipe/ZOV SMTPDLV"; }
};

// ThreadType 1 runs each pass on a thread of its own, 0 on the service
// thread; the rings mean the same in both.
class RingModeTest : public DoorbellTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(RingModeTest, RingsTakeOnlyReceiverEntries)
{
    SetDword(kAgentKey, "ThreadType", GetParam());
    auto agent = StartAgent(3600);
    Receive("B0000000001", kTwo);
    Receive("B0000000002-E001", kOne); // a derived name: full passes only
    Receive("C0000000001", kOne);
    ASSERT_EQ(Run({kZovring}).exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return Gone("B0000000001"); }));

    Receive("B0000000003", kOne);
    Result r = Run({"/usr/bin/socat", "-u", "OPEN:/dev/null", "UNIX-CONNECT:" + SocketPath()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(WaitFor([&] { return Gone("B0000000003"); }));

    // Give a wrongly chosen full pass time to show itself.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(Waiting("B0000000002-E001"));
    EXPECT_TRUE(Waiting("C0000000001"));
    Result end = Interrupt(*agent);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_NE(end.out.find(GetParam() ? "Thread Type         multi=1\n" : "Thread Type         single=1\n"),
              std::string::npos);
    ExpectDeliveredOnce("B0000000001", 2);
    ExpectDeliveredOnce("B0000000003", 1);
    EXPECT_EQ(Journal().count("B0000000002-E001"), 0u);
    EXPECT_EQ(Journal().count("C0000000001"), 0u);
}

INSTANTIATE_TEST_SUITE_P(ThreadTypes, RingModeTest, ::testing::Values(1u, 0u));

TEST_F(DoorbellTest, TimeOutPassesTakeEveryEntryEvenUnderRings)
{
    auto agent = StartAgent(2);
    Receive("B0000000001-E001", kTwo);
    ASSERT_TRUE(WaitFor([&] { return Gone("B0000000001-E001"); }));

    // Rings far more often than the time-out must not hold the full pass
    // back for ever.
    Receive("B0000000002-E001", kOne);
    bool taken = WaitFor(
        [&] {
            Run({kZovring});
            return Gone("B0000000002-E001");
        },
        90);
    EXPECT_TRUE(taken);
    Interrupt(*agent);
    ExpectDeliveredOnce("B0000000001-E001", 2);
    ExpectDeliveredOnce("B0000000002-E001", 1);
}

TEST_F(DoorbellTest, RingByAnotherUserIsRefused)
{
    auto agent = StartAgent(3600);
    Receive("B0000000001", kOne);
    const int passes = PassesEnded(Output("agent"));
    Result r = Run(AsNobody({kZovring}));
    EXPECT_NE(r.exitCode, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(PassesEnded(Output("agent")), passes);
    EXPECT_TRUE(Waiting("B0000000001"));

    // Past the socket's mode, the peer check still refuses the stranger.
    ASSERT_EQ(chmod(SocketPath().c_str(), 0666), 0);
    Run(AsNobody({kZovring}));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(PassesEnded(Output("agent")), passes);
    EXPECT_TRUE(Waiting("B0000000001"));

    // The agent still answers an allowed ring.
    ASSERT_EQ(Run({kZovring}).exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return Gone("B0000000001"); }));
    Interrupt(*agent);
    ExpectDeliveredOnce("B0000000001", 1);
}

TEST_F(DoorbellTest, BadSpoolSettings)
{
    struct Case {
        const char* what;
        std::string spool;   // MailSpoolDir
        bool runs;           // the agent starts and runs on
        std::string event;   // text of its error event
    } cases[] = {
        {"spool not creatable", root_ + "/blocker/spool", true,
         "The queue directory could not be made: " + root_ + "/blocker/spool/incoming/"},
        {"unset variable", "%ZOVT_NOT_SET%/spool", false, "The variable %ZOVT_NOT_SET% of MailSpoolDir is not set."},
        {"unclosed percent", "%SystemRoot/spool", false, "MailSpoolDir has no closing \"%\": %SystemRoot/spool"},
    };
    // A regular file where the spool's parent directory should be.
    { std::ofstream(root_ + "/blocker") << "not a directory\n"; }
    unsetenv("ZOVT_NOT_SET");
    ASSERT_EQ(Run({kZovds, "-install"}).exitCode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(root_ + "/var/log/zov/Application.log");
        SetText(kSuiteKey, "MailSpoolDir", c.spool);
        Result r = Run({e2e::kZovsvc, "start", "ZOVDS"});
        EXPECT_EQ(LogLines(c.event).size(), 1u) << ReadFile(root_ + "/var/log/zov/Application.log");
        EXPECT_EQ(LogLines("\tERROR\t").size(), 1u);
        if (c.runs) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(LogLines("SUCCESS\t(2.33)").size(), 1u);
            EXPECT_EQ(Run({e2e::kZovsvc, "stop", "ZOVDS"}).exitCode, 0);
        } else {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_TRUE(LogLines("SUCCESS").empty());
            EXPECT_FALSE(std::filesystem::exists(root_ + "/run/zov/pipe/ZOV SMTPDLV"));
        }
        SERVICE_STATUS_PROCESS st{};
        ASSERT_TRUE(Status(&st, "ZOVDS"));
        EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    }
    // The default spool was never touched.
    EXPECT_FALSE(std::filesystem::exists(root_ + "/var/spool/zov/mail"));
}

} // namespace
