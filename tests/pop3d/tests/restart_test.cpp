// A stop with sessions open: zovsvc stop (and Ctrl+C in debug mode) ends
// each session as a dropped connection ends it, so its lock is gone when
// the stop returns, its marks are not committed, and after the restart the
// user logs on at once and sees every message. A time-out ends it alike.
#include "tests/pop3d/tests/pop3-e2e.h"

namespace {

using namespace pop3test;

class Restart : public InstalledServerTest {
protected:
    void SetUp() override
    {
        InstalledServerTest::SetUp();
        maildrop_ = AddUser("erin", "erin-pw");
        for (int i = 1; i <= 3; ++i) {
            WriteFile(maildrop_ + std::to_string(i) + ".MSG", "Subject: " + std::to_string(i) + "\r\n\r\nx\r\n.\r\n");
        }
        before_ = Snapshot(maildrop_);
    }
    bool LockGone() const { return !std::filesystem::exists(maildrop_ + "$LockFile"); }

    std::string maildrop_;
    std::map<std::string, std::string> before_;
};

TEST_F(Restart, ZovsvcStopAndStartWithAPoplibSessionOpen)
{
    Install();
    ASSERT_EQ(Svc("start").exitCode, 0);
    ASSERT_TRUE(Greets());

    std::string out = dir_ + "/poplib-restart";
    std::filesystem::create_directories(out);
    Child client({kPython, kPoplibClient, "restart", "127.0.0.1", std::to_string(port_), "erin", "erin-pw", out},
                 dir_ + "/test-output", "poplib-restart");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(out + "/held") || !client.Running(); }, 60))
        << client.Output();
    ASSERT_TRUE(std::filesystem::exists(out + "/held")) << client.Output();
    EXPECT_FALSE(LockGone());

    Result stop = Svc("stop");
    EXPECT_EQ(stop.exitCode, 0) << stop.out << stop.err;
    // The stop returned after the session's clean-up.
    EXPECT_TRUE(LockGone());
    EXPECT_EQ(Snapshot(maildrop_), before_) << "marks are committed by QUIT only";

    ASSERT_EQ(Svc("start").exitCode, 0);
    ASSERT_TRUE(Greets());
    WriteFile(out + "/go", "");
    Result r = client.Wait(120);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string summary = ReadFile(out + "/summary.json");
    for (const std::string& part : {
             std::string("\"first_logon\": \"+OK erin's mailbox has 3 message(s) (60 octets)\""),
             std::string("\"marks\": [\"+OK\", \"+OK\"]"),
             std::string("\"logon\": \"+OK erin's mailbox has 3 message(s) (60 octets)\""),
             std::string("\"stat\": [3, 60]"),
             std::string("\"uidl\": [\"1 1.MSG\", \"2 2.MSG\", \"3 3.MSG\"]"),
             std::string("\"quit\": \"+OK localhost POP3 server signing off (3 messages left)\""),
         }) {
        EXPECT_NE(summary.find(part), std::string::npos) << part << "\n" << summary;
    }
    EXPECT_TRUE(LockGone());
    EXPECT_EQ(Snapshot(maildrop_), before_);
}

TEST_F(Restart, InterruptInDebugModeEndsTheSessionsFirst)
{
    StartServer();
    LineClient held;
    LogOn(held, "erin", "erin-pw");
    EXPECT_EQ(held.Ask("DELE 3"), "+OK\r\n");
    LineClient waiting; // greeted, not logged on
    ASSERT_TRUE(waiting.Connect(port_));
    ASSERT_EQ(waiting.ReadLine().rfind("+OK", 0), 0u);
    EXPECT_FALSE(LockGone());

    EXPECT_EQ(StopServer(), 0);
    EXPECT_TRUE(LockGone()) << Console();
    EXPECT_TRUE(held.Closed(5));
    EXPECT_TRUE(waiting.Closed(5));
    EXPECT_EQ(Snapshot(maildrop_), before_);
    // The logged-on session at least was open when the stop began (the other
    // may still have been finishing its greeting).
    EXPECT_NE(Console().find(" session(s).\n"), std::string::npos) << Console();

    StartServer();
    LineClient next;
    LogOn(next, "erin", "erin-pw");
    EXPECT_EQ(next.Ask("STAT"), "+OK 3 60\r\n");
    EXPECT_EQ(next.Ask("QUIT"), "+OK localhost POP3 server signing off (3 messages left)\r\n");
    EXPECT_EQ(StopServer(), 0);
}

// A session that times out ends as a drop does: its lock goes at once
// (not only once it is Timeout old), its marks stay uncommitted.
TEST_F(Restart, TimedOutSessionRemovesItsLock)
{
    Reg({"set", kOwnKey, "Timeout", "dword", "2"});
    StartServer();
    LineClient idle;
    LogOn(idle, "erin", "erin-pw");
    EXPECT_EQ(idle.Ask("DELE 1"), "+OK\r\n");
    EXPECT_FALSE(LockGone());
    ASSERT_TRUE(idle.Closed(30)) << Console();
    ASSERT_TRUE(WaitFor([&] { return LockGone(); }, 30)) << Console();
    EXPECT_EQ(Snapshot(maildrop_), before_);
    EXPECT_EQ(StopServer(), 0);
}

} // namespace
