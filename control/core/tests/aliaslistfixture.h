// Fixture of the Aliases and Lists page tests: the panel's fixture with
// writers of the keys and values a test starts from.
#pragma once
#include "control/core/page.h"
#include "control/core/tests/controltest.h"
#include "platform/registry/registry.h"

#include <string>

class AliasListPageTest : public ControlTest {
protected:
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

    PanelContext context_;
};
