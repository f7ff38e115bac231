// The account-name rule that decides whether a typed logon name can name an
// account at all.
#include "access/maildrop/logon.h"

#include <cstring>

bool IsValidAccountName(const char* name)
{
    if (!name || !*name) {
        return false;
    }
    static const char kRefused[] = "@\"/\\[];:|=,+*?<>";
    bool onlyBlanks = true;
    bool onlyDots = true;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c > 126 || std::strchr(kRefused, c)) {
            return false;
        }
        onlyBlanks = onlyBlanks && c == ' ';
        onlyDots = onlyDots && c == '.';
    }
    return !onlyBlanks && !onlyDots && name[std::strlen(name) - 1] != ' ';
}
