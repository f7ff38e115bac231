// Sessions of one user against each other: a connection dropped without
// QUIT deletes nothing and frees the lock; a second session gets the
// overlap reply and an empty view while the first goes on unharmed; a
// guesser's growing pauses hold up only its own connection.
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

// Wrong passwords on one connection answer later each time (1, 2, 4 s),
// while the guesser's pause holds up no other session, not even one of
// the same user.
TEST_F(Sessions, FailedPassesPauseOnlyTheirOwnConnection)
{
    LineClient guesser;
    ASSERT_TRUE(guesser.Connect(port_));
    guesser.ReadLine();
    auto begin = std::chrono::steady_clock::now();
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(guesser.Ask("USER erin"), "+OK Password required for erin\r\n");
        EXPECT_EQ(guesser.Ask("PASS wrong-" + std::to_string(i)), "-ERR erin logon failed (1326) in PASS\r\n");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
    EXPECT_EQ(guesser.Ask("USER erin"), "+OK Password required for erin\r\n");
    ASSERT_TRUE(guesser.Send("PASS wrong-3\r\n"));

    // The third answer is four seconds away; another session logs on meanwhile.
    LineClient other;
    LogOn(other, "erin", "erin-pw");
    EXPECT_EQ(other.Ask("STAT"), "+OK 3 60\r\n");
    EXPECT_EQ(other.Ask("QUIT"), "+OK localhost POP3 server signing off (3 messages left)\r\n");
    EXPECT_FALSE(guesser.Pending()) << "the other session waited for the guesser";

    EXPECT_EQ(guesser.ReadLine(), "-ERR erin logon failed (1326) in PASS\r\n");
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1 + 2 + 4));
    // The right password after the failures: no pause, the maildrop as it was.
    EXPECT_EQ(guesser.Ask("USER erin"), "+OK Password required for erin\r\n");
    EXPECT_EQ(guesser.Ask("PASS erin-pw"), "+OK erin's mailbox has 3 message(s) (60 octets)\r\n");
    EXPECT_EQ(guesser.Ask("QUIT"), "+OK localhost POP3 server signing off (3 messages left)\r\n");
    EXPECT_EQ(Snapshot(maildrop_), before_);
    EXPECT_EQ(StopServer(), 0);
}

} // namespace
