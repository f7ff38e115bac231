// ScrambledText: the reversible form in which the suite stores per-user
// passwords (and may store whole messages): byte 0xFF, one key byte, then
// for each plain byte two lower-case hex digits of (byte XOR key). A text
// whose first byte is not 0xFF is plain. Written by the account manager and
// the user CGI, read by the access servers and the SMTP receiver.
#pragma once
#include <string>
#include <string_view>

// The millisecond field (0-999) of the current UTC time; tests inject their
// own so the key is known.
using ScrambleClock = int (*)();
int ScrambleClockNow();

// The key an encoding made at `milliseconds` uses: never 0, LF or CR.
unsigned char ScrambleKeyFor(int milliseconds);

// Text that already begins with 0xFF is returned unchanged (never scrambled
// twice); an empty text gives the mark and the key only.
std::string EncodeScrambledText(std::string_view text, ScrambleClock clock = ScrambleClockNow);

// Plain text is returned unchanged; the mark alone, or mark and key alone,
// decode to the empty text. A last single hex character pairs with a 0 low
// digit; non-hex characters count as nibble 0.
std::string DecodeScrambledText(std::string_view in);

// The hex text without mark and key byte, decoded with `key`: (n + 1) / 2
// bytes for n characters.
std::string DecodeScrambledBuffer(std::string_view hexText, unsigned char key);

// The byte of two hex digits, high first; any other character (also a NUL)
// is 0 for its nibble.
unsigned char HexPairToByte(const char* twoChars);

inline bool IsScrambledText(std::string_view text)
{
    return !text.empty() && static_cast<unsigned char>(text[0]) == 0xFF;
}
