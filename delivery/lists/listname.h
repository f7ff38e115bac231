// The key name of a list as the registry stores it, which names its
// directory whatever case a sender wrote the address in.
#pragma once
#include "platform/base/wintypes.h"

#include <string>

// The list address as a key name: the address itself when a list key of
// that full name exists, else its local part (IsMailingList's rule).
std::string ListKeyOfAddress(const std::string& address);

// The stored spelling of the list key `name` (compared without case) in
// *stored: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when no list has that name,
// or the registry's code when the lists could not be read.
LONG StoredListName(const std::string& name, std::string* stored);

// The list's bare name: its key name up to "@".
std::string BareListName(const std::string& keyName);
