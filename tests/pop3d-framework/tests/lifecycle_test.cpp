// Start and stop of zovpop3d: Ctrl+C in debug mode, zovsvc stop within
// the wait hint, a stop whose wake connection fails, and a second
// instance, which the single-instance pipe turns away.
#include "pop3d-e2e.h"

namespace pop3e2e {
namespace {

class LifecycleTest : public Pop3dTest {
protected:
    std::string Tool(const char* name) const { return kBin + "/" + name; }
    std::string AppLog() const { return ReadFile(dir_ + "/var/log/zov/Application.log"); }
};

TEST_F(LifecycleTest, InterruptInDebugModeEndsTheLoopAndExitsZero)
{
    size_t index = StartServer();
    ASSERT_TRUE(WaitReady());
    ServerResult r = Interrupt(index);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // The regular stop: the wake connection reaches the loop, which ends.
    // One verification per online CPU, at least three.
    std::string hashes = "Concurrent hashes   " + std::to_string(std::max(3L, sysconf(_SC_NPROCESSORS_ONLN))) + "\n";
    for (const char* line : {"---- regestry ----\n", hashes.c_str(), "ZOV POP3 Server (2.26)  ",
                             "host.domain=[localhost]\n", "Service Stoped.\n", "sock connected.\n",
                             "Service terminating.", "(error) accept clients.\n"}) {
        EXPECT_NE(r.console.find(line), std::string::npos) << line << "\n" << r.console;
    }
    EXPECT_NE(AppLog().find("ZOV POP3 Server"), std::string::npos);
}

// A stop while the service still waits its first second: no banner, no
// listener, a regular exit.
TEST_F(LifecycleTest, StopInTheFirstSecondNeverListens)
{
    size_t index = StartServer();
    // The settings block comes just before the one-second wait.
    ASSERT_TRUE(WaitFor([&] { return Console(index).find("-------------------\n") != std::string::npos; }));
    kill(Pid(index), SIGINT);
    ServerResult r = WaitExit(index);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("Service Stoped.\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("ZOV POP3 Server (2.26)  "), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("host.domain="), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("(error) accept clients.\n"), std::string::npos) << r.console;
}

TEST_F(LifecycleTest, SecondInstanceLogsThePipeEventAndEnds)
{
    size_t first = StartServer();
    ASSERT_TRUE(WaitReady());
    size_t second = StartServer();
    ServerResult r = WaitExit(second);
    EXPECT_EQ(r.console.find("host.domain="), std::string::npos) << r.console;
    std::string log = AppLog();
    EXPECT_NE(log.find("The named pipe could not be made."), std::string::npos) << log;
    EXPECT_NE(log.find("231"), std::string::npos) << log;
    // The first is unharmed.
    Client c;
    ASSERT_TRUE(c.Connect("127.0.0.1", port_));
    EXPECT_EQ(c.ReadLine().rfind("+OK ZOV POP3 Server (2.26)  Ready <", 0), 0u);
    EXPECT_EQ(Interrupt(first).exitCode, 0);
}

// When the wake connection cannot reach the listener (the stored port
// changed meanwhile), the loop still ends through the stop event.
TEST_F(LifecycleTest, StopEndsEvenWhenTheWakeConnectionFails)
{
    size_t index = StartServer();
    ASSERT_TRUE(WaitReady());
    // A port merely free now could be taken by a parallel test's server by
    // the time of the stop, and the wake would reach it.
    int other = 0;
    int hold = loopback::RefusingPort(&other);
    ASSERT_GE(hold, 0);
    SetDword(kOwnParameters, "PortNo", static_cast<DWORD>(other));
    auto begin = std::chrono::steady_clock::now();
    kill(Pid(index), SIGINT);
    ServerResult r = WaitExit(index, 30);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_LT(seconds, 10);
    EXPECT_NE(r.console.find("sock connect failed Error.\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("Service terminating."), std::string::npos);
    EXPECT_NE(r.console.find("(error) accept clients.\n"), std::string::npos);
    close(hold);
}

TEST_F(LifecycleTest, ZovsvcStopReachesStoppedWithinTheWaitHint)
{
    ServerResult r = RunTool({kServer, "-install"}, dir_);
    ASSERT_EQ(r.exitCode, 0) << r.console;
    r = RunTool({Tool("zovsvc"), "start", "ZOVPOP3D"}, dir_);
    ASSERT_EQ(r.exitCode, 0) << r.console;
    ASSERT_TRUE(WaitReady());
    // A session in progress does not hold up the stop.
    Client open;
    ASSERT_TRUE(open.Connect("127.0.0.1", port_));
    ASSERT_EQ(open.ReadLine().rfind("+OK", 0), 0u);

    auto begin = std::chrono::steady_clock::now();
    r = RunTool({Tool("zovsvc"), "stop", "ZOVPOP3D"}, dir_);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console, "ZOVPOP3D stopped.\n");
    EXPECT_LT(ms, 15000);
    r = RunTool({Tool("zovsvc"), "query", "ZOVPOP3D"}, dir_);
    EXPECT_NE(r.console.find("STOPPED"), std::string::npos) << r.console;
    std::string console = ReadFile(dir_ + "/var/log/zov/ZOVPOP3D.console");
    if (console.empty()) {
        console = ReadFile(dir_ + "/var/log/zov/zovpop3d.console");
    }
    EXPECT_NE(console.find("Service Stoped.\n"), std::string::npos) << console;
    EXPECT_NE(console.find("(error) accept clients.\n"), std::string::npos) << console;
    RunTool({Tool("zovsvc"), "delete", "ZOVPOP3D"}, dir_);
}

} // namespace
} // namespace pop3e2e
