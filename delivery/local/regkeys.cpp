// Registry reads of local delivery (see regkeys.h).
#include "delivery/local/regkeys.h"

#include "common/regvalue/regvalue.h"
#include "platform/registry/registry.h"

#include <cctype>

// Reads subkey names, texts and numbers below HKEY_LOCAL_MACHINE and offers the caseless
// comparisons used by the other local delivery code. Opening a key for listing may be tried
// several times, and an empty list with true differs from a key that cannot be opened. The
// comparisons fold one byte at a time, so both texts must have equal length to match.
bool ListSubkeys(const std::string& key, std::vector<std::string>* names, int attempts)
{
    names->clear();
    HKEY handle = nullptr;
    LONG rc = ERROR_FILE_NOT_FOUND;
    for (int i = 0; i < attempts && rc != ERROR_SUCCESS; ++i) {
        rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle);
    }
    if (rc != ERROR_SUCCESS) {
        return false;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Reset for each call, because RegEnumKeyEx overwrites it with the length of the name,
        // without the terminator.
        DWORD chars = sizeof name;
        rc = RegEnumKeyEx(handle, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            continue; // no name of the suite is that long; skip it
        }
        if (rc != ERROR_SUCCESS) {
            break;
        }
        names->emplace_back(name, chars);
    }
    RegCloseKey(handle);
    return true;
}

std::string ReadText(const std::string& key, const char* valueName, std::size_t bufferSize, const char* defaultText)
{
    std::string buffer(bufferSize, '\0');
    RegReadString(key.c_str(), valueName, defaultText, buffer.data(), static_cast<DWORD>(bufferSize));
    // Cuts the fixed-size buffer at its first NUL, so the result carries no padding.
    buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
    return buffer;
}

DWORD ReadNumber(const std::string& key, const char* valueName, DWORD defaultValue)
{
    return RegReadDword(key.c_str(), valueName, defaultValue);
}

namespace {
// The cast keeps bytes above 0x7f from reaching tolower as negative values, which is undefined.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
} // namespace

bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool StartsNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && SameNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsNoCase(const std::string& text, const std::string& suffix)
{
    // The size test must come first, or the unsigned subtraction would wrap. For
    // "mail.example.com" and "example.com" the tail starts at 16 - 11 = 5.
    return text.size() >= suffix.size() && SameNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string LowerAscii(std::string text)
{
    for (char& c : text) {
        c = Lower(c);
    }
    return text;
}
