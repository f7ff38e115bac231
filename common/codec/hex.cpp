// Lower-case hex of a digest, and hex digits read back.
#include "common/codec/hex.h"

// Turns bytes into hex through a digit table and reads single digits back by character range.
void DigestToHex(const unsigned char digest[16], char out[33])
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // Byte 2 with value 0xa7 fills out[4] with 'a' and out[5] with '7'.
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    out[32] = '\0';
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
