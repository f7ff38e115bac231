// The queue recovery at start, the lock release at stop, and the bad
// inputs a queue may hold (one table): what each leaves behind, with
// nothing lost.
#include "delivery/ops/script.h"
#include "delivery/queue/engine.h"
#include "delivery/spool/queueentry.h"
#include "queuetest.h"

#include <functional>

namespace {

// Builds the file names that an interrupted or damaged queue can hold, runs RecoverQueue,
// ReleaseLocksAtStop or GetRCPFile on them, and compares the directory listings, recipients and
// log text that result. An entry waits as .RCP beside its .MSG and is renamed to .$CP when a scan
// claims it; recovery turns the claim back so that a later scan finds it. Entries that can't be
// handled end in dead/ under the spool directory. Recipients reads a file back through the real
// parser, and Delivered picks the local deliveries out of the recorded calls.
class RecoveryTest : public QueueTest {
protected:
    std::vector<std::string> Recipients(const std::string& rcpPath)
    {
        QueueEntry entry;
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a list. The path in the message tells which file failed to parse.
        EXPECT_TRUE(ReadQueueEntry(rcpPath.c_str(), &entry)) << rcpPath;
        return entry.recipients;
    }
    // Recipients handed to local delivery, in order.
    static std::vector<std::string> Delivered(const ScriptOps& ops)
    {
        std::vector<std::string> out;
        for (const std::string& c : ops.Calls()) {
            if (c.rfind("SendLocalMail(", 0) == 0) {
                out.push_back(c.substr(14, c.find(',') - 14));
            }
        }
        return out;
    }
    // With the domain local in both spellings, an accepted recipient shows up as a SendLocalMail
    // call, which is what Delivered looks for.
    static void AllLocal(ScriptOps& ops) { ops.localDomains = {"r.test", "R.TEST"}; }
};

TEST_F(RecoveryTest, RunsInItsOrder)
{
    ScriptOps ops;
    RecoverQueue(queue_, ops);
    // The queue is empty, so these calls are the whole recovery. Both kinds of retry lock are
    // cleared before the holding files are purged.
    EXPECT_EQ(ops.Calls(), (std::vector<std::string>{"ClearRetryLocks(domains)", "ClearRetryLocks(lists)",
                                                     "PurgeHoldingFiles"}));
}

TEST_F(RecoveryTest, ClaimedFilesWaitAgainAndResultListsGo)
{
    MakeEntry("B0000000001", {"a@r.test"});
    // A rename is all that separates a waiting entry from a claimed one, so this gives the state
    // of a run that ended in the middle of an entry.
    std::filesystem::rename(queue_ + "B0000000001.RCP", queue_ + "B0000000001.$CP");
    Write(queue_ + "B0000000001.$OK", "a@r.test\n");
    Write(queue_ + "B0000000001.$NG", "a@r.test\n");
    // A result list with a lower-case suffix and no entry of its own; it has to go like the other
    // two.
    Write(queue_ + "B0000000009.$ng", "x@r.test\n");
    ScriptOps ops;
    RecoverQueue(queue_, ops);
    EXPECT_EQ(Names(queue_), (std::vector<std::string>{"B0000000001.MSG", "B0000000001.RCP"}));
    EXPECT_EQ(Recipients(queue_ + "B0000000001.RCP"), std::vector<std::string>{"a@r.test"});
}

TEST_F(RecoveryTest, TwinMergeAppendsUnlistedRecipients)
{
    Write(queue_ + "B0000000001.MSG", "m\r\n.\r\n");
    // The claimed file ends without its line end.
    std::string claimed = RcpText({"a@r.test", "b@r.test"});
    claimed.pop_back();
    Write(queue_ + "B0000000001.$CP", claimed);
    Write(queue_ + "B0000000001.RCP", RcpText({"B@R.TEST", "c@r.test", "a@r.test", "d@r.test"}));
    ScriptOps ops;
    RecoverQueue(queue_, ops);
    EXPECT_EQ(Names(queue_), (std::vector<std::string>{"B0000000001.MSG", "B0000000001.RCP"}));
    EXPECT_EQ(Recipients(queue_ + "B0000000001.RCP"),
              (std::vector<std::string>{"a@r.test", "b@r.test", "c@r.test", "d@r.test"}));
}

TEST_F(RecoveryTest, StaleWrittenEntryRemovedUnlessOwned)
{
    Write(queue_ + "B0000000001-E001.MSG", "m\r\n");
    // No .RCP exists for this name, so the message goes together with the .$WR file.
    Write(queue_ + "B0000000001-E001.$WR", RcpText({"a@r.test"}));
    MakeEntry("B0000000002-E001", {"b@r.test"});
    // Here a waiting .RCP owns the message. The .$WR file is removed, but taking the message along
    // would leave the entry without its mail.
    Write(queue_ + "B0000000002-E001.$WR", RcpText({"b@r.test"}));
    ScriptOps ops;
    RecoverQueue(queue_, ops);
    EXPECT_EQ(Names(queue_), (std::vector<std::string>{"B0000000002-E001.MSG", "B0000000002-E001.RCP"}));
}

TEST_F(RecoveryTest, LockReleaseAtStopOnlyDeletesLockFiles)
{
    std::filesystem::create_directories(spool_ + "domains/r.test-B0000000001-R0001");
    std::filesystem::create_directories(spool_ + "lists/list1");
    Write(spool_ + "domains/r.test-B0000000001-R0001/$LockFile", "");
    Write(spool_ + "domains/r.test-B0000000001-R0001/B0000000001-R0001.$CP", RcpText({"a@r.test"}));
    // The lock file name is written in another case than the one above, and both have to be found.
    Write(spool_ + "lists/list1/$LOCKFILE", "");
    // The release has to work while the stop is set. RecoverQueue is the opposite case: it does
    // nothing then.
    RequestAgentStop();
    ScriptOps ops;
    ReleaseLocksAtStop(ops);
    EXPECT_EQ(Names(spool_ + "domains/r.test-B0000000001-R0001"), std::vector<std::string>{"B0000000001-R0001.$CP"});
    EXPECT_EQ(Names(spool_ + "lists/list1"), std::vector<std::string>{});
}

// The bad inputs of a queue, each run through a start (recovery), a scan,
// and a second start and scan; what is left, what was delivered, and
// whether an event was written. Nothing may be lost: every recipient is
// delivered or lies in dead/.
TEST_F(RecoveryTest, BadInputTable)
{
    // Each make function writes one bad input, and event says whether the log must mention dead
    // letters. That text also appears in the warning for an entry that still waits, so event can
    // be true while dead is empty.
    struct Row {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> delivered;
        std::vector<std::string> queueLeft;
        std::vector<std::string> dead;
        bool event;
    };
    std::vector<Row> rows = {
        {"truncated recipient file",
         [this] {
             Write(queue_ + "B0000000001.MSG", "m\r\n");
             Write(queue_ + "B0000000001.RCP", RcpText({"a@r.test"}) + "Recipient: <b@r.test");
         },
         {"a@r.test", "b@r.test"}, {}, {}, false},
        {"no recipients",
         [this] { MakeEntry("B0000000001", {}); },
         {}, {}, {"B0000000001.$CP", "B0000000001.MSG"}, true},
        {"recipient file without message",
         [this] { Write(queue_ + "B0000000001.RCP", RcpText({"a@r.test"})); },
         {}, {"B0000000001.RCP"}, {}, true},
        {"lower-case names",
         [this] {
             // The scan below runs in receiver mode, so this also shows that the name rule of that
             // mode accepts a lower-case b.
             Write(queue_ + "b0000000001.msg", "m\r\n");
             Write(queue_ + "b0000000001.rcp", RcpText({"a@r.test"}));
         },
         {"a@r.test"}, {}, {}, false},
        {"lower-case suffixes of a receiver name",
         [this] {
             Write(queue_ + "B0000000001.msg", "m\r\n");
             Write(queue_ + "B0000000001.rcp", RcpText({"a@r.test"}));
         },
         {"a@r.test"}, {}, {}, false},
        {"symlink",
         [this] {
             Write(root_ + "/outside.rcp", RcpText({"a@r.test"}));
             Write(queue_ + "B0000000001.MSG", "m\r\n");
             // The link has a perfectly good name but points out of the queue. It is neither
             // followed nor removed, and no event is written.
             std::filesystem::create_symlink(root_ + "/outside.rcp", queue_ + "B0000000001.RCP");
         },
         {}, {"B0000000001.MSG", "B0000000001.RCP"}, {}, false},
        {"waiting and claimed twin",
         [this] {
             Write(queue_ + "B0000000001.MSG", "m\r\n");
             Write(queue_ + "B0000000001.$CP", RcpText({"a@r.test", "b@r.test"}));
             Write(queue_ + "B0000000001.RCP", RcpText({"b@r.test", "c@r.test"}));
         },
         {"a@r.test", "b@r.test", "c@r.test"}, {}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.make();
        ScriptOps ops;
        AllLocal(ops);
        // Both rounds record into the same ops, so a recipient delivered again after the second
        // start would appear twice and fail the comparison.
        for (int start = 0; start < 2; ++start) {
            RecoverQueue(queue_, ops);
            GetRCPFile("", queue_, kPassModeReceiver, ops);
        }
        EXPECT_EQ(Delivered(ops), row.delivered);
        EXPECT_EQ(Names(queue_), row.queueLeft);
        EXPECT_EQ(Names(spool_ + "dead"), row.dead);
        EXPECT_EQ(EventLog().find("dead letters") != std::string::npos, row.event) << EventLog();
        // "$" sorts before "M", so a recipient file comes first in the listing. Finding its
        // Message-ID shows that the content was moved and not just the name.
        if (!row.dead.empty() && row.dead[0].find(".$CP") != std::string::npos) {
            EXPECT_NE(Read(spool_ + "dead/" + row.dead[0]).find("Message-ID"), std::string::npos);
        }
        std::filesystem::remove_all(queue_);
        std::filesystem::remove_all(spool_ + "dead");
        // The event check searches the whole log, so a line from this row would count for the next
        // one. Removing a file that does not exist is no error here.
        std::filesystem::remove(root_ + "/var/log/zov/Application.log");
        std::filesystem::create_directories(queue_);
        std::filesystem::create_directories(spool_ + "dead");
        std::filesystem::remove(root_ + "/outside.rcp");
    }
}

// A recipient file whose message is missing is reported by the first scan
// that finds it and waits again; a message that turns up is delivered;
// once the recipient file is older than SendOtherTime hours the next scan
// moves it to dead/.
TEST_F(RecoveryTest, RecipientFileWithoutMessageWaitsThenGoesToDead)
{
    struct Row {
        const char* name;
        int ageHours;
        bool messageTurnsUp;
        std::vector<std::string> queueLeft;
        std::vector<std::string> dead;
        std::vector<std::string> delivered;
    };
    // The age limit is set to 24 hours below, so 23 and 25 lie on either side of it. The names in
    // the lists depend on the row order, since the loop numbers the entries from 1.
    const std::vector<Row> rows = {
        {"young", 1, false, {"B0000000001.RCP"}, {}, {}},
        {"just under", 23, false, {"B0000000002.RCP"}, {}, {}},
        {"expired", 25, false, {}, {"B0000000003.$CP"}, {}},
        {"message turns up", 1, true, {}, {}, {"a@r.test"}},
    };
    AgentSettings().SendOtherTime = 24;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The log is not cleared between rows. A base name of its own lets each row find its own
        // messages by their path.
        const std::string base = "B000000000" + std::to_string(++n);
        const std::string rcp = queue_ + base + ".RCP";
        Write(rcp, RcpText({"a@r.test"}));
        ScriptOps ops;
        AllLocal(ops);
        // Found at once: one warning, and the entry waits again.
        GetRCPFile("", queue_, kPassModeAll, ops);
        GetRCPFile("", queue_, kPassModeAll, ops);
        EXPECT_EQ(Names(queue_), std::vector<std::string>{base + ".RCP"});
        const std::string warning =
            "The queue entry has no message file, moved to the dead letters after 24 hours: " + rcp;
        const std::string events = EventLog();
        EXPECT_NE(events.find(warning), std::string::npos) << events;
        // First and last match at the same place means a single occurrence, although two scans
        // have run. The check above is needed as well: without any match both searches give npos
        // and would be equal too.
        EXPECT_EQ(events.find(warning), events.rfind(warning)) << "reported once";

        const auto written = std::filesystem::file_time_type::clock::now() - std::chrono::hours(row.ageHours);
        // The age is taken from the file's modification time, so setting it back replaces hours of
        // waiting. It is done after the first scans, which have to see a fresh file.
        std::filesystem::last_write_time(rcp, written);
        if (row.messageTurnsUp) {
            Write(queue_ + base + ".MSG", "m\r\n.\r\n");
        }
        GetRCPFile("", queue_, kPassModeAll, ops);
        EXPECT_EQ(Names(queue_), row.queueLeft);
        EXPECT_EQ(Names(spool_ + "dead"), row.dead);
        EXPECT_EQ(Delivered(ops), row.delivered);
        // The colon right after "letters" keeps this text apart from the earlier warning, which
        // goes on with "after 24 hours" and is in the log for every row.
        const std::string moved = "The queue entry has no message file, moved to the dead letters: " + queue_ + base +
                                  ".$CP -> " + spool_ + "dead/" + base + ".$CP";
        EXPECT_EQ(EventLog().find(moved) != std::string::npos, !row.dead.empty()) << EventLog();
        if (!row.dead.empty()) {
            EXPECT_NE(Read(spool_ + "dead/" + row.dead[0]).find("Recipient: <a@r.test>"), std::string::npos);
        }
        std::filesystem::remove_all(queue_);
        std::filesystem::remove_all(spool_ + "dead");
        // Unlike the queue, dead/ is not created again, so the expired row also needs the scan to
        // make that directory itself.
        std::filesystem::create_directories(queue_);
    }
}

TEST_F(RecoveryTest, DeadLetterNamesNeverReplace)
{
    std::filesystem::create_directories(spool_ + "dead");
    Write(spool_ + "dead/B0000000001.$CP", "older");
    // A claimed file without a message goes to dead/ during recovery, whereas a waiting one stays
    // in the queue at first. The name is taken there, so the new file gets .1 added and the older
    // one keeps its content.
    Write(queue_ + "B0000000001.$CP", RcpText({"a@r.test"}));
    ScriptOps ops;
    RecoverQueue(queue_, ops);
    EXPECT_EQ(Read(spool_ + "dead/B0000000001.$CP"), "older");
    EXPECT_EQ(Recipients(spool_ + "dead/B0000000001.$CP.1"), std::vector<std::string>{"a@r.test"});
    EXPECT_EQ(Names(queue_), std::vector<std::string>{});
}

TEST_F(RecoveryTest, RecoveryDoesNothingOnStop)
{
    MakeEntry("B0000000001", {"a@r.test"});
    std::filesystem::rename(queue_ + "B0000000001.RCP", queue_ + "B0000000001.$CP");
    Write(queue_ + "B0000000001.$NG", "a@r.test\n");
    RequestAgentStop();
    ScriptOps ops;
    RecoverQueue(queue_, ops);
    // Even the result list stays. Nothing is half done, and the next start finds the same state to
    // recover.
    EXPECT_EQ(Names(queue_), (std::vector<std::string>{"B0000000001.$CP", "B0000000001.$NG", "B0000000001.MSG"}));
}

} // namespace
