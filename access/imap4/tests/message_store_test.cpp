// STORE, EXPUNGE, CLOSE and CHECK on a folder of hand-made message files.
#include "access/imap4/tests/message_fixture.h"

#include "platform/files/files.h"

namespace {

using msgtest::MessageTest;

// Checks that STORE, EXPUNGE and CLOSE act on the message files themselves: flags are digits in
// the file name, so a flag change is a rename and an expunge is a removal. Tests add files, call
// Select so that the session learns their UIDs, run a command and then compare the reply, the
// untagged lines and the names left on disk. Some tests change files behind the session's back
// after Select, to show that the disk state counts and not what the session remembers. The session
// fields for state, read-only and sharing are set by hand to reach the refusals.
struct StoreCase {
    const char* name;
    // Six digits, in the order Recent, Answered, Flagged, Deleted, Seen, Draft; "011000" is
    // answered and flagged.
    const char* flags; // of the message before
    const char* args;
    const char* after; // flags of its file after
    const char* line;  // untagged line, "" for none
};

// A plain FLAGS clears the other five but keeps Recent: "111111" with \Seen gives "100010". Recent
// can still be set or removed by naming it. Unknown keywords are skipped without an error, and
// .SILENT drops the untagged line but not the rename.
const StoreCase kStoreCases[] = {
    {"AddSeen", "100000", "1 +FLAGS (\\Seen)", "100010", "* 1 FETCH (FLAGS (\\Recent \\Seen) UID 5)\r\n"},
    {"AddKeepsOthers", "011000", "1 +FLAGS (\\Deleted \\Draft)", "011101",
     "* 1 FETCH (FLAGS (\\Answered \\Flagged \\Deleted \\Draft) UID 5)\r\n"},
    {"Remove", "011110", "1 -FLAGS (\\Seen \\Answered)", "001100",
     "* 1 FETCH (FLAGS (\\Flagged \\Deleted) UID 5)\r\n"},
    {"ReplaceClearsTheFiveKeepsRecent", "111111", "1 FLAGS (\\Seen)", "100010",
     "* 1 FETCH (FLAGS (\\Recent \\Seen) UID 5)\r\n"},
    {"ReplaceNamingRecent", "000001", "1 FLAGS (\\Recent \\Flagged)", "101000",
     "* 1 FETCH (FLAGS (\\Recent \\Flagged) UID 5)\r\n"},
    {"ReplaceWithNothing", "011111", "1 FLAGS ()", "000000", "* 1 FETCH (FLAGS () UID 5)\r\n"},
    {"RemoveRecent", "100000", "1 -FLAGS (\\Recent)", "000000", "* 1 FETCH (FLAGS () UID 5)\r\n"},
    {"Silent", "000000", "1 +FLAGS.SILENT (\\Deleted)", "000100", ""},
    {"SilentAnyCase", "000000", "1 +flags.silent (\\deleted)", "000100", ""},
    {"NamesInAnyCase", "000000", "1 +FLAGS (\\SEEN \\flagged)", "001010",
     "* 1 FETCH (FLAGS (\\Flagged \\Seen) UID 5)\r\n"},
    {"KeywordsCountForNothing", "000000", "1 +FLAGS ($Junk \\Answered NonJunk)", "010000",
     "* 1 FETCH (FLAGS (\\Answered) UID 5)\r\n"},
    {"WithoutParentheses", "000000", "1 +FLAGS \\Seen \\Draft", "000011",
     "* 1 FETCH (FLAGS (\\Seen \\Draft) UID 5)\r\n"},
    {"NothingChanges", "000010", "1 +FLAGS (\\Seen)", "000010", "* 1 FETCH (FLAGS (\\Seen) UID 5)\r\n"},
};

// GoogleTest finds this by overload and prints the case name in failures, where it would otherwise
// dump the bytes of the struct.
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class StoreTable : public MessageTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreTable, RenamesAndReports)
{
    const StoreCase& c = GetParam();
    // The only message in the folder, so UID 5 is message number 1 in each row.
    Add(5, c.flags, "x");
    Select();
    EXPECT_EQ(Run(Imap4CmdStore, "STORE", c.args), "a1 OK STORE completed\r\n");
    EXPECT_EQ(sent(), c.line);
    // The name is the UID in ten digits, a dash and the flags; comparing the whole list also shows
    // that no file under the old name stays behind.
    EXPECT_EQ(Names(), std::vector<std::string>{"0000000005-" + std::string(c.after) + ".MSG"});
}

// The row names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Flags, StoreTable, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageTest, StoreOverASetReportsEachMessageByNumberAlsoInUidMode)
{
    Add(3, "100000", "a");
    Add(7, "000000", "b");
    Add(9, "000010", "c");
    Select();
    EXPECT_EQ(Run(Imap4CmdStore, "STORE", "1:* +FLAGS (\\Seen)"), "a1 OK STORE completed\r\n");
    EXPECT_EQ(sent(), "* 1 FETCH (FLAGS (\\Recent \\Seen) UID 3)\r\n"
                      "* 2 FETCH (FLAGS (\\Seen) UID 7)\r\n"
                      "* 3 FETCH (FLAGS (\\Seen) UID 9)\r\n");
    // The set is now read as UIDs, yet the lines still carry message numbers, with the UID inside.
    // They come in folder order, 7 before 9, although the set names 9 first.
    EXPECT_EQ(Run(Imap4CmdStore, "store", "9,7 -FLAGS (\\Seen)", true), "a1 OK store completed\r\n");
    EXPECT_EQ(sent(), "* 2 FETCH (FLAGS () UID 7)\r\n"
                      "* 3 FETCH (FLAGS () UID 9)\r\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"0000000003-100010.MSG", "0000000007-000000.MSG",
                                                 "0000000009-000000.MSG"}));
}

TEST_F(MessageTest, StoreRefusesWhatItCannotRead)
{
    Add(1, "000000", "a");
    Add(2, "000000", "b");
    Select();
    // In turn: no item, number 0, a number past the two messages, no number at all, no flag list,
    // an unknown item, an unclosed list and an unknown suffix. Each must fail before a file is
    // renamed, which the name check after the loop proves.
    for (const char* args : {"1", "0 +FLAGS (\\Seen)", "3 +FLAGS (\\Seen)", "x +FLAGS (\\Seen)",
                             "1 +FLAGS", "1 X-LABELS (\\Seen)", "1 FLAGS (\\Seen", "1 +FLAGS.LOUD (\\Seen)"}) {
        EXPECT_EQ(Run(Imap4CmdStore, "STORE", args), "a1 BAD STORE illegal argument\r\n") << args;
        EXPECT_EQ(sent(), "") << args;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"0000000001-000000.MSG", "0000000002-000000.MSG"}));
    s_.nState = kImap4Authorization;
    EXPECT_EQ(Run(Imap4CmdStore, "STORE", "1 +FLAGS (\\Seen)"), "a1 NO Command unrecognized: STORE\r\n");
}

TEST_F(MessageTest, StoreUnderTheReadOnlyMarkChangesNothingAndShowsTheFlags)
{
    Add(4, "100000", "a");
    Select();
    // A read-only STORE is no error: the client gets OK and the flags as they are, so it sees that
    // \Deleted did not take.
    s_.bReadOnly = true;
    EXPECT_EQ(Run(Imap4CmdStore, "STORE", "1 +FLAGS (\\Deleted)"), "a1 OK STORE completed\r\n");
    EXPECT_EQ(sent(), "* 1 FETCH (FLAGS (\\Recent) UID 4)\r\n");
    s_.bReadOnly = false;
    s_.bFolderShared = true; // a shared folder without write right
    EXPECT_EQ(Run(Imap4CmdStore, "STORE", "1 +FLAGS (\\Deleted)"), "a1 OK STORE completed\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"0000000004-100000.MSG"});
    // With the write right the same command renames the file, so it was the missing right that
    // held it back before.
    s_.bSharedWrite = true;
    Run(Imap4CmdStore, "STORE", "1 +FLAGS (\\Deleted)");
    EXPECT_EQ(Names(), std::vector<std::string>{"0000000004-100100.MSG"});
}

TEST_F(MessageTest, StoreMeetsAnotherSessionsChanges)
{
    Add(1, "000000", "a");
    Add(2, "000000", "b");
    Add(3, "000000", "c");
    Select();
    // Another session flagged 1 and expunged 2 since this one's last scan.
    ASSERT_TRUE(MoveFile((inbox_ + "/0000000001-000000.MSG").c_str(), (inbox_ + "/0000000001-001000.MSG").c_str()));
    std::filesystem::remove(inbox_ + "/0000000002-000000.MSG");
    // Message 1 keeps the other session's \Flagged, so the new flags build on the name found on
    // disk: "001000" becomes "001010". The vanished message 2 gets no line and does not spoil the
    // OK, and message 3 keeps its number because no EXPUNGE has been sent.
    EXPECT_EQ(Run(Imap4CmdStore, "STORE", "1:3 +FLAGS (\\Seen)"), "a1 OK STORE completed\r\n");
    EXPECT_EQ(sent(), "* 1 FETCH (FLAGS (\\Flagged \\Seen) UID 1)\r\n"
                      "* 3 FETCH (FLAGS (\\Seen) UID 3)\r\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"0000000001-001010.MSG", "0000000003-000010.MSG"}));
}

TEST_F(MessageTest, ExpungeNumbersEachAfterThoseRemovedBeforeIt)
{
    Add(1, "000000", "a");
    Add(2, "000100", "b");
    Add(3, "010110", "c");
    Add(4, "000000", "d");
    Add(6, "000100", "e");
    Select();
    EXPECT_EQ(Run(Imap4CmdExpunge, "EXPUNGE", ""), "a1 OK EXPUNGE completed\r\n");
    // Messages 2, 3 and 5 go. Once 2 is gone, the old 3 is number 2; after that the old 5 is
    // number 3.
    EXPECT_EQ(sent(), "* 2 EXPUNGE\r\n* 2 EXPUNGE\r\n* 3 EXPUNGE\r\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"0000000001-000000.MSG", "0000000004-000000.MSG"}));
    // The session's list must shrink along with the files, or later message numbers would name the
    // wrong UIDs.
    EXPECT_EQ(s_.Uids, (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(s_.nExists, 2u);
    EXPECT_EQ(Run(Imap4CmdExpunge, "EXPUNGE", ""), "a1 OK EXPUNGE completed\r\n");
    EXPECT_EQ(sent(), "");
}

TEST_F(MessageTest, ExpungeTakesTheFlagsOnDiskAndOnlyMessagesTheClientKnows)
{
    Add(1, "000100", "a");
    Add(2, "000000", "b");
    Select();
    // Another session undeleted 1, deleted 2 and added 3 marked deleted.
    ASSERT_TRUE(MoveFile((inbox_ + "/0000000001-000100.MSG").c_str(), (inbox_ + "/0000000001-000000.MSG").c_str()));
    ASSERT_TRUE(MoveFile((inbox_ + "/0000000002-000000.MSG").c_str(), (inbox_ + "/0000000002-000100.MSG").c_str()));
    Add(3, "000100", "c");
    // The flags seen at Select no longer count: 1 stays and 2 goes. File 3 stays although it is
    // marked deleted, since the client has no number for it yet.
    Run(Imap4CmdExpunge, "EXPUNGE", "");
    EXPECT_EQ(sent(), "* 2 EXPUNGE\r\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"0000000001-000000.MSG", "0000000003-000100.MSG"}));
}

TEST_F(MessageTest, CloseExpungesSilentlyUnlessReadOnly)
{
    Add(1, "000100", "a");
    Add(2, "000000", "b");
    Select();
    s_.bReadOnly = true; // EXAMINE
    EXPECT_EQ(Run(Imap4CmdClose, "CLOSE", ""), "a1 OK CLOSE completed\r\n");
    // CLOSE leaves the selected state even when it may delete nothing, so the second CLOSE is
    // refused.
    EXPECT_EQ(s_.nState, kImap4Authorization);
    EXPECT_EQ(Names().size(), 2u);
    EXPECT_EQ(Run(Imap4CmdClose, "CLOSE", ""), "a1 NO Command unrecognized: CLOSE\r\n");

    // The first CLOSE ended the selection, so state and folder are put back by hand before Select
    // runs again.
    s_.nState = kImap4MailboxSelected;
    s_.szFolder = inbox_;
    Select();
    EXPECT_EQ(Run(Imap4CmdClose, "close", ""), "a1 OK close completed\r\n");
    // Unlike EXPUNGE, CLOSE sends no line for the message it removes.
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(Names(), std::vector<std::string>{"0000000002-000000.MSG"});
    EXPECT_EQ(s_.szFolder, s_.szBaseDir);
}

TEST_F(MessageTest, ExpungeUnderTheReadOnlyMarkDeletesNothing)
{
    Add(1, "000100", "a");
    Select();
    s_.bReadOnly = true;
    EXPECT_EQ(Run(Imap4CmdExpunge, "EXPUNGE", ""), "a1 OK EXPUNGE completed\r\n");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(Names().size(), 1u);
}

TEST_F(MessageTest, CheckAndTheWrongState)
{
    // CHECK needs no message and no Select call here, and the reply repeats the command as typed.
    EXPECT_EQ(Run(Imap4CmdCheck, "Check", ""), "a1 OK Check completed\r\n");
    s_.nState = kImap4Authorization;
    EXPECT_EQ(Run(Imap4CmdCheck, "CHECK", ""), "a1 NO Command unrecognized: CHECK\r\n");
    EXPECT_EQ(Run(Imap4CmdExpunge, "EXPUNGE", ""), "a1 NO Command unrecognized: EXPUNGE\r\n");
    EXPECT_EQ(Run(Imap4CmdCopy, "COPY", "1 INBOX"), "a1 NO Command unrecognized: COPY\r\n");
}

} // namespace
