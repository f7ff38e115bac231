// Lower-case hex of a digest.
#include "common/codec/hex.h"

void DigestToHex(const unsigned char digest[16], char out[33])
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    out[32] = '\0';
}
