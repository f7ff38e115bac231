// End-to-end tests of a service's console file with the test service: the
// buffered output reaches the file within two seconds and at the stop, and
// a full console is rotated to <NAME>.console.1 with the newest lines kept.
#include "tests/service/tests/e2e.h"

#include <sys/stat.h>

using namespace e2e;

namespace {

constexpr DWORD kRotateBytes = 16 * 1024 * 1024;

class ConsoleTest : public ServiceTest {
protected:
    std::string Console() const { return root_ + "/var/log/zov/ZOVTEST.console"; }

    // Starts the service asking for `lines` numbered lines; its pid.
    pid_t StartWithLines(unsigned long lines)
    {
        SetParameter("ConsoleLines", static_cast<DWORD>(lines));
        Result r = Run({kZovsvc, "start", "ZOVTEST"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        SERVICE_STATUS_PROCESS st{};
        EXPECT_TRUE(Status(&st));
        return static_cast<pid_t>(st.dwProcessId);
    }
    void Stop()
    {
        Result r = Run({kZovsvc, "stop", "ZOVTEST"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(State(), SERVICE_STOPPED);
    }
    static std::string Line(pid_t pid, unsigned long n)
    {
        char text[96];
        std::snprintf(text, sizeof text, "ZOVTEST %lu line %08lu of the console test\n",
                      static_cast<unsigned long>(pid), n);
        return text;
    }
    static std::string StopLine(pid_t pid) { return "ZOVTEST " + std::to_string(pid) + " stops\n"; }
    // The numbered lines of `pid` in `text`, checked to follow each other.
    static unsigned long CountLines(const std::string& text, pid_t pid)
    {
        const std::string head = "ZOVTEST " + std::to_string(pid) + " line ";
        unsigned long n = 0;
        for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
            if (text.compare(at, Line(pid, n).size(), Line(pid, n)) != 0) {
                ADD_FAILURE() << "line " << n << " missing or cut at " << at;
                return n;
            }
            ++n;
        }
        return n;
    }
    static unsigned long WriteCalls(pid_t pid)
    {
        std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/io"));
        std::string word;
        unsigned long value = 0;
        while (in >> word >> value) {
            if (word == "syscw:") {
                return value;
            }
        }
        return 0;
    }
};

TEST_F(ConsoleTest, BufferedLinesReachTheFileWithinTwoSecondsAndAtTheStop)
{
    const unsigned long lines = 2000;
    pid_t pid = StartWithLines(lines);
    ASSERT_GT(pid, 0);
    // The lines were printed before the service reported RUNNING.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::string last = Line(pid, lines - 1);
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() < deadline) {
        arrived = ReadFile(Console()).find(last) != std::string::npos;
        if (!arrived) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(arrived) << "not in the console 2 s after the start";
    EXPECT_EQ(State(), SERVICE_RUNNING);
    // Fully buffered: the lines went out in a few writes, not one each.
    EXPECT_LT(WriteCalls(pid), lines / 4);
    Stop();
    // Written out before STOPPED was reported.
    std::string console = ReadFile(Console());
    EXPECT_EQ(CountLines(console, pid), lines);
    EXPECT_NE(console.find(StopLine(pid)), std::string::npos) << console.substr(console.size() - 200);
}

TEST_F(ConsoleTest, LinesBeforeAFaultAreWrittenOut)
{
    SetParameter("CrashWhenRunning", 1);
    const unsigned long lines = 1000;
    SetParameter("ConsoleLines", static_cast<DWORD>(lines));
    Run({kZovsvc, "start", "ZOVTEST"});
    ASSERT_TRUE(WaitFor([&] { return State() == SERVICE_STOPPED; }));
    Result r = Run({kZovsvc, "query", "ZOVTEST"});
    EXPECT_NE(r.out.find("win32_exit_code: 1067\n"), std::string::npos) << r.out;
    std::string console = ReadFile(Console());
    size_t at = console.find(" line 00000000 ");
    ASSERT_NE(at, std::string::npos) << console;
    pid_t pid = static_cast<pid_t>(std::stoul(console.substr(console.rfind("ZOVTEST ", at) + 8)));
    EXPECT_EQ(CountLines(console, pid), lines);
}

TEST_F(ConsoleTest, FullConsoleRotatesToOneOlderFileAndKeepsTheNewestLines)
{
    const std::string older = Console() + ".1";
    pid_t previous = 0;
    for (int round = 0; round < 2; ++round) {
        // 17 MiB of lines.
        pid_t pid = StartWithLines((kRotateBytes + 1024 * 1024) / Line(0, 0).size());
        ASSERT_GT(pid, 0);
        // The write-out that finds the file past 16 MiB moves it aside.
        ASSERT_TRUE(WaitFor([&] {
            return ReadFile(older).find(Line(pid, 0)) != std::string::npos;
        }));
        Stop();
        std::string kept = ReadFile(older);
        std::string current = ReadFile(Console());
        // Every numbered line, whole and in order, in the older file; the
        // newest line in the new one.
        EXPECT_EQ(CountLines(kept, pid), (kRotateBytes + 1024 * 1024) / Line(0, 0).size());
        EXPECT_EQ(CountLines(current, pid), 0u);
        EXPECT_EQ(current, StopLine(pid));
        // One file kept: the round before is gone.
        if (previous) {
            EXPECT_EQ(kept.find(Line(previous, 0)), std::string::npos);
        }
        struct stat st {};
        ASSERT_EQ(stat(Console().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        previous = pid;
    }
}

} // namespace
