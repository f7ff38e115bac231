// List key names (see listname.h).
#include "delivery/lists/listname.h"

#include "delivery/local/lists.h"
#include "delivery/local/regkeys.h"

#include "platform/base/asciicase.h"

#include <vector>

// Maps addresses to list key names: a full address that is itself a list wins over its part before
// the "@", and StoredListName finds a key's stored spelling whatever the case asked for.
std::string ListKeyOfAddress(const std::string& address)
{
    if (IsMailingList(kListsKey, address)) {
        return address;
    }
    return address.substr(0, address.find('@'));
}

LONG StoredListName(const std::string& name, std::string* stored)
{
    std::vector<std::string> keys;
    LONG rc = ERROR_SUCCESS;
    ListSubkeys(kListsKey, &keys, 3, &rc);
    // Returned unchanged, so the caller can tell a failed listing from a missing list.
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    for (const std::string& key : keys) {
        if (EqualsNoCase(key, name)) {
            *stored = key;
            return ERROR_SUCCESS;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

std::string BareListName(const std::string& keyName) { return keyName.substr(0, keyName.find('@')); }
