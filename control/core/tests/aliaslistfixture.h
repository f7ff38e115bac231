// Fixture of the Aliases and Lists page tests: a private root, the boxes
// recorded, and zovreg run against the root to read back what was stored.
#pragma once
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/winaccount/messageport.h"
#include "control/core/page.h"
#include "platform/registry/registry.h"
#include "tests/support/temproot.h"

class AliasListPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        SetManagerMessagePort(&boxes_);
        SetMessageAppTitle("ZovControl");
    }
    void TearDown() override
    {
        SetManagerMessagePort(nullptr);
        SetMessageAppTitle(kManagerAppTitle);
    }

    // Standard output of `command` (run by the shell) and its exit code.
    static std::string Run(const std::string& command, int* exit = nullptr)
    {
        std::string out;
        FILE* p = popen((command + " </dev/null 2>/dev/null").c_str(), "r");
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
    // zovreg with each argument quoted for the shell.
    static std::string Zovreg(const std::vector<std::string>& args, int* exit = nullptr)
    {
        std::string cmd = std::string("'") + ZOV_BIN_DIR + "/zovreg'";
        for (const std::string& a : args) {
            cmd += " '" + a + "'";
        }
        return Run(cmd, exit);
    }

    static void MakeKey(const std::string& path)
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(
            RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS)
            << path;
        RegCloseKey(key);
    }
    static void SetText(const std::string& path, const char* name, const std::string& text)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS) << path;
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                      static_cast<DWORD>(text.size()));
        RegCloseKey(key);
    }
    static void SetDword(const std::string& path, const char* name, DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS) << path;
        RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }

    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : boxes_.boxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }

    ScopedZovRoot root_{"zov-cp-lists"};
    RecordingMessagePort boxes_;
    PanelContext context_;
};
