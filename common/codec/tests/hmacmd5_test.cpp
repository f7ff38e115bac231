// HMAC-MD5: the published vectors of RFC 2104 and RFC 2202, keys longer
// than one block among them.
#include "common/codec/hmacmd5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs HmacMd5Hex over a table of keys and texts and compares its lower-case hex with the
// published digests; the 80-byte keys exceed MD5's 64-byte block.
TEST(HmacMd5Hex, PublishedVectors)
{
    struct Case {
        std::string key;
        std::string text;
        const char* hex;
    };
    const Case cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    for (const Case& c : cases) {
        char out[34];
        // A digest fills out[0] to out[32], 32 hex digits and the NUL, so a changed out[33] shows
        // a write past the end.
        out[33] = 'x';
        // Text comes before key, and neither has a length, so no vector may contain a NUL.
        HmacMd5Hex(c.text.c_str(), c.key.c_str(), out);
        EXPECT_STREQ(out, c.hex) << "key of " << c.key.size() << " bytes, text \"" << c.text << "\"";
        EXPECT_EQ(out[33], 'x');
    }
}

} // namespace
