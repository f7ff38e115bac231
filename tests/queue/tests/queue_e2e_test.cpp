// End-to-end runs of the queue pass engine inside the delivery agent
// (zovds_journal: zovds with JournalOps, MaxThread 8) on a private
// ZOV_ROOT: a kill -9 in the middle of a pass and a restart, a run without
// a crash, and a service stop while every thread waits in a delayed
// hand-off. The journal shows which thread handled which recipient of
// which entry, and when.
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the agent as a real child process on its own root and judges it from outside, by the names
// left in the queue directory and by the lines in the journal. A test sets the hand-off delay and
// writes its entries before it starts the agent, then polls with WaitFor until the expected state
// shows. Once the agent has stopped, Journal parses the log, and Runs groups its lines by entry
// and process, so that a restart shows as a second run. The entries_ map holds the recipient count
// each run is checked against, and children_ holds the processes not yet reaped.
struct Line {
    // Compared between threads and between the two agent processes, so the values must come from
    // one clock common to them all.
    long long ns;
    int pid;
    long tid;
    std::string entry;
    // Counts recipients from 1, which is the range Complete walks.
    int index;
    // True for the word "begin"; any other word counts as an end.
    bool begin;
};

class QueueE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zovRoot_.ok());
        root_ = zovRoot_.path();
        queue_ = root_ + "/var/spool/zov/mail/incoming/";
        fs::create_directories(queue_);
        fs::create_directories(root_ + "/etc/zov");
        journal_ = root_ + "/journal.log";
        // Comes last because it starts zovreg through Spawn, which needs root_ for the environment
        // and for the output file.
        ConfigureAgent();
    }
    void TearDown() override
    {
        // WaitExit takes a pid out of the set once it is reaped, so this signals just the children
        // that are still ours and cannot hit a number the system has reused. The blocking wait
        // ends because SIGKILL cannot be ignored.
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void Configure(int delayMs)
    {
        // Opening truncates the file, so a second call replaces the delay. The temporary stream
        // closes at the end of the statement, which puts the text on disk before the agent is
        // started.
        std::ofstream(root_ + "/etc/zov/journal.conf") << "journal=" << journal_ << "\ndelay_ms=" << delayMs << "\n";
    }

    // `count` entries of 1-5 recipients, as the receiver writes them.
    void WriteEntries(int count)
    {
        // The fixed seed gives the same recipient counts on every run, as the output of mt19937 is
        // set by the standard.
        std::mt19937 rng(12345);
        for (int k = 0; k < count; ++k) {
            char name[16];
            // One letter, ten digits and the terminator take 12 of the 16 bytes; k = 7 gives
            // B0000000007.
            std::snprintf(name, sizeof name, "B%010d", k);
            int recipients = 1 + static_cast<int>(rng() % 5);
            std::ofstream(queue_ + name + ".MSG") << "Subject: " << k << "\r\n\r\nbody\r\n.\r\n";
            std::ofstream rcp(queue_ + name + ".tmp");
            rcp << "Message-ID: <t" << k << "@ehlo.test>\nReturn-path: <s@send.test>\n";
            for (int r = 0; r < recipients; ++r) {
                rcp << "Recipient: <u" << r << "@d" << r << ".test>\n";
            }
            // The recipients are written under a .tmp name and must be flushed before the rename.
            // The .RCP name then appears in one step with all its lines, and its .MSG file is
            // already there.
            rcp.close();
            fs::rename(queue_ + name + ".tmp", queue_ + name + ".RCP");
            entries_[name] = recipients;
        }
    }

    // Starts `argv` with the test's root; its output goes to `out`.
    pid_t Spawn(std::vector<std::string> argv, const std::string& out)
    {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("ZOV_ROOT", root_.c_str(), 1);
            unsetenv("ZOV_SERVICE");
            // The descriptor itself closes on exec, while the copies dup2 makes on 1 and 2 do not
            // inherit that flag and stay open for the new program.
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char*> args;
            for (std::string& a : argv) {
                args.push_back(a.data());
            }
            // execv finds the end of the argument list by this null pointer.
            args.push_back(nullptr);
            execv(args[0], args.data());
            // Reached only if execv fails. _exit leaves out the exit handlers and the buffered
            // output that the child copied from the test process.
            _exit(127);
        }
        children_.insert(pid);
        return pid;
    }
    // Runs `argv` to its end; its exit code, its output in *out.
    int Run(const std::vector<std::string>& argv, std::string* out = nullptr)
    {
        // Each call reuses and truncates this file, so the output has to be read before the next
        // Run.
        const std::string file = root_ + "/run.out";
        int status = WaitExit(Spawn(argv, file), std::chrono::seconds(120));
        if (out) {
            std::ifstream in(file);
            *out = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        // Death by a signal gives -1, and so does a timeout: WaitExit then returns -1, whose low
        // bits are all set and do not read as a normal exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The agent's settings: MaxThread 8, passes every two seconds.
    void ConfigureAgent()
    {
        const std::string service = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS";
        ASSERT_EQ(Run({kZovreg, "mkkey", service + "\\Parameters"}), 0);
        ASSERT_EQ(Run({kZovreg, "set", service, "MaxThread", "dword", "8"}), 0);
        ASSERT_EQ(Run({kZovreg, "set", service + "\\Parameters", "Timeout", "dword", "2"}), 0);
    }
    pid_t StartAgent(const std::string& out) { return Spawn({kAgent, "-debug"}, root_ + "/" + out); }
    // Ends a debug-mode agent with Ctrl+C.
    int Interrupt(pid_t pid)
    {
        // The result is the raw wait status, not an exit code; -1 means the agent was still
        // running after 60 seconds, and TearDown then kills it.
        kill(pid, SIGINT);
        return WaitExit(pid, std::chrono::seconds(60));
    }

    const std::string kAgent = std::string(ZOV_BIN_DIR) + "/zovds_journal";
    const std::string kZovreg = std::string(ZOV_BIN_DIR) + "/zovreg";
    const std::string kZovsvc = std::string(ZOV_BIN_DIR) + "/zovsvc";

    // The exit status, or -1 when it did not end in time.
    int WaitExit(pid_t pid, std::chrono::seconds limit)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            // waitpid returns 0 while the child runs. For a pid already reaped it returns -1 each
            // time, so the loop then goes on to the limit.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                children_.erase(pid);
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::seconds limit)
    {
        // The steady clock keeps the limit right when the system time is changed.
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Reads the whole journal anew on each call, also while the agent is still writing. A missing
    // file gives an empty list, and a line counts only when all six fields can be read.
    std::vector<Line> Journal()
    {
        std::vector<Line> lines;
        std::ifstream in(journal_);
        std::string text;
        while (std::getline(in, text)) {
            std::istringstream fields(text);
            Line l;
            std::string what;
            if (fields >> l.ns >> l.pid >> l.tid >> l.entry >> l.index >> what) {
                l.begin = what == "begin";
                lines.push_back(l);
            }
        }
        return lines;
    }
    std::vector<std::string> QueueNames()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(queue_)) {
            names.push_back(e.path().filename().string());
        }
        // Directory order is unspecified, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Per entry and process: the indexes begun and ended.
    struct EntryRun {
        // Maps a recipient index to the number of times it was begun; 2 would mean that one
        // process handled the recipient twice.
        std::map<int, int> begun;
        std::map<int, int> ended;
        std::set<long> tids;
    };
    std::map<std::string, std::map<int, EntryRun>> Runs(const std::vector<Line>& lines)
    {
        std::map<std::string, std::map<int, EntryRun>> runs;
        for (const Line& l : lines) {
            // The process id keeps the run before a kill or stop apart from the run after it, even
            // for the same entry.
            EntryRun& run = runs[l.entry][l.pid];
            (l.begin ? run.begun : run.ended)[l.index]++;
            run.tids.insert(l.tid);
        }
        return runs;
    }
    // True when each index from 1 to `recipients` was both begun and ended. With three recipients,
    // a kill during the third leaves begun {1,2,3} and ended {1,2}, which is not complete.
    bool Complete(const EntryRun& run, int recipients)
    {
        for (int i = 1; i <= recipients; ++i) {
            if (run.begun.count(i) == 0 || run.ended.count(i) == 0) {
                return false;
            }
        }
        return true;
    }
    // No two threads hold one entry at the same time.
    void ExpectNoOverlapBetweenThreads(const std::vector<Line>& lines)
    {
        struct Interval {
            long long from, to;
            long tid;
        };
        std::map<std::string, std::vector<Interval>> byEntry;
        std::map<std::tuple<int, long, std::string, int>, long long> open;
        for (const Line& l : lines) {
            auto key = std::make_tuple(l.pid, l.tid, l.entry, l.index);
            if (l.begin) {
                // A begin that has no matching end, as a kill leaves it, stays here and yields no
                // interval.
                open[key] = l.ns;
            } else if (open.count(key)) {
                byEntry[l.entry].push_back({open[key], l.ns, l.tid});
            }
        }
        for (auto& [entry, intervals] : byEntry) {
            for (std::size_t a = 0; a < intervals.size(); ++a) {
                for (std::size_t b = a + 1; b < intervals.size(); ++b) {
                    if (intervals[a].tid == intervals[b].tid) {
                        continue;
                    }
                    // Touching ends do not count: 10-20 and 20-30 give 10 < 30 but not 20 < 20.
                    bool overlap = intervals[a].from < intervals[b].to && intervals[b].from < intervals[a].to;
                    EXPECT_FALSE(overlap) << entry;
                }
            }
        }
    }

    ScopedZovRoot zovRoot_{"zov-queue-e2e"};
    std::string root_, queue_, journal_;
    // Entry name without extension, to its number of recipients.
    std::map<std::string, int> entries_;
    std::set<pid_t> children_;
};

TEST_F(QueueE2eTest, CrashMidPassAndRestart)
{
    Configure(2);
    WriteEntries(2000);
    int total = 0;
    for (auto& [name, n] : entries_) {
        total += n;
    }
    pid_t first = StartAgent("first.out");
    ASSERT_TRUE(WaitFor([&] { return Journal().size() >= static_cast<std::size_t>(total / 2); },
                        std::chrono::seconds(240)));
    kill(first, SIGKILL);
    // The process must be gone before the queue is listed, or the names could still change.
    ASSERT_NE(WaitExit(first, std::chrono::seconds(30)), -1);
    const std::vector<std::string> atKill = QueueNames();
    ASSERT_FALSE(atKill.empty()) << "the pass ended before the kill";
    // What the kill left: claimed entries (handled again after the
    // recovery, perhaps for the second time when the first run had ended
    // but its files were not yet deleted), and message files whose claimed
    // file was already deleted. Those stay, as a lone message file may be
    // one the receiver is still writing.
    const std::set<std::string> leftAtKill(atKill.begin(), atKill.end());
    std::set<std::string> claimedAtKill;
    std::vector<std::string> loneMessages;
    for (const std::string& file : atKill) {
        // The part before the first dot: B0000000007.$CP gives B0000000007.
        const std::string base = file.substr(0, file.find('.'));
        if (file == base + ".$CP") {
            claimedAtKill.insert(base);
        } else if (file == base + ".MSG" && !leftAtKill.count(base + ".RCP") && !leftAtKill.count(base + ".$CP")) {
            loneMessages.push_back(file);
        }
    }

    pid_t second = StartAgent("second.out");
    // loneMessages was filled from a sorted list and keeps that order, so it can be compared with
    // QueueNames directly.
    EXPECT_TRUE(WaitFor([&] { return QueueNames() == loneMessages; }, std::chrono::seconds(240)));
    ASSERT_NE(Interrupt(second), -1);

    EXPECT_EQ(QueueNames(), loneMessages);
    std::vector<Line> lines = Journal();
    // The entries open at the kill: the last one each thread of the killed
    // process journalled.
    std::map<long, std::string> lastOfThread;
    for (const Line& l : lines) {
        if (l.pid == first) {
            // Lines come in file order, so the last assignment leaves the thread's latest entry.
            lastOfThread[l.tid] = l.entry;
        }
    }
    std::set<std::string> openAtKill = claimedAtKill;
    for (auto& [tid, entry] : lastOfThread) {
        openAtKill.insert(entry);
    }
    EXPECT_GT(lastOfThread.size(), 1u) << "the killed pass ran on one thread";

    auto runs = Runs(lines);
    int twice = 0;
    for (auto& [name, recipients] : entries_) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(runs.count(name));
        int complete = 0;
        for (auto& [pid, run] : runs[name]) {
            // Adds 1 for each process that handled every recipient.
            complete += Complete(run, recipients);
            EXPECT_EQ(run.tids.size(), 1u);
            for (auto& [i, count] : run.begun) {
                EXPECT_EQ(count, 1);
            }
        }
        // Killed after recipient 2 of 3, the entry has one complete run, the second. Killed after
        // recipient 3 but before its files were deleted, it has two.
        if (claimedAtKill.count(name)) {
            EXPECT_GE(complete, 1);
            EXPECT_LE(complete, 2);
        } else {
            EXPECT_EQ(complete, 1);
        }
        if (runs[name].size() > 1) {
            ++twice;
            EXPECT_TRUE(openAtKill.count(name)) << "ran twice without being open at the kill";
        }
    }
    std::printf("journal lines %zu, threads at the kill %zu, entries run twice %d\n", lines.size(),
                lastOfThread.size(), twice);
    ExpectNoOverlapBetweenThreads(lines);
}

TEST_F(QueueE2eTest, EachEntryOnceOnSeveralThreads)
{
    Configure(1);
    WriteEntries(600);
    pid_t pid = StartAgent("agent.out");
    EXPECT_TRUE(WaitFor([&] { return QueueNames().empty(); }, std::chrono::seconds(240)));
    ASSERT_NE(Interrupt(pid), -1);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{});

    std::vector<Line> lines = Journal();
    auto runs = Runs(lines);
    std::set<long> tids;
    for (auto& [name, recipients] : entries_) {
        SCOPED_TRACE(name);
        // One agent process ran, so each entry must have exactly one run.
        ASSERT_EQ(runs[name].size(), 1u);
        const EntryRun& run = runs[name].begin()->second;
        EXPECT_TRUE(Complete(run, recipients));
        // Complete has shown that 1 to `recipients` are present; an equal count rules out any
        // index beyond them.
        EXPECT_EQ(run.begun.size(), static_cast<std::size_t>(recipients));
        for (auto& [i, count] : run.begun) {
            EXPECT_EQ(count, 1);
        }
        tids.insert(run.tids.begin(), run.tids.end());
    }
    // With a single thread the overlap check below would have no pairs to compare.
    EXPECT_GT(tids.size(), 1u);
    EXPECT_LE(tids.size(), 8u * 64u);
    ExpectNoOverlapBetweenThreads(lines);
}

TEST_F(QueueE2eTest, StopCutsDelayedHandOffsAndTheyWaitAgain)
{
    // Ten minutes, longer than the waits in this test, so no hand-off ends by itself before the
    // stop.
    Configure(600000);
    WriteEntries(40);
    ASSERT_EQ(Run({kAgent, "-install"}), 0);
    std::string out;
    ASSERT_EQ(Run({kZovsvc, "start", "ZOVDS"}, &out), 0) << out;
    // Every thread in a hand-off.
    ASSERT_TRUE(WaitFor([&] { return Journal().size() >= 8; }, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Eight threads have each written one begin. The pause before this second count gives a ninth
    // line time to appear if a thread went on.
    ASSERT_EQ(Journal().size(), 8u);
    std::set<std::string> inFlight;
    for (const Line& l : Journal()) {
        inFlight.insert(l.entry);
    }
    // Eight lines with eight different names: no two threads took the same entry.
    EXPECT_EQ(inFlight.size(), 8u);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({kZovsvc, "stop", "ZOVDS"}, &out), 0) << out;
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Far below the ten-minute delay, so the stop must have cut the hand-offs short.
    EXPECT_LT(elapsed, std::chrono::milliseconds(20000));
    ASSERT_EQ(Run({kZovsvc, "query", "ZOVDS"}, &out), 0);
    EXPECT_NE(out.find("STOPPED"), std::string::npos) << out;
    // The entries in flight are still claimed; nothing else was touched.
    for (const std::string& entry : inFlight) {
        EXPECT_TRUE(fs::exists(queue_ + entry + ".$CP")) << entry;
        EXPECT_TRUE(fs::exists(queue_ + entry + ".MSG")) << entry;
    }
    // A cut hand-off writes no end line, which leaves its run incomplete.
    EXPECT_EQ(Journal().size(), 8u);

    // After a restart they wait again and are handled from their first
    // recipient.
    Configure(0);
    ASSERT_EQ(Run({kZovsvc, "start", "ZOVDS"}, &out), 0) << out;
    EXPECT_TRUE(WaitFor([&] { return QueueNames().empty(); }, std::chrono::seconds(120)));
    EXPECT_EQ(Run({kZovsvc, "stop", "ZOVDS"}, &out), 0) << out;
    Run({kAgent, "-remove"});
    EXPECT_EQ(QueueNames(), std::vector<std::string>{});
    auto runs = Runs(Journal());
    for (auto& [name, recipients] : entries_) {
        SCOPED_TRACE(name);
        int complete = 0;
        for (auto& [p, run] : runs[name]) {
            complete += Complete(run, recipients);
        }
        // For an entry in flight at the stop, the first run has a begin without an end, so only
        // the run after the restart counts.
        EXPECT_EQ(complete, 1);
        EXPECT_EQ(runs[name].size(), inFlight.count(name) ? 2u : 1u);
    }
}

} // namespace
