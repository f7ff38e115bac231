// Account names: the rules a name must meet. FoldUpper makes "ANN" and
// "ann" one account.
#include <cstring>

#include "platform/accounts/accounts.h"
#include "platform/accounts/store.h"

namespace accstore {

long Utf8Length(std::string_view text)
{
    long count = 0;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte
        // such as 0xA9 fits no pattern and gives 0.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > text.size()) {
            return -1;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return -1;
            }
        }
        i += len;
        ++count;
    }
    return count;
}

DWORD CheckName(std::string_view name, size_t maxChars)
{
    long chars = Utf8Length(name);
    // Catches malformed text (-1) and an empty name (0) together.
    if (chars < 1 || static_cast<size_t>(chars) > maxChars) {
        return NERR_BadUsername;
    }
    bool onlyDotsOrBlanks = true;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        // strchr would also match a zero byte, but the first test has already rejected it.
        if (c < 0x20 || c == 0x7F || std::strchr("\"/\\[]:;|=,+*?<>@", c)) {
            return NERR_BadUsername;
        }
        if (c != '.' && c != ' ') {
            onlyDotsOrBlanks = false;
        }
    }
    return onlyDotsOrBlanks ? NERR_BadUsername : 0;
}

} // namespace accstore

DWORD AccountsCheckName(const char* name, size_t maxChars)
{
    return name ? accstore::CheckName(name, maxChars) : NERR_BadUsername;
}
