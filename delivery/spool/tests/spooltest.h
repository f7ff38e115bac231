// Test fixture of the delivery agent's spool routines: a private ZOV_ROOT
// in a fresh temporary directory with the spool tree made, the run-time
// settings pointing at it, and small file helpers.
#pragma once
#include "delivery/spool/agentstate.h"
#include "delivery/spool/spooltree.h"

#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class SpoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zovRoot_.ok());
        root_ = zovRoot_.path();
        spool_ = DefaultMailSpoolPath();
        SpoolRuntime runtime;
        runtime.spoolDir = spool_;
        runtime.portNo = 2525;
        SetSpoolRuntime(runtime);
        SpoolTreeOptions options;
        options.outlog = options.senderlog = true;
        ASSERT_TRUE(CreateSpoolTree(spool_, options));
        queue_ = spool_ + kIncomingDir;
    }
    void TearDown() override
    {
        SetSpoolRuntime(SpoolRuntime{});
    }

    void EnableLogs(DWORD outlog, DWORD senderlog)
    {
        SpoolRuntime runtime = GetSpoolRuntime();
        runtime.mailOutlogEnabled = outlog;
        runtime.senderlogEnabled = senderlog;
        SetSpoolRuntime(runtime);
    }

    static void Write(const std::string& path, const std::string& data)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    static mode_t Mode(const std::string& path)
    {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    // Names in a directory, sorted.
    static std::vector<std::string> Names(const std::string& dir)
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScopedZovRoot zovRoot_{"zov-spool"};
    std::string root_;
    std::string spool_; // ends in "/"
    std::string queue_; // <spool>incoming/
};
