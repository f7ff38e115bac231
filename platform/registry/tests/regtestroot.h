// Test helpers of the registry: a private root per test and small wrappers
// over the calls, so each case reads as the behaviour it checks.
#pragma once
#include "platform/registry/registry.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Gives each test a temporary registry root and thin wrappers over the calls. SetUp stops the test
// if the root could not be made and otherwise copies its path to root_, from which HivePath and
// the tests build file names. Create records a failure but still returns the handle, while Open
// leaves the result code to its caller. InChild runs a function in a forked copy of the test.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zovRoot_.ok());
        root_ = zovRoot_.path();
    }

    std::string HivePath(const char* file) const { return root_ + "/var/lib/zov/registry/" + file; }

    static HKEY Create(const std::string& path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr),
                  ERROR_SUCCESS)
            << path;
        return key;
    }
    static void Make(const std::string& path) { RegCloseKey(Create(path)); }
    static LONG Open(const std::string& path, HKEY* key, REGSAM access = KEY_ALL_ACCESS)
    {
        return RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key);
    }
    // Any result but success ends the list, so an error looks the same as the end of the subkeys.
    static std::vector<std::string> Subkeys(HKEY key)
    {
        std::vector<std::string> names;
        char name[300];
        for (DWORD i = 0; RegEnumKey(key, i, name, sizeof(name)) == ERROR_SUCCESS; ++i) {
            names.emplace_back(name);
        }
        return names;
    }
    // A key that cannot be opened gives the single entry <missing>, which tells it apart from a
    // key without subkeys.
    static std::vector<std::string> SubkeysOf(const std::string& path)
    {
        HKEY key = nullptr;
        if (Open(path, &key, KEY_READ) != ERROR_SUCCESS) {
            return {"<missing>"};
        }
        auto names = Subkeys(key);
        RegCloseKey(key);
        return names;
    }
    // Stores the bytes as they are, without a terminating null even for REG_SZ: "1" is passed with
    // size 1.
    static LONG SetBytes(HKEY key, const char* name, DWORD type, const std::string& bytes)
    {
        return RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size()));
    }
    // Reads at most 4096 bytes and leaves `bytes` unchanged when the query fails.
    static LONG GetBytes(HKEY key, const char* name, DWORD* type, std::string* bytes)
    {
        BYTE buffer[4096];
        DWORD size = sizeof(buffer);
        LONG rc = RegQueryValueEx(key, name, nullptr, type, buffer, &size);
        if (rc == ERROR_SUCCESS) {
            bytes->assign(reinterpret_cast<char*>(buffer), size);
        }
        return rc;
    }

    // Runs `fn` in a child process; returns its exit status (fn's result).
    template <class F>
    static int InChild(F&& fn)
    {
        pid_t pid = fork();
        if (pid == 0) {
            // _exit keeps the child from running the rest of the test, the fixture's destructors
            // and the exit handlers. Only the low 8 bits of the result reach the parent, so fn
            // should return 0 to 255.
            _exit(fn());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

    ScopedZovRoot zovRoot_{"zovreg-test"};
    std::string root_;
};
