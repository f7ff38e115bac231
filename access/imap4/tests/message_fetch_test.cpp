// FETCH over hand-made message files: items, the exact message (also of a
// scrambled file), Seen marking and the dates of the time zones.
#include "access/imap4/tests/message_fixture.h"

#include <cstdlib>

#include "common/dates/standardtime.h"
#include "tests/support/scrambled.h"

namespace {

using msgtest::MessageTest;

using namespace std::string_literals;

// Lines starting ".", a lone ".", a NUL and a bare CR: stored and sent as
// they are.
const std::string kPlain = "Subject: hi\r\nFrom: a@b.example\r\n\r\n.dot line\r\n.\r\nNUL \0 end\rx\r\n"s;

// Pins the zone to UTC for the FETCH tests, since INTERNALDATE is written in local time and the
// expected texts are fixed. DatesLoadZone must follow setenv so that the date code takes up the
// new zone. Each test then adds files, calls Select to number them and compares the whole untagged
// answer, so the order of items and the literal counts are checked too.
class FetchTest : public MessageTest {
protected:
    void SetUp() override
    {
        MessageTest::SetUp();
        setenv("TZ", "UTC", 1);
        DatesLoadZone();
    }
};

TEST_F(FetchTest, ItemsFromTheNameTheTimeAndTheText)
{
    std::string message = "Subject: hi\r\n\r\nbody\r\n";
    // The name's digits stand, from the left, for Recent, Answered, Flagged, Deleted and Seen, so
    // 110110 gives the four flags below.
    Add(42, "110110", message, 1700000000);
    Select();
    EXPECT_EQ(Run(Imap4CmdFetch, "FETCH", "1 (FLAGS UID INTERNALDATE RFC822.SIZE)"), "a1 OK FETCH completed\r\n");
    // 21 is 13 bytes of subject line, 2 of empty line and 6 of body, each with its CR LF.
    EXPECT_EQ(sent(), "* 1 FETCH (FLAGS (\\Recent \\Answered \\Deleted \\Seen) UID 42 "
                      "INTERNALDATE \"14-Nov-2023 22:13:20 +0000\" RFC822.SIZE 21)\r\n");
    EXPECT_EQ(Run(Imap4CmdFetch, "FETCH", "1 FAST"), "a1 OK FETCH completed\r\n");
    EXPECT_EQ(sent(), "* 1 FETCH (FLAGS (\\Recent \\Answered \\Deleted \\Seen) "
                      "INTERNALDATE \"14-Nov-2023 22:13:20 +0000\" RFC822.SIZE 21)\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"0000000042-110110.MSG"}); // nothing read the text
}

TEST_F(FetchTest, TheWholeMessageIsTheFileByteForByte)
{
    Add(1, "000010", kPlain);
    // The same message stored scrambled: its size and text must come out as those of the plain
    // one.
    Add(2, "000010", scrambled::Scramble(kPlain, 0x5A));
    Select();
    // Both files are already Seen, so BODY[] adds no FLAGS item to the answer.
    Run(Imap4CmdFetch, "FETCH", "1:2 (RFC822.SIZE BODY[])");
    std::string literal = "{" + std::to_string(kPlain.size()) + "}\r\n" + kPlain;
    std::string size = std::to_string(kPlain.size());
    EXPECT_EQ(sent(), "* 1 FETCH (RFC822.SIZE " + size + " BODY[] " + literal + ")\r\n" +
                          "* 2 FETCH (RFC822.SIZE " + size + " BODY[] " + literal + ")\r\n");
    // RFC822.SIZE alone does not read the file, and counts the same.
    Run(Imap4CmdFetch, "FETCH", "2 RFC822.SIZE");
    EXPECT_EQ(sent(), "* 2 FETCH (RFC822.SIZE " + size + ")\r\n");
    // Nothing is written beside the messages.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(inbox_), std::filesystem::directory_iterator()), 2);
}

TEST_F(FetchTest, ALargeMessageArrivesWhole)
{
    std::string big;
    // Numbered lines make a lost, repeated or swapped stretch show up in the comparison.
    for (int i = 0; big.size() < 100000; ++i) {
        big += "line " + std::to_string(i) + " of a long message\r\n";
    }
    Add(1, "000010", big);
    Select();
    Run(Imap4CmdFetch, "FETCH", "1 BODY.PEEK[]");
    EXPECT_EQ(sent(), "* 1 FETCH (BODY[] {" + std::to_string(big.size()) + "}\r\n" + big + ")\r\n");
}

TEST_F(FetchTest, ReadingTheTextMarksSeenAndShowsTheFlags)
{
    Add(1, "100000", "Subject: a\r\n\r\nx\r\n");
    Add(2, "100000", "Subject: b\r\n\r\ny\r\n");
    Select();
    Run(Imap4CmdFetch, "FETCH", "1 BODY.PEEK[HEADER]");
    // 14 is the 12 bytes of the subject line plus the empty line, which belongs to the header.
    EXPECT_EQ(sent(), "* 1 FETCH (BODY[HEADER] {14}\r\nSubject: a\r\n\r\n)\r\n");
    Run(Imap4CmdFetch, "FETCH", "1 RFC822.HEADER");
    EXPECT_EQ(Names()[0], "0000000001-100000.MSG");

    // Reading the text without PEEK sets Seen and drops Recent, so 100000 becomes 000010 and the
    // changed flags are added after the requested items.
    Run(Imap4CmdFetch, "FETCH", "1 BODY[TEXT]");
    EXPECT_EQ(sent(), "* 1 FETCH (BODY[TEXT] {3}\r\nx\r\n FLAGS (\\Seen))\r\n");
    // FLAGS stands before the text here but must already show Seen, so the marking has to come
    // before the answer is written. As FLAGS was asked for, it is not added a second time.
    Run(Imap4CmdFetch, "FETCH", "2 (FLAGS RFC822)");
    EXPECT_EQ(sent(), "* 2 FETCH (FLAGS (\\Seen) BODY[] {17}\r\nSubject: b\r\n\r\ny\r\n)\r\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"0000000001-000010.MSG", "0000000002-000010.MSG"}));
    // Once seen, nothing changes and FLAGS is not added.
    Run(Imap4CmdFetch, "FETCH", "1 BODY[TEXT]");
    EXPECT_EQ(sent(), "* 1 FETCH (BODY[TEXT] {3}\r\nx\r\n)\r\n");
}

TEST_F(FetchTest, UnderTheReadOnlyMarkFetchChangesNothing)
{
    Add(1, "100000", "x\r\n");
    Select();
    // Set after Select and before the fetch: Recent stays in both the answer and the file name.
    s_.bReadOnly = true;
    Run(Imap4CmdFetch, "FETCH", "1 (BODY[] FLAGS)");
    EXPECT_EQ(sent(), "* 1 FETCH (BODY[] {3}\r\nx\r\n FLAGS (\\Recent))\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"0000000001-100000.MSG"});
}

TEST_F(FetchTest, UidFetchAddsTheUidAndAnswersByNumber)
{
    Add(3, "000000", "a");
    Add(9, "000000", "b");
    Select();
    // UID 9 is message 2. The answer starts with the message number, and the UID is added at the
    // end because it was not asked for.
    EXPECT_EQ(Run(Imap4CmdFetch, "FETCH", "9 FLAGS", true), "a1 OK FETCH completed\r\n");
    EXPECT_EQ(sent(), "* 2 FETCH (FLAGS () UID 9)\r\n");
    // A requested UID keeps its place in the list and appears only once.
    Run(Imap4CmdFetch, "FETCH", "1:* (UID FLAGS)", true);
    EXPECT_EQ(sent(), "* 1 FETCH (UID 3 FLAGS ())\r\n* 2 FETCH (UID 9 FLAGS ())\r\n");
    // * is UID 9 here, so 10:* runs from 9 to 10 and still finds the last message.
    Run(Imap4CmdFetch, "FETCH", "10:* FLAGS", true); // the last message, whatever n
    EXPECT_EQ(sent(), "* 2 FETCH (FLAGS () UID 9)\r\n");
}

TEST_F(FetchTest, AMessageGoneIsLeftOutARenamedOneIsFound)
{
    Add(1, "000000", "one\r\n");
    Add(2, "000000", "two\r\n");
    Add(3, "000000", "three\r\n");
    Select();
    std::filesystem::remove(inbox_ + "/0000000002-000000.MSG");
    std::filesystem::rename(inbox_ + "/0000000003-000000.MSG", inbox_ + "/0000000003-001000.MSG");
    Run(Imap4CmdFetch, "FETCH", "2:3 (FLAGS BODY.PEEK[])");
    // Message 3 keeps its number although 2 is gone, and its flags come from the new name.
    EXPECT_EQ(sent(), "* 3 FETCH (FLAGS (\\Flagged) BODY[] {7}\r\nthree\r\n)\r\n");
}

TEST_F(FetchTest, Refusals)
{
    Add(1, "000000", "a");
    Select();
    EXPECT_EQ(Run(Imap4CmdFetch, "FETCH", "1"), "a1 BAD FETCH illegal argument\r\n");
    EXPECT_EQ(Run(Imap4CmdFetch, "FETCH", "2 FLAGS"), "a1 BAD FETCH illegal argument\r\n");
    EXPECT_EQ(Run(Imap4CmdFetch, "FETCH", "1 (FLAGS"), "a1 BAD FETCH illegal argument\r\n");
    // Twenty items, each valid by itself, so the refusal is for the length of the list.
    std::string twenty = "(";
    for (int i = 0; i < 20; ++i) {
        twenty += i ? " FLAGS" : "FLAGS";
    }
    EXPECT_EQ(Run(Imap4CmdFetch, "Fetch", "1 " + twenty + ")"), "a1 NO Excessively complex Fetch attribute list\r\n");
    EXPECT_EQ(sent(), "");
    // FETCH needs a selected folder; logging in is not enough.
    s_.nState = kImap4Authorization;
    EXPECT_EQ(Run(Imap4CmdFetch, "FETCH", "1 FLAGS"), "a1 NO FETCH invalid command\r\n");
}

// Berlin appears twice because the offset must belong to the moment shown: +0200 in July, +0100 in
// November. St. John's checks a negative offset with a half hour: 22:13:20 UTC less 3:30 is
// 18:43:20.
TEST(InternalDate, TheOffsetOfTheTimeShown)
{
    struct {
        const char* zone;
        std::time_t at;
        const char* text;
    } cases[] = {
        {"Asia/Tokyo", 1700000000, "15-Nov-2023 07:13:20 +0900"},
        {"UTC", 1700000000, "14-Nov-2023 22:13:20 +0000"},
        {"Europe/Berlin", 1689582030, "17-Jul-2023 10:20:30 +0200"}, // summer
        {"Europe/Berlin", 1700000000, "14-Nov-2023 23:13:20 +0100"},
        {"America/St_Johns", 1700000000, "14-Nov-2023 18:43:20 -0330"},
        {"UTC", 0, "01-Jan-1970 00:00:00 +0000"},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        DatesLoadZone();
        EXPECT_EQ(FormatInternalDate(c.at), c.text) << c.zone;
    }
    // The environment belongs to the whole process, so the zone is put back for whatever test runs
    // next.
    setenv("TZ", "UTC", 1);
    DatesLoadZone();
}

} // namespace
