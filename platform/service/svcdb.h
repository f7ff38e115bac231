// The service database: keys SYSTEM\CurrentControlSet\Services\<name> of
// the registry. A key is a service only when it holds Type (the control
// panel creates Parameters keys of services not yet installed).
#pragma once
#include "platform/registry/registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace svc {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr const char* kDeleteFlag = "DeleteFlag";

// Service names: 1 to 256 characters, no "/" or "\" and no control character.
bool ValidServiceName(const char* name);

// Opens Services\<name>; ERROR_SUCCESS, or a registry code.
LONG OpenServiceKey(std::string_view name, REGSAM access, HKEY* key);
// ERROR_SUCCESS when the key exists and holds Type, else
// ERROR_SERVICE_DOES_NOT_EXIST (or a registry failure other than 2).
LONG ServiceExists(std::string_view name);
// The subkeys of Services in enumeration order.
LONG ListServiceKeys(std::vector<std::string>* names);

bool ReadDword(HKEY key, const char* name, DWORD* value);
bool ReadString(HKEY key, const char* name, std::string* value);
LONG WriteDword(HKEY key, const char* name, DWORD value);
LONG WriteString(HKEY key, const char* name, DWORD type, const std::string& value);

// Deletes `sub` below `parent` with every subkey.
LONG DeleteKeyTree(HKEY parent, const std::string& sub);
// Removes the service's key tree (one transaction) and its state files.
LONG RemoveService(std::string_view name);

bool MarkedForDelete(std::string_view name);
// Removes a service marked for deletion once nothing runs it; true when it
// was removed (or is gone).
bool ReapIfDeleted(std::string_view name);

// Whether this process may change the SYSTEM hive (its file and directory,
// or the nearest existing directory above a hive not yet created).
bool CanWriteSystemHive();

} // namespace svc
