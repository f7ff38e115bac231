// The retry passes: groups move back into the queue, stay while their
// twin is delivered or their message name is taken, and are reported when
// their message is lost; the domain pass counts tries and removes
// finished directories.
#include "retrytest.h"

#include "delivery/ops/script.h"

#include <chrono>
#include <future>
#include <thread>

using RetryPassTest = RetryTest;

namespace {
const char* kGroup = "B0000000001-R0001";
const char* kDir = "a.test-B0000000001-R0001";
} // namespace

TEST_F(RetryPassTest, GroupMovesBackIntoTheQueue)
{
    MakeGroup(kDir, kGroup, {"x@a.test", "y@a.test"}, 0, 451);
    const std::string rcp = Read(domains_ + kDir + "/" + kGroup + ".RCP");
    ScriptOps ops;
    GetRetryRCPFile(domains_ + kDir, holding_, queue_, "", ops, {});
    EXPECT_EQ(Read(queue_ + kGroup + ".RCP"), rcp);
    EXPECT_EQ(Read(queue_ + kGroup + ".MSG"), "Subject: held\r\n\r\nheld\r\n.\r\n");
    EXPECT_FALSE(Exists(holding_ + kGroup + ".MSG"));
    EXPECT_EQ(Names(domains_ + kDir), std::vector<std::string>{"Domain.mri"});
    EXPECT_TRUE(ops.Calls().empty());
}

// While the queue delivers its twin, the group waits in the store (its
// claim undone) with its message recovered from the queue.
TEST_F(RetryPassTest, TwinBeingDeliveredKeepsTheGroup)
{
    MakeGroup(kDir, kGroup, {"x@a.test"}, 0, 451, false);
    Write(queue_ + kGroup + ".$CP", RcpText({"z@a.test"}));
    Write(queue_ + kGroup + ".MSG", "queued copy\r\n.\r\n");
    ScriptOps ops;
    GetRetryRCPFile(domains_ + kDir, holding_, queue_, "", ops, {});
    EXPECT_TRUE(Exists(domains_ + kDir + "/" + kGroup + ".RCP"));
    EXPECT_FALSE(Exists(domains_ + kDir + "/" + kGroup + ".$CP"));
    EXPECT_EQ(Read(holding_ + kGroup + ".MSG"), "queued copy\r\n.\r\n");
    EXPECT_TRUE(Exists(queue_ + kGroup + ".MSG"));
}

// A message of the group's name already in the queue: the store keeps a
// copy, and the queue's file goes only when no entry of that name needs it.
TEST_F(RetryPassTest, MessageNameTakenInTheQueue)
{
    for (bool queuedEntry : {false, true}) {
        std::filesystem::remove_all(domains_);
        std::filesystem::remove_all(holding_);
        std::filesystem::create_directories(holding_);
        MakeGroup(kDir, kGroup, {"x@a.test"}, 0, 451, false);
        Write(queue_ + kGroup + ".MSG", "queued\r\n.\r\n");
        ::unlink((queue_ + kGroup + ".RCP").c_str());
        if (queuedEntry) {
            Write(queue_ + kGroup + ".RCP", RcpText({"w@a.test"}));
        }
        ScriptOps ops;
        GetRetryRCPFile(domains_ + kDir, holding_, queue_, "", ops, {});
        EXPECT_EQ(Read(holding_ + kGroup + ".MSG"), "queued\r\n.\r\n") << queuedEntry;
        EXPECT_EQ(Exists(queue_ + kGroup + ".MSG"), queuedEntry);
        EXPECT_TRUE(Exists(domains_ + kDir + "/" + kGroup + ".RCP")) << queuedEntry;
        if (queuedEntry) {
            EXPECT_EQ(Read(queue_ + kGroup + ".RCP"), RcpText({"w@a.test"}));
        }
    }
}

// A group whose message is in neither place is reported, recipient by
// recipient, then removed; when a report is not taken the group stays.
TEST_F(RetryPassTest, LostMessageIsReported)
{
    for (bool taken : {false, true}) {
        MakeGroup(kDir, kGroup, {"x@a.test", "y@a.test"}, 0, 451, false);
        ScriptOps ops;
        ops.returnTaken = taken;
        GetRetryRCPFile(domains_ + kDir, holding_, queue_, "", ops, {});
        std::vector<std::string> calls = ops.Calls();
        ASSERT_EQ(calls.size(), taken ? 2u : 1u);
        EXPECT_EQ(calls[0].rfind("ReturnMail(x@a.test,1,", 0), 0u) << calls[0];
        EXPECT_EQ(Exists(domains_ + kDir + "/" + kGroup + ".RCP"), !taken);
        EXPECT_FALSE(Exists(domains_ + kDir + "/" + kGroup + ".$CP"));
        EXPECT_FALSE(Exists(queue_ + kGroup + ".RCP"));
    }
}

// A claim left over beside a waiting file is merged into it first.
TEST_F(RetryPassTest, LeftoverClaimIsMerged)
{
    MakeGroup(kDir, kGroup, {"x@a.test"}, 0, 451);
    Write(domains_ + kDir + "/" + kGroup + ".$CP", RcpText({"y@a.test", "X@A.TEST"}));
    ScriptOps ops;
    GetRetryRCPFile(domains_ + kDir, holding_, queue_, "", ops, {});
    QueueEntry e;
    ASSERT_TRUE(ReadQueueEntry((queue_ + kGroup + ".RCP").c_str(), &e));
    EXPECT_EQ(e.recipients, (std::vector<std::string>{"x@a.test", "y@a.test"}));
}

// The domain pass: moves, counts one try per directory unless no queue
// pass looked since, and removes a directory once its group is gone from
// the store and the queue.
TEST_F(RetryPassTest, DomainPassCountsAndCleansUp)
{
    MakeGroup(kDir, kGroup, {"x@a.test"}, 4, 0);
    MakeGroup("b.test-B0000000002-R0001", "B0000000002-R0001", {"y@b.test"}, 0, 0, false);
    ::unlink((domains_ + "b.test-B0000000002-R0001/B0000000002-R0001.RCP").c_str());
    ScriptOps ops;
    QueuePassArgs args;
    args.queueDir = queue_;
    SMTPDLVDomains(args, ops, {});
    EXPECT_TRUE(Exists(queue_ + kGroup + ".RCP"));
    EXPECT_EQ(Record(kDir).tryNumber, 5);
    EXPECT_TRUE(RetryCountFlag());
    EXPECT_FALSE(Exists(domains_ + "b.test-B0000000002-R0001")); // finished, not queued
    EXPECT_TRUE(Exists(domains_ + kDir));                        // its group is queued

    SMTPDLVDomains(args, ops, {}); // no look-up between: no count
    EXPECT_EQ(Record(kDir).tryNumber, 5);

    ::unlink((queue_ + kGroup + ".RCP").c_str());
    ::unlink((queue_ + kGroup + ".MSG").c_str());
    SMTPDLVDomains(args, ops, {});
    EXPECT_FALSE(Exists(domains_ + kDir));
}

// List chunks come back with the message beside them; a directory that a
// distribution is writing ($LockFile) is skipped.
TEST_F(RetryPassTest, ListPassSkipsLockedDirectories)
{
    const std::string lists = spool_ + "lists/";
    for (const char* list : {"open", "busy"}) {
        std::filesystem::create_directories(lists + list);
        Write(lists + list + "/B0000000003-M0000000" + list[0] + ".MSG", "chunk\r\n.\r\n");
        Write(lists + list + "/B0000000003-M0000000" + list[0] + ".RCP", RcpText({"m@l.test"}));
    }
    Write(lists + "busy/$LockFile", "");
    ScriptOps ops;
    QueuePassArgs args;
    args.queueDir = queue_;
    SMTPDLVLists(args, ops, {});
    EXPECT_TRUE(Exists(queue_ + "B0000000003-M0000000o.RCP"));
    EXPECT_TRUE(Exists(queue_ + "B0000000003-M0000000o.MSG"));
    EXPECT_FALSE(Exists(lists + "open")); // empty, removed
    EXPECT_TRUE(Exists(lists + "busy/B0000000003-M0000000b.RCP"));
}

// A domain pass that finds one of its kind running is skipped at once;
// the running one, held up here on the store lock, still does its work.
TEST_F(RetryPassTest, SecondDomainPassIsSkippedWhileOneRuns)
{
    MakeGroup(kDir, kGroup, {"x@a.test"}, 0, 451);
    ScriptOps ops;
    QueuePassArgs args;
    args.queueDir = queue_;
    EnableLogs(0, 1);
    auto started = [&] {
        for (const std::string& name : Names(spool_ + "senderlog")) {
            if (Read(spool_ + "senderlog/" + name).find(":GetRetryRCPFile() Start.") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    std::unique_lock store(RetryStoreLock());
    std::thread first([&] { SMTPDLVDomains(args, ops, {}); });
    // The first pass holds its running flag once it has traced its start.
    for (int k = 0; k < 6000 && !started(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(started());
    auto second = std::async(std::launch::async, [&] { return SMTPDLVDomains(args, ops, {}); });
    EXPECT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(Exists(queue_ + kGroup + ".RCP"));
    store.unlock();
    first.join();
    second.wait();
    EXPECT_TRUE(Exists(queue_ + kGroup + ".RCP"));
    EXPECT_EQ(Record(kDir).tryNumber, 1);
}
