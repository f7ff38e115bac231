// HMAC-MD5 (RFC 2104) over the suite's own MD5. Key material on the stack is
// wiped before return, since the key is a password.
#include "common/codec/hmacmd5.h"

#include <cstring>

#include "common/codec/hex.h"
#include "common/codec/md5.h"

// Hashes twice with one context: first the inner pad and the text, then the outer pad and the
// first digest.
void HmacMd5Hex(const char* text, const char* key, char out[33])
{
    // The zero fill pads a short key, or the 16-byte digest of a long one, to the full block.
    unsigned char block[64] = {};
    const size_t keyLength = std::strlen(key);
    if (keyLength > 64)
        Md5Digest(key, static_cast<unsigned>(keyLength), block);
    else
        std::memcpy(block, key, keyLength);

    unsigned char innerPad[64];
    unsigned char outerPad[64];
    for (int i = 0; i < 64; ++i) {
        innerPad[i] = block[i] ^ 0x36;
        outerPad[i] = block[i] ^ 0x5c;
    }

    unsigned char digest[16];
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, innerPad, 64);
    Md5Update(&context, text, static_cast<unsigned>(std::strlen(text)));
    Md5Final(digest, &context);

    // Md5Final cleared the context, so it must be initialised again.
    Md5Init(&context);
    Md5Update(&context, outerPad, 64);
    Md5Update(&context, digest, 16);
    Md5Final(digest, &context);

    DigestToHex(digest, out);
    // Unlike a plain memset, explicit_bzero is not optimised away.
    explicit_bzero(block, sizeof block);
    explicit_bzero(innerPad, sizeof innerPad);
    explicit_bzero(outerPad, sizeof outerPad);
    explicit_bzero(digest, sizeof digest);
}
