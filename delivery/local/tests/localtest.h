// Test fixture of local delivery: a private ZOV_ROOT per test with small
// helpers for registry values, accounts and groups of the store, and files.
#pragma once
#include "platform/accounts/accounts.h"
#include "platform/registry/registry.h"
#include "tests/support/regwrites.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

class LocalTest : public ::testing::Test, protected RegistryWrites {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its private root.
        ASSERT_TRUE(zovRoot_.ok());
        root_ = zovRoot_.path();
        ASSERT_EQ(AccountsSetHashCost(1, 8192), 0u);
    }

    // A user with `home` ("" for none).
    static void AddUser(const char* name, const std::string& home = "")
    {
        // The structure has non-const string fields, hence the casts. The pointers refer to the
        // caller's strings and need to last only for this call.
        USER_INFO_1 ui{};
        ui.usri1_name = const_cast<char*>(name);
        ui.usri1_password = const_cast<char*>("pw-Secret1");
        ui.usri1_priv = USER_PRIV_USER;
        ui.usri1_home_dir = const_cast<char*>(home.c_str());
        ui.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
        DWORD parm = 0;
        ASSERT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&ui), &parm), 0u) << name;
    }
    static void AddGroup(const char* name)
    {
        LOCALGROUP_INFO_1 gi{const_cast<char*>(name), const_cast<char*>("")};
        NET_API_STATUS rc = NetLocalGroupAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&gi), nullptr);
        // An existing group is accepted because AddMember calls this each time, for example for
        // the second user put into the same group.
        ASSERT_TRUE(rc == 0 || rc == ERROR_ALIAS_EXISTS) << name << " " << rc;
    }
    static void AddMember(const char* group, const char* member)
    {
        AddGroup(group);
        LOCALGROUP_MEMBERS_INFO_3 mi{const_cast<char*>(member)};
        ASSERT_EQ(NetLocalGroupAddMembers(nullptr, group, 3, reinterpret_cast<const BYTE*>(&mi), 1), 0u)
            << group << " " << member;
    }

    static void Write(const std::string& path, const std::string& data)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Writing again replaces the content and the write time, so SetOldTimes has to come after
        // Write.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A missing file reads as an empty string, so absence has to be tested with Exists.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        // lstat looks at the link itself, so a symlink counts as existing even when its target is
        // gone.
        return ::lstat(path.c_str(), &st) == 0;
    }
    static mode_t Mode(const std::string& path)
    {
        // Zeroed first, so a missing file gives mode 0 and not a random value.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    static timespec MTime(const std::string& path)
    {
        // A missing file gives time zero, so two missing files would compare as equal.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mtim;
    }
    // Sets a file's access and write times to a fixed past moment.
    static void SetOldTimes(const std::string& path, time_t when = 1500000000)
    {
        // The write time is 60 seconds after the access time, 1500000060 by default, so a copy
        // that mixes up the two is noticed. The nanoseconds reveal a copy that keeps whole seconds
        // only.
        timespec ts[2] = {{when, 123456789}, {when + 60, 987654321}};
        ::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
    }

    ScopedZovRoot zovRoot_{"zov-local"};
    std::string root_;
};
