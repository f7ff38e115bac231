// APPEND: the literal stored alone, with its flags and date-time.
#include "access/imap4/tests/message_fixture.h"

namespace {

using msgtest::MessageTest;

// Drives the APPEND handler with whole argument strings, then looks at the folder itself: file
// names, bytes, modification times and the next UID. Run clears the previous reply and report
// count, so each command is judged alone. CheckAppendTarget and ParseAppendDate are also called
// directly, the first with arguments that end at an announced literal size, the second with bare
// date texts.
TEST_F(MessageTest, AppendStoresTheLiteralAloneWithFlagsAndDate)
{
    Add(6, "000000", "old");
    s_.nState = kImap4Authorization;
    // The literal is 7 digits, CR LF and a dot, 10 bytes in all, so the lone dot is content and
    // ends nothing. In the expected name 101010 the first digit is Recent, the third \Flagged and
    // the fifth \Seen; $Label leaves no trace there and causes no refusal.
    std::string args = "INBOX (\\Seen \\Flagged $Label) \"17-Jul-2023 10:20:30 +0200\" {10}\r\n0123456\r\n.";
    EXPECT_EQ(Run(Imap4CmdAppend, "APPEND", args), "a1 OK APPEND completed\r\n");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"0000000006-000000.MSG", "0000000007-101010.MSG"}));
    EXPECT_EQ(testfiles::ReadFile(inbox_ + "/0000000007-101010.MSG"), "0123456\r\n.");
    // 10:20:30 at +0200 is 08:20:30 UTC, which is 1689582030.
    EXPECT_EQ(MTime(inbox_ + "/0000000007-101010.MSG"), 1689582030);
    // The UID file holds the next UID to give: 7 went to this message, after the 6 already there.
    EXPECT_EQ(ReadUidFile(inbox_.c_str()), 8u);
    EXPECT_EQ(reports(), 0); // nothing selected
    // Into the selected folder the client hears of it at once.
    s_.nState = kImap4MailboxSelected;
    EXPECT_EQ(Run(Imap4CmdAppend, "APPEND", "INBOX {1}\r\nx"), "a1 OK APPEND completed\r\n");
    EXPECT_EQ(reports(), 1);
    EXPECT_EQ(Run(Imap4CmdAppend, "APPEND", "INBOX/Sub {1}\r\nx"), "a1 NO [TRYCREATE] INBOX/Sub failed\r\n");
    EXPECT_EQ(reports(), 0);
}

TEST_F(MessageTest, AppendWithoutFlagsOrDateIsRecentAndNew)
{
    std::string sub = Folder("INBOX/Sub");
    // The explicit length keeps the NUL, where a plain C string would end.
    std::string data("a\0b\r\n", 5);
    std::time_t before = std::time(nullptr);
    EXPECT_EQ(Run(Imap4CmdAppend, "append", "inbox/sub {5}\r\n" + data), "a1 OK APPEND completed\r\n");
    EXPECT_EQ(Names(sub), std::vector<std::string>{"0000000001-100000.MSG"});
    EXPECT_EQ(testfiles::ReadFile(sub + "/0000000001-100000.MSG"), data);
    EXPECT_GE(MTime(sub + "/0000000001-100000.MSG"), before);
    // An unreadable date-time is now.
    EXPECT_EQ(Run(Imap4CmdAppend, "APPEND", "INBOX/Sub \"31-Feb-2023 10:20:30 +0200\" {1}\r\nx"),
              "a1 OK APPEND completed\r\n");
    EXPECT_GE(MTime(sub + "/0000000002-100000.MSG"), before);
    // The mailbox name as a literal.
    EXPECT_EQ(Run(Imap4CmdAppend, "APPEND", "{9}\r\nINBOX/Sub {1}\r\ny"), "a1 OK APPEND completed\r\n");
    EXPECT_EQ(testfiles::ReadFile(sub + "/0000000003-100000.MSG"), "y");
}

TEST_F(MessageTest, AppendRefusals)
{
    std::string shared = root_.path() + "/shared/";
    // The folder exists, so #shared/news is refused for the missing write right and not as a
    // missing mailbox.
    std::filesystem::create_directories(shared + "news");
    s_.szSharedRoot = shared;
    struct {
        const char* args;
        const char* reply;
    } cases[] = {
        {"Missing {1}\r\nx", "a1 NO [TRYCREATE] Missing failed\r\n"},
        {"#shared/news {1}\r\nx", "a1 NO APPEND doesn't have right\r\n"},
        {"../x {1}\r\nx", "a1 NO APPEND failed\r\n"},
        {"INBOX {0}\r\n", "a1 BAD APPEND illegal argument\r\n"},
        {"INBOX", "a1 BAD APPEND illegal argument\r\n"},
        {"INBOX (\\Seen {1}\r\nx", "a1 BAD APPEND illegal argument\r\n"},
        {"INBOX {2}\r\nx", "a1 BAD APPEND illegal argument\r\n"},
        {"INBOX {1}\r\nxy", "a1 BAD APPEND illegal argument\r\n"},
        {"INBOX {3}\r\n\xFF\x01\x02", "a1 NO APPEND failed\r\n"},
    };
    // A missing mailbox gets TRYCREATE, a path climbing out gets a plain NO, and a literal shorter
    // or longer than its count gets BAD.
    for (const auto& c : cases) {
        EXPECT_EQ(Run(Imap4CmdAppend, "APPEND", c.args), c.reply) << c.args;
    }
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(Names(shared + "news").empty());
    s_.nState = kImap4Connected;
    EXPECT_EQ(Run(Imap4CmdAppend, "APPEND", "INBOX {1}\r\nx"), "a1 NO Command unrecognized: APPEND\r\n");
    EXPECT_TRUE(Names().empty());
}

TEST_F(MessageTest, AppendTargetIsCheckedBeforeTheLiteral)
{
    // Called without Run, so the command name for the reply is set here. The mark in szReply shows
    // at the end that the check returns its answer and leaves the session's reply alone.
    s_.szCommand = "APPEND";
    s_.szReply = "kept";
    EXPECT_EQ(CheckAppendTarget(&s_, "INBOX (\\Seen) {12}"), "");
    EXPECT_EQ(CheckAppendTarget(&s_, "Nowhere {12}"), "a1 NO [TRYCREATE] Nowhere failed\r\n");
    EXPECT_EQ(CheckAppendTarget(&s_, "INBOX {0}"), "a1 BAD APPEND illegal argument\r\n");
    // A mailbox name sent as a literal is checked with the message's.
    EXPECT_EQ(CheckAppendTarget(&s_, "{5}"), "");
    EXPECT_EQ(CheckAppendTarget(&s_, "{5}\r\nINBOX {12}"), "");
    EXPECT_EQ(CheckAppendTarget(&s_, "{4}\r\nNone {12}"), "a1 NO [TRYCREATE] None failed\r\n");
    EXPECT_EQ(s_.szReply, "kept");
}

TEST(AppendDate, ValidAndInvalidForms)
{
    struct {
        const char* text;
        bool valid;
        std::time_t at;
    } cases[] = {
        {"17-Jul-2023 10:20:30 +0200", true, 1689582030},
        {" 7-jul-2023 10:20:30 -0000", true, 1688725230},
        {"7-JUL-2023 08:20:30 +0000", true, 1688718030},
        {"29-Feb-2024 00:00:00 +0000", true, 1709164800},
        {"01-Jan-1970 09:00:00 +0900", true, 0},
        {"29-Feb-2023 00:00:00 +0000", false, 0},
        {"17-Jly-2023 10:20:30 +0200", false, 0},
        {"17-Jul-2023 24:00:00 +0200", false, 0},
        {"17-Jul-2023 10:20:30", false, 0},
        {"17-Jul-2023 10:20:30 +02", false, 0},
        {"17-Jul-2023 10:20:30 +0260", false, 0},
        {"17-Jul-2023 10:20:30 +0200 ", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // A start value no row expects, so the epoch row, whose result is 0, passes only if the
        // parser really writes it.
        std::time_t t = 12345;
        EXPECT_EQ(ParseAppendDate(c.text, &t), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(t, c.at) << c.text;
        }
    }
}

} // namespace
