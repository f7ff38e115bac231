// DeleteKeyTree (see keytree.h).
#include "common/editreg/keytree.h"

namespace {

// Longest subkey name below the editors' keys (a member's whole key path).
constexpr DWORD kSubkeyNameChars = 260;

} // namespace

LONG DeleteKeyTree(HKEY parent, const std::string& path)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(parent, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    char name[kSubkeyNameChars];
    for (;;) {
        DWORD chars = sizeof name;
        // The index stays 0 because each pass deletes the subkey it found, which brings the next
        // one to the front.
        rc = RegEnumKeyEx(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) {
            rc = ERROR_SUCCESS;
            break;
        }
        if (rc == ERROR_SUCCESS) {
            rc = DeleteKeyTree(key, std::string(name, chars));
        }
        // Without this exit, a subkey that cannot be deleted would be found at index 0 forever.
        if (rc != ERROR_SUCCESS) {
            break;
        }
    }
    // The handle is closed before the key itself is deleted through its parent.
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? RegDeleteKey(parent, path.c_str()) : rc;
}
