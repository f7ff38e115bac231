// Whether a key below HKEY_LOCAL_MACHINE can be opened for reading: the
// presence test of the list and domain look-ups.
#pragma once
#include <string>

bool KeyExists(const std::string& key);
