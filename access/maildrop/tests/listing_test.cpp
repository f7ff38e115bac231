// The maildrop record: which files are messages and in which order, their
// sizes (scrambled ones counted decoded), the marks, and the commit that
// deletes only marked files.
#include <sys/stat.h>

#include <vector>

#include "access/maildrop/maildrop.h"
#include "access/maildrop/trace.h"
#include "platform/base/lasterror.h"
#include "access/maildrop/tests/fixture.h"

namespace {

// Each test fills one user's maildrop directory, reads it into a record, and compares that record
// and the files on disk with what is expected. SetUp creates the user anew and keeps the directory
// in dir_, to which file names are appended directly. Read takes a snapshot, so files must be in
// place before it. Marks are then set on the record and carried out by the commit, and each test
// frees its records at the end.
class MaildropListing : public MaildropTest {
protected:
    void SetUp() override
    {
        MaildropTest::SetUp();
        dir_ = AddMailUser("ann", "pw");
    }
    // The last argument is the lock the record would own; null reads the maildrop without one.
    MAIL_DIRECTORY* Read() { return ReadMailDirectory(nullptr, "ann", "127.0.0.1", nullptr); }
    static std::vector<std::string> Names(const MAIL_DIRECTORY* d)
    {
        std::vector<std::string> out;
        for (const MESSAGE_ENTRY& m : d->Messages) {
            out.push_back(m.pszFileName);
        }
        return out;
    }
    std::string dir_;
};

TEST_F(MaildropListing, OnlyRegularMessageFilesInFoldedOrder)
{
    WriteFile(dir_ + "b.msg", "bb\r\n.\r\n");
    WriteFile(dir_ + "A.MSG", "a\r\n.\r\n");
    WriteFile(dir_ + "c.Msg", Scramble("hello\r\n.\r\n", 0x33));
    // An empty file still counts as a message, with 0 octets.
    WriteFile(dir_ + "zero.MSG", "");
    WriteFile(dir_ + "note.txt", "not a message");
    WriteFile(dir_ + ".hidden.MSG", "dot names are hidden");
    WriteFile(dir_ + "apop.dat", "pw");
    WriteFile(dir_ + "$offpop3", "");
    std::filesystem::create_directory(dir_ + "folder.MSG");
    WriteFile(Root() + "/outside.MSG", "outside");
    std::filesystem::create_symlink(Root() + "/outside.MSG", dir_ + "link.MSG");
    // A FIFO has a matching name but is no regular file; a plain blocking open for reading would
    // wait for a writer.
    ASSERT_EQ(mkfifo((dir_ + "fifo.MSG").c_str(), 0600), 0);

    MAIL_DIRECTORY* d = Read();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Names(d), (std::vector<std::string>{"A.MSG", "b.msg", "c.Msg", "zero.MSG"}));
    // Fatal, unlike the name check above, because the lines below index four entries.
    ASSERT_EQ(d->nMessages, 4u);
    EXPECT_EQ(d->Messages[0].octets, 6u);
    EXPECT_EQ(d->Messages[1].octets, 7u);
    EXPECT_EQ(d->Messages[2].octets, 10u); // (2 + 2 * 10 - 2) / 2
    EXPECT_TRUE(d->Messages[2].scrambled);
    EXPECT_EQ(d->Messages[3].octets, 0u);
    // 6 + 7 + 10 + 0: c.Msg adds its 10 decoded bytes, not the 22 it takes on disk.
    EXPECT_EQ(d->nOctets, 23u);
    EXPECT_EQ(d->nLiveMessages, 4u);
    EXPECT_EQ(d->nLiveOctets, 23u);
    EXPECT_EQ(d->pBaseDir, dir_);
    FreeMailDirectory(nullptr, d);
}

TEST_F(MaildropListing, ExtensionSetting)
{
    WriteFile(dir_ + "m1.MSG", "x");
    WriteFile(dir_ + "m2.eml", "yy");
    WriteFile(dir_ + "$offpop3", "");
    WriteFile(dir_ + "$LOCKFILE", "");
    // With case folded, $offpop3 sorts before $Shared because o precedes s; plain byte order would
    // put the capital S first.
    WriteFile(dir_ + "$Shared", "/srv w");
    struct Case {
        const char* extension;
        std::vector<std::string> names;
    } cases[] = {
        {"MSG", {"m1.MSG"}},
        {"EML", {"m2.eml"}},
        // Names without a dot; never the lock, in any letter case.
        {"", {"$offpop3", "$Shared"}},
    };
    for (const Case& c : cases) {
        SetMaildropSettings(300, nullptr, c.extension);
        MAIL_DIRECTORY* d = Read();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Names(d), c.names) << "[" << c.extension << "]";
        FreeMailDirectory(nullptr, d);
    }
}

TEST_F(MaildropListing, EmptyAndMissingMaildrops)
{
    MAIL_DIRECTORY* d = Read();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nMessages, 0u);
    FreeMailDirectory(nullptr, d);
    std::filesystem::remove_all(dir_);
    d = Read();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nMessages, 0u);
    // With nothing marked there is no file to delete, so the commit succeeds although the
    // directory is gone.
    EXPECT_EQ(CommitMailDirectory(nullptr, d), 1);
    FreeMailDirectory(nullptr, d);
    // A refused name still yields a record, not null, so a non-null result does not prove that a
    // mailbox exists.
    d = ReadMailDirectory(nullptr, "../x", "", nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nMessages, 0u);
    EXPECT_EQ(d->pBaseDir, "");
    FreeMailDirectory(nullptr, d);
}

TEST_F(MaildropListing, MarksAndCommit)
{
    for (const char* name : {"1.MSG", "2.MSG", "3.MSG"}) {
        // Each file holds 5 + 2 + 3 = 10 bytes, so the total is 30 and one mark leaves 20 live.
        WriteFile(dir_ + name, std::string(name) + "\r\n.\r\n");
    }
    MAIL_DIRECTORY* d = Read();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->nMessages, 3u);
    // Message numbers start at 1, so 2 is Messages[1], while 0 and 4 lie outside the three entries
    // and are not live.
    MarkDeleted(d, 2);
    MarkDeleted(d, 2); // a second mark changes nothing
    EXPECT_FALSE(IsLiveMessage(d, 2));
    EXPECT_TRUE(IsLiveMessage(d, 1));
    EXPECT_FALSE(IsLiveMessage(d, 0));
    EXPECT_FALSE(IsLiveMessage(d, 4));
    EXPECT_EQ(d->nLiveMessages, 2u);
    EXPECT_EQ(d->nLiveOctets, 20u);
    // Set by hand, as nothing is retrieved here, so that the reset by ClearMarks can be seen.
    d->nHighestRetrieved = 3;
    ClearMarks(d);
    EXPECT_TRUE(IsLiveMessage(d, 2));
    EXPECT_EQ(d->nHighestRetrieved, 0u);
    EXPECT_EQ(d->nLiveOctets, d->nOctets);

    MarkDeleted(d, 1);
    MarkDeleted(d, 3);
    EXPECT_EQ(CommitMailDirectory(nullptr, d), 1);
    EXPECT_FALSE(Exists(dir_ + "1.MSG"));
    EXPECT_TRUE(Exists(dir_ + "2.MSG"));
    EXPECT_FALSE(Exists(dir_ + "3.MSG"));
    FreeMailDirectory(nullptr, d);
}

TEST_F(MaildropListing, CommitReportsFilesLeft)
{
    WriteFile(dir_ + "1.MSG", "one\r\n.\r\n");
    WriteFile(dir_ + "2.MSG", "two\r\n.\r\n");
    MAIL_DIRECTORY* d = Read();
    ASSERT_NE(d, nullptr);
    MarkDeleted(d, 1);
    MarkDeleted(d, 2);
    // One name now holds a directory with a file in it: it cannot go.
    std::filesystem::remove(dir_ + "1.MSG");
    std::filesystem::create_directory(dir_ + "1.MSG");
    // The inner file matters: an empty directory could still be removed by a call such as
    // std::remove.
    WriteFile(dir_ + "1.MSG/x", "x");
    // The result is 0 if a marked file stays, yet the commit goes on past message 1 and deletes
    // message 2.
    EXPECT_EQ(CommitMailDirectory(nullptr, d), 0);
    EXPECT_TRUE(Exists(dir_ + "1.MSG/x"));
    EXPECT_FALSE(Exists(dir_ + "2.MSG"));
    FreeMailDirectory(nullptr, d);
}

TEST_F(MaildropListing, RecordOwnsItsLock)
{
    LockFailure failure;
    MaildropLock* lock = LockMailDirectory(nullptr, "ann", "", &failure);
    ASSERT_NE(lock, nullptr);
    // The record takes over the lock here, so FreeMailDirectory releases it and the test must not
    // unlock it itself.
    MAIL_DIRECTORY* d = ReadMailDirectory(nullptr, "ann", "", lock);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nMessages, 0u); // the lock is no message
    EXPECT_TRUE(Exists(dir_ + "$LockFile"));
    FreeMailDirectory(nullptr, d);
    EXPECT_FALSE(Exists(dir_ + "$LockFile"));
}

// What a session costs on the console does not grow with the maildrop:
// logon, a commit of one mark and the end write the same lines for 1 and
// for 300 messages (per-file lines go to the receive trace log only).
std::vector<std::string> g_console;
std::vector<std::string> g_logOnly;
void CountingSink(const void*, const char* text, bool logOnly) { (logOnly ? g_logOnly : g_console).push_back(text); }

TEST_F(MaildropListing, ConsoleLinesDoNotGrowWithTheMaildrop)
{
    SetMaildropTraceSink(CountingSink);
    size_t lines[2] = {0, 0};
    int sizes[2] = {1, 300};
    for (int round = 0; round < 2; ++round) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        for (int i = 0; i < sizes[round]; ++i) {
            WriteFile(dir_ + std::to_string(100000 + i) + ".MSG", "m\r\n.\r\n");
        }
        g_console.clear();
        g_logOnly.clear();
        LockFailure failure;
        MAIL_DIRECTORY* d = ReadMailDirectory(nullptr, "ann", "", LockMailDirectory(nullptr, "ann", "", &failure));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->nMessages, static_cast<uint32_t>(sizes[round]));
        MarkDeleted(d, 1);
        EXPECT_EQ(CommitMailDirectory(nullptr, d), 1);
        FreeMailDirectory(nullptr, d);
        lines[round] = g_console.size();
        EXPECT_EQ(g_logOnly.size() >= static_cast<size_t>(sizes[round]), true) << "per-file lines in the trace log";
    }
    SetMaildropTraceSink(nullptr);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_FALSE(Exists(dir_ + "100000.MSG"));
}

// A directory that is there but cannot be read is no empty maildrop: no
// record, the lock released, the cause in the last error.
TEST_F(MaildropListing, UnreadableDirectoryGivesNoRecord)
{
    WriteFile(dir_ + "1.MSG", "x\r\n.\r\n");
    LockFailure failure;
    MaildropLock* lock = LockMailDirectory(nullptr, "ann", "", &failure);
    ASSERT_NE(lock, nullptr);
    // The maildrop's place now holds a symlink to the real directory.
    std::string real = Root() + "/real-inbox/";
    std::filesystem::rename(dir_, real);
    std::filesystem::create_directory_symlink(real, dir_.substr(0, dir_.size() - 1));
    SetLastError(0);
    EXPECT_EQ(ReadMailDirectory(nullptr, "ann", "", lock), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    EXPECT_TRUE(Exists(real + "1.MSG"));
}

} // namespace
