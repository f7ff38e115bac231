// Test fixture of the account store: a fresh root per test, the cheapest
// hash cost so that tests stay fast, and small helpers for common steps.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/accounts/accounts.h"
#include "tests/support/lsaright.h"
#include "tests/support/temproot.h"

// Gives each test its own store and wraps the Net* calls in one-line helpers. SetUp checks the
// temporary root and lowers the hash cost before any account is made. The helpers return the raw
// status, so tests can assert on failures as well, while StoredName and Members read the store
// back as plain strings.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zovRoot_.ok());
        root_ = zovRoot_.path();
        // Repeated for each test because the setting belongs to the store, and each test starts
        // with a new one.
        ASSERT_EQ(AccountsSetHashCost(1, 8192), 0u);
    }

    static NET_API_STATUS AddUser(const char* name, const char* password, const char* server = nullptr)
    {
        // Zeroed first, so the fields not set below, such as home directory and comment, are
        // passed as null.
        USER_INFO_1 ui{};
        ui.usri1_name = const_cast<char*>(name);
        ui.usri1_password = const_cast<char*>(password);
        ui.usri1_priv = USER_PRIV_USER;
        ui.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
        DWORD parm = 0;
        return NetUserAdd(server, 1, reinterpret_cast<const BYTE*>(&ui), &parm);
    }
    static NET_API_STATUS AddGroup(const char* name, const char* comment = "", const char* server = nullptr)
    {
        LOCALGROUP_INFO_1 gi{const_cast<char*>(name), const_cast<char*>(comment)};
        return NetLocalGroupAdd(server, 1, reinterpret_cast<const BYTE*>(&gi), nullptr);
    }
    static NET_API_STATUS AddMember(const char* group, const char* member, const char* server = nullptr)
    {
        // Level 3 identifies the member by name, optionally as "DOMAIN\name", so no identifier has
        // to be looked up first.
        LOCALGROUP_MEMBERS_INFO_3 mi{const_cast<char*>(member)};
        return NetLocalGroupAddMembers(server, group, 3, reinterpret_cast<const BYTE*>(&mi), 1);
    }
    static NET_API_STATUS DelMember(const char* group, const char* member, const char* server = nullptr)
    {
        LOCALGROUP_MEMBERS_INFO_3 mi{const_cast<char*>(member)};
        return NetLocalGroupDelMembers(server, group, 3, reinterpret_cast<const BYTE*>(&mi), 1);
    }
    // The stored spelling of a user, "" when the call fails.
    static std::string StoredName(const char* user, const char* server = nullptr)
    {
        LPBYTE buf = nullptr;
        std::string out;
        if (NetUserGetInfo(server, user, 0, &buf) == 0) {
            out = reinterpret_cast<USER_INFO_0*>(buf)->usri0_name;
        }
        NetApiBufferFree(buf);
        return out;
    }
    // Grants or revokes `right` for `account` on `system` through LSA.
    static NTSTATUS ChangeRight(const char* account, const char* right, bool grant, const char* system = nullptr)
    {
        return lsaright::ChangeRight(account, right, grant, system);
    }
    static std::vector<std::string> Members(const char* group, DWORD prefMax = MAX_PREFERRED_LENGTH,
                                            const char* server = nullptr)
    {
        std::vector<std::string> out;
        // Lives outside the loop because each call continues from the position the last one
        // stored; 0 starts at the first member.
        DWORD_PTR resume = 0;
        NET_API_STATUS st;
        do {
            LPBYTE buf = nullptr;
            DWORD read = 0, total = 0;
            st = NetLocalGroupGetMembers(server, group, 1, &buf, prefMax, &read, &total, &resume);
            // ERROR_MORE_DATA is a partial success: its page holds entries that must be kept
            // before asking for the next.
            if (st == 0 || st == ERROR_MORE_DATA) {
                auto* m = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_1*>(buf);
                for (DWORD i = 0; i < read; ++i) {
                    out.push_back(m[i].lgrmi1_name);
                }
            }
            NetApiBufferFree(buf);
        } while (st == ERROR_MORE_DATA);
        // Any other error ends the loop too and isn't reported, so an unknown group looks the same
        // as an empty one.
        return out;
    }

    ScopedZovRoot zovRoot_{"zov-acct"};
    std::string root_;
};
