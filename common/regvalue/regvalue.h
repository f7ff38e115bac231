// The registry value family of the suite: readers that fall back to the
// caller's default, writers that never create keys and fail silently, and
// the legacy-key precedence of the services.
#pragma once
#include "platform/base/wintypes.h"

#include <string>

DWORD RegReadDword(const char* key, const char* valueName, DWORD defaultValue);
DWORD RegReadString(const char* key, const char* valueName, const char* defaultText, char* buffer,
                    DWORD bufferSize);
// RegReadString into a buffer of `bufferSize` bytes, as a string (up to the
// buffer's first NUL).
std::string RegReadText(const char* key, const char* valueName, const char* defaultText, DWORD bufferSize);
DWORD RegReadMultiString(const char* key, const char* valueName, const char* defaultText, char* buffer,
                         DWORD bufferSize);
void RegWriteDword(const char* key, const char* valueName, DWORD data);
void RegWriteString(const char* key, const char* valueName, const char* text);

// The legacy key wins unless its value equals the default; then the own key
// is read with the same default. Keys are below HKEY_LOCAL_MACHINE.
DWORD RegReadDwordLegacy(const char* legacyKey, const char* ownKey, const char* valueName,
                         DWORD defaultValue);
// The same for a text; "equals the default" compares without case.
DWORD RegReadStringLegacy(const char* legacyKey, const char* ownKey, const char* valueName,
                          const char* defaultText, char* buffer, DWORD bufferSize);
