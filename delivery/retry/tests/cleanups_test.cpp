// Cleanups of the retry store at start and after each pass.
#include "retrytest.h"

using CleanupTest = RetryTest;

TEST_F(CleanupTest, PurgeHoldingFiles)
{
    // alone: no retry directory refers to it.
    Write(holding_ + "B0000000001-R0001.MSG", "m\r\n");
    // its directory lost the recipient file: the record goes too.
    MakeGroup("a.test-B0000000002-R0001", "B0000000002-R0001", {"x@a.test"});
    ::unlink((domains_ + "a.test-B0000000002-R0001/B0000000002-R0001.RCP").c_str());
    // waiting and claimed twins: merged, nothing lost.
    MakeGroup("a.test-B0000000003-R0001", "B0000000003-R0001", {"x@a.test"});
    Write(domains_ + "a.test-B0000000003-R0001/B0000000003-R0001.$CP", RcpText({"y@a.test"}));
    // a group of the shared bad-domain directory keeps its copy.
    std::filesystem::create_directories(domains_ + "baddomain");
    Write(domains_ + "baddomain/B0000000004-R0002.RCP", RcpText({"z@bad:x"}));
    Write(holding_ + "B0000000004-R0002.MSG", "m\r\n");
    // an ordinary group keeps its copy.
    MakeGroup("a.test-B0000000005-R0001", "B0000000005-R0001", {"x@a.test"});

    PurgeHoldingFiles(spool_, {});
    EXPECT_EQ(Names(holding_), (std::vector<std::string>{"B0000000003-R0001.MSG", "B0000000004-R0002.MSG",
                                                         "B0000000005-R0001.MSG"}));
    EXPECT_FALSE(Exists(domains_ + "a.test-B0000000002-R0001/Domain.mri"));
    QueueEntry e;
    ASSERT_TRUE(ReadQueueEntry((domains_ + "a.test-B0000000003-R0001/B0000000003-R0001.RCP").c_str(), &e));
    EXPECT_EQ(e.recipients, (std::vector<std::string>{"x@a.test", "y@a.test"}));
    EXPECT_FALSE(Exists(domains_ + "a.test-B0000000003-R0001/B0000000003-R0001.$CP"));
}

TEST_F(CleanupTest, RemoveFinishedRetryDirsWaitsForTheQueue)
{
    MakeGroup("a.test-B0000000001-R0001", "B0000000001-R0001", {"x@a.test"}, 0, 0, false);
    ::unlink((domains_ + "a.test-B0000000001-R0001/B0000000001-R0001.RCP").c_str());
    Write(queue_ + "B0000000001-R0001.$CP", RcpText({"x@a.test"}));
    RemoveFinishedRetryDirs("domains", {});
    EXPECT_TRUE(Exists(domains_ + "a.test-B0000000001-R0001/Domain.mri"));
    ::unlink((queue_ + "B0000000001-R0001.$CP").c_str());
    RemoveFinishedRetryDirs("domains", {});
    EXPECT_FALSE(Exists(domains_ + "a.test-B0000000001-R0001"));
}

// After a stop, claims in list directories wait again and lock files go;
// lone files of a list directory are purged.
TEST_F(CleanupTest, ClearRetryLocksOfLists)
{
    const std::string dir = spool_ + "lists/team/";
    std::filesystem::create_directories(dir);
    Write(dir + "$LockFile", "");
    Write(dir + "B0000000001-M00000001.MSG", "chunk\r\n.\r\n");
    Write(dir + "B0000000001-M00000001.$CP", RcpText({"m@l.test"}));
    Write(dir + "B0000000001-M00000002.MSG", "lone\r\n.\r\n");
    ClearRetryLocks("lists", {});
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"B0000000001-M00000001.MSG", "B0000000001-M00000001.RCP"}));
}

// A list pass stopped after moving a chunk's message into the queue: the
// claim left in the list directory completes the queue's entry; a claim
// whose message is nowhere goes to the dead letters.
TEST_F(CleanupTest, ClearRetryLocksOfListsCompletesAnInterruptedMove)
{
    const std::string dir = spool_ + "lists/team/";
    std::filesystem::create_directories(dir);
    Write(queue_ + "B0000000001-M00000001.MSG", "chunk\r\n.\r\n");
    Write(dir + "B0000000001-M00000001.$CP", RcpText({"m@l.test"}));
    Write(dir + "B0000000001-M00000002.$CP", RcpText({"n@l.test"}));
    ClearRetryLocks("lists", {});
    EXPECT_EQ(Names(dir), std::vector<std::string>{});
    EXPECT_EQ(Read(queue_ + "B0000000001-M00000001.RCP"), RcpText({"m@l.test"}));
    EXPECT_TRUE(std::filesystem::exists(spool_ + "dead/B0000000001-M00000002.$CP"));
}

// After a stop, a claim in a domain retry directory waits again: its
// message is in holding/, so the recovery keeps it.
TEST_F(CleanupTest, ClearRetryLocksOfDomainsFindsTheHoldingCopy)
{
    MakeGroup("a.test-B0000000001-R0001", "B0000000001-R0001", {"x@a.test"});
    const std::string dir = domains_ + "a.test-B0000000001-R0001/";
    ASSERT_EQ(::rename((dir + "B0000000001-R0001.RCP").c_str(), (dir + "B0000000001-R0001.$CP").c_str()), 0);
    Write(dir + "$LockFile", "");
    ClearRetryLocks("domains", {});
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"B0000000001-R0001.RCP", "Domain.mri"}));
    EXPECT_TRUE(std::filesystem::is_empty(spool_ + "dead"));
}
