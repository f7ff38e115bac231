// The mailbox writer: byte-exact exclusive copies with the queued times,
// crash leftovers, an existing file left alone, directory levels walked
// without symlinks and created 0700, and the mailbox file names.
#include "delivery/local/mailmessage.h"

#include "delivery/local/tests/localtest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

class MailMessageTest : public LocalTest {
protected:
    int OpenDir(const std::string& base, const std::string& relative, bool create, int* error)
    {
        MailboxLocation location;
        location.directory = base + relative;
        return OpenMailboxDirectory(location, create, error);
    }
};

TEST_F(MailMessageTest, StoreWritesExactCopyWithQueuedTimesAndNeverReplaces)
{
    const std::string source = root_ + "/incoming/B0123456789.MSG";
    // The doubled dot and the closing dot line are part of the expected copy: storing must neither
    // undo dot-stuffing nor strip the end marker.
    const std::string body = "From: a@x.example\r\nSubject: t\r\n\r\n..line\r\n" + std::string(9000, 'q') + "\r\n.\r\n";
    Write(source, body);
    SetOldTimes(source);
    std::filesystem::create_directories(root_ + "/box");
    // A leftover of an interrupted write.
    Write(root_ + "/box/B0123456789.$WR", "half");

    int error = 0;
    int fd = OpenDir(root_ + "/", "box/", false, &error);
    ASSERT_GE(fd, 0) << error;
    // The leftover with the .$WR ending must neither block this write nor leak its "half" into the
    // result. It has to be gone afterwards.
    EXPECT_EQ(StoreMailMessage(fd, "B0123456789.MSG", source, &error), StoreResult::Stored);
    const std::string stored = root_ + "/box/B0123456789.MSG";
    EXPECT_EQ(Read(stored), body);
    EXPECT_EQ(Mode(stored), 0600u);
    EXPECT_EQ(MTime(stored).tv_sec, MTime(source).tv_sec);
    EXPECT_EQ(MTime(stored).tv_nsec, MTime(source).tv_nsec);
    EXPECT_FALSE(Exists(root_ + "/box/B0123456789.$WR"));

    // The source is changed so that a replaced copy would show. AlreadyThere is a result of its
    // own, apart from Stored and Failed.
    Write(source, "other");
    EXPECT_EQ(StoreMailMessage(fd, "B0123456789.MSG", source, &error), StoreResult::AlreadyThere);
    EXPECT_EQ(Read(stored), body);

    // A failed store passes on the cause and leaves no empty or partial file under the final name.
    EXPECT_EQ(StoreMailMessage(fd, "B9999999999.MSG", root_ + "/incoming/missing.MSG", &error), StoreResult::Failed);
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(Exists(root_ + "/box/B9999999999.MSG"));
    ::close(fd);
}

TEST_F(MailMessageTest, DirectoryWalkRefusesFilesAndSymlinksAndCreatesLevels)
{
    std::filesystem::create_directories(root_ + "/home/ann");
    Write(root_ + "/home/ann/INETMAIL", "a file where a level should be");
    std::filesystem::create_directories(root_ + "/elsewhere");
    std::filesystem::create_directories(root_ + "/home/bob");
    std::filesystem::create_symlink(root_ + "/elsewhere", root_ + "/home/bob/INETMAIL");

    struct Case {
        const char* base;
        const char* relative;
        bool create;
        int error; // 0: opens
    };
    const Case cases[] = {
        {"/home/ann/", "INETMAIL/INBOX/", true, ENOTDIR},
        {"/home/bob/", "INETMAIL/INBOX/", true, ELOOP}, // a symlink is never followed here
        {"/home/cy/", "INETMAIL/INBOX/", false, ENOENT},
        {"/home/cy/", "INETMAIL/INBOX/", true, 0},
        {"/home/ann/", "../bob/", true, EACCES},
    };
    for (const Case& c : cases) {
        int error = 0;
        int fd = OpenDir(root_ + c.base, c.relative, c.create, &error);
        if (c.error == 0) {
            EXPECT_GE(fd, 0) << c.base << c.relative << " errno " << error;
            ::close(fd);
        } else {
            EXPECT_LT(fd, 0) << c.base << c.relative;
            EXPECT_EQ(error, c.error) << c.base << c.relative;
        }
    }
    EXPECT_EQ(Mode(root_ + "/home/cy/INETMAIL"), 0700u);
    EXPECT_EQ(Mode(root_ + "/home/cy/INETMAIL/INBOX"), 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(root_ + "/elsewhere"));
}

TEST_F(MailMessageTest, MailboxFileNames)
{
    struct NameCase {
        const char* entry;
        const char* file;
    };
    const NameCase names[] = {
        {"B0123456789", "B0123456789.MSG"},
        {"B0123456789.RCP", "B0123456789.MSG"},
        {"B0123456789.$cp", "B0123456789.MSG"},
        {"B0123456789-R0001", "B0123456789-R0001.MSG"},
        {"a.b", "a.b.MSG"},
    };
    for (const NameCase& c : names) {
        EXPECT_EQ(MailboxFileName(c.entry), c.file) << c.entry;
    }
}
