// The message commands on a raw socket: APPEND's literal (the prompt only
// while no octet has arrived, exactly n octets stored, NUL and dot lines,
// over the line bound, a refusal before the prompt), FETCH of a large
// message byte for byte, and commands pipelined behind literals.
#include <map>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;
using namespace std::string_literals;

class MessagesRaw : public Imap4ServerTest {
protected:
    void SetUp() override
    {
        Imap4ServerTest::SetUp();
        maildrop_ = AddUser("ann", "ann-secret");
        StartServer();
        LogOn(c_, "ann", "ann-secret");
    }
    // The message files of INBOX, by name.
    std::map<std::string, std::string> Inbox()
    {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(maildrop_ + "INBOX")) {
            std::string name = e.path().filename().string();
            if (name.size() == 21) {
                out[name] = ReadFile(e.path());
            }
        }
        return out;
    }
    std::string maildrop_;
    LineClient c_;
};

TEST_F(MessagesRaw, AppendWaitsWithItsPromptAndStoresExactlyTheOctets)
{
    ASSERT_TRUE(c_.Send("a1 APPEND INBOX (\\Seen \\Flagged) {10}\r\n"));
    EXPECT_EQ(c_.ReadLine(), "+ Ready for literal data\r\n"); // APPEND's own prompt
    ASSERT_TRUE(c_.Send("0123456\r\n.\r\n"));
    EXPECT_EQ(c_.ReadLine(), "a1 OK APPEND completed\r\n");
    EXPECT_EQ(Inbox(), (std::map<std::string, std::string>{{"0000000001-101010.MSG", "0123456\r\n."}}));

    // The literal with the command in one packet: no prompt; text behind
    // it runs as the next command, and text inside it never does.
    ASSERT_TRUE(c_.Send("a2 APPEND INBOX {14}\r\na9 LOGOUT\r\nx\0z\r\na3 NOOP\r\n"s));
    EXPECT_EQ(c_.ReadLine(), "a2 OK APPEND completed\r\n");
    EXPECT_EQ(c_.ReadLine(), "a3 OK NOOP completed\r\n");
    EXPECT_EQ(Inbox()["0000000002-100000.MSG"], "a9 LOGOUT\r\nx\0z"s);
}

TEST_F(MessagesRaw, AppendIsRefusedBeforeThePrompt)
{
    EXPECT_EQ(c_.Ask("a1 APPEND Missing {5}"), "a1 NO [TRYCREATE] Missing failed\r\n");
    EXPECT_EQ(c_.Ask("a2 APPEND INBOX {0}"), "a2 BAD APPEND illegal argument\r\n");
    EXPECT_EQ(c_.Ask("a3 NOOP"), "a3 OK NOOP completed\r\n");
    ASSERT_TRUE(c_.Send("a4 APPEND INBOX {3}\r\n"));
    ASSERT_TRUE(c_.ReadLine().starts_with("+ "));
    ASSERT_TRUE(c_.Send("\xFF\x01\x02\r\n"));
    EXPECT_EQ(c_.ReadLine(), "a4 NO APPEND failed\r\n"); // it would read back as scrambled
    EXPECT_TRUE(Inbox().empty());

    // A refused message whose octets came ahead of the prompt: they are
    // read away, and a command inside them never runs.
    ASSERT_TRUE(c_.Send("a5 APPEND Missing {13}\r\na9 LOGOUT\r\n\r\na6 NOOP\r\n"));
    EXPECT_EQ(c_.ReadLine(), "a5 NO [TRYCREATE] Missing failed\r\n");
    EXPECT_EQ(c_.ReadLine(), "a6 OK NOOP completed\r\n");
    EXPECT_TRUE(Inbox().empty());
}

TEST_F(MessagesRaw, ALargeMessageGoesInAndComesOutWhole)
{
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) {
        big += (i % 7 == 0 ? "." : "") + std::to_string(i) + " line with a NUL \0 and 8-bit \xe9\r\n"s;
    }
    big += ".\r\n";
    ASSERT_TRUE(c_.Send("a1 APPEND INBOX {" + std::to_string(big.size()) + "}\r\n"));
    ASSERT_TRUE(c_.ReadLine().starts_with("+ "));
    ASSERT_TRUE(c_.Send(big + "\r\n"));
    ASSERT_EQ(c_.ReadLine(), "a1 OK APPEND completed\r\n");
    EXPECT_EQ(Inbox()["0000000001-100000.MSG"], big);

    ASSERT_EQ(c_.Ask("a2 SELECT INBOX"), "* 1 EXISTS\r\n");
    Answer(c_, "a2");
    ASSERT_TRUE(c_.Send("a3 FETCH 1 (RFC822.SIZE BODY[])\r\n"));
    EXPECT_EQ(c_.ReadLine(), "* 1 FETCH (RFC822.SIZE " + std::to_string(big.size()) + " BODY[] {" +
                                 std::to_string(big.size()) + "}\r\n");
    EXPECT_EQ(c_.ReadBytes(big.size()), big);
    EXPECT_EQ(c_.ReadLine(), " FLAGS (\\Seen))\r\n");
    EXPECT_EQ(c_.ReadLine(), "a3 OK FETCH completed\r\n");
}

TEST_F(MessagesRaw, PipelinedCommandsAreAnsweredInOrder)
{
    ASSERT_TRUE(c_.Send("a1 APPEND INBOX {1}\r\nx\r\n"));
    ASSERT_EQ(c_.ReadLine(), "a1 OK APPEND completed\r\n");
    ASSERT_TRUE(c_.Send("a2 SELECT INBOX\r\n"));
    Answer(c_, "a2");
    ASSERT_TRUE(c_.Send("b1 STORE 1 +FLAGS (\\Deleted)\r\nb2 NOOP\r\nb3 SEARCH TEXT {1}\r\nx\r\nb4 NOOP\r\n"
                        "b5 FETCH 1 (FLAGS BODY.PEEK[])\r\nb6 NOOP\r\nb7 EXPUNGE\r\nb8 NOOP\r\n"));
    EXPECT_EQ(Answer(c_, "b1"), "* 1 FETCH (FLAGS (\\Recent \\Deleted) UID 1)\r\nb1 OK STORE completed\r\n");
    EXPECT_EQ(Answer(c_, "b2"), "b2 OK NOOP completed\r\n");
    EXPECT_EQ(Answer(c_, "b3"), "* SEARCH 1\r\nb3 OK SEARCH completed\r\n");
    EXPECT_EQ(Answer(c_, "b4"), "b4 OK NOOP completed\r\n");
    EXPECT_EQ(Answer(c_, "b5"), "* 1 FETCH (FLAGS (\\Recent \\Deleted) BODY[] {1}\r\nx)\r\nb5 OK FETCH completed\r\n");
    EXPECT_EQ(Answer(c_, "b6"), "b6 OK NOOP completed\r\n");
    EXPECT_EQ(Answer(c_, "b7"), "* 1 EXPUNGE\r\nb7 OK EXPUNGE completed\r\n");
    EXPECT_EQ(Answer(c_, "b8"), "b8 OK NOOP completed\r\n");
    EXPECT_TRUE(Inbox().empty());
}

} // namespace
