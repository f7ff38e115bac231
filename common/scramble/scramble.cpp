// ScrambledText encoder and decoder (see scramble.h).
#include "common/scramble/scramble.h"

#include "common/codec/hex.h"

#include <chrono>

namespace {

// Non-hex characters count as 0.
int Nibble(char c)
{
    int value = HexDigitValue(c);
    return value < 0 ? 0 : value;
}

} // namespace

int ScrambleClockNow()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000);
}

// The remainder of a negative number is negative in C++, so -1 is first moved to 999. The result
// lies in 16 to 254, which also keeps the key from equalling the 0xFF mark; 999 gives 43 + 16 =
// 59.
unsigned char ScrambleKeyFor(int milliseconds)
{
    int ms = milliseconds % 1000;
    if (ms < 0) {
        ms += 1000;
    }
    return static_cast<unsigned char>(ms % 239 + 16);
}

std::string EncodeScrambledText(std::string_view text, ScrambleClock clock)
{
    if (IsScrambledText(text)) {
        return std::string(text);
    }
    static const char digits[] = "0123456789abcdef";
    // A null clock falls back to the system time.
    unsigned char key = ScrambleKeyFor(clock ? clock() : ScrambleClockNow());
    std::string out;
    out.reserve(2 + 2 * text.size());
    out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(key));
    for (char c : text) {
        // With key 0x10, "A" (0x41) becomes 0x51 and is written as "51".
        unsigned char b = static_cast<unsigned char>(c) ^ key;
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

unsigned char HexPairToByte(const char* twoChars)
{
    int high = Nibble(twoChars[0]);
    // The second character is not read after a NUL, so an empty C string is a valid argument.
    int low = twoChars[0] ? Nibble(twoChars[1]) : 0;
    return static_cast<unsigned char>(high * 16 + low);
}

std::string DecodeScrambledBuffer(std::string_view hexText, unsigned char key)
{
    std::string out;
    out.reserve((hexText.size() + 1) / 2);
    for (size_t i = 0; i < hexText.size(); i += 2) {
        // An odd last character gets a NUL partner: "abc" decodes as 0xAB and 0xC0, each XOR key.
        char pair[2] = {hexText[i], i + 1 < hexText.size() ? hexText[i + 1] : '\0'};
        out.push_back(static_cast<char>(HexPairToByte(pair) ^ key));
    }
    return out;
}

std::string DecodeScrambledText(std::string_view in)
{
    if (!IsScrambledText(in)) {
        return std::string(in);
    }
    // The mark alone has no key byte to read, and substr(2) would throw.
    if (in.size() < 2) {
        return {};
    }
    return DecodeScrambledBuffer(in.substr(2), static_cast<unsigned char>(in[1]));
}
