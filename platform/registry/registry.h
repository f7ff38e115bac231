// The registry of the suite: HKEY_LOCAL_MACHINE only, kept in SQLite hives
// below the root (var/lib/zov/registry/). Calls, flags and result codes are
// those the suite's programs expect of the system registry; key paths keep
// "\" as their separator, names compare without regard to ASCII case.
#pragma once
#include "platform/base/wintypes.h"

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using REGSAM = DWORD;

// The one predefined root key.
extern const HKEY HKEY_LOCAL_MACHINE;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Options and dispositions of RegCreateKeyEx.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// All calls return ERROR_SUCCESS or a system error code:
// 2 not found, 5 access denied, 87 bad name (empty or over-255 component),
// 234 more data (buffer too small; the needed size is reported),
// 259 no more items, 1018 key deleted.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, char* className, DWORD options,
                    REGSAM access, void* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* dataSize);
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD dataSize);
LONG RegDeleteValue(HKEY key, const char* valueName);
// Deletes an empty subkey (a key with subkeys gives ERROR_ACCESS_DENIED), or
// the key itself for "" or nullptr. Hive roots (SYSTEM, SOFTWARE and the
// list hive's SOFTWARE\KAVRO\NQT\Lists) cannot be deleted: ERROR_ACCESS_DENIED.
// Handles of a deleted key answer ERROR_KEY_DELETED.
LONG RegDeleteKey(HKEY key, const char* subKey);

// Subkeys in ascending order of their names folded to upper case. Name
// buffers count characters with the NUL; on ERROR_MORE_DATA the count is set
// to the size that would do. Deletions through the same handle show at once;
// changes elsewhere show at the next call.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* reserved, char* className,
                  DWORD* classChars, FILETIME* lastWriteTime);
LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD nameSize);
// Values in creation order.
LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* valueNameChars, DWORD* reserved,
                  DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegQueryInfoKey(HKEY key, char* className, DWORD* classChars, DWORD* reserved, DWORD* subKeys,
                     DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                     DWORD* maxValueLen, DWORD* securityDescriptor, FILETIME* lastWriteTime);

// Groups the changes made through handles of one hive into one transaction
// while the batch lives, so readers see the old set or the new one.
// `keyPath` (below HKEY_LOCAL_MACHINE) names the hive. Other threads of the
// process wait for the hive until the batch ends; do not fork inside one.
class RegBatch {
public:
    explicit RegBatch(const char* keyPath);
    ~RegBatch();               // rolls back unless committed
    LONG Commit();
    RegBatch(const RegBatch&) = delete;
    RegBatch& operator=(const RegBatch&) = delete;

private:
    void* hive_;          // the hive whose lock and transaction the batch holds
    bool open_;
    bool nested_ = false; // inside an outer batch of the same thread
};
