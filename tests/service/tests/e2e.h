// Helpers of the end-to-end tests of the service host and zovsvc: a private
// root per test with the test service installed, running programs with
// their output captured, and waiting for a condition with a generous limit.
#pragma once
#include "platform/base/lasterror.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "tests/support/child.h"
#include "tests/support/servicestatus.h"
#include "tests/support/temproot.h"
#include "tests/support/testfiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {

// Drives zovtest and zovsvc as child processes and watches their effect through the service
// status, the registry and the Application log under the test's root. SetUp has to make the root
// and its test-output directory before the first Run, which puts its capture files there.
// Parameters must be written before a start, because the service body reads its delays and failure
// code as it begins. TearDown kills a service that a test left running.
inline const std::string kBin = ZOV_BIN_DIR;
inline const std::string kZovtest = kBin + "/zovtest";
inline const std::string kZovsvc = kBin + "/zovsvc";
inline const std::string kParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVTEST\\Parameters";

using testfiles::ReadFile;
using testfiles::WaitFor;

using testchild::Child;
using testchild::Result;

// Numbers the capture files (run1.out, run2.out) across the whole process, so a later Run never
// truncates the output of an earlier one.
inline int g_runCount = 0;

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zovRoot_.ok());
        root_ = zovRoot_.path();
        // Reachable for the unprivileged user of access tests.
        chmod(root_.c_str(), 0755);
        // A value inherited from the caller's environment would otherwise reach each started
        // program.
        unsetenv("ZOV_SERVICE");
        std::filesystem::create_directories(root_ + "/test-output");
        if (install_) {
            Result r = Run({kZovtest, "-install"});
            ASSERT_EQ(r.out, "ZOV Test Service installed.\n");
        }
    }

    void TearDown() override
    {
        // Never leave a service behind: kill whatever still holds the lock.
        SERVICE_STATUS_PROCESS st{};
        // The pid check matters: kill with pid 0 would signal the test's own process group.
        if (Status(&st) && st.dwProcessId) {
            kill(static_cast<pid_t>(st.dwProcessId), SIGKILL);
        }
    }

    Result Run(const std::vector<std::string>& argv)
    {
        Child c(argv, root_ + "/test-output", "run" + std::to_string(++g_runCount));
        return c.Wait();
    }

    static std::vector<std::string> AsNobody(std::vector<std::string> argv)
    {
        // Child uses execv, which searches no PATH, so the tool is named in full. Clearing the
        // groups drops root's supplementary groups, which could still grant access.
        std::vector<std::string> out = {"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534",
                                        "--clear-groups"};
        out.insert(out.end(), argv.begin(), argv.end());
        return out;
    }

    bool Status(SERVICE_STATUS_PROCESS* st, const char* service = "ZOVTEST") { return ServiceStatusOf(service, st); }

    DWORD State()
    {
        SERVICE_STATUS_PROCESS st{};
        // A failed query gives 0, which equals no SERVICE_ state, so it cannot pass for STOPPED
        // (1).
        return Status(&st) ? st.dwCurrentState : 0;
    }

    void SetParameter(const char* name, DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kParameters.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    bool KeyExists(const std::string& path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }

    // Lines of the Application log holding `text`.
    std::vector<std::string> LogLines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(root_ + "/var/log/zov/Application.log"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(text) != std::string::npos) {
                out.push_back(line);
            }
        }
        return out;
    }

    // Destroyed after TearDown has run, so the root outlasts the kill there.
    ScopedZovRoot zovRoot_{"zov-svc"};
    std::string root_;
    // Read by SetUp, so a derived fixture has to clear it in its constructor.
    bool install_ = true;
};

} // namespace e2e
