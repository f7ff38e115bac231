// Registry reads of local delivery (see regkeys.h).
#include "delivery/local/regkeys.h"

#include "common/regvalue/regvalue.h"
#include "platform/registry/registry.h"

// Reads subkey names and numbers from the registry for local delivery. ListSubkeys opens the key,
// retrying at once up to the given number of tries, then walks the indexes until the enumeration
// ends or breaks off. A broken enumeration still returns true with the names read so far, so a
// caller that needs the full set must look at the status as well.
bool ListSubkeys(const std::string& key, std::vector<std::string>* names, int attempts, LONG* status)
{
    names->clear();
    HKEY handle = nullptr;
    LONG rc = ERROR_FILE_NOT_FOUND;
    for (int i = 0; i < attempts && rc != ERROR_SUCCESS; ++i) {
        rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle);
    }
    if (status) {
        *status = rc;
    }
    if (rc != ERROR_SUCCESS) {
        return false;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Set anew on each turn, since the call overwrites it with the length of the name it
        // returned.
        DWORD chars = sizeof name;
        rc = RegEnumKeyEx(handle, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            continue; // no name of the suite is that long; skip it
        }
        if (rc != ERROR_SUCCESS) {
            if (status && rc != ERROR_NO_MORE_ITEMS) {
                *status = rc;
            }
            break;
        }
        names->emplace_back(name, chars);
    }
    RegCloseKey(handle);
    return true;
}

DWORD ReadNumber(const std::string& key, const char* valueName, DWORD defaultValue)
{
    return RegReadDword(key.c_str(), valueName, defaultValue);
}
