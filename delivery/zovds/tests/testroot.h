// Fixture of the delivery agent's start-up tests: a private ZOV_ROOT with
// the registry keys the agent reads, and setters for their values.
#pragma once
#include "delivery/zovds/settings.h"
#include "platform/registry/registry.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

class AgentRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zovRoot_.ok());
        root_ = zovRoot_.path();
        for (const char* key : {kAgentKey, kAgentParametersKey, kLegacyParametersKey, kSuiteKey, kReceiverKey,
                                kTcpipParametersKey}) {
            MakeKey(key);
        }
    }
    static void MakeKey(const char* path)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetRaw(const char* path, const char* name, DWORD type, const void* data, size_t size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_WRITE, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetDword(const char* path, const char* name, DWORD value)
    {
        SetRaw(path, name, REG_DWORD, &value, sizeof value);
    }
    static void SetText(const char* path, const char* name, const std::string& text)
    {
        SetRaw(path, name, REG_SZ, text.data(), text.size());
    }
    // A name list: every name NUL-terminated, run together.
    static void SetNames(const char* path, const char* name, const std::string& bytes)
    {
        SetRaw(path, name, REG_BINARY, bytes.data(), bytes.size());
    }

    static DeliveryAgentSettings Load()
    {
        DeliveryAgentSettings settings;
        LoadDeliveryAgentSettings(settings);
        return settings;
    }

    ScopedZovRoot zovRoot_{"zov-zovds"};
    std::string root_;
};
