// Decimal numbers as typed into a field or a file: digits only, no sign,
// no blanks, at most `max`. One reading for every form and file of the suite
// that takes an unsigned number.
#pragma once
#include <string_view>

inline bool ParseDecimalField(std::string_view text, unsigned long long max, unsigned long long* out)
{
    if (text.empty() || text.size() > 20) {
        return false;
    }
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (max - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}
