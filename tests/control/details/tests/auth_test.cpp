// A 63-character SMTP AUTH password typed into the delivery agent's details
// dialog: stored only as a protected blob, nowhere plain below the root,
// and after a restart zovds authenticates with it (PLAIN, LOGIN) to
// authsink.py, routed there by a line an editor added to the gateway.dat the
// panel made, in the test's own
// network namespace.
#include "common/tabletemplates/tabletemplates.h"
#include "control/core/tableeditor.h"
#include "control/core/tests/detailtest.h"
#include "tests/support/loopback.h"
#include "tests/zovds/tests/agent-e2e.h"

namespace {

using namespace agente2e;

const std::string kRemoteSmtp = std::string(ZOV_SOURCE_DIR) + "/tests/remote-smtp/";
const std::string kUser = "relay-user";
const std::string kPassword = "Qv8-" + std::string(26, 'k') + "." + std::string(28, 'm') + "_z3W";

class AuthApplied : public AgentTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        ZOV_REQUIRE_NETNS();
        AgentTest::SetUp();
        std::filesystem::create_directories(queue_);
        std::filesystem::create_directories(root_ + "/etc/zov");
        SetDword(kAgentParameters, "Timeout", 1);
        SetDword(kAgentKey, "SendRefusalTime", 0);
        SetText(kSuiteKey, "PostMaster", "postmaster@here.test");
        SetText("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "NameServer", "127.0.0.1");
    }
    void TearDown() override
    {
        if (agent_) {
            Interrupt(*agent_);
        }
        AgentTest::TearDown();
    }
    void StartAgent()
    {
        agent_ = std::make_unique<Child>(std::vector<std::string>{kZovds, "-debug"}, root_ + "/test-output",
                                         "agent" + std::to_string(++agentRuns_));
        started_.push_back(agent_->Pid());
    }
    std::string AgentOutput() { return Output("agent" + std::to_string(agentRuns_)); }
    std::string Events() { return ReadFile(root_ + "/sink/events.log"); }
    // Every file below the root holding `text`.
    std::vector<std::string> FilesHolding(const std::string& text)
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
            if (e.is_regular_file() && ReadFile(e.path().string()).find(text) != std::string::npos) {
                out.push_back(e.path().string());
            }
        }
        return out;
    }

    std::vector<std::unique_ptr<Child>> peers_;
    std::unique_ptr<Child> agent_;
    int agentRuns_ = 0;
};

TEST_P(AuthApplied, AgentSendsTheStoredPasswordAfterARestart)
{
    const std::string mechanism = GetParam();
    ASSERT_EQ(kPassword.size(), 63u);
    const std::string sink = root_ + "/sink";
    std::filesystem::create_directories(sink);
    const int port = loopback::FreePort();
    peers_.push_back(Start({"/usr/bin/python3", kRemoteSmtp + "authsink.py", std::to_string(port), sink, "--auth",
                            kUser + ":" + kPassword},
                           "sink"));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(sink + "/ready"); })) << Output("sink");

    ASSERT_EQ(Run({kZovds, "-install"}).exitCode, 0);
    StartAgent();
    ASSERT_TRUE(WaitFor([&] { return PassesEnded(AgentOutput()) >= 1; })) << AgentOutput();

    RecordingMessagePort boxes;
    SetManagerMessagePort(&boxes);
    FakeListenDialog listen;
    FakeDeliveryDialog delivery;
    delivery.script = [&](CDeliveryDetailDlg& d) {
        DeliveryDetailValues& v = d.Values();
        EXPECT_EQ(v.timeout, "1");
        v.esmtp = true;
        v.authMode = mechanism;
        v.userId = kUser;
        v.password = kPassword;
        v.passwordEdited = true;
        return true;
    };
    ServiceDetailsPorts ports{listen, delivery};
    RunServiceDetails(kDeliveryRow, ports);
    SetManagerMessagePort(nullptr);
    EXPECT_TRUE(boxes.boxes().empty());
    Result blob = Run({kZovreg, "get", kAgentKey, "SMTPAUTHPass"});
    EXPECT_EQ(blob.out.rfind("SMTPAUTHPass\tbinary\t5a4f5644503100", 0), 0u) << blob.out;

    ASSERT_EQ(Interrupt(*agent_).exitCode, 0);
    agent_.reset();
    {
        // The route as an administrator adds it: the panel makes gateway.dat
        // from its template and opens it in $VISUAL, a stand-in that appends
        // the line and then marks that it is done.
        const std::string editor = root_ + "/add-route";
        const std::string done = root_ + "/add-route.done";
        std::ofstream(editor) << "#!/bin/sh\nprintf '*,127.0.0.1," << port << "\\r\\n' >>\"$1\" && touch '"
                              << done << "'\n";
        std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
        setenv("VISUAL", editor.c_str(), 1);
        EditGatewayTable();
        unsetenv("VISUAL");
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(done); }));
        std::string table = ReadFile(root_ + "/etc/zov/gateway.dat");
        EXPECT_EQ(table.rfind(kGatewayTableTemplate, 0), 0u);
        EXPECT_NE(table.find("\r\n*,127.0.0.1," + std::to_string(port) + "\r\n"), std::string::npos) << table;
    }
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", {"to@auth.test"}));
    StartAgent();
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(sink + "/msg-1.json"); }))
        << AgentOutput() << Events();
    EXPECT_NE(Events().find("\"mechanism\": \"" + mechanism + "\", \"ok\": true"), std::string::npos) << Events();
    EXPECT_EQ(Events().find("\"ok\": false"), std::string::npos) << Events();
    ASSERT_EQ(Interrupt(*agent_).exitCode, 0);
    agent_.reset();

    // Hives and their WAL, the logs, the consoles and the agent's output.
    EXPECT_EQ(FilesHolding(kPassword), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(std::string(20, 'k')), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, AuthApplied, ::testing::Values("PLAIN", "LOGIN"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
