// KeyExists (see keyexists.h).
#include "common/regvalue/keyexists.h"

#include "platform/registry/registry.h"

// Probes a registry key by opening it for reading and closing it at once; any open error gives
// false.
bool KeyExists(const std::string& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}
