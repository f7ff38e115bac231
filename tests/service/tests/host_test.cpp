// End-to-end tests of the service host through the test service ZOVTEST:
// options, service mode under the manager, removal, the console start and
// the debug mode in a real terminal.
#include "tests/service/tests/e2e.h"

#include <regex>

using namespace e2e;

namespace {

// Runs zovtest in each of its modes and compares exit codes, output, service status and event log
// lines with fixed expectations. Delays and failures are set through SetParameter before a start,
// and the states that follow are reached by polling with WaitFor. The log of a test's root keeps
// the lines of earlier runs, so tests that loop count them cumulatively. The event source tells
// the modes apart: zovtest in service mode and at a failed console start, ZOVTEST in debug mode.
const std::string kUsage =
    "zovtest -install          It inserts service.\n"
    "zovtest -remove           It removes service.\n"
    "zovtest -debug            To debug, it executes as the console application.\n"
    "zovtest -version          It displays a version.\n"
    "\nSeveral seconds or the debug mode borrows to end.\n"
    "waiting...\n";

// Starts without the installed service, so that the test itself makes the first install.
class Fresh : public ServiceTest {
protected:
    Fresh() { install_ = false; }
};

// Each round installs, installs again to meet the refusal, and removes, which leaves the next
// spelling a clean registry. Refused requests also exit with 0, so the printed text is what tells
// success from failure.
TEST_F(Fresh, InstallOptionsInAnySpellingAndRemoveOfAStoppedService)
{
    for (const char* option : {"-install", "/INSTALL", "-Install"}) {
        Result r = Run({kZovtest, option});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "ZOV Test Service installed.\n") << option;
        r = Run({kZovtest, option});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "CreateService failed - The service already exists. (0x431)\n");

        SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        // Opened in lower case on purpose: the lookup ignores case, while the name read back below
        // keeps its stored upper-case spelling.
        SC_HANDLE s = OpenService(m, "zovtest", SERVICE_QUERY_CONFIG);
        ASSERT_NE(s, nullptr);
        ServiceConfigInfo c;
        ASSERT_TRUE(QueryServiceConfigInfo(s, &c));
        EXPECT_EQ(c.name, "ZOVTEST");
        EXPECT_EQ(c.displayName, "ZOV Test Service");
        // The stored path has symbolic links resolved, so the expected one is made canonical too.
        EXPECT_EQ(c.imagePath, std::filesystem::canonical(kZovtest).string());
        EXPECT_EQ(c.startType, SERVICE_DEMAND_START);
        EXPECT_EQ(c.errorControl, SERVICE_ERROR_NORMAL);
        EXPECT_EQ(c.objectName, "LocalSystem");
        CloseServiceHandle(s);
        CloseServiceHandle(m);

        // Not running: the refused stop prints nothing.
        r = Run({kZovtest, "/remove"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "ZOV Test Service removed.\n");
    }
    // The last round has already removed the service, so this one finds nothing to open.
    Result r = Run({kZovtest, "-REMOVE"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "OpenService failed - The service is not installed. (0x424)\n");
    r = Run({kZovtest, "-version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "ZOV Test Service (0.01)\n");
}

// A StartDelay of 2000 in steps of 500 ms makes the body report START_PENDING four times, at 0,
// 500, 1000 and 1500 ms. That leaves time to see the pending state, have a stop refused, and watch
// the check points.
TEST_F(ServiceTest, ServiceModeReportsCheckPointsAndHoldsStopDuringStart)
{
    SetParameter("StartDelay", 2000);
    SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = OpenService(m, "ZOVTEST", SERVICE_ALL_ACCESS);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(StartService(s, 0, nullptr)) << GetLastError();

    SERVICE_STATUS st{};
    ASSERT_TRUE(QueryServiceStatus(s, &st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_START_PENDING);
    // No control is accepted while the start is pending, which is why the stop below fails.
    EXPECT_EQ(st.dwControlsAccepted, 0u);
    EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);

    // Check points grow while pending and fall to 0 with RUNNING.
    DWORD lastCheck = 0;
    bool grew = true;
    ASSERT_TRUE(WaitFor([&] {
        QueryServiceStatus(s, &st);
        // Statuses without a check point are skipped, so the wait hint is compared only once one
        // is set. 3000 is the hint the body passes with each pending report.
        if (st.dwCurrentState == SERVICE_START_PENDING && st.dwCheckPoint != 0) {
            // Polling can read the same report twice, so an equal check point counts as growth;
            // only a falling one fails.
            grew = grew && st.dwCheckPoint >= lastCheck;
            lastCheck = st.dwCheckPoint;
            EXPECT_EQ(st.dwWaitHint, 3000u);
        }
        // Ends the wait on any other state, a failed start included, so RUNNING is checked
        // separately afterwards.
        return st.dwCurrentState != SERVICE_START_PENDING;
    }));
    EXPECT_TRUE(grew);
    EXPECT_GE(lastCheck, 3u);   // ServiceMain's report and the body's steps
    EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(st.dwCheckPoint, 0u);
    EXPECT_EQ(st.dwControlsAccepted, SERVICE_ACCEPT_STOP);

    // The start event follows the RUNNING report.
    const char* started = "\tzovtest\tSUCCESS\t(0.01)\tZOV Test Service";
    // The body logs after it reports RUNNING, so the line may not be there yet. The count that
    // follows rules out a second one.
    EXPECT_TRUE(WaitFor([&] { return !LogLines(started).empty(); }));
    EXPECT_EQ(LogLines(started).size(), 1u);
    // Service mode prints the usage with the lowered name into its console.
    EXPECT_EQ(ReadFile(root_ + "/var/log/zov/ZOVTEST.console"), kUsage);

    ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    // With no StopDelay the service may already have ended when the call returns, so both states
    // are right.
    EXPECT_TRUE(st.dwCurrentState == SERVICE_STOP_PENDING || st.dwCurrentState == SERVICE_STOPPED);
    ASSERT_TRUE(WaitFor([&] { return QueryServiceStatus(s, &st) && st.dwCurrentState == SERVICE_STOPPED; }));
    EXPECT_EQ(st.dwWin32ExitCode, 0u);
    EXPECT_EQ(st.dwCheckPoint, 0u);
    CloseServiceHandle(s);
    CloseServiceHandle(m);
}

// The signal arrives within the 1500 ms start delay. Had it ended the process at once, the exit
// code would be 1067, as after a SIGKILL, and the success event, logged only after the RUNNING
// report, would be absent.
TEST_F(ServiceTest, SigtermDuringStartIsHeldUntilTheServiceRuns)
{
    SetParameter("StartDelay", 1500);
    SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = OpenService(m, "ZOVTEST", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(StartService(s, 0, nullptr)) << GetLastError();
    SERVICE_STATUS_PROCESS st{};
    ASSERT_TRUE(Status(&st));
    ASSERT_EQ(st.dwCurrentState, SERVICE_START_PENDING);
    // Guards the kill below, since pid 0 would address the test's own process group.
    ASSERT_GT(st.dwProcessId, 0u);
    ASSERT_EQ(kill(static_cast<pid_t>(st.dwProcessId), SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] { return State() == SERVICE_STOPPED; }));
    ASSERT_TRUE(Status(&st));
    EXPECT_EQ(st.dwWin32ExitCode, 0u);   // an orderly stop, not a crash
    // It reached RUNNING before it took the stop.
    EXPECT_EQ(LogLines("\tzovtest\tSUCCESS\t(0.01)").size(), 1u);
    CloseServiceHandle(s);
    CloseServiceHandle(m);
}

// SIGKILL leaves the service no chance to report STOPPED, so the state and the code 1067
// (ERROR_PROCESS_ABORTED) have to come from outside it. The second start and its orderly stop show
// that neither the dead process nor its exit code lingers.
TEST_F(ServiceTest, KilledServiceReadsAsAbortedAndStartsAgain)
{
    Result r = Run({kZovsvc, "start", "ZOVTEST"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SERVICE_STATUS_PROCESS st{};
    ASSERT_TRUE(Status(&st));
    ASSERT_EQ(st.dwCurrentState, SERVICE_RUNNING);
    pid_t pid = static_cast<pid_t>(st.dwProcessId);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return State() == SERVICE_STOPPED; }));

    r = Run({kZovsvc, "query", "ZOVTEST"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("state: 1 STOPPED\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("win32_exit_code: 1067\n"), std::string::npos) << r.out;

    r = Run({kZovsvc, "start", "zovtest"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(Status(&st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
    // A different pid proves that a new process runs and the status is not a leftover of the
    // killed one.
    EXPECT_NE(static_cast<pid_t>(st.dwProcessId), pid);
    r = Run({kZovsvc, "stop", "ZOVTEST"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(Status(&st));
    EXPECT_EQ(st.dwWin32ExitCode, 0u);
}

// A StopDelay of 2500 gives five STOP_PENDING steps of 500 ms, long enough for the remover to
// print progress while it waits.
TEST_F(ServiceTest, RemoveWhileRunningStopsWithDotsAndDeletesTheTree)
{
    SetParameter("StopDelay", 2500);
    Result r = Run({kZovsvc, "start", "ZOVTEST"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Run({kZovtest, "-remove"});
    EXPECT_EQ(r.exitCode, 0);
    // The number of dots depends on timing, so the pattern asks for two or more and fixes the rest
    // of the text.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Stopping ZOV Test Service\\.\\.+\n"
                                                   "ZOV Test Service stopped\\.\n"
                                                   "ZOV Test Service removed\\.\n")))
        << r.out;
    EXPECT_FALSE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\ZOVTEST"));
    // The Parameters subkey, written by SetParameter, has to go along with the service key.
    EXPECT_FALSE(KeyExists(kParameters));
}

// With FailStart at 31 the body sets that as the last error, logs it and returns without ever
// reporting RUNNING. The same 31 must then appear in the final status and in the log line.
TEST_F(ServiceTest, FailedStartStopsWithTheSavedError)
{
    SetParameter("FailStart", 31);
    Result r = Run({kZovsvc, "start", "ZOVTEST"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("stopped while starting"), std::string::npos) << r.err;
    SERVICE_STATUS_PROCESS st{};
    ASSERT_TRUE(Status(&st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(st.dwWin32ExitCode, 31u);
    EXPECT_EQ(LogLines("\tzovtest\tERROR\tzovtest error: 31\tServiceStart failed.").size(), 1u);
}

// Started without a manager behind it, the program prints its usage, fails with 1063 and exits
// with 1. An unknown option, a word without a prefix and a foreign ZOV_SERVICE all end the same
// way.
TEST_F(ServiceTest, ConsoleStartPrintsUsageAndLogsOneDispatcherError)
{
    struct Case {
        std::vector<std::string> argv;
        const char* zovService;   // ZOV_SERVICE of the run, or null
    } cases[] = {
        {{kZovtest}, nullptr},
        {{kZovtest, "-bogus"}, nullptr},
        {{kZovtest, "install"}, nullptr},           // no "-" or "/": not an option
        {{kZovtest}, "OTHERSERVICE"},               // not a service of the table
    };
    size_t n = 0;
    for (const Case& c : cases) {
        if (c.zovService) {
            // Set in the test process because the child inherits its environment; cleared right
            // after the run so that the next case starts without it.
            setenv("ZOV_SERVICE", c.zovService, 1);
        }
        Result r = Run(c.argv);
        unsetenv("ZOV_SERVICE");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kUsage);
        std::vector<std::string> lines = LogLines("StartServiceCtrlDispatcher failed.");
        // The log keeps the lines of earlier cases, so the expected count goes 1, 2, 3, 4 and the
        // newest line is the last.
        ASSERT_EQ(lines.size(), ++n);
        EXPECT_NE(lines.back().find("\tzovtest\tERROR\tzovtest error: 1063\tStartServiceCtrlDispatcher failed."),
                  std::string::npos)
            << lines.back();
    }
    EXPECT_EQ(State(), SERVICE_STOPPED);
}

// The common end of the debug output, whichever key or signal asked for the stop.
const std::string kDebugStopped =
    "SERVICE_CONTROL_STOP in debug mode.\n"
    "Stopping ZOV Test Service.\n";

TEST_F(ServiceTest, DebugModeStopsOnCtrlCAndCtrlBackslashInATerminal)
{
    struct Case {
        const char* key;
        std::string expected;
    } cases[] = {
        {"C-c", "Debugging ZOV Test Service.\n" + kDebugStopped},
        {"C-\\", "Debugging ZOV Test Service.\nuse Ctrl+C or Ctrl+Break to simulate.\n" + kDebugStopped},
    };
    // A socket in the test's root gives it a tmux server of its own, apart from the user's
    // sessions.
    std::string sock = root_ + "/tmux.sock";
    unsetenv("TMUX");
    size_t round = 0;
    for (const Case& c : cases) {
        std::string out = root_ + "/debug" + std::to_string(round) + ".out";
        std::string rc = root_ + "/debug" + std::to_string(round) + ".rc";
        std::string session = "d" + std::to_string(round);
        // The shell outlives the program to record its exit code: its trap
        // keeps the keys' signals from ending it, and exec resets the trap.
        Result r = Run({"/usr/bin/tmux", "-S", sock, "-f", "/dev/null", "new-session", "-d", "-s", session, "-x",
                        "120", "-y", "30",
                        "trap : INT QUIT; '" + kZovtest + "' -debug > '" + out + "' 2>&1; echo $? > '" + rc + "'"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Raised before the wait: the log still holds the earlier rounds' events, so the second
        // round waits for two.
        ++round;
        // The body runs once its start event is written (the debug mode's
        // event source is the upper-case name).
        ASSERT_TRUE(WaitFor([&] { return LogLines("\tZOVTEST\tSUCCESS\t(0.01)").size() == round; }))
            << ReadFile(out);
        r = Run({"/usr/bin/tmux", "-S", sock, "send-keys", "-t", session, c.key});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The shell creates the file before echo writes to it, so the newline, not the file's
        // existence, shows that the exit code is complete. By then the program has ended and its
        // output is whole.
        ASSERT_TRUE(WaitFor([&] { return ReadFile(rc).find('\n') != std::string::npos; })) << ReadFile(out);
        EXPECT_EQ(ReadFile(rc), "0\n");
        EXPECT_EQ(ReadFile(out), c.expected) << c.key;
        Run({"/usr/bin/tmux", "-S", sock, "kill-session", "-t", session});
    }
    Run({"/usr/bin/tmux", "-S", sock, "kill-server"});
}

// Sends the signals directly, with no terminal. SIGINT and SIGQUIT lead to an orderly stop with
// exit code 0, while SIGTERM kills the program, which Child reports as 128 + 15 = 143. Death by
// signal flushes no stdio buffer, so the first line must have been written out before.
TEST_F(ServiceTest, DebugModeTakesSigintButLeavesSigtermItsDefault)
{
    struct Case {
        int signal;
        int exitCode;
        std::string expected;
    } cases[] = {
        {SIGINT, 0, "Debugging ZOV Test Service.\n" + kDebugStopped},
        {SIGQUIT, 0, "Debugging ZOV Test Service.\nuse Ctrl+C or Ctrl+Break to simulate.\n" + kDebugStopped},
        {SIGTERM, 128 + SIGTERM, "Debugging ZOV Test Service.\n"},
    };
    size_t round = 0;
    for (const Case& c : cases) {
        // Run would block until the program ends; the test needs the pid while it still runs.
        Child child({kZovtest, "-debug"}, root_ + "/test-output", "debug" + std::to_string(round));
        ++round;
        // The body writes this event, so the signal meets a running service and not a program
        // still starting up.
        ASSERT_TRUE(WaitFor([&] { return LogLines("\tZOVTEST\tSUCCESS\t(0.01)").size() == round; }));
        kill(child.Pid(), c.signal);
        Result r = child.Wait();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.signal;
        EXPECT_EQ(r.out, c.expected) << c.signal;
    }
}

TEST_F(ServiceTest, UnprivilegedUserCannotInstallOrRemoveButCanQuery)
{
    // Both the change of user by setpriv and the chown of the hives need root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the programs as another user";
    }
    // Copies in the root, which the unprivileged user can reach wherever
    // the build directory is.
    namespace fs = std::filesystem;
    fs::create_directories(root_ + "/bin");
    std::string zovtest = root_ + "/bin/zovtest", zovsvc = root_ + "/bin/zovsvc";
    fs::copy_file(kZovtest, zovtest);
    fs::copy_file(kZovsvc, zovsvc);
    chmod((root_ + "/bin").c_str(), 0755);
    for (const std::string& p : {zovtest, zovsvc}) {
        chmod(p.c_str(), 0755);
    }
    // The hives are 0640: the administrator lets the user's group read them.
    for (const auto& hive : fs::directory_iterator(root_ + "/var/lib/zov/registry")) {
        // A uid of -1 leaves the owner as it is; only the group becomes 65534, the one AsNobody
        // runs with.
        ASSERT_EQ(chown(hive.path().c_str(), static_cast<uid_t>(-1), 65534), 0) << hive.path();
    }
    for (const char* option : {"-install", "-remove"}) {
        Result r = Run(AsNobody({zovtest, option}));
        // As with the other refusals of these options, the exit code stays 0 and the message
        // carries the error. zovsvc below exits with 1 instead.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "OpenSCManager failed - Access is denied. (0x5)\n") << r.err;
    }
    Result r = Run(AsNobody({zovsvc, "start", "ZOVTEST"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("(5)"), std::string::npos) << r.err;
    // Reading the status needs no more than the group's read access, so the query succeeds where
    // the start was denied.
    r = Run(AsNobody({zovsvc, "query", "ZOVTEST"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("state: 1 STOPPED\n"), std::string::npos) << r.out << r.err;
    // Checked with the test's own rights: the refused remove has left the service key in place.
    EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\ZOVTEST"));
}

} // namespace
