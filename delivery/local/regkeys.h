// Registry reads of local delivery: subkey names of a key, whether a key
// exists, and values with the delivery agent's defaults. Keys are below
// HKEY_LOCAL_MACHINE; nothing here writes.
#pragma once
#include "common/regvalue/keyexists.h"
#include "platform/base/wintypes.h"

#include <cstddef>
#include <string>
#include <vector>

// The subkey names of `key` in enumeration order; false when the key
// cannot be opened in `attempts` tries. `status`, when given, gets the
// code of the open, or of an enumeration that broke off before its end
// (ERROR_SUCCESS when every name was read).
bool ListSubkeys(const std::string& key, std::vector<std::string>* names, int attempts = 1,
                 LONG* status = nullptr);
DWORD ReadNumber(const std::string& key, const char* valueName, DWORD defaultValue);
