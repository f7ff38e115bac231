// ScrambledText round trips and the decoder's tolerance of odd input.
#include "common/scramble/scramble.h"

#include <gtest/gtest.h>

namespace {
// Pins the scrambled text format: a 0xFF marker byte, a key byte taken from a millisecond clock,
// then two hex digits for each character XORed with that key. The fixed clock makes the encoder's
// output exact, while the decoder is fed handwritten strings.
int FixedMs() { return 250; } // key 250 % 239 + 16 = 27
}

TEST(Scramble, EncodesWithClockKeyAndRoundTrips)
{
    std::string s = EncodeScrambledText("ab", FixedMs);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(s[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(s[1]), 27);
    EXPECT_EQ(s.substr(2), "7a79"); // 'a'^27 = 0x7a, 'b'^27 = 0x79
    EXPECT_EQ(DecodeScrambledText(s), "ab");
    EXPECT_EQ(EncodeScrambledText(s, FixedMs), s) << "never scrambled twice";
}

TEST(Scramble, KeyNeverZeroLfOrCr)
{
    for (int ms = 0; ms < 1000; ++ms) {
        unsigned char k = ScrambleKeyFor(ms);
        EXPECT_TRUE(k >= 16 && k <= 254) << ms;
        EXPECT_NE(k, '\n');
        EXPECT_NE(k, '\r');
    }
}

TEST(Scramble, DecoderCases)
{
    // Inputs with a zero key byte pass their length explicitly, since the std::string would
    // otherwise end at that byte. With key 1, 0x4B ^ 1 is 0x4A, 'J', for either case of the hex
    // digit.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"\xFF", ""},
        {std::string("\xFF\x10", 2), ""},
        {std::string("\xFF\x00" "41", 4), "A"},
        {std::string("\xFF\x00" "4", 3), "@"},      // odd count: low digit 0
        {std::string("\xFF\x00" "zz41", 6), std::string("\0A", 2)}, // non-hex is 0
        {std::string("\xFF\x01" "4B4b", 6), "JJ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeScrambledText(c.in), c.out);
    }
    EXPECT_EQ(DecodeScrambledBuffer("", 7), "");
    EXPECT_EQ(HexPairToByte("f"), 0xF0);
}
