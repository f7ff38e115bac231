// Sessions of one user against each other: a connection dropped without
// QUIT deletes nothing and frees the lock; a second session gets the
// overlap reply and an empty view while the first goes on unharmed.
#include "tests/pop3d/tests/pop3-e2e.h"

namespace {

using namespace pop3test;

class Sessions : public Pop3ServerTest {
protected:
    void SetUp() override
    {
        Pop3ServerTest::SetUp();
        maildrop_ = AddUser("erin", "erin-pw");
        for (int i = 1; i <= 3; ++i) {
            WriteFile(maildrop_ + std::to_string(i) + ".MSG", "Subject: " + std::to_string(i) + "\r\n\r\nx\r\n.\r\n");
        }
        before_ = Snapshot(maildrop_);
        StartServer();
    }
    bool LockGone() { return !std::filesystem::exists(maildrop_ + "$LockFile"); }

    std::string maildrop_;
    std::map<std::string, std::string> before_;
};

TEST_F(Sessions, DropWithoutQuitDeletesNothingAndFreesTheLock)
{
    {
        LineClient c;
        LogOn(c, "erin", "erin-pw");
        EXPECT_EQ(c.Ask("DELE 1"), "+OK\r\n");
        EXPECT_EQ(c.Ask("DELE 3"), "+OK\r\n");
        EXPECT_FALSE(LockGone());
    } // closed without QUIT
    ASSERT_TRUE(WaitFor([&] { return LockGone(); }, 60)) << Console();
    EXPECT_EQ(Snapshot(maildrop_), before_);
    // The next logon sees every message again.
    LineClient next;
    LogOn(next, "erin", "erin-pw");
    EXPECT_EQ(next.Ask("STAT"), "+OK 3 60\r\n");
    EXPECT_EQ(next.Ask("QUIT"), "+OK localhost POP3 server signing off (3 messages left)\r\n");
    EXPECT_EQ(StopServer(), 0);
}

TEST_F(Sessions, SecondSessionGetsTheOverlap)
{
    LineClient first;
    LogOn(first, "erin", "erin-pw");
    EXPECT_EQ(first.Ask("DELE 2"), "+OK\r\n");

    LineClient second;
    ASSERT_TRUE(second.Connect(port_));
    second.ReadLine();
    EXPECT_EQ(second.Ask("USER ERIN"), "+OK Password required for ERIN\r\n");
    EXPECT_EQ(second.Ask("PASS erin-pw"), "-ERR ERIN's logon overlap.\r\n");
    EXPECT_EQ(second.Ask("STAT"), "+OK 0 0\r\n");
    second.Send("LIST\r\n");
    EXPECT_EQ(second.ReadMulti(), "+OK 0 messages (0 octets)\r\n.\r\n");
    EXPECT_EQ(second.Ask("RETR 1"), "-ERR no such message, only 0 messages in mailbox\r\n");
    EXPECT_EQ(second.Ask("DELE 1"), "-ERR no such message, only 0 messages in mailbox\r\n");
    EXPECT_EQ(second.Ask("QUIT"), "+OK localhost POP3 server signing off (mailbox empty)\r\n");
    EXPECT_TRUE(second.Closed());

    // The first session still holds its lock, its marks and its messages.
    EXPECT_FALSE(LockGone());
    EXPECT_EQ(first.Ask("STAT"), "+OK 2 40\r\n");
    first.Send("RETR 3\r\n");
    EXPECT_EQ(first.ReadMulti(), "+OK 20 octets\r\nSubject: 3\r\n\r\nx\r\n.\r\n");
    EXPECT_EQ(first.Ask("QUIT"), "+OK localhost POP3 server signing off (2 messages left)\r\n");
    EXPECT_TRUE(LockGone());
    auto after = Snapshot(maildrop_);
    EXPECT_EQ(after.count("2.MSG"), 0u);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(StopServer(), 0);
}

} // namespace
