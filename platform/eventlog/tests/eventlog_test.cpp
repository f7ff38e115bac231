// Tests of the Application event log: line format, escaping, failures and
// concurrent writers from several processes.
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"
#include "platform/eventlog/eventtext.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <grp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Points each test at the log below its own root. The tests compare exact line counts, and one
// expects the file to be absent, so the root must hold no earlier log.
class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zovRoot_.ok());
        root = zovRoot_.path();
        logFile = root + "/var/log/zov/Application.log";
    }
    // A log that does not exist gives an empty list. getline removes the newline and also returns
    // an unterminated last line, so the result does not show whether the file ends in a newline.
    std::vector<std::string> Lines()
    {
        std::ifstream in(logFile, std::ios::binary);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    ScopedZovRoot zovRoot_{"zov-eventlog"};
    std::string root;
    std::string logFile;
};

// "YYYY-MM-DD HH:MM:SS"
bool IsStamp(const std::string& s)
{
    // A 'd' stands for any digit, every other character for itself. Only the shape is checked:
    // "9999-99-99 99:99:99" passes.
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    // Must come first, as the loop indexes both strings with the same position.
    if (s.size() != shape.size()) {
        return false;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        bool digit = s[i] >= '0' && s[i] <= '9';
        // True on a mismatch: a non-digit where a digit belongs, or a wrong separator.
        if (shape[i] == 'd' ? !digit : s[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// Empty fields between tabs are kept, but one after a final tab is lost: "a\t\tb" gives three
// fields, "a\t" only one. The field counts below therefore need events whose last string is not
// empty.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) {
        out.push_back(field);
    }
    return out;
}

// A genuine kernel object of another kind, to show that a handle is checked for its type and not
// just for null.
class OtherObject : public KernelObject {};

} // namespace

TEST(EventText, EscapesEverythingThatCouldBreakALine)
{
    struct Case {
        // A std::string, so that an input can contain a NUL.
        std::string in;
        std::string out;
    };
    // The "\\t literal" row is a backslash followed by a letter; its result must differ from that
    // of a real tab. The NUL row passes its length, because construction from the literal alone
    // would stop after "nul". Bytes from 0x80 up must come through unchanged, which keeps UTF-8
    // text readable.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"a\tb", "a\\tb"},
        {"line1\nline2", "line1\\nline2"},
        {"cr\r\n", "cr\\r\\n"},
        {"C:\\path\\", "C:\\\\path\\\\"},
        {"\\t literal", "\\\\t literal"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x01\x1b\x1f\x7f", "\\x01\\x1b\\x1f\\x7f"},
        {"\xc3\xa9t\xc3\xa9 \x80\xff", "\xc3\xa9t\xc3\xa9 \x80\xff"},
        {" ~!", " ~!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeEventText(c.in), c.out) << c.in;
    }
}

TEST_F(EventLogTest, OneLinePerEventWithStampSourceTypeAndStrings)
{
    // The log is created with mode 0640 less the umask. 022 takes nothing from it, while an
    // inherited 077 would leave 0600 and fail the mode check below.
    umask(022);
    HANDLE h = RegisterEventSource(nullptr, "zovtest");
    ASSERT_NE(h, nullptr);
    // The second string holds both separators of the log format; it must come back as one field on
    // one line.
    const char* two[] = {"zovtest error: 1063", "second\tpart\nwith break"};
    struct Case {
        WORD type;
        const char* word;
    };
    const Case types[] = {{EVENTLOG_ERROR_TYPE, "ERROR"},
                          {EVENTLOG_WARNING_TYPE, "WARNING"},
                          {EVENTLOG_INFORMATION_TYPE, "INFORMATION"},
                          {EVENTLOG_SUCCESS, "SUCCESS"}};
    for (const Case& c : types) {
        ASSERT_TRUE(ReportEvent(h, c.type, 0, 0, nullptr, 2, 0, two, nullptr)) << c.word;
    }
    // A null array is accepted when the count is 0; the line then ends after the type word.
    ASSERT_TRUE(ReportEvent(h, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(DeregisterEventSource(h));

    struct stat st {};
    ASSERT_EQ(stat(logFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    std::vector<std::string> lines = Lines();
    // Four typed events and the one without strings.
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        std::vector<std::string> f = SplitTabs(lines[i]);
        // Stamp, source, type and the two strings. An unescaped tab would make a sixth field.
        ASSERT_EQ(f.size(), 5u) << lines[i];
        EXPECT_TRUE(IsStamp(f[0])) << f[0];
        EXPECT_EQ(f[1], "zovtest");
        EXPECT_EQ(f[2], types[i].word);
        EXPECT_EQ(f[3], "zovtest error: 1063");
        EXPECT_EQ(f[4], "second\\tpart\\nwith break");
    }
    std::vector<std::string> last = SplitTabs(lines[4]);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[2], "INFORMATION");
}

TEST_F(EventLogTest, StampIsLocalTime)
{
    const char* old = getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; afterwards `old` serves only
    // as a sign that the variable was set.
    std::string saved = old ? old : "";
    // POSIX zone strings count westward, so "JST-9" is nine hours ahead of UTC.
    setenv("TZ", "JST-9", 1);
    HANDLE h = RegisterEventSource(nullptr, "tz");
    const char* s[] = {"x"};
    // Shifted by the zone offset to match how the logged stamp is converted back below. The two
    // clock readings enclose the event, so the test needs no guess at how long the call takes.
    time_t before = time(nullptr) + 9 * 3600;
    ASSERT_TRUE(ReportEvent(h, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, s, nullptr));
    time_t after = time(nullptr) + 9 * 3600;
    DeregisterEventSource(h);
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    // Makes the C library take up the restored zone, so later tests do not run in this one.
    tzset();

    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    struct tm tm {};
    // The stamp is 10 characters of date, a space and 8 of time, 19 in all.
    ASSERT_NE(strptime(lines[0].substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr);
    // timegm reads the fields as UTC, so local time comes out nine hours ahead of the real moment:
    // an event at 00:00 UTC is logged as 09:00 and lands 32400 seconds later, on the scale of
    // `before` and `after`.
    time_t logged = timegm(&tm);
    EXPECT_GE(logged, before);
    EXPECT_LE(logged, after);
}

TEST_F(EventLogTest, SourceNameIsEscapedToo)
{
    // Unescaped, the tab would add a field and the newline would split the event into two lines.
    HANDLE h = RegisterEventSource(nullptr, "bad\tsource\n");
    ASSERT_NE(h, nullptr);
    const char* s[] = {"msg"};
    ASSERT_TRUE(ReportEvent(h, EVENTLOG_WARNING_TYPE, 0, 0, nullptr, 1, 0, s, nullptr));
    DeregisterEventSource(h);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::string> f = SplitTabs(lines[0]);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[1], "bad\\tsource\\n");
}

TEST_F(EventLogTest, BadArgumentsFailWithCodes)
{
    EXPECT_EQ(RegisterEventSource(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegisterEventSource(nullptr, ""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegisterEventSource("otherhost", "src"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The null second entry is reached only by the call that passes a count of 2; with a count of
    // 1 the array is valid.
    const char* s[] = {"x", nullptr};
    EXPECT_FALSE(ReportEvent(nullptr, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, s, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Lives on the stack, so the type check in DeregisterEventSource has to refuse it before
    // CloseHandle is reached.
    OtherObject other;
    EXPECT_FALSE(ReportEvent(ToHandle(&other), EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, s, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(DeregisterEventSource(ToHandle(&other)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    HANDLE h = RegisterEventSource(nullptr, "src");
    ASSERT_NE(h, nullptr);
    // 3 combines the bits of error and warning, but types are single values and not a mask.
    EXPECT_FALSE(ReportEvent(h, 3, 0, 0, nullptr, 1, 0, s, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The null is found while the text is being built, after the first string was already
    // accepted; still nothing may be written.
    EXPECT_FALSE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 2, 0, s, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(DeregisterEventSource(h));
    // Arguments are checked before the log is opened, so not even an empty file may appear.
    EXPECT_FALSE(fs::exists(logFile));
}

TEST_F(EventLogTest, UnwritableLogIsReportedByReturnValue)
{
    // The log directory's place is taken by a file.
    fs::create_directories(root + "/var/log");
    // create_directories cannot make a directory where a regular file stands, so the append fails
    // before any open. This works for root too, whom permission bits would not stop.
    std::ofstream(root + "/var/log/zov") << "not a directory";
    HANDLE h = RegisterEventSource(nullptr, "src");
    const char* s[] = {"x"};
    // Cleared so that a nonzero code afterwards must come from ReportEvent. It also has to survive
    // the syslog call, which runs even when the append failed.
    SetLastError(0);
    EXPECT_FALSE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, s, nullptr));
    EXPECT_NE(GetLastError(), 0u);
    DeregisterEventSource(h);
}

TEST_F(EventLogTest, RefusedWriterGetsAccessDenied)
{
    // Changing to another user needs privilege, and root itself would not be refused by the
    // directory mode.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to another user";
    }
    fs::create_directories(root + "/var/log/zov");
    // Others may enter the root, but the log directory shuts them out, so the refusal comes from
    // the directory under test and not from the root's own mode.
    chmod(root.c_str(), 0755);
    chmod((root + "/var/log/zov").c_str(), 0750);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Groups go first, then the group ids and the user ids last: once the user ids are dropped
        // the process may no longer change its groups. Exit code 3 tells a failed setup from a
        // wrong result.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
            _exit(3);
        }
        HANDLE h = RegisterEventSource(nullptr, "src");
        const char* s[] = {"x"};
        BOOL ok = ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, s, nullptr);
        // The last error is read in the child, as the parent cannot see it. _exit skips
        // destructors and exit handlers, so the child does not run the cleanup of the fixture it
        // inherited.
        _exit(!ok && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(EventLogTest, ConcurrentProcessesNeverInterleaveLines)
{
    constexpr int kProcesses = 6;
    constexpr int kThreads = 2;
    constexpr int kEvents = 300;
    // Long strings with bytes that get escaped, so lines span pages.
    std::string payload;
    // 600 times 8 bytes is 4800; the tab and the newline each grow to two characters, so the
    // escaped string has 6000 bytes, more than a 4096-byte page.
    for (int i = 0; i < 600; ++i) {
        payload += "abc\tdef\n";
    }
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::thread> threads;
            // Atomic because both threads may clear it.
            std::atomic<bool> ok{true};
            for (int t = 0; t < kThreads; ++t) {
                // `t` is captured by value because the loop goes on changing it. The rest is
                // captured by reference, which holds because the threads are joined before those
                // variables end.
                threads.emplace_back([&, t] {
                    // Unique to each thread, so the parent can follow every writer's sequence
                    // separately.
                    std::string src = "w" + std::to_string(p) + "-" + std::to_string(t);
                    HANDLE h = RegisterEventSource(nullptr, src.c_str());
                    for (int i = 0; i < kEvents; ++i) {
                        std::string seq = std::to_string(i);
                        const char* s[] = {seq.c_str(), payload.c_str()};
                        if (!ReportEvent(h, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 2, 0, s, nullptr)) {
                            ok = false;
                        }
                    }
                    DeregisterEventSource(h);
                });
            }
            for (std::thread& th : threads) {
                th.join();
            }
            // Threads are started after the fork, and joined before this exit; leaving earlier
            // would cut off events still being written.
            _exit(ok ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const std::string escaped = EscapeEventText(payload);
    std::map<std::string, int> next;
    std::vector<std::string> lines = Lines();
    // 6 processes with 2 threads of 300 events make 3600 lines; a lost or split line changes the
    // count.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kProcesses * kThreads * kEvents));
    for (const std::string& line : lines) {
        std::vector<std::string> f = SplitTabs(line);
        ASSERT_EQ(f.size(), 5u) << line.substr(0, 80);
        EXPECT_EQ(f[2], "INFORMATION");
        // The whole payload is compared, so a fragment of another writer's line inside it would
        // show.
        ASSERT_EQ(f[4], escaped);
        // A source seen for the first time starts at 0, the value a new map entry gets.
        int& expected = next[f[1]];
        // Lines of different writers may come in any order, but each writer appends one event
        // after another, so its own numbers must rise without gaps.
        EXPECT_EQ(f[3], std::to_string(expected)) << f[1];
        ++expected;
    }
    // One entry for each of the 12 threads; a damaged source field would add another.
    EXPECT_EQ(next.size(), static_cast<size_t>(kProcesses * kThreads));
    for (const auto& [src, count] : next) {
        EXPECT_EQ(count, kEvents) << src;
    }
}
