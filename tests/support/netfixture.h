// Test fixture of the account manager's core: a private ZOV_ROOT with a
// cheap password hash, and zovnet run against it to read back what the
// code under test wrote.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/accounts/accounts.h"
#include "tests/support/temproot.h"

class ManagerCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        ASSERT_EQ(AccountsSetHashCost(1, 8192), 0u);
    }

    // Standard output of a tool of the bin directory for `args` (each
    // quoted for the shell), and its exit code in `exit`; `env` (shell
    // assignments, already quoted) goes before the command.
    static std::string Tool(const std::string& tool, const std::vector<std::string>& args, int* exit = nullptr,
                            const std::string& env = "")
    {
        std::string cmd = env + (env.empty() ? "" : " ") + "'" + ZOV_BIN_DIR + "/" + tool + "'";
        for (const std::string& a : args) {
            cmd += " '" + a + "'";
        }
        cmd += " </dev/null 2>/dev/null";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) {
            return out;
        }
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        int rc = pclose(p);
        if (exit) {
            *exit = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        }
        return out;
    }
    static std::string Zovnet(const std::vector<std::string>& args, int* exit = nullptr)
    {
        return Tool("zovnet", args, exit);
    }

    // One "name<TAB>value" line of `zovnet user info`.
    static std::string InfoField(const std::string& info, const std::string& field)
    {
        std::string key = field + "\t";
        size_t at = info.find(key);
        if (at != 0 && (at == std::string::npos || info[at - 1] != '\n')) {
            at = info.find("\n" + key);
            if (at == std::string::npos) {
                return "<none>";
            }
            ++at;
        }
        size_t end = info.find('\n', at);
        return info.substr(at + key.size(), end - at - key.size());
    }

    ScopedZovRoot root_{"h1-manager"};
};
