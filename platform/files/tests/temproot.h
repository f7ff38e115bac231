// Test fixture of the file facility: a private ZOV_ROOT in a fresh
// temporary directory, removed afterwards, and small file helpers.
#pragma once
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zovRoot_.ok());
        root_ = zovRoot_.path();
    }

    std::string P(const std::string& rel) const { return root_ + "/" + rel; }

    static void Write(const std::string& path, const std::string& data)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
    }
    // Reads without touching the last-access time (the tests check it).
    static std::string Read(const std::string& path)
    {
        int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
        if (fd < 0) {
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        }
        std::string data;
        char buf[4096];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) {
            data.append(buf, static_cast<std::size_t>(n));
        }
        if (fd >= 0) {
            close(fd);
        }
        return data;
    }
    // Sets atime and mtime to whole seconds plus nanoseconds.
    static void SetTimes(const std::string& path, time_t atime, time_t mtime, long nsec = 0)
    {
        timespec ts[2] = {{atime, nsec}, {mtime, nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
    }
    static struct stat Stat(const std::string& path)
    {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st;
    }

    ScopedZovRoot zovRoot_{"zov-files"};
    std::string root_;
};
