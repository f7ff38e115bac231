// Test fixture of the logon check and the maildrop: a private root with
// its account store (cheapest hash cost), mail users with home directories
// and the batch logon right, and helpers for mailbox files.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "access/maildrop/settings.h"
#include "common/mailboxdir/mailboxdir.h"
#include "platform/accounts/accounts.h"
#include "tests/support/lsaright.h"
#include "tests/support/scrambled.h"
#include "tests/support/temproot.h"

class MaildropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        ASSERT_EQ(AccountsSetHashCost(1, 8192), 0u);
        std::strcpy(MailInBoxDir, kDefaultMailInBoxDir);
        Membership[0] = '\0';
        g_maildropSettings = MaildropSettings{};
    }
    void TearDown() override
    {
        MailInBoxDir[0] = '\0';
        g_maildropSettings = MaildropSettings{};
    }

    const std::string& Root() const { return root_.path(); }

    // A user with home <root>/home/<name>, its mailbox directory created,
    // and the batch logon right unless `batch` is false. Returns the
    // mailbox directory ("" with a failed expectation).
    std::string AddMailUser(const char* name, const char* password, bool batch = true, bool withHome = true)
    {
        std::string home = Root() + "/home/" + name;
        USER_INFO_1 ui{};
        ui.usri1_name = const_cast<char*>(name);
        ui.usri1_password = const_cast<char*>(password);
        ui.usri1_priv = USER_PRIV_USER;
        ui.usri1_home_dir = withHome ? home.data() : nullptr;
        ui.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
        DWORD parm = 0;
        EXPECT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&ui), &parm), 0u) << name;
        if (batch) {
            EXPECT_EQ(GrantBatch(name), STATUS_SUCCESS) << name;
        }
        if (!withHome) {
            USER_INFO_1006 none{const_cast<char*>("")};
            EXPECT_EQ(NetUserSetInfo(nullptr, name, 1006, reinterpret_cast<const BYTE*>(&none), nullptr), 0u);
            return "";
        }
        std::string dir = home + "/INETMAIL/INBOX/";
        std::filesystem::create_directories(dir);
        return dir;
    }

    static NTSTATUS GrantBatch(const char* account)
    {
        return lsaright::ChangeRight(account, SE_BATCH_LOGON_NAME, true);
    }

    static void WriteFile(const std::string& path, const std::string& data)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }

    // ScrambledText of `plain` with `key`, as the account manager writes it.
    static std::string Scramble(const std::string& plain, unsigned char key)
    {
        return scrambled::Scramble(plain, key);
    }

private:
    ScopedZovRoot root_{"maildrop"};
};
