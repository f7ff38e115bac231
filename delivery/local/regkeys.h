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
// cannot be opened in `attempts` tries.
bool ListSubkeys(const std::string& key, std::vector<std::string>* names, int attempts = 1);
// A REG_SZ read into `bufferSize` bytes; the default when missing or too long.
std::string ReadText(const std::string& key, const char* valueName, std::size_t bufferSize,
                     const char* defaultText = "");
DWORD ReadNumber(const std::string& key, const char* valueName, DWORD defaultValue);

// ASCII comparisons without case.
bool SameNoCase(const std::string& a, const std::string& b);
bool StartsNoCase(const std::string& text, const std::string& prefix);
bool EndsNoCase(const std::string& text, const std::string& suffix);
std::string LowerAscii(std::string text);
