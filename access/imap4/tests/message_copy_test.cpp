// COPY between folders of hand-made message files.
#include "access/imap4/tests/message_fixture.h"

namespace {

using msgtest::MessageTest;

// Runs COPY on a session whose message map was loaded by Select, then compares the target folder's
// file names, contents and times with the sources. The map fixes which messages a set means, while
// the folder on disk may change before the command runs. Refused copies are checked both by their
// reply and by the files left in the folders.
TEST_F(MessageTest, CopyKeepsFlagsAndDatesUnderTheTargetsNextUids)
{
    Add(3, "100000", "first", 1000000000);
    Add(8, "010110", "second", 1100000000);
    Add(9, "000000", "third");
    std::string old = Folder("Old");
    Add(4, "000000", "there before", 0, old);
    Select();
    // 1:2 are message numbers, here UIDs 3 and 8. Old already holds UID 4, so the copies become 5
    // and 6 and its UID file then says 7.
    EXPECT_EQ(Run(Imap4CmdCopy, "COPY", "1:2 Old"), "a1 OK COPY completed\r\n");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(reports(), 0); // not the selected folder
    EXPECT_EQ(Names(old), (std::vector<std::string>{"0000000004-000000.MSG", "0000000005-100000.MSG",
                                                    "0000000006-010110.MSG"}));
    EXPECT_EQ(testfiles::ReadFile(old + "/0000000005-100000.MSG"), "first");
    EXPECT_EQ(testfiles::ReadFile(old + "/0000000006-010110.MSG"), "second");
    EXPECT_EQ(MTime(old + "/0000000005-100000.MSG"), 1000000000);
    EXPECT_EQ(MTime(old + "/0000000006-010110.MSG"), 1100000000);
    EXPECT_EQ(ReadUidFile(old.c_str()), 7u);
    EXPECT_EQ(Names().size(), 3u); // the sources stay

    // In UID mode 9 names the third message; as a message number it would be out of range.
    EXPECT_EQ(Run(Imap4CmdCopy, "UID COPY", "9 \"Old\"", true), "a1 OK UID COPY completed\r\n");
    EXPECT_EQ(testfiles::ReadFile(old + "/0000000007-000000.MSG"), "third");
}

TEST_F(MessageTest, CopyIntoTheSelectedFolderCopiesEachMessageOnce)
{
    Add(1, "000000", "a");
    Add(2, "000010", "b");
    Select();
    // The set means the two messages Select loaded; the copies, UIDs 3 and 4, do not join the *
    // range while the command runs.
    EXPECT_EQ(Run(Imap4CmdCopy, "COPY", "1:* INBOX"), "a1 OK COPY completed\r\n");
    EXPECT_EQ(reports(), 1); // the client hears of the copies at once
    EXPECT_EQ(Names(), (std::vector<std::string>{"0000000001-000000.MSG", "0000000002-000010.MSG",
                                                 "0000000003-000000.MSG", "0000000004-000010.MSG"}));
}

TEST_F(MessageTest, CopyToAMissingFolderAsksToCreateItAndCopiesNothing)
{
    Add(1, "000000", "a");
    Select();
    EXPECT_EQ(Run(Imap4CmdCopy, "COPY", "1 \"No such\""), "a1 NO [TRYCREATE] No such failed\r\n");
    EXPECT_FALSE(std::filesystem::exists(base_ + "No such"));
    // This path would climb out of the mail directory, so the client gets a plain NO without the
    // hint to create it.
    EXPECT_EQ(Run(Imap4CmdCopy, "COPY", "1 a/../../x"), "a1 NO COPY failed\r\n");
    EXPECT_EQ(Run(Imap4CmdCopy, "COPY", "1"), "a1 BAD COPY illegal argument\r\n");
    // Only message 1 exists, so number 2 is a bad argument.
    EXPECT_EQ(Run(Imap4CmdCopy, "COPY", "2 INBOX"), "a1 BAD COPY illegal argument\r\n");
    EXPECT_EQ(Names().size(), 1u);
}

TEST_F(MessageTest, CopyIntoASharedFolderNeedsTheWriteRight)
{
    std::string shared = root_.path() + "/shared/";
    std::filesystem::create_directories(shared + "news");
    s_.szSharedRoot = shared;
    Add(1, "000000", "a");
    Select();
    EXPECT_EQ(Run(Imap4CmdCopy, "COPY", "1 #shared/news"), "a1 NO COPY doesn't have right\r\n");
    EXPECT_TRUE(Names(shared + "news").empty());
    s_.bSharedWrite = true;
    EXPECT_EQ(Run(Imap4CmdCopy, "COPY", "1 #shared/news"), "a1 OK COPY completed\r\n");
    EXPECT_EQ(Names(shared + "news"), std::vector<std::string>{"0000000001-000000.MSG"});
}

TEST_F(MessageTest, CopySkipsAMessageExpungedMeanwhileAndFollowsARename)
{
    Add(1, "000000", "a");
    Add(2, "000000", "b");
    std::string old = Folder("Old");
    Select();
    // Done after Select, so the session still lists both messages as they were.
    std::filesystem::remove(inbox_ + "/0000000001-000000.MSG");
    std::filesystem::rename(inbox_ + "/0000000002-000000.MSG", inbox_ + "/0000000002-000010.MSG");
    EXPECT_EQ(Run(Imap4CmdCopy, "COPY", "1:2 Old"), "a1 OK COPY completed\r\n");
    // The copy takes its flags from the present name, and the vanished message uses up no UID: the
    // first one given is 1.
    EXPECT_EQ(Names(old), std::vector<std::string>{"0000000001-000010.MSG"});
    EXPECT_EQ(testfiles::ReadFile(old + "/0000000001-000010.MSG"), "b");
}

} // namespace
