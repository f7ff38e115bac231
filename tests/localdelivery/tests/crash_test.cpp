// Crash and restart: three users, 2,000 messages each plus a few of 20 MB,
// four threads; the agent is killed with SIGKILL half-way and started
// again. Every message then lies exactly once in every mailbox, equal to
// its original, and no temporary file is left.
#include "tests/localdelivery/tests/local-e2e.h"

namespace {

using namespace locale2e;

class CrashTest : public LocalE2ETest {
protected:
    // Counts only .MSG names. Files() returns an empty set for a directory that can't be opened,
    // so a mailbox not yet made counts as zero.
    std::size_t Delivered()
    {
        std::size_t n = 0;
        for (const std::string& u : users_) {
            n += Files(Inbox(u)).size();
        }
        return n;
    }
    const std::vector<std::string> users_ = {"ann", "bob", "cy"};
};

TEST_F(CrashTest, KilledHalfWayDeliversEachMessageExactlyOnce)
{
    ConfigureAgent(4);
    for (const std::string& u : users_) {
        // No inbox is made here; the agent has to create it on delivery.
        User(u, "", false);
    }
    const int kMessages = 2000;
    const int kLarge = 3;
    const std::string kept = root_ + "/kept/";
    std::filesystem::create_directories(kept);
    std::vector<std::string> names;
    std::vector<std::string> to = {"ann@a.example", "BOB@b.example", "cy@a.example"};
    for (int i = 1; i <= kMessages + kLarge; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "B%010d", i);
        std::string text = Message(name, "sender@a.example", to[0]);
        if (i > kMessages) {
            std::string line = std::string(998, 'a' + i % 26) + "\r\n";
            std::string body;
            while (body.size() < (20u << 20)) {
                body += line;
            }
            text = Message(name, "sender@a.example", to[0], "X-Large: yes\r\n");
            // The last three bytes are the closing ".\r\n", so the body goes in before the end
            // mark and the message stays in transmission form.
            text.insert(text.size() - 3, body);
        } else {
            text.insert(text.size() - 3, "line " + std::to_string(i) + "\r\n");
        }
        WriteFile(kept + name + ".MSG", text);
        Entry(name, "sender@a.example", to, text);
        names.push_back(name);
    }

    auto agent = Start({kZovds, "-debug"}, "agent1");
    // 2,003 messages for 3 users make 6,009 files, so the kill comes once at least 3,004 are seen.
    const std::size_t total = names.size() * users_.size();
    ASSERT_TRUE(WaitFor([&] { return Delivered() >= total / 2; }, 120)) << Delivered();
    kill(agent->Pid(), SIGKILL);
    agent->Wait();
    // With everything already delivered, the restart would have nothing left to recover and the
    // test would prove nothing.
    ASSERT_LT(Delivered(), total) << "the agent ended before it was killed";

    agent = Start({kZovds, "-debug"}, "agent2");
    // The count must match exactly: an extra .MSG file takes it past the total and the wait times
    // out.
    ASSERT_TRUE(WaitFor([&] { return QueueEmpty() && Delivered() == total; }, 150)) << Delivered();
    // Leaves time for a late duplicate to show up before the mailboxes are compared.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Interrupt(*agent);

    for (const std::string& u : users_) {
        // The empty suffix matches every name, so leftovers of any kind break the comparison
        // below.
        std::set<std::string> files = Files(Inbox(u), "");
        std::set<std::string> expected;
        for (const std::string& n : names) {
            expected.insert(n + ".MSG");
        }
        EXPECT_EQ(files, expected) << u; // nothing missing, nothing doubled, no .$WR
        // Differences are counted so that a failure doesn't print 20 MB bodies.
        int different = 0;
        for (const std::string& n : names) {
            if (ReadFile(Inbox(u) + n + ".MSG") != ReadFile(kept + n + ".MSG")) {
                ++different;
            }
        }
        EXPECT_EQ(different, 0) << u;
    }
    EXPECT_TRUE(std::filesystem::is_empty(spool_ + "dead"));
}

} // namespace
