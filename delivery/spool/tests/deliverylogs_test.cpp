// The delivery logs: the outlog line with its blanks, "-" for an empty
// sender, the switches, lines of concurrent threads and processes never
// interleaving, and the file names (outlog by the standard date, senderlog
// by the wall clock) under faketime.
#include "delivery/spool/deliverylogs.h"

#include "common/dates/rfc822date.h"
#include "common/dates/standardtime.h"
#include "platform/files/files.h"

#include "spooltest.h"

#include <sys/wait.h>

#include <map>
#include <sstream>
#include <thread>

namespace {

// Formats entries with known contents, writes them through the log functions and compares the text
// of the resulting files. The tests that write in this process take one time value and give it to
// both the writer and the path function, so a midnight passing in between cannot send the check to
// another file. The concurrency test marks every writer's lines so that foreign bytes in a line
// can be recognised. The last test starts a separate program, since the faked clock and zone must
// be in place before a process starts.
class DeliveryLogsTest : public SpoolTest {
protected:
    static SYSTEMTIME At(time_t t)
    {
        SYSTEMTIME st;
        UnixToSystemTime(t, 0, &st);
        return st;
    }
    // The line ends are dropped, and a final LF adds no empty element; an empty text gives an
    // empty list.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(DeliveryLogsTest, OutlogLineFormat)
{
    // DatesLoadZone must follow the change of TZ, so that the date code works in UTC and 04:30 is
    // expected unshifted.
    setenv("TZ", "UTC0", 1);
    DatesLoadZone();
    DeliveryContext context;
    context.messageId = "B0123456789@mx.example";
    context.nextHop = "mx1.example.net";
    context.acceptedList = "a@example.net b@example.net ";
    const SYSTEMTIME time = At(1719808200); // 2024-07-01 04:30:00 UTC
    struct Case {
        const char* sender;
        const char* expected;
    };
    // Both expected lines have two blanks after "to" and one before the LF; the latter is the
    // closing blank of acceptedList. The sender's angle brackets are part of its value, not added
    // by the format.
    const Case cases[] = {
        {"<from@example.org>", "B0123456789@mx.example sent on [01/Jul/2024:04:30:00] to  mx1.example.net from "
                               "<from@example.org> to a@example.net b@example.net \n"},
        {"", "B0123456789@mx.example sent on [01/Jul/2024:04:30:00] to  mx1.example.net from - to a@example.net "
             "b@example.net \n"},
    };
    for (const Case& c : cases) {
        context.sender = c.sender;
        EXPECT_EQ(FormatOutlogLine(context, time), c.expected);
    }

    // Written only while MailOutlogEnabled is set, appended line by line.
    const std::string path = OutlogPathAt(time);
    EXPECT_EQ(path, spool_ + "outlog/240701.log");
    OutlogAt(&context, time, {});
    EXPECT_FALSE(Exists(path));
    EnableLogs(1, 0);
    context.sender = cases[0].sender;
    OutlogAt(&context, time, {});
    context.sender = "";
    OutlogAt(&context, time, {});
    EXPECT_EQ(Read(path), std::string(cases[0].expected) + cases[1].expected);
    EXPECT_EQ(Mode(path), kLogFileMode);
    // The zone is loaded again so that later tests in this process do not keep UTC.
    unsetenv("TZ");
    DatesLoadZone();
}

TEST_F(DeliveryLogsTest, SenderlogOnlyWhenEnabled)
{
    const time_t now = std::time(nullptr);
    WriteSenderLogAt("off\n", now);
    EXPECT_FALSE(Exists(SenderLogPathAt(now)));
    // The trace switch is 2 here and 1 in the concurrency test: both values turn writing on.
    EnableLogs(0, 2);
    WriteSenderLogAt("[           ] first\n", now);
    // The text is written as given, with no LF added, so this call and the next one together make
    // a single line.
    WriteSenderLogAt("no line end", now);
    WriteSenderLogAt("\n", now);
    EXPECT_EQ(Read(SenderLogPathAt(now)), "[           ] first\nno line end\n");
    EXPECT_EQ(Mode(SenderLogPathAt(now)), kLogFileMode);
}

TEST_F(DeliveryLogsTest, ConcurrentAppendsNeverInterleave)
{
    EnableLogs(1, 1);
    const time_t now = std::time(nullptr);
    const SYSTEMTIME time = At(now);
    constexpr int kProcesses = 4, kThreads = 8, kLines = 150;

    // senderlog has no lock: processes and threads append at once.
    std::vector<pid_t> children;
    // The processes are forked before the first thread starts: a fork copies only the calling
    // thread, and a lock held by another one would stay locked in the child.
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kLines; ++i) {
                // The length grows with i, from 1000 fill characters to 15453 at i = 149, so short
                // and long appends meet.
                std::string text = "P" + std::to_string(p) + " " + std::string(1000 + 97 * i, char('a' + p)) + "\n";
                WriteSenderLogAt(text.c_str(), now);
            }
            // _exit keeps the child from returning into the test framework and from running the
            // parent's exit handlers and clean-up a second time.
            _exit(0);
        }
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the thread runs; what is taken by
        // reference outlives the join.
        threads.emplace_back([&, t] {
            DeliveryContext context;
            context.messageId = "T" + std::to_string(t) + "@mx";
            context.nextHop = "hop";
            for (int i = 0; i < kLines; ++i) {
                context.acceptedList.clear();
                // The list holds i % 40 + 1 addresses: one at i = 0, forty at i = 39, then one
                // again at i = 40.
                for (int k = 0; k <= i % 40; ++k) {
                    context.acceptedList += "r" + std::to_string(t) + "-" + std::to_string(k) + "@example.net ";
                }
                OutlogAt(&context, time, {});
                std::string trace = "T" + std::to_string(t) + " " + std::string(3000 + 31 * i, 'x') + "\n";
                WriteSenderLogAt(trace.c_str(), now);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::map<std::string, int> perWriter;
    for (const std::string& line : Lines(Read(SenderLogPathAt(now)))) {
        std::size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos);
        std::string who = line.substr(0, blank);
        std::string body = line.substr(blank + 1);
        if (line[0] == '[') {
            continue; // outlog's own trace lines
        }
        // The fill follows from the tag: "P2" gives 'a' + 2, so 'c', while thread lines use 'x'.
        // Reading one digit is enough for four processes.
        char fill = who[0] == 'P' ? char('a' + (who[1] - '0')) : 'x';
        ASSERT_EQ(body.find_first_not_of(fill), std::string::npos) << "mixed line of " << who;
        ++perWriter[who];
    }
    // The number of writers is checked separately, as the loop below would not notice one that
    // left no line at all.
    EXPECT_EQ(perWriter.size(), static_cast<std::size_t>(kProcesses + kThreads));
    for (const auto& [who, count] : perWriter) {
        EXPECT_EQ(count, kLines) << who;
    }

    std::map<std::string, int> outPerThread;
    for (const std::string& line : Lines(Read(OutlogPathAt(time)))) {
        std::size_t at = line.find('@');
        ASSERT_NE(at, std::string::npos);
        std::string who = line.substr(0, at);
        // The sender was left empty, hence the "-". The searched text is 11 characters long, so
        // the address list starts at list + 11.
        std::size_t list = line.find(" from - to ");
        ASSERT_NE(list, std::string::npos) << line;
        std::istringstream in(line.substr(list + 11));
        int k = 0;
        for (std::string address; in >> address; ++k) {
            // Addresses must count up from 0 with the thread's own number: "T3" expects r3-0, r3-1
            // and so on, so a piece of another line breaks the sequence.
            ASSERT_EQ(address, "r" + who.substr(1) + "-" + std::to_string(k) + "@example.net");
        }
        // The list ends in a blank, so a line cut off within an address fails here.
        ASSERT_EQ(line.back(), ' ');
        ++outPerThread[who];
    }
    EXPECT_EQ(outPerThread.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [who, count] : outPerThread) {
        EXPECT_EQ(count, kLines) << who;
    }
}

TEST_F(DeliveryLogsTest, FileNamesUnderFaketimeInSummer)
{
    // 04:30 UTC on 1 July is 00:30 EDT on the wall clock but 23:30 EST on
    // 30 June: the trace log takes the wall-clock day, the delivery log the
    // standard one.
    const std::string probe = std::string(ZOV_BIN_DIR) + "/zov_delivery_logprobe";
    const std::string out = root_ + "/probe.out";
    // faketime preloads a library, which the address sanitizer's link order check would reject at
    // start. Options already given are kept, joined with a colon.
    std::string asanOptions = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) {
        asanOptions += std::string(":") + given;
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The descriptor itself closes on exec, but its copy on 1 does not inherit that flag and
        // carries the probe's output into the file.
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 1);
        std::string rootVar = "ZOV_ROOT=" + root_ + "/faked";
        // An absolute -f time stands still (a running clock may pass the
        // second under load before the line is written) and is read in the
        // probe's zone: 00:30 EDT.
        execlp("env", "env", "TZ=EST5EDT,M3.2.0,M11.1.0", rootVar.c_str(), asanOptions.c_str(), "faketime", "-f",
               "2024-07-01 00:30:00", probe.c_str(), static_cast<char*>(nullptr));
        // Reached only when env cannot be started. env itself also exits with 127 when it does not
        // find faketime, so both cases lead to the skip below.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 127) {
        GTEST_SKIP() << "faketime is not installed";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The probe lists outlog before senderlog and prints the name once per file. The first
    // senderlog line is written by outlog() itself, ahead of the probe's "trace".
    EXPECT_EQ(Read(out), "outlog/240630.log: B0000000001@mx.example sent on [30/Jun/2024:23:30:00] to  relay.example "
                         "from from@example.org to a@example.net \n"
                         "senderlog/240701.log: [B0000000001] outlog() thread=0.\ntrace\n");
}

} // namespace
