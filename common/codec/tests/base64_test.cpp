// Base64: the documented edge cases, output limits checked with guard bytes
// behind the buffer, and the table-driven decoder compared with a plain
// one-character-at-a-time rendering of the algorithm on random input.
#include "common/codec/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr char kGuard = 0x7f;
constexpr int kGuardBytes = 16;

// The decoding algorithm step by step, as the reference for the fast one.
int ReferenceDecode(const char* in, int inLength, char* out, int outSize)
{
    if (outSize > 0) out[0] = '\0';
    if (inLength <= 0) return 0;
    int written = 0;
    int group[4];
    int filled = 0;
    for (int i = 0; i < inLength; ++i) {
        const int value = Base64CharValue(static_cast<unsigned char>(in[i]));
        if (value == -2) continue;
        group[filled++] = value;
        if (filled < 4) continue;
        filled = 0;
        int bytes[3];
        int count = 0;
        if (group[0] == -1 || group[1] == -1) break;
        bytes[count++] = ((group[0] << 2) | (group[1] >> 4)) & 0xff;
        if (group[2] != -1) {
            bytes[count++] = ((group[1] << 4) | (group[2] >> 2)) & 0xff;
            if (group[3] != -1) bytes[count++] = ((group[2] << 6) | group[3]) & 0xff;
        }
        for (int k = 0; k < count; ++k) {
            if (written + 1 > outSize - 1) return -1;
            out[written++] = static_cast<char>(bytes[k]);
            out[written] = '\0';
        }
        if (count < 3) break;
    }
    return written;
}

struct Decoded {
    int result;
    std::vector<char> buffer; // outSize bytes, then the guard
};

Decoded Decode(const std::string& in, int outSize, bool reference = false)
{
    Decoded d;
    d.buffer.assign(static_cast<size_t>(outSize > 0 ? outSize : 0) + kGuardBytes, kGuard);
    d.result = reference ? ReferenceDecode(in.data(), static_cast<int>(in.size()), d.buffer.data(), outSize)
                         : Base64Decode(in.data(), static_cast<int>(in.size()), d.buffer.data(), outSize);
    return d;
}

void ExpectGuardIntact(const std::vector<char>& buffer, int outSize)
{
    for (size_t i = static_cast<size_t>(outSize > 0 ? outSize : 0); i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], kGuard) << "byte " << i << " behind the buffer was written";
}

TEST(Base64CharValue, AlphabetPadAndOthers)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int ch = -300; ch < 600; ++ch) {
        int expected = -2;
        if (ch == '=') expected = -1;
        else if (ch > 0 && ch < 256 && alphabet.find(static_cast<char>(ch)) != std::string::npos)
            expected = static_cast<int>(alphabet.find(static_cast<char>(ch)));
        ASSERT_EQ(Base64CharValue(ch), expected) << "ch " << ch;
    }
}

TEST(Base64Decode, EdgeCases)
{
    struct Case {
        const char* in;
        int outSize;
        int result;
        std::string bytes; // the buffer's text up to its NUL
    };
    const Case cases[] = {
        {"QQ==", 16, 1, "A"},
        {"QUI=", 16, 2, "AB"},
        {"QUJD", 16, 3, "ABC"},
        {"QUJ", 16, 0, ""},                  // incomplete group
        {"QUJDRA", 16, 3, "ABC"},            // trailing partial group dropped
        {"QUJD", 4, 3, "ABC"},               // three bytes and the NUL fit exactly
        {"QUJDRA==", 4, -1, "ABC"},          // the fourth byte does not fit
        {"QUJD", 3, -1, "AB"},               // written bytes stay
        {"QQ==", 1, -1, ""},
        {"QUJD", 0, -1, ""},
        {"", 16, 0, ""},
        {"QU JD\r\nRE VG\n", 16, 6, "ABCDEF"}, // blanks and line breaks ignored
        {"*Q!U-J.D~", 16, 3, "ABC"},         // any other character skipped too
        {"QQ==QUJD", 16, 1, "A"},            // padding ends the data
        {"QQ=AQUJD", 16, 1, "A"},            // "=" third ends after one byte
        {"=QUJ", 16, 0, ""},                 // "=" first ends at once
        {"QUJDQ=UJ", 16, 3, "ABC"},          // "=" second ends at once
        {"QUJD==", 16, 3, "ABC"},            // a padding-only partial group
        {"////", 16, 3, "\xff\xff\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.in + "\" outSize " + std::to_string(c.outSize));
        const Decoded d = Decode(c.in, c.outSize);
        EXPECT_EQ(d.result, c.result);
        if (c.outSize > 0) {
            EXPECT_EQ(std::string(d.buffer.data()), c.bytes);
        }
        ExpectGuardIntact(d.buffer, c.outSize);
    }
}

TEST(Base64Decode, NonPositiveLengthGivesZero)
{
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Base64Decode("QUJD", 0, out, 4), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(Base64Decode("QUJD", -5, out, 4), 0);
    // Only inLength characters are read, even before a NUL.
    EXPECT_EQ(Base64Decode("QUJDRA==", 4, out, 4), 3);
}

TEST(Base64Encode, EdgeCasesAndOutputSize)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {"ABCD", "QUJDRA=="},
        {std::string("\xff\xfe\xfd\x00\x01", 5), "//79AAE="},
        {std::string("user\0pass", 9), "dXNlcgBwYXNz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input of " + std::to_string(c.in.size()) + " bytes");
        const int needed = static_cast<int>(c.out.size()) + 1;
        std::vector<char> buffer(needed + kGuardBytes, kGuard);
        EXPECT_EQ(Base64Encode(c.in.data(), static_cast<int>(c.in.size()), buffer.data(), needed),
                  static_cast<int>(c.out.size()));
        EXPECT_EQ(std::string(buffer.data()), c.out);
        ExpectGuardIntact(buffer, needed);

        // One byte less does not fit: "" and -1, nothing behind the buffer.
        std::vector<char> small(needed - 1 + kGuardBytes, kGuard);
        EXPECT_EQ(Base64Encode(c.in.data(), static_cast<int>(c.in.size()), small.data(), needed - 1), -1);
        if (needed > 1) {
            EXPECT_EQ(small[0], '\0');
        }
        ExpectGuardIntact(small, needed - 1);
    }
}

TEST(Base64Encode, HugeLengthDoesNotOverflowTheSizeCheck)
{
    char out[8];
    EXPECT_EQ(Base64Encode("", 0x7fffffff, out, sizeof out), -1);
    EXPECT_EQ(out[0], '\0');
}

// Random Base64 text salted with junk and "=" anywhere, into random output
// sizes: the fast decoder must leave exactly what the plain one leaves.
TEST(Base64Decode, AgreesWithPlainAlgorithmOnRandomInput)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string junk = " \r\n\t*-.!\x80\xff\x01";
    std::mt19937 rng(20240310);
    for (int round = 0; round < 20000; ++round) {
        const int length = static_cast<int>(rng() % 200);
        const int junkPercent = static_cast<int>(rng() % 4) * 5;  // 0, 5, 10, 15
        const int padPerMille = static_cast<int>(rng() % 3) * 10; // 0, 1 or 2 %
        std::string in;
        for (int i = 0; i < length; ++i) {
            const int r = static_cast<int>(rng() % 1000);
            if (r < padPerMille)
                in += '=';
            else if (r < padPerMille + junkPercent * 10)
                in += junk[rng() % junk.size()];
            else
                in += alphabet[rng() % 64];
        }
        const int outSize = (rng() % 4 == 0) ? static_cast<int>(rng() % 40) : length;
        const Decoded fast = Decode(in, outSize);
        const Decoded plain = Decode(in, outSize, true);
        ASSERT_EQ(fast.result, plain.result) << "input \"" << in << "\" outSize " << outSize;
        ASSERT_EQ(fast.buffer, plain.buffer) << "input \"" << in << "\" outSize " << outSize;
    }
}

TEST(Base64, RoundTripOfRandomBytes)
{
    std::mt19937 rng(7);
    for (int length = 0; length <= 300; ++length) {
        std::string data(static_cast<size_t>(length), '\0');
        for (char& c : data) c = static_cast<char>(rng());
        std::vector<char> text(4 * ((length + 2) / 3) + 1);
        ASSERT_EQ(Base64Encode(data.data(), length, text.data(), static_cast<int>(text.size())),
                  static_cast<int>(text.size()) - 1);
        std::vector<char> back(static_cast<size_t>(length) + 1);
        ASSERT_EQ(Base64Decode(text.data(), static_cast<int>(text.size()) - 1, back.data(),
                               static_cast<int>(back.size())),
                  length);
        ASSERT_EQ(std::string(back.data(), static_cast<size_t>(length)), data);
        ASSERT_EQ(back[static_cast<size_t>(length)], '\0');
    }
}

} // namespace
