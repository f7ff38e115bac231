// Scans on several threads: the claim protocol under contention, the
// claim lock's give-up rules, and the worker rule of a pass with its
// thread count.
#include "delivery/ops/noop.h"
#include "delivery/ops/script.h"
#include "delivery/queue/engine.h"
#include "delivery/spool/agentstate.h"
#include "queuetest.h"

#include <map>
#include <set>
#include <thread>

namespace {

// Lets several threads work on one queue and checks that no recipient is lost or handled twice.
// One test runs GetRCPFile on threads of its own, one uses the claim lock directly through
// ScrambleRCP and ReleaseClaimLock, and the others run a whole pass through StartPassThread or
// SMTPDLVIncomingA. CountingOps notes the threads that reach a dialogue and the highest nRunThread
// seen there. That counter, the settings and the stop state are global and are reset by QueueTest.
class ThreadsTest : public QueueTest {
protected:
    // `count` entries of 1-3 recipients; returns every recipient.
    std::vector<std::string> MakeEntries(int count)
    {
        std::vector<std::string> all;
        for (int k = 0; k < count; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "B%010d", k);
            std::vector<std::string> recipients;
            for (int r = 0; r <= k % 3; ++r) {
                recipients.push_back("u" + std::to_string(r) + "-" + std::to_string(k) + "@d" + std::to_string(r) + ".test");
            }
            MakeEntry(name, recipients);
            all.insert(all.end(), recipients.begin(), recipients.end());
        }
        return all;
    }
};

// Records on which thread and at which count each dialogue ran.
struct CountingOps : NoopOps {
    int SendGlbalMail(DeliveryContext* context, std::stop_token stop) override
    {
        {
            // Workers call this at the same time, so the set and the maximum need the lock. The
            // inner block releases it before the sleep; held any longer, it would make the
            // dialogues run one after another.
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            maxRunning = std::max(maxRunning, nRunThread.load());
        }
        // Keeps a dialogue open long enough for other workers to start and take entries.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return NoopOps::SendGlbalMail(context, stop);
    }
    std::mutex mutex;
    std::set<std::thread::id> threads;
    int maxRunning = 0;
};

TEST_F(ThreadsTest, ConcurrentScansHandleEachRecipientOnce)
{
    std::vector<std::string> all = MakeEntries(400);
    ScriptOps ops;
    for (int r = 0; r < 3; ++r) {
        // With these three domains local, each recipient leads to one SendLocalMail call, which is
        // counted below.
        ops.localDomains.insert("d" + std::to_string(r) + ".test");
    }
    std::vector<std::thread> scans;
    for (int t = 0; t < 8; ++t) {
        scans.emplace_back([&] { GetRCPFile("", queue_, kPassModeAll, ops); });
    }
    for (std::thread& t : scans) {
        t.join();
    }
    // A scan that gave up on the claim lock leaves entries for later scans.
    GetRCPFile("", queue_, kPassModeAll, ops);
    std::map<std::string, int> seen;
    for (const std::string& c : ops.Calls()) {
        if (c.rfind("SendLocalMail(", 0) == 0) {
            ++seen[c.substr(14, c.find(',') - 14)];
        }
    }
    // Has to come before the loop: seen[r] adds a missing recipient with count 0, which would
    // change the size.
    EXPECT_EQ(seen.size(), all.size());
    for (const std::string& r : all) {
        EXPECT_EQ(seen[r], 1) << r;
    }
    EXPECT_EQ(Names(queue_), std::vector<std::string>{});
}

TEST_F(ThreadsTest, ClaimLockGivesUp)
{
    // The main thread holds the lock from here until the ReleaseClaimLock near the end, so the
    // attempts in between meet a taken lock.
    ASSERT_EQ(ScrambleRCP(AgentStopToken()), 1);
    AgentSettings().GetRCPWait = 3;
    int result = -1;
    std::thread([&] { result = ScrambleRCP(AgentStopToken()); }).join();
    EXPECT_EQ(result, 0);

    // With 0 the waiter is ended by the stop request. The pause gives it time to reach the wait
    // first, and join would hang if the stop were ignored.
    AgentSettings().GetRCPWait = 0;
    std::thread waiter([&] { result = ScrambleRCP(AgentStopToken()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RequestAgentStop();
    waiter.join();
    EXPECT_EQ(result, 0);
    // Without this the next attempt would still see the stop and give up.
    ResetAgentStop();

    std::thread taker([&] {
        result = ScrambleRCP(AgentStopToken());
        // Released by the thread that got it, so the lock is not left taken for later tests.
        if (result == 1) {
            ReleaseClaimLock();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ReleaseClaimLock();
    taker.join();
    EXPECT_EQ(result, 1);
}

TEST_F(ThreadsTest, WorkerRuleKeepsBelowMaxThread)
{
    struct Case {
        DWORD maxThread;
        int entries;
        bool severalThreads;
    };
    // One thread allowed, many entries with four allowed, and a single entry with eight allowed:
    // the last shows that a high limit alone does not bring in more threads.
    for (const Case& c : {Case{1, 60, false}, Case{4, 200, true}, Case{8, 1, false}}) {
        SCOPED_TRACE(c.maxThread);
        AgentSettings().MaxThread = c.maxThread;
        std::vector<std::string> all = MakeEntries(c.entries);
        CountingOps ops;
        QueuePassArgs args;
        args.mode = kPassModeAll;
        args.queueDir = queue_;
        ASSERT_TRUE(StartPassThread(args, ops));
        // StartPassThread returns while the pass may still be running, and the workers use the
        // local ops, so the checks have to wait for the count to reach zero.
        ASSERT_TRUE(WaitForNoRunThread(std::chrono::seconds(120)));
        EXPECT_EQ(ops.delivered.load(), static_cast<long>(all.size()));
        EXPECT_LE(ops.maxRunning, static_cast<int>(c.maxThread));
        EXPECT_EQ(ops.threads.size() > 1, c.severalThreads) << ops.threads.size();
        EXPECT_EQ(Names(queue_), std::vector<std::string>{});
        EXPECT_EQ(nRunThread.load(), 0);
    }
}

// Names that count as waiting but that no scan takes (symlinks): the
// workers end at once, and the pass must still end after at most n of them.
TEST_F(ThreadsTest, WorkersThatEndAtOnceDoNotKeepThePassSpawning)
{
    AgentSettings().MaxThread = 8;
    Write(root_ + "/target", RcpText({"a@r.test"}));
    for (int k = 0; k < 3; ++k) {
        std::filesystem::create_symlink(root_ + "/target", queue_ + "B000000000" + std::to_string(k) + ".RCP");
    }
    CountingOps ops;
    QueuePassArgs args;
    args.mode = kPassModeAll;
    args.queueDir = queue_;
    ASSERT_TRUE(StartPassThread(args, ops));
    EXPECT_TRUE(WaitForNoRunThread(std::chrono::seconds(60)));
    EXPECT_EQ(ops.delivered.load(), 0);
    // The links are still there, so the pass ended with names that look like work left in the
    // queue.
    EXPECT_EQ(Names(queue_).size(), 3u);
}

TEST_F(ThreadsTest, SingleThreadTypeCountsNothing)
{
    AgentSettings().ThreadType = 0;
    AgentSettings().MaxThread = 8;
    std::vector<std::string> all = MakeEntries(30);
    CountingOps ops;
    QueuePassArgs args;
    args.mode = kPassModeAll;
    args.queueDir = queue_;
    // Called directly and not through StartPassThread, so the pass runs on the test's own thread.
    // MaxThread 8 has no effect with this thread type, and nRunThread stays 0 even during the
    // dialogues.
    EXPECT_EQ(SMTPDLVIncomingA(args, ops), 1);
    EXPECT_EQ(ops.delivered.load(), static_cast<long>(all.size()));
    EXPECT_EQ(ops.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(ops.maxRunning, 0);
    EXPECT_EQ(nRunThread.load(), 0);
}

} // namespace
