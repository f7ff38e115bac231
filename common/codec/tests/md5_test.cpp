// MD5: the RFC 1321 test suite, the APOP example, updates in arbitrary
// pieces, the block transform and byte order, the clearing of the context,
// and a length past 2^32 bits.
#include "common/codec/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/codec/hex.h"
#include "common/codec/tests/peer.h"

namespace {

// Checks the one-shot digest, the incremental context and the bare block transform against each
// other and against known values. The one-shot path runs through this helper, which turns a digest
// into text for the table of known inputs. The incremental path follows Md5Init, a number of
// Md5Update calls and Md5Final, and must end in the same digest however the input was cut. The
// longest input is compared with Python's hashlib, run as a child process.
std::string Md5Hex(const std::string& data)
{
    unsigned char digest[16];
    Md5Digest(data.data(), static_cast<unsigned>(data.size()), digest);
    char hex[33];
    DigestToHex(digest, hex);
    return hex;
}

TEST(Md5, KnownDigests)
{
    struct Case {
        std::string in;
        const char* hex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // APOP example of RFC 1939.
        {"<1896.697170952@dbc.mtview.ca.us>tanstaaf", "c4c9334bac560ecc979e58001b3e22fb"},
    };
    for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.in), c.hex) << "input \"" << c.in << "\"";
}

// Updates of every size around the block boundary must give the one-shot
// digest: this is where buffer handling goes wrong.
TEST(Md5, PiecewiseUpdatesMatchOneShot)
{
    // The fixed seed repeats the same data and cuts on each run, so a reported length and trial
    // can be reproduced.
    std::mt19937 rng(1321);
    std::string data(1000, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    // Padding needs one byte plus an 8-byte bit count. 55 bytes still fit one block (55 + 1 + 8 =
    // 64), while 56 force a second one; 119 and 120 are the same edge one block later.
    for (int length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
        const std::string part = data.substr(0, static_cast<size_t>(length));
        unsigned char whole[16];
        Md5Digest(part.data(), static_cast<unsigned>(part.size()), whole);
        for (int trial = 0; trial < 20; ++trial) {
            Md5Context context;
            Md5Init(&context);
            size_t at = 0;
            while (at < part.size()) {
                // Pieces are 0 to 69 bytes long, so empty updates occur, as do pieces larger than
                // a block. An empty piece leaves `at` unchanged and the loop draws again.
                const size_t piece = std::min(part.size() - at, static_cast<size_t>(rng() % 70));
                Md5Update(&context, part.data() + at, static_cast<unsigned>(piece));
                at += piece;
            }
            unsigned char digest[16];
            Md5Final(digest, &context);
            ASSERT_EQ(std::memcmp(digest, whole, 16), 0) << "length " << length << " trial " << trial;
        }
    }
}

TEST(Md5, FinalClearsTheContext)
{
    Md5Context context;
    Md5Init(&context);
    // 15 counts the characters without the NUL.
    Md5Update(&context, "secret password", 15);
    unsigned char digest[16];
    Md5Final(digest, &context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
    // Looks at the raw bytes of the whole object, so a state word, a count or a buffered input
    // byte left behind fails the test.
    for (size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(Md5, TransformAndByteOrder)
{
    // The padded block of the empty message, through the bare transform.
    unsigned char block[64] = {0x80};
    // The initial state of RFC 1321. The block needs only its 0x80 byte set, because the bit count
    // of an empty message is zero too.
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    Md5Transform(state, block);
    unsigned char digest[16];
    // The length is in bytes: 16 for the four state words.
    Md5Encode(digest, state, 16);
    char hex[33];
    DigestToHex(digest, hex);
    EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");

    // Bytes go out lowest first, so 0x04030201 becomes 01 02 03 04. The second word has the top
    // bit set in each byte, which would expose sign extension when decoding.
    const uint32_t words[2] = {0x04030201, 0xddccbbaa};
    unsigned char bytes[8];
    Md5Encode(bytes, words, 8);
    const unsigned char expected[8] = {0x01, 0x02, 0x03, 0x04, 0xaa, 0xbb, 0xcc, 0xdd};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    uint32_t back[2];
    Md5Decode(back, bytes, 8);
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1], words[1]);
}

TEST(DigestToHex, LowerCaseInOrder)
{
    const unsigned char digest[16] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71,
                                      0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xff};
    char hex[34];
    // Guard byte just past the 32 digits and the NUL.
    hex[33] = 'x';
    DigestToHex(digest, hex);
    EXPECT_STREQ(hex, "001b2c3d4e5f60718293a4b5c6d7e8ff");
    EXPECT_EQ(hex[33], 'x');
}

// 513 MiB: the bit count passes 2^32 and needs its high word.
TEST(Md5, LengthBeyondFourGigabits)
{
    std::string chunk(1 << 20, '\0');
    // Since 31 is odd, the pattern runs through all 256 byte values before it repeats.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + 7);
    Md5Context context;
    Md5Init(&context);
    // 513 * 1048576 * 8 = 4303355904 bits, just above 2^32 = 4294967296; 512 rounds would land
    // exactly on 2^32.
    for (int i = 0; i < 513; ++i) Md5Update(&context, chunk.data(), static_cast<unsigned>(chunk.size()));
    // The chunks are whole blocks, so these four bytes leave a partial block for Md5Final to pad.
    Md5Update(&context, "tail", 4);
    unsigned char digest[16];
    Md5Final(digest, &context);
    char hex[33];
    DigestToHex(digest, hex);

    // Only the 1 MiB chunk goes to disk; the script hashes it 513 times, as the loop above does.
    zovtest::TempDir dir;
    zovtest::WriteFile(dir.File("chunk"), chunk);
    const auto peer = zovtest::Run({zovtest::Python(), "-c",
                                    "import hashlib,sys\n"
                                    "c=open(sys.argv[1],'rb').read()\n"
                                    "h=hashlib.md5()\n"
                                    "for i in range(513): h.update(c)\n"
                                    "h.update(b'tail')\n"
                                    "print(h.hexdigest())\n",
                                    dir.File("chunk")});
    ASSERT_EQ(peer.exitCode, 0);
    // Python's print ends the digest with a line break, hence the added one.
    EXPECT_EQ(std::string(hex) + "\n", peer.out);
}

} // namespace
