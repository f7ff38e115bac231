// Tests of the manager side: the service database, the status a service's
// lock and record give, deletion marks, and launch failures.
#include "platform/base/lasterror.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/service/svcdb.h"
#include "platform/service/svcstate.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks the manager calls by their results, last errors and the keys and files they leave behind.
// Each test gets a fresh fixture with its own ScopedZovRoot and a manager handle with full rights.
// Where a running service is needed, the test takes the service lock itself and writes status
// records by hand, as lock and record are what the manager judges by. The launch tests run small
// scripts or /bin/true instead; none of these connects to the manager, so the starts are expected
// to fail.
class Scm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root must be ready before the first manager call, because the hive and the state
        // files lie below it.
        ASSERT_TRUE(zovRoot_.ok());
        root_ = zovRoot_.path();
        manager_ = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager_, nullptr) << GetLastError();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the handle can still be null.
        if (manager_) {
            CloseServiceHandle(manager_);
        }
    }

    SC_HANDLE Create(const char* name, const std::string& path = "/bin/true", DWORD start = SERVICE_DEMAND_START)
    {
        // The null account is what later reads back as LocalSystem. The default program,
        // /bin/true, exits at once without connecting.
        return CreateService(manager_, name, "Display Of Test", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                             SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, "", nullptr, nullptr);
    }

    // Writes a status record as a running service would.
    void Publish(const char* name, DWORD state, DWORD accepted, DWORD exitCode = 0, DWORD pid = 0)
    {
        ASSERT_TRUE(svc::EnsureStateDir());
        svc::StatusRecord rec;
        // Without a pid the record names the test process. A stop sent while such a record accepts
        // stop and the lock is held would signal the test itself, so the tests send stop only
        // where it must be refused.
        rec.pid = pid ? pid : static_cast<DWORD>(getpid());
        rec.seq = 7;
        rec.status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, state, accepted, exitCode, 0, 0, 0};
        ASSERT_TRUE(svc::WriteStatusRecord(name, rec));
    }

    bool KeyExists(const std::string& sub)
    {
        HKEY key = nullptr;
        std::string path = std::string(svc::kServicesKey) + "\\" + sub;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }

    std::string WriteScript(const std::string& name, const std::string& body, mode_t mode = 0755)
    {
        std::string path = root_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the script is complete
        // and no longer open for writing when it is launched.
        std::ofstream(path) << body;
        // Sets the mode exactly, whatever the umask made of the new file; 0644 gives a script that
        // cannot be executed.
        chmod(path.c_str(), mode);
        return path;
    }

    // Declared first and so destroyed last, after TearDown has closed the manager handle.
    ScopedZovRoot zovRoot_{"zov-scm"};
    std::string root_;
    SC_HANDLE manager_ = nullptr;
};

TEST_F(Scm, CreateWritesTheServiceKeyAndOpenFindsItWithoutCase)
{
    // A Parameters key made before the service (as the control panel does)
    // is not a service, and creating the service keeps it.
    HKEY params = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Alpha\\Parameters", 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &params, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(params);
    EXPECT_EQ(OpenService(manager_, "ALPHA", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);

    // The name differs in case from the existing key, so the service must land in the key that
    // holds Parameters and not in a second one.
    SC_HANDLE s = Create("ALPHA", "/opt/zov/alpha");
    ASSERT_NE(s, nullptr) << GetLastError();
    CloseServiceHandle(s);

    s = OpenService(manager_, "alpha", SERVICE_ALL_ACCESS);
    ASSERT_NE(s, nullptr);
    ServiceConfigInfo c;
    ASSERT_TRUE(QueryServiceConfigInfo(s, &c));
    EXPECT_EQ(c.name, "Alpha");   // the key's stored spelling
    EXPECT_EQ(c.serviceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(c.startType, SERVICE_DEMAND_START);
    EXPECT_EQ(c.errorControl, SERVICE_ERROR_NORMAL);
    EXPECT_EQ(c.imagePath, "/opt/zov/alpha");
    EXPECT_EQ(c.displayName, "Display Of Test");
    EXPECT_EQ(c.objectName, "LocalSystem");
    EXPECT_TRUE(KeyExists("Alpha\\Parameters"));

    HKEY key = nullptr;
    ASSERT_EQ(svc::OpenServiceKey("Alpha", KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // The null buffer asks only for the type; ReadString accepts REG_SZ as well, so the exact type
    // has to be checked here.
    ASSERT_EQ(RegQueryValueEx(key, "ImagePath", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    RegCloseKey(key);

    SERVICE_STATUS st{};
    // With neither lock nor record the service reads as stopped with exit code 0.
    ASSERT_TRUE(QueryServiceStatus(s, &st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(st.dwWin32ExitCode, 0u);
    EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    // The service is still stopped, yet the answer is about the control code, so an unknown code
    // is refused before the running state counts.
    EXPECT_FALSE(ControlService(s, 0x42, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
    CloseServiceHandle(s);

    // A third spelling of the same name must hit the existing service.
    EXPECT_EQ(Create("alpha"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

    std::vector<std::string> names;
    ASSERT_TRUE(EnumServiceNames(manager_, &names));
    EXPECT_EQ(std::count(names.begin(), names.end(), "Alpha"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Tcpip"), 0);   // a key without Type
}

TEST_F(Scm, BadParametersAndHandlesAreRefused)
{
    // Each row spoils one argument and keeps the others valid, so the expected code belongs to
    // that argument. The error control 4, for example, is one above SERVICE_ERROR_CRITICAL.
    struct Case {
        const char* name;
        DWORD type, start, error;
        const char* path;
        DWORD code;
    } cases[] = {
        {"", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, 1, "/bin/true", ERROR_INVALID_NAME},
        {"a/b", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, 1, "/bin/true", ERROR_INVALID_NAME},
        {"a\\b", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, 1, "/bin/true", ERROR_INVALID_NAME},
        {"ok", SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, 1, "/bin/true", ERROR_INVALID_PARAMETER},
        {"ok", SERVICE_WIN32_OWN_PROCESS, SERVICE_BOOT_START, 1, "/bin/true", ERROR_INVALID_PARAMETER},
        {"ok", SERVICE_WIN32_OWN_PROCESS, 9, 1, "/bin/true", ERROR_INVALID_PARAMETER},
        {"ok", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, 4, "/bin/true", ERROR_INVALID_PARAMETER},
        {"ok", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, 1, "", ERROR_INVALID_PARAMETER},
        {"ok", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, 1, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Cleared so that the code left by the previous row cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(CreateService(manager_, c.name, nullptr, SERVICE_ALL_ACCESS, c.type, c.start, c.error, c.path,
                                nullptr, nullptr, nullptr, nullptr, nullptr),
                  nullptr)
            << c.name;
        EXPECT_EQ(GetLastError(), c.code) << c.name << " " << c.type << " " << c.start << " " << c.error;
    }
    // A refused creation must not leave a half-made key behind.
    EXPECT_FALSE(KeyExists("ok"));

    // Rights belong to the handle: this one can open services but not create them, although the
    // process itself may write the hive.
    SC_HANDLE reader = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(reader, nullptr);
    SC_HANDLE x = Create("x");
    ASSERT_NE(x, nullptr);
    CloseServiceHandle(x);
    EXPECT_EQ(CreateService(reader, "y", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                            SERVICE_DEMAND_START, 1, "/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The handle carries only the query right, so both start and delete must be refused before
    // they do anything.
    SC_HANDLE q = OpenService(reader, "x", SERVICE_QUERY_STATUS);
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(StartService(q, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteService(q));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A manager handle is not a service handle; the null status is passed along with it.
    EXPECT_FALSE(QueryServiceStatus(reader, nullptr));
    CloseServiceHandle(q);
    CloseServiceHandle(reader);
    EXPECT_EQ(OpenSCManager("othermachine", nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_FALSE(CloseServiceHandle(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Scm, ChangeConfigChangesOnlyWhatIsGiven)
{
    SC_HANDLE s = Create("Beta", "/opt/beta");
    ASSERT_NE(s, nullptr);
    // SERVICE_ERROR_IGNORE is 0, a real setting, which is why leaving a value alone needs
    // SERVICE_NO_CHANGE. The next call must keep this 0 while it changes the start type and
    // display name.
    ASSERT_TRUE(ChangeServiceConfig(s, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(ChangeServiceConfig(s, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, "New Name"));
    ServiceConfigInfo c;
    ASSERT_TRUE(QueryServiceConfigInfo(s, &c));
    EXPECT_EQ(c.startType, SERVICE_AUTO_START);
    EXPECT_EQ(c.errorControl, SERVICE_ERROR_IGNORE);
    EXPECT_EQ(c.imagePath, "/opt/beta");
    EXPECT_EQ(c.displayName, "New Name");
    // 7 is no start type, and this must be refused even though the other arguments ask for no
    // change.
    EXPECT_FALSE(ChangeServiceConfig(s, SERVICE_NO_CHANGE, 7, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(ChangeServiceConfig(s, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr));
    // The expected code is the disabled one and not a launch error, so the start type is looked at
    // before the program is run.
    EXPECT_FALSE(StartService(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);
    CloseServiceHandle(s);
}

TEST_F(Scm, StatusFollowsLockAndRecord)
{
    SC_HANDLE s = Create("Gamma");
    ASSERT_NE(s, nullptr);
    SERVICE_STATUS_PROCESS st{};
    DWORD needed = 0;
    // Uses EXPECT because a gtest ASSERT cannot stand in a lambda that returns a value. It
    // refreshes st, so the checks after a query can read the other fields.
    auto query = [&] {
        EXPECT_TRUE(QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st,
                                         &needed));
        return st.dwCurrentState;
    };
    // 8 bytes are too few for nine DWORDs; needed must come back as 36 even though the call fails.
    EXPECT_FALSE(QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), 8, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, sizeof st);

    // Lock held, nothing published yet: starting.
    int lock = svc::AcquireServiceLock("Gamma", 0);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(query(), SERVICE_START_PENDING);
    // A second open in the same process conflicts like one from another process, and the other
    // spelling leads to the same lock file. The 50 ms of retries run out first.
    EXPECT_EQ(svc::AcquireServiceLock("GAMMA", 50), -1);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

    Publish("Gamma", SERVICE_START_PENDING, 0);
    SERVICE_STATUS plain{};
    EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &plain));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    // The status is filled in even when the control is refused.
    EXPECT_EQ(plain.dwCurrentState, SERVICE_START_PENDING);

    // The pid 4242 is made up and only has to come back from the record; interrogate sends no
    // signal to it.
    Publish("Gamma", SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 4242);
    EXPECT_EQ(query(), SERVICE_RUNNING);
    EXPECT_EQ(st.dwProcessId, 4242u);
    EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &plain));
    EXPECT_EQ(plain.dwCurrentState, SERVICE_RUNNING);
    EXPECT_FALSE(StartService(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

    // The process went without reporting STOPPED: it crashed.
    close(lock);
    // The record still says RUNNING with pid 4242, but without the lock it counts only as proof of
    // an unreported end.
    EXPECT_EQ(query(), SERVICE_STOPPED);
    EXPECT_EQ(st.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
    EXPECT_EQ(st.dwProcessId, 0u);

    // A STOPPED record is believed without the lock, and its own exit code 31 replaces the aborted
    // one.
    Publish("Gamma", SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 31);
    EXPECT_EQ(query(), SERVICE_STOPPED);
    EXPECT_EQ(st.dwWin32ExitCode, 31u);
    CloseServiceHandle(s);
}

TEST_F(Scm, ProbingNeverMakesTheServiceLockFail)
{
    std::atomic<bool> stop{false};
    // Probes without pause while the main thread takes and drops the lock. A probe that briefly
    // took the lock itself would make some of the 300 attempts fail.
    std::thread prober([&] {
        while (!stop) {
            svc::LockHeld("Delta");
        }
    });
    int failures = 0;
    for (int i = 0; i < 300; ++i) {
        // Zero retry time means a single attempt, so a collision is counted and not hidden by
        // waiting.
        int fd = svc::AcquireServiceLock("Delta", 0);
        if (fd < 0) {
            ++failures;
        } else {
            // The probe opens the file anew, so it sees the lock even though its own process holds
            // it.
            EXPECT_TRUE(svc::LockHeld("Delta"));
            close(fd);
        }
    }
    // The thread must be joined before stop and the thread object go out of scope; destroying a
    // joinable thread ends the program.
    stop = true;
    prober.join();
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(svc::LockHeld("Delta"));
}

TEST_F(Scm, DeletingARunningServiceMarksItUntilItStops)
{
    SC_HANDLE s = Create("Eps");
    ASSERT_NE(s, nullptr);
    HKEY params = nullptr;
    // Two levels below the service, so removal has to recurse past its direct children.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Eps\\Parameters\\Deep", 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &params, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(params);
    int lock = svc::AcquireServiceLock("Eps", 0);
    ASSERT_GE(lock, 0);
    Publish("Eps", SERVICE_RUNNING, SERVICE_ACCEPT_STOP);

    // The held lock makes the service count as running, so deletion succeeds by setting only the
    // mark and the key stays.
    ASSERT_TRUE(DeleteService(s));
    EXPECT_TRUE(KeyExists("Eps"));
    EXPECT_FALSE(DeleteService(s));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    // The mark takes precedence over plain existence: the code is 1072 and not 1073, in another
    // spelling too.
    EXPECT_EQ(Create("EPS"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    SC_HANDLE again = OpenService(manager_, "Eps", SERVICE_ALL_ACCESS);   // still running: still there
    ASSERT_NE(again, nullptr);
    CloseServiceHandle(again);

    // It ends; the next call of the layer that sees it stopped removes it.
    Publish("Eps", SERVICE_STOPPED, SERVICE_ACCEPT_STOP);
    // Released after the STOPPED record is written, the order in which a real service ends.
    close(lock);
    // Opening is the call that finds the mark with no lock held, removes the service and then
    // reports it as missing.
    EXPECT_EQ(OpenService(manager_, "Eps", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_FALSE(KeyExists("Eps"));
    // The status record must go with the keys, or a new service of this name would show the old
    // result.
    EXPECT_FALSE(fs::exists(svc::StatusPath("Eps")));
    CloseServiceHandle(s);

    // A stopped service goes at once, with its whole tree.
    s = Create("Zeta");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Zeta\\Parameters", 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &params, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(params);
    // No lock is held for this one, so the same call removes the keys without a marked stage.
    ASSERT_TRUE(DeleteService(s));
    EXPECT_FALSE(KeyExists("Zeta"));
    CloseServiceHandle(s);
}

TEST_F(Scm, FailedLaunchesComeBackAsErrors)
{
    std::string notExec = WriteScript("plain.txt", "#!/bin/sh\nexit 0\n", 0644);
    // The first three rows fail in the launch itself, and the last one starts but ends before
    // connecting. The file with mode 0644 has no execute bit, hence the denied access.
    struct Case {
        std::string path;
        DWORD code;
    } cases[] = {
        {root_ + "/missing-program", ERROR_FILE_NOT_FOUND},
        {"relative/program", ERROR_FILE_NOT_FOUND},
        {notExec, ERROR_ACCESS_DENIED},
        {"/bin/true", ERROR_PROCESS_ABORTED},   // ran, but never connected
    };
    for (const Case& c : cases) {
        SC_HANDLE s = Create("Eta", c.path);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(StartService(s, 0, nullptr)) << c.path;
        EXPECT_EQ(GetLastError(), c.code) << c.path;
        SERVICE_STATUS st{};
        EXPECT_TRUE(QueryServiceStatus(s, &st));
        // A failed start leaves no lock held, so the service must read as stopped again.
        EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
        // Each round uses the name Eta again, so the service must be gone before the next Create,
        // which would otherwise fail as existing.
        ASSERT_TRUE(DeleteService(s));
        CloseServiceHandle(s);
    }
    SC_HANDLE s = Create("Eta");
    const char* args[] = {"x"};
    // /bin/true alone would give ERROR_PROCESS_ABORTED, so this code shows that the argument count
    // was refused before a launch.
    EXPECT_FALSE(StartService(s, 1, args));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseServiceHandle(s);
}

TEST_F(Scm, AProgramThatNeverConnectsTimesOutAndIsEnded)
{
    // The shell writes its own pid and then loops without connecting, which lets the test find the
    // process after the start has failed.
    std::string script = WriteScript("silent.sh", "#!/bin/sh\necho $$ > \"$ZOV_ROOT/pid\"\n"
                                                     "while :; do sleep 1; done\n");
    SC_HANDLE s = Create("Iota", script);
    ASSERT_NE(s, nullptr);
    // Blocks for the whole connection wait of 30 seconds, so this test is slow by design.
    EXPECT_FALSE(StartService(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
    DWORD pid = 0;
    std::ifstream(root_ + "/pid") >> pid;
    // A missing or empty pid file leaves or sets 0, and ProcessAlive(0) is false, so the final
    // check would pass without testing a process.
    ASSERT_GT(pid, 0u);
    // The end of the process may lag behind the failed call: up to 200 rounds of 50 ms give it 10
    // seconds. A zombie counts as ended.
    for (int i = 0; i < 200 && svc::ProcessAlive(pid); ++i) {
        usleep(50000);
    }
    EXPECT_FALSE(svc::ProcessAlive(pid));
    CloseServiceHandle(s);
}

TEST_F(Scm, LaunchedProcessGetsOnlyItsEnvironmentAndDescriptors)
{
    // The caller ignores SIGPIPE, blocks SIGTERM and has extra variables and
    // an inheritable-looking descriptor: none of it may reach the service.
    setenv("ZOV_LEAK_CHECK", "1", 1);
    // TZ is the counterpart of the leak variable: it is expected to reach the service.
    setenv("TZ", "UTC0", 1);
    // Ignored signals and the signal mask survive an exec, so the launcher has to reset both for
    // the service to start with defaults.
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::string out = root_ + "/probe.txt";
    WriteScript("probe.py",
                "import os\n"
                "fds = ' '.join(sorted(os.listdir('/proc/self/fd')))\n"
                "with open(os.environ['ZOV_ROOT'] + '/probe.txt', 'w') as f:\n"
                "    for k in sorted(os.environ): f.write('env ' + k + '=' + os.environ[k] + '\\n')\n"
                "    f.write('cwd ' + os.getcwd() + '\\n')\n"
                "    f.write('fds ' + fds + '\\n')\n"
                "    f.write('sid ' + str(os.getsid(0)) + '\\n')\n"
                "print('console line')\n");
    // The shell changes no signal disposition (python ignores SIGPIPE); it
    // adds PWD, which it takes back before python looks.
    std::string script = WriteScript("probe.sh",
                                     "#!/bin/sh\n"
                                     "grep -E '^Sig(Blk|Ign)' /proc/self/status > \"$ZOV_ROOT/sig.txt\"\n"
                                     "exec env -u PWD /usr/bin/python3 \"$ZOV_ROOT/probe.py\"\n");
    SC_HANDLE s = Create("Theta", script);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(StartService(s, 0, nullptr));
    // The script ends without connecting, so the failed start is expected; what counts is the
    // files it wrote before it ended.
    EXPECT_EQ(GetLastError(), ERROR_PROCESS_ABORTED);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    CloseServiceHandle(s);
    unsetenv("ZOV_LEAK_CHECK");
    unsetenv("TZ");

    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    std::string probe = text.str();
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // An unset or empty LANG in the caller is expected to become C.UTF-8 in the service.
    std::string lang = getenv("LANG") && *getenv("LANG") ? getenv("LANG") : "C.UTF-8";
    // The probe writes the variables sorted, so this prefix fixes the whole environment: a leaked
    // ZOV_LEAK_CHECK would appear before ZOV_ROOT and break the match.
    std::string expected = "env LANG=" + lang + "\nenv PATH=" + path + "\nenv TZ=UTC0\nenv ZOV_ROOT=" + root_ +
                           "\nenv ZOV_SERVICE=Theta\ncwd /\n";
    EXPECT_EQ(probe.substr(0, expected.size()), expected) << probe;
    // 0, 1, 2 and the one the listing itself opened: nothing of the caller.
    EXPECT_NE(probe.find("fds 0 1 2 3\n"), std::string::npos) << probe;
    // A session of its own, away from the caller's terminal.
    EXPECT_EQ(probe.find("sid " + std::to_string(getsid(0)) + "\n"), std::string::npos) << probe;
    std::ifstream sig(root_ + "/sig.txt");
    std::stringstream sigText;
    sigText << sig.rdbuf();
    // Each signal is one bit of the mask: an inherited block of SIGTERM (15) would show as 4000
    // and an ignored SIGPIPE (13) as 1000, so both lines must be zero.
    EXPECT_EQ(sigText.str(), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");

    // The standard output of the service goes to a file named after the upper-case service name;
    // the line printed by the probe must come first in it.
    std::ifstream con(root_ + "/var/log/zov/THETA.console");
    std::string line;
    std::getline(con, line);
    EXPECT_EQ(line, "console line");
}

} // namespace
