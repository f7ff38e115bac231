// The account manager's registry family (see registryroot.h).
#include "common/editreg/registryroot.h"

#include "common/regvalue/keytext.h"

#include <cstring>

namespace {

// Reads, writes and removes values under a chosen registry root, opening the key anew for each
// call. Apart from RegEnsureKey, the public functions go through OpenChecked, which refuses an
// overlong path before the registry is touched and then maps a null root through RootOf. The two
// text readers share ReadText and differ only in what an unreadable value leaves behind; the DWORD
// and string writers end in RegWriteValueRoot. No handle or other state is kept here between
// calls.
HKEY RootOf(HKEY root)
{
    return root ? root : HKEY_LOCAL_MACHINE;
}

// Whether "key\" and its NUL fit `bufferSize` bytes. The path itself goes to
// the registry without that backslash.
bool FitsPathBuffer(const char* key, size_t bufferSize)
{
    // The 2 stands for the backslash and the NUL: 78 characters fit a buffer of 80, 79 do not. A
    // null key counts as not fitting.
    return key && std::strlen(key) + 2 <= bufferSize;
}

LONG OpenChecked(HKEY root, const char* key, size_t bufferSize, REGSAM access, HKEY* handle)
{
    *handle = nullptr;
    if (!FitsPathBuffer(key, bufferSize)) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    return RegOpenKeyEx(RootOf(root), key, 0, access, handle);
}

DWORD ReadText(HKEY root, const char* key, const char* valueName, const char* defaultText, char* buffer,
               DWORD bufferSize, bool emptyOnMissingValue)
{
    if (!buffer || bufferSize == 0) {
        return 0;
    }
    HKEY handle = nullptr;
    if (OpenChecked(root, key, kRootReaderPathBuffer, KEY_READ, &handle) != ERROR_SUCCESS) {
        // A failed open does not end the call: ReadKeyText still runs, with a null handle, so that
        // the buffer gets the default text.
        handle = nullptr;
    }
    return ReadKeyText(handle, valueName, defaultText, buffer, bufferSize, emptyOnMissingValue);
}

} // namespace

DWORD RegReadDwordRoot(HKEY root, const char* key, const char* valueName, DWORD defaultValue)
{
    HKEY handle = nullptr;
    if (OpenChecked(root, key, kRootReaderPathBuffer, KEY_READ, &handle) != ERROR_SUCCESS) {
        return defaultValue;
    }
    // The type is not asked for, and a value shorter than 4 bytes sets only the first ones, so the
    // zero start fixes the rest. A longer value makes the query fail and gives the default.
    DWORD value = 0;
    DWORD size = sizeof value;
    LONG rc = RegQueryValueEx(handle, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS ? value : defaultValue;
}

DWORD RegReadStringRoot(HKEY root, const char* key, const char* valueName, const char* defaultText, char* buffer,
                        DWORD bufferSize)
{
    return ReadText(root, key, valueName, defaultText, buffer, bufferSize, false);
}

DWORD RegReadMultiStringRoot(HKEY root, const char* key, const char* valueName, const char* defaultText,
                             char* buffer, DWORD bufferSize)
{
    return ReadText(root, key, valueName, defaultText, buffer, bufferSize, true);
}

void RegWriteValueRoot(HKEY root, const char* key, const char* valueName, const void* data, DWORD length,
                       DWORD type)
{
    HKEY handle = nullptr;
    if (OpenChecked(root, key, kRootWriterPathBuffer, KEY_WRITE, &handle) != ERROR_SUCCESS) {
        return;
    }
    RegSetValueEx(handle, valueName, 0, type, static_cast<const BYTE*>(data), length);
    RegCloseKey(handle);
}

void RegWriteDwordRoot(HKEY root, const char* key, const char* valueName, DWORD data)
{
    RegWriteValueRoot(root, key, valueName, &data, sizeof data, REG_DWORD);
}

void RegWriteStringRoot(HKEY root, const char* key, const char* valueName, const char* text)
{
    if (!text) {
        return;
    }
    // The length leaves out the NUL, so the stored value is not terminated; an empty text is
    // stored with length 0.
    RegWriteValueRoot(root, key, valueName, text, static_cast<DWORD>(std::strlen(text)), REG_SZ);
}

LONG RegWriteBinaryRoot(HKEY root, const char* key, const char* valueName, const void* data, DWORD length)
{
    HKEY handle = nullptr;
    LONG rc = OpenChecked(root, key, kRootWriterPathBuffer, KEY_WRITE, &handle);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    RegSetValueEx(handle, valueName, 0, REG_BINARY, static_cast<const BYTE*>(data), length);
    return RegCloseKey(handle);
}

LONG RegRemoveValue(HKEY root, const char* key, const char* valueName)
{
    HKEY handle = nullptr;
    LONG rc = OpenChecked(root, key, kRootWriterPathBuffer, KEY_SET_VALUE, &handle);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    RegDeleteValue(handle, valueName);
    return RegCloseKey(handle);
}

// No length limit applies here, so a key can be created whose path the writers then refuse. An
// existing key is opened and keeps its values.
void RegEnsureKey(HKEY root, const char* key)
{
    if (!key) {
        return;
    }
    HKEY handle = nullptr;
    if (RegCreateKeyEx(RootOf(root), key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &handle,
                       nullptr) == ERROR_SUCCESS) {
        RegCloseKey(handle);
    }
}
