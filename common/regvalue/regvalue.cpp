// The registry value family: every call opens its key below
// HKEY_LOCAL_MACHINE (never creating it), does one thing and closes it.
// Readers fall back to the caller's default, writers fail silently.
#include "common/regvalue/regvalue.h"

#include "common/regvalue/keytext.h"
#include "platform/base/asciicase.h"
#include "platform/registry/registry.h"

#include <cstdio>
#include <cstring>

namespace {
// Key paths are formatted "%s\" into buffers of these sizes; a path that
// does not fit skips the operation.
constexpr size_t kReaderPathBuffer = 256;
constexpr size_t kWriterPathBuffer = 80;

bool FormatPath(const char* key, char* out, size_t size)
{
    if (!key) {
        return false;
    }
    int n = std::snprintf(out, size, "%s\\", key);
    return n >= 0 && static_cast<size_t>(n) < size;
}

HKEY OpenExisting(const char* key, size_t bufferSize, REGSAM access)
{
    char path[kReaderPathBuffer];
    if (!FormatPath(key, path, bufferSize)) {
        return nullptr;
    }
    HKEY handle = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, access, &handle) != ERROR_SUCCESS) {
        return nullptr;
    }
    return handle;
}

// The common reader of texts. `emptyOnMissingValue` selects the multi-string
// rule: once the key opens, a value that cannot be read leaves "".
DWORD ReadText(const char* key, const char* valueName, const char* defaultText, char* buffer,
               DWORD bufferSize, bool emptyOnMissingValue)
{
    if (!buffer || bufferSize == 0) {
        return 0;
    }
    return ReadKeyText(OpenExisting(key, kReaderPathBuffer, KEY_READ), valueName, defaultText, buffer, bufferSize,
                       emptyOnMissingValue);
}
} // namespace

DWORD RegReadDword(const char* key, const char* valueName, DWORD defaultValue)
{
    HKEY handle = OpenExisting(key, kReaderPathBuffer, KEY_READ);
    if (!handle) {
        return defaultValue;
    }
    // Any type is taken by its bytes: a REG_SZ "12" reads as 0x3231.
    DWORD value = 0;
    DWORD size = sizeof(value);
    LONG rc = RegQueryValueEx(handle, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS ? value : defaultValue;
}

DWORD RegReadString(const char* key, const char* valueName, const char* defaultText, char* buffer,
                    DWORD bufferSize)
{
    return ReadText(key, valueName, defaultText, buffer, bufferSize, false);
}

std::string RegReadText(const char* key, const char* valueName, const char* defaultText, DWORD bufferSize)
{
    std::string buffer(bufferSize, '\0');
    RegReadString(key, valueName, defaultText, buffer.data(), bufferSize);
    buffer.resize(strnlen(buffer.data(), buffer.size()));
    return buffer;
}

DWORD RegReadMultiString(const char* key, const char* valueName, const char* defaultText, char* buffer,
                         DWORD bufferSize)
{
    return ReadText(key, valueName, defaultText, buffer, bufferSize, true);
}

void RegWriteDword(const char* key, const char* valueName, DWORD data)
{
    HKEY handle = OpenExisting(key, kWriterPathBuffer, KEY_WRITE);
    if (!handle) {
        return;
    }
    RegSetValueEx(handle, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
    RegCloseKey(handle);
}

void RegWriteString(const char* key, const char* valueName, const char* text)
{
    if (!text) {
        return;
    }
    HKEY handle = OpenExisting(key, kWriterPathBuffer, KEY_WRITE);
    if (!handle) {
        return;
    }
    RegSetValueEx(handle, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                  static_cast<DWORD>(std::strlen(text)));
    RegCloseKey(handle);
}

DWORD RegReadDwordLegacy(const char* legacyKey, const char* ownKey, const char* valueName, DWORD defaultValue)
{
    DWORD value = RegReadDword(legacyKey, valueName, defaultValue);
    if (value != defaultValue) {
        return value;
    }
    return RegReadDword(ownKey, valueName, defaultValue);
}

DWORD RegReadStringLegacy(const char* legacyKey, const char* ownKey, const char* valueName,
                          const char* defaultText, char* buffer, DWORD bufferSize)
{
    DWORD count = RegReadString(legacyKey, valueName, defaultText, buffer, bufferSize);
    if (!buffer || bufferSize == 0 || !EqualsNoCase(buffer, defaultText ? defaultText : "")) {
        return count;
    }
    return RegReadString(ownKey, valueName, defaultText, buffer, bufferSize);
}
