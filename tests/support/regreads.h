// Registry reads of the unit-test fixtures: the names of the keys and of
// the values right below a key, in the store's order (none when the key
// cannot be opened).
#pragma once
#include "platform/registry/registry.h"

#include <string>
#include <vector>

struct RegistryReads {
    static std::vector<std::string> SubkeyNames(const std::string& key)
    {
        std::vector<std::string> names;
        HKEY h = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
            return names;
        }
        for (DWORD i = 0;; ++i) {
            char name[300];
            DWORD chars = sizeof name;
            if (RegEnumKeyEx(h, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            names.emplace_back(name, chars);
        }
        RegCloseKey(h);
        return names;
    }
    static std::vector<std::string> ValueNames(const std::string& key)
    {
        std::vector<std::string> names;
        HKEY h = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
            return names;
        }
        for (DWORD i = 0;; ++i) {
            char name[256];
            DWORD chars = sizeof name;
            if (RegEnumValue(h, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            names.emplace_back(name, chars);
        }
        RegCloseKey(h);
        return names;
    }
};
