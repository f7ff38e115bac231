// SEARCH over hand-made message files: a table of keys and hits, the
// exact text of a scrambled message, and UID SEARCH.
#include "access/imap4/tests/message_fixture.h"

#include <cstdlib>

#include "access/imap4/search/search.h"
#include "common/dates/standardtime.h"
#include "tests/support/scrambled.h"

namespace {

using msgtest::MessageTest;

// Runs the SEARCH handler against four message files and compares the untagged hit list and the
// tagged reply. The set-up writes UIDs 2, 5, 7 and 9, which become message numbers 1 to 4 once
// Select has run, so files must be added before it. Each test then goes through one helper that
// checks the tagged line and hands back the untagged text, or calls the handler directly where a
// refusal is expected.
class SearchTest : public MessageTest {
protected:
    void SetUp() override
    {
        MessageTest::SetUp();
        // The zone must be set before DatesLoadZone reads it; the day limits in the SINCE, BEFORE
        // and ON cases count on UTC.
        setenv("TZ", "UTC", 1);
        DatesLoadZone();
        Add(2, "100000",
            "From: Alice <alice@x.example>\r\nSubject: Hello world\r\nDate: Mon, 10 Mar 2003 10:00:00 +0000\r\n"
            "\r\nbody one\r\n",
            1041422400); // 1-Jan-2003 12:00
        // 45 bytes decoded, 92 stored.
        Add(5, "000010", scrambled::Scramble("Subject: scrambled secret\r\n\r\nneedle text\r\n.\r\n", 0x33),
            1041336000); // 31-Dec-2002 12:00
        std::string large = "Subject: hello again\r\nTo: bob@y.example\r\nDate: 2 Feb 2004 08:00:00 +0000\r\n\r\n";
        // Pads the message to exactly 1000 bytes, the last two being the line end, so LARGER 1000
        // hits it and LARGER 1001 does not.
        large += std::string(1000 - large.size() - 2, 'z') + "\r\n";
        Add(7, "010110", large, 1054468800); // 1-Jun-2003
        // No file time and no Date header: the message counts as recent for SINCE, and neither
        // SENTBEFORE nor SENTSINCE finds it.
        Add(9, "000000", "Subject: plain\r\n\r\n.needle at a dot\r\n");
        Select();
    }

    std::string Search(const std::string& keys, bool uid = false)
    {
        std::string reply = Run(Imap4CmdSearch, uid ? "UID SEARCH" : "SEARCH", keys, uid);
        EXPECT_EQ(reply, std::string("a1 OK ") + (uid ? "UID SEARCH" : "SEARCH") + " completed\r\n") << keys;
        return sent();
    }
};

TEST_F(SearchTest, KeysAndHits)
{
    struct {
        const char* keys;
        const char* hits;
    } cases[] = {
        {"ALL", " 1 2 3 4"},
        {"UNSEEN", " 1 4"},
        {"NOT SEEN", " 1 4"},
        {"SEEN DELETED", " 3"},
        {"UNDELETED", " 1 2 4"},
        {"ANSWERED", " 3"},
        {"RECENT", " 1"},
        {"NEW", " 1"},
        {"OLD", " 2 3 4"},
        {"FLAGGED", ""},
        {"SUBJECT Hello", " 1"},
        {"SUBJECT hello", " 3"},
        {"SUBJECT \"hello again\"", " 3"},
        {"FROM alice", " 1"},
        {"TO bob", " 3"},
        {"HEADER Subject secret", " 2"},
        {"TEXT needle", " 2 4"},
        {"BODY secret", ""},
        {"BODY needle", " 2 4"},
        {"BODY .needle", " 4"},
        {"2:3", " 2 3"},
        {"3:*", " 3 4"},
        {"2", " 2"},
        {"4,1", " 1 4"},
        {"UID 5:7", " 2 3"},
        {"UID 9", " 4"},
        {"OR SEEN RECENT", " 1 2 3"},
        {"(SEEN DELETED)", " 3"},
        {"NOT (SEEN DELETED)", " 1 2 4"},
        {"OR (SUBJECT Hello) (TEXT needle)", " 1 2 4"},
        {"SINCE 1-Jan-2003", " 1 3 4"},
        {"BEFORE 1-Jan-2003", " 2"},
        {"ON 1-Jan-2003", " 1"},
        {"SENTBEFORE 1-Jan-2004", " 1"},
        {"SENTSINCE 1-Feb-2004", " 3"},
        {"LARGER 1000", " 3"},
        {"LARGER 1001", ""},
        {"SMALLER 60", " 2 4"}, // the scrambled message counts decoded
        {"KEYWORD $Junk", ""},
        {"UNKEYWORD $Junk", " 1 2 3 4"},
        {"CHARSET US-ASCII SUBJECT plain", ""},
    };
    // Text keys match by case: "Hello" finds message 1 and "hello" only message 3. BODY leaves out
    // the header, so "secret", which stands in a subject, gives no hit.
    for (const auto& c : cases) {
        EXPECT_EQ(Search(c.keys), std::string("* SEARCH") + c.hits + "\r\n") << c.keys;
    }
    EXPECT_EQ(Names().size(), 4u); // SEARCH changes nothing
}

TEST_F(SearchTest, UidSearchListsUids)
{
    EXPECT_EQ(Search("UNSEEN", true), "* SEARCH 2 9\r\n");
    EXPECT_EQ(Search("2:3", true), "* SEARCH 5 7\r\n"); // sets still name message numbers
    // UID 6 does not exist; the range still takes in the UIDs above it, 7 and 9.
    EXPECT_EQ(Search("UID 6:*", true), "* SEARCH 7 9\r\n");
}

TEST_F(SearchTest, AMessageGoneIsNoHit)
{
    // The file goes after Select, so the session still counts four messages while the disk holds
    // three.
    std::filesystem::remove(inbox_ + "/0000000009-000000.MSG");
    EXPECT_EQ(Search("ALL"), "* SEARCH 1 2 3\r\n");
}

TEST_F(SearchTest, Refusals)
{
    // In turn: an unknown key, three arguments missing or not a number, an unclosed parenthesis,
    // and an OR with one operand. Nothing untagged may go out before the BAD.
    for (const char* keys : {"FOO", "SUBJECT", "SINCE", "LARGER x", "(SEEN", "OR SEEN"}) {
        EXPECT_EQ(Run(Imap4CmdSearch, "SEARCH", keys), "a1 BAD SEARCH illegal argument\r\n") << keys;
        EXPECT_EQ(sent(), "") << keys;
    }
    // Twenty keys are well formed one by one; it is their count that draws NO instead of BAD.
    std::string twenty;
    for (int i = 0; i < 20; ++i) {
        twenty += i ? " SEEN" : "SEEN";
    }
    EXPECT_EQ(Run(Imap4CmdSearch, "search", twenty), "a1 NO Excessively complex search attribute list\r\n");
    s_.nState = kImap4Authorization;
    EXPECT_EQ(Run(Imap4CmdSearch, "SEARCH", "ALL"), "a1 NO Command unrecognized: SEARCH\r\n");
}

} // namespace
