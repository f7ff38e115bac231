// Registry writes of the unit-test fixtures: a key made with its missing
// levels, a text or number value set (the key made first), each asserted.
#pragma once
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <string>

// Works on HKEY_LOCAL_MACHINE only, through a handle each call opens for itself, so the helpers
// share no state and need no order among them. They return void because a failing ASSERT_EQ leaves
// the function with a plain return. That ends the helper alone: the calling test runs on unless it
// checks HasFatalFailure().
struct RegistryWrites {
    static void MakeKey(const std::string& key)
    {
        HKEY h = nullptr;
        // An existing key is opened rather than refused, so making the same key twice passes and
        // keeps its values.
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS)
            << key;
        RegCloseKey(h);
    }
    static void SetText(const std::string& key, const char* name, const std::string& value)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                                static_cast<DWORD>(value.size())),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }
    static void SetNumber(const std::string& key, const char* name, DWORD value)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        // REG_DWORD data is the number's own four bytes, hence the address and size of the
        // parameter itself.
        ASSERT_EQ(RegSetValueEx(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }
};
