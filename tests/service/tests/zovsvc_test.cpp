// End-to-end tests of zovsvc with the test service: concurrent starts,
// deletion of a running service, boot and shutdown, and bad input.
#include "tests/service/tests/e2e.h"

using namespace e2e;

namespace {

// Races two start commands: one must win and the other be refused with 1056 (service already
// running), whichever gets there first.
TEST_F(ServiceTest, TwoConcurrentStartsRunOneService)
{
    // Must be set before the start, since the service reads it once on entry. 1500 ms is spent in
    // three 500 ms steps, each reported as START_PENDING, which leaves the second command time to
    // arrive mid-start.
    SetParameter("StartDelay", 1500);
    // The constructor forks at once, so both commands are under way before the first Wait; the
    // tags "a" and "b" keep their output files apart.
    Child a({kZovsvc, "start", "ZOVTEST"}, root_ + "/test-output", "a");
    Child b({kZovsvc, "start", "ZOVTEST"}, root_ + "/test-output", "b");
    Result ra = a.Wait();
    Result rb = b.Wait();
    // Either child may win. If both exit with 0, `refused` is rb and its exit code check fails; if
    // both fail, `ok` is rb and fails the check for 0.
    Result& ok = ra.exitCode == 0 ? ra : rb;
    Result& refused = ra.exitCode == 0 ? rb : ra;
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, "ZOVTEST started.\n");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("(1056)"), std::string::npos) << refused.err;
    // Only one process was ever launched.
    std::string console = ReadFile(root_ + "/var/log/zov/ZOVTEST.console");
    size_t launches = 0;
    for (size_t at = console.find("waiting..."); at != std::string::npos; at = console.find("waiting...", at + 1)) {
        ++launches;
    }
    EXPECT_EQ(launches, 1u);
    EXPECT_EQ(State(), SERVICE_RUNNING);
}

TEST_F(ServiceTest, DeletingARunningServiceMarksItAndItsKeysGoWhenItStops)
{
    Result r = Run({kZovsvc, "start", "ZOVTEST"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // ZOVTEST never reads this value; it gives the Parameters key content that must outlast the
    // delete command.
    SetParameter("Anything", 1);
    r = Run({kZovsvc, "delete", "ZOVTEST"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ZOVTEST marked for deletion; it goes when it stops.\n");
    // 1072 is the marked-for-deletion error: the mark blocks a second delete as well as a new
    // start.
    for (const char* cmd : {"delete", "start"}) {
        r = Run({kZovsvc, cmd, "ZOVTEST"});
        EXPECT_EQ(r.exitCode, 1) << cmd;
        EXPECT_NE(r.err.find("(1072)"), std::string::npos) << cmd << ": " << r.err;
    }
    EXPECT_TRUE(KeyExists(kParameters));
    EXPECT_EQ(State(), SERVICE_RUNNING);

    // The key check after this polls, because the removal happens in the service's process and not
    // in the stop command.
    r = Run({kZovsvc, "stop", "ZOVTEST"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The service's dispatcher removes the tree as it ends.
    EXPECT_TRUE(WaitFor([&] { return !KeyExists("SYSTEM\\CurrentControlSet\\Services\\ZOVTEST"); }));
    r = Run({kZovsvc, "query", "ZOVTEST"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("(1060)"), std::string::npos) << r.err;
}

TEST_F(ServiceTest, BootStartsAutomaticServicesAndShutdownStopsThem)
{
    Result r = Run({kZovsvc, "boot"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(State(), SERVICE_STOPPED);   // demand start: left alone

    SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = OpenService(m, "ZOVTEST", SERVICE_ALL_ACCESS);
    // SERVICE_NO_CHANGE and the null arguments keep the other settings, so the start type alone
    // decides the different result of the next boot.
    ASSERT_TRUE(ChangeServiceConfig(s, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr));
    CloseServiceHandle(s);
    CloseServiceHandle(m);

    r = Run({kZovsvc, "boot"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ZOVTEST started.\n");
    EXPECT_EQ(State(), SERVICE_RUNNING);
    r = Run({kZovsvc, "list"});
    EXPECT_EQ(r.out, "ZOVTEST\tRUNNING\tZOV Test Service\n");

    SetParameter("StopDelay", 1200);
    r = Run({kZovsvc, "shutdown"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ZOVTEST stopped.\n");
    EXPECT_EQ(State(), SERVICE_STOPPED);
}

TEST_F(ServiceTest, BadInputGivesAMessageAndANonzeroExit)
{
    // Exit code 2 means the command line itself was malformed; 1 means a well-formed request
    // failed, with the Windows error code in parentheses.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* inError;
    } cases[] = {
        {{}, 2, "missing command"},
        {{"bogus"}, 2, "unknown command"},
        {{"start"}, 2, "missing service name"},
        {{"query", "A", "B"}, 2, "too many arguments"},
        {{"list", "x"}, 2, "too many arguments"},
        {{"query", ""}, 2, "empty service name"},
        {{"query", "NOPE"}, 1, "(1060)"},
        {{"start", "a/b"}, 1, "(123)"},
        {{"stop", "ZOVTEST"}, 1, "(1062)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kZovsvc};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Result r = Run(argv);
        // The label guards the empty case, where args[0] would not exist.
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << what << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << what;
    }
}

} // namespace
