// CopyQueueFile: times kept, exclusive creation that never replaces, the
// non-exclusive overwrite cut to the copied length, and a missing source
// that fails at once instead of waiting.
#include "delivery/spool/copyqueuefile.h"

#include "delivery/local/tests/localtest.h"

#include <chrono>

class CopyQueueFileTest : public LocalTest {};

TEST_F(CopyQueueFileTest, ExclusiveCopyKeepsBytesAndTimesAndNeverReplaces)
{
    const std::string src = root_ + "/q/B1.MSG";
    const std::string dst = root_ + "/box/B1.MSG";
    std::string body = "Subject: x\r\n\r\n..dotted\r\n";
    body += std::string(10000, 'z') + "\r\n.\r\n"; // several 4096-byte blocks
    Write(src, body);
    SetOldTimes(src);
    std::filesystem::create_directories(root_ + "/box");

    ASSERT_EQ(CopyQueueFile(src, dst, 1, {}), 1);
    EXPECT_EQ(Read(dst), body);
    EXPECT_EQ(MTime(dst).tv_sec, MTime(src).tv_sec);
    EXPECT_EQ(MTime(dst).tv_nsec, MTime(src).tv_nsec);
    EXPECT_EQ(Mode(dst), 0600u);

    // A second copy over an existing file counts as done and leaves it alone.
    Write(src, "changed");
    EXPECT_EQ(CopyQueueFile(src, dst, 1, {}), 1);
    EXPECT_EQ(Read(dst), body);
    // Only the destination appears: no temporary file is left in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ + "/box"), {}), 1);
}

TEST_F(CopyQueueFileTest, OverwriteIsCutToCopiedLengthAndSelfCopyIsUnchanged)
{
    const std::string src = root_ + "/short";
    const std::string dst = root_ + "/long";
    Write(src, "abc");
    Write(dst, "0123456789");
    ASSERT_EQ(CopyQueueFile(src, dst, 0, {}), 1);
    EXPECT_EQ(Read(dst), "abc");

    Write(src, "same text\r\n.\r\n");
    ASSERT_EQ(CopyQueueFile(src, src, 0, {}), 1);
    EXPECT_EQ(Read(src), "same text\r\n.\r\n");

    // Exclusive mode refuses nothing that exists, but non-exclusive copies
    // into a missing directory fail.
    EXPECT_EQ(CopyQueueFile(src, root_ + "/no/such/dir/x", 0, {}), 0);
    EXPECT_EQ(CopyQueueFile(src, root_ + "/no/such/dir/x", 1, {}), 0);
}

TEST_F(CopyQueueFileTest, MissingSourceFailsAtOnceInBothModes)
{
    for (int exclusive : {0, 1}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CopyQueueFile(root_ + "/missing.MSG", root_ + "/out.MSG", exclusive, {}), 0) << exclusive;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(Exists(root_ + "/out.MSG"));
    }
}

TEST_F(CopyQueueFileTest, SymlinkSourceIsNotFollowed)
{
    Write(root_ + "/secret", "secret");
    std::filesystem::create_symlink(root_ + "/secret", root_ + "/link.MSG");
    EXPECT_EQ(CopyQueueFile(root_ + "/link.MSG", root_ + "/out.MSG", 1, {}), 0);
    EXPECT_FALSE(Exists(root_ + "/out.MSG"));
}
