// SELECT and EXAMINE: the lines and their order, the read-only mark, a
// failed SELECT; NOOP's report of what other sessions changed.
#include "access/imap4/tests/mailbox_fixture.h"

namespace mailboxtest {
namespace {

// Adds nothing to the fixture: each test makes its own folders and message files, selects one, and
// then checks both the answer and the session fields the handler left behind.
class SelectTest : public MailboxTest {};

TEST_F(SelectTest, SelectTellsCountsFirstUnseenUidsAndFlagsInOrder)
{
    MakeFolder(base_ + "Work");
    // The flag characters stand in the order "RAFDSd", so "000010" is seen and "100000" is recent.
    // UID 5 is the first message without the seen flag and second in UID order, which gives UNSEEN
    // 2; UID 9 gives RECENT 1; the highest UID, 12, gives UIDNEXT 13.
    AddMessage("Work", 3, "000010");
    AddMessage("Work", 5, "000000");
    AddMessage("Work", 8, "000010");
    AddMessage("Work", 9, "100000");
    AddMessage("Work", 12, "000011");
    // Cleared first so that the check after SELECT proves the handler filled it in. The value
    // differs from run to run, so the expected text takes it from the session.
    s_.nUidValidity = 0;
    std::string got = Run(Imap4CmdSelect, "select", "Work");
    ASSERT_NE(s_.nUidValidity, 0u);
    std::string validity = std::to_string(s_.nUidValidity);
    // One comparison of the whole answer, because the order of the lines is part of what is
    // tested.
    EXPECT_EQ(got, "* 5 EXISTS\r\n"
                   "* 1 RECENT\r\n"
                   "* OK [UNSEEN 2] Message 2 is first unseen\r\n"
                   "* OK [UIDVALIDITY " +
                       validity +
                       "] UIDs valid\r\n"
                       "* OK [UIDNEXT 13] Predicted next UID\r\n"
                       "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n"
                       "* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)] Limited\r\n"
                       "a1 OK [READ-WRITE] select completed\r\n");
    EXPECT_EQ(s_.nState, kImap4MailboxSelected);
    EXPECT_FALSE(s_.bReadOnly);
    EXPECT_EQ(s_.szFolder, base_ + "Work");
    // Ascending UIDs; a message's sequence number is its position here plus one.
    EXPECT_EQ(s_.Uids, (std::vector<std::uint32_t>{3, 5, 8, 9, 12}));
    // The UIDVALIDITY does not move while the folder lives.
    EXPECT_NE(Run(Imap4CmdExamine, "EXAMINE", "Work").find("[UIDVALIDITY " + validity + "]"), std::string::npos);
}

TEST_F(SelectTest, AllSeenLeavesOutUnseenAndUidNextFollowsTheUidFile)
{
    MakeFolder(base_ + "Work");
    AddMessage("Work", 1, "000010");
    // The highest UID in the folder is 1, which alone would give 2. The larger number in the uid
    // file wins.
    std::ofstream(base_ + "Work/uid") << "40";
    std::string got = Run(Imap4CmdSelect, "SELECT", "\"Work\"");
    EXPECT_EQ(got.find("UNSEEN"), std::string::npos) << got;
    EXPECT_NE(got.find("* OK [UIDNEXT 40] Predicted next UID\r\n"), std::string::npos) << got;
}

TEST_F(SelectTest, ExamineAndSharedWithoutWriteAreReadOnly)
{
    MakeFolder(base_ + "Work");
    std::string got = Run(Imap4CmdExamine, "EXAMINE", "Work");
    // EXAMINE offers no permanent flags. The shared folder further down is read-only as well, yet
    // still gets the full flag list, so the two kinds of read-only answer differ.
    EXPECT_NE(got.find("* OK [PERMANENTFLAGS ()] Limited\r\n"), std::string::npos) << got;
    EXPECT_TRUE(got.ends_with("a1 OK [READ-ONLY] EXAMINE completed\r\n")) << got;
    EXPECT_TRUE(s_.bReadOnly);

    UseSharedRoot(false);
    MakeFolder(shared_ + "news");
    got = Run(Imap4CmdSelect, "SELECT", "#shared/news");
    EXPECT_TRUE(got.ends_with("a1 OK [READ-ONLY] SELECT completed\r\n")) << got;
    EXPECT_NE(got.find("[PERMANENTFLAGS (\\Answered"), std::string::npos) << got;
    EXPECT_TRUE(s_.bReadOnly);
    EXPECT_TRUE(s_.bFolderShared);
    EXPECT_EQ(s_.szFolder, shared_ + "news");

    // Granting the right takes effect at the next SELECT, which turns bReadOnly from true back to
    // false. The prefix is also accepted in capitals.
    s_.bSharedWrite = true;
    EXPECT_TRUE(Run(Imap4CmdSelect, "SELECT", "#SHARED/news").ends_with("[READ-WRITE] SELECT completed\r\n"));
    EXPECT_FALSE(s_.bReadOnly);
}

TEST_F(SelectTest, FailedSelectKeepsTheStateAndSelectsNothing)
{
    MakeFolder(base_ + "Work");
    AddMessage("Work", 1, "000000");
    // A successful SELECT comes first so that there is a selection to lose; without it the empty
    // Uids below would prove nothing.
    Run(Imap4CmdSelect, "SELECT", "Work");
    ASSERT_EQ(s_.Uids.size(), 1u);
    std::ofstream(base_ + "plainfile") << "x";
    // "plainfile" exists but is no directory, and "a/../Work" is refused although Work exists. The
    // first name drops the selection; the later ones show that it stays dropped.
    for (const char* name : {"Missing", "plainfile", "..", "a/../Work", "\"\""}) {
        EXPECT_EQ(Run(Imap4CmdSelect, "SELECT", name), "a1 NO No such mailbox\r\n") << name;
        // The state stays "selected" while the folder falls back to the base directory.
        // NoopSaysNothingWithoutASelectedFolder sets up this same combination.
        EXPECT_EQ(s_.nState, kImap4MailboxSelected) << name;
        EXPECT_EQ(s_.szFolder, base_) << name;
        EXPECT_TRUE(s_.Uids.empty()) << name;
        EXPECT_TRUE(s_.bReadOnly) << name;
    }
    // Without an earlier selection a failed EXAMINE must not raise the state either.
    s_.nState = kImap4Authorization;
    Run(Imap4CmdExamine, "EXAMINE", "Missing");
    EXPECT_EQ(s_.nState, kImap4Authorization);
}

TEST_F(SelectTest, ArgumentsAndState)
{
    MakeFolder(base_ + "My Mail");
    struct Case {
        const char* args;
        const char* reply;
    };
    // No folder Work exists here, yet the second row gives BAD and not NO, so the arguments are
    // checked before the folder is looked up. The literal's 7 counts the space in "My Mail".
    const Case cases[] = {
        {"", "a1 BAD SELECT illegal argument\r\n"},
        {"Work extra", "a1 BAD SELECT illegal argument\r\n"},
        {"\"unterminated", "a1 BAD SELECT illegal argument\r\n"},
        {"{7}\r\nMy Mail", "a1 OK [READ-WRITE] SELECT completed\r\n"},
    };
    for (const Case& c : cases) {
        // Compares the end of the answer, since the successful row has untagged lines in front.
        EXPECT_TRUE(Run(Imap4CmdSelect, "SELECT", c.args).ends_with(c.reply)) << c.args;
    }
    s_.nState = kImap4Connected;
    EXPECT_EQ(Run(Imap4CmdSelect, "SELECT", "INBOX"), "a1 NO Command unrecognized: SELECT\r\n");
}

TEST_F(SelectTest, NoopReportsExpungesHighestFirstThenExistsAndRecent)
{
    MakeFolder(base_ + "Work");
    for (unsigned uid = 1; uid <= 5; ++uid) {
        AddMessage("Work", uid, "000010");
    }
    Run(Imap4CmdSelect, "SELECT", "Work");
    // The report is called directly and not through Run, so the test has to empty the sink itself,
    // or the SELECT lines would still be in it.
    g_sent.clear();
    Imap4ReportFolderChanges(&s_);
    EXPECT_EQ(g_sent, "") << "nothing changed";

    // Another session expunged UIDs 2 and 4 and delivered UID 6.
    std::filesystem::remove(base_ + "Work/0000000002-000010.MSG");
    std::filesystem::remove(base_ + "Work/0000000004-000010.MSG");
    AddMessage("Work", 6, "100000");
    g_sent.clear();
    Imap4ReportFolderChanges(&s_);
    // Each EXPUNGE moves the higher sequence numbers down by one, so going from the highest down
    // keeps 4 and 2 valid for UIDs 4 and 2. Three old messages and the new one make 4 EXISTS, and
    // UID 6 is the recent one.
    EXPECT_EQ(g_sent, "* 4 EXPUNGE\r\n* 2 EXPUNGE\r\n* 4 EXISTS\r\n* 1 RECENT\r\n");
    // The report also renews the list, which is the basis of the next comparison.
    EXPECT_EQ(s_.Uids, (std::vector<std::uint32_t>{1, 3, 5, 6}));

    // A STATUS in between changes nothing the report compares with.
    MakeFolder(base_ + "Other");
    // STATUS overwrites the session's counts with those of Other, which is empty. A report that
    // relied on these counts would see a change here.
    Run(Imap4CmdStatus, "STATUS", "Other (MESSAGES)");
    g_sent.clear();
    Imap4ReportFolderChanges(&s_);
    EXPECT_EQ(g_sent, "");
}

TEST_F(SelectTest, NoopSaysNothingWithoutASelectedFolder)
{
    MakeFolder(base_ + "Work");
    AddMessage("Work", 1, "000000");
    // Nothing has been selected yet. The sink only collects, so the single check at the end covers
    // both calls.
    Imap4ReportFolderChanges(&s_);
    s_.nState = kImap4MailboxSelected; // after a failed SELECT
    s_.szFolder = base_;
    Imap4ReportFolderChanges(&s_);
    EXPECT_EQ(g_sent, "");
}

} // namespace
} // namespace mailboxtest
