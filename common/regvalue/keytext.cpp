// ReadKeyText (see keytext.h).
#include "common/regvalue/keytext.h"

#include <cstring>

namespace {
void PutDefault(const char* text, char* buffer, DWORD bufferSize)
{
    std::memset(buffer, 0, bufferSize);
    if (text) {
        std::strncpy(buffer, text, bufferSize - 1);
    }
}
} // namespace

DWORD ReadKeyText(HKEY handle, const char* valueName, const char* defaultText, char* buffer, DWORD bufferSize,
                  bool emptyOnMissingValue)
{
    PutDefault(defaultText, buffer, bufferSize);
    if (!handle) {
        return bufferSize;
    }
    DWORD count = bufferSize;
    LONG rc = RegQueryValueEx(handle, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &count);
    RegCloseKey(handle);
    // A text that fills the buffer leaves no room for its NUL: too long.
    if (rc == ERROR_SUCCESS && count == bufferSize && buffer[bufferSize - 1] != '\0') {
        rc = ERROR_MORE_DATA;
    }
    if (rc == ERROR_SUCCESS) {
        // The stored bytes carry no NUL; nothing of the default may remain
        // behind them.
        std::memset(buffer + count, 0, bufferSize - count);
        return count;
    }
    PutDefault(emptyOnMissingValue ? "" : defaultText, buffer, bufferSize);
    // The count never exceeds the buffer, and a missing value has none.
    if (rc == ERROR_MORE_DATA) {
        return count < bufferSize ? count : bufferSize;
    }
    return 0;
}
