// Base64 encoder and decoder of the suite. Both work on whole groups through
// lookup tables; the decoder falls back to one character at a time wherever a
// group holds a character outside the alphabet or "=".
#include "common/codec/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> MakeValues()
{
    std::array<signed char, 256> values{};
    for (auto& v : values) v = -2;
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    values['='] = -1;
    return values;
}
constexpr std::array<signed char, 256> kValues = MakeValues();

// Per position of a group: the character's six bits already in place, or a
// flag bit above the 24 data bits for anything outside the alphabet.
constexpr uint32_t kBad = 0x01000000;
constexpr std::array<uint32_t, 256> MakeShifted(int shift)
{
    std::array<uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = kValues[c] >= 0 ? static_cast<uint32_t>(kValues[c]) << shift : kBad;
    return table;
}
constexpr std::array<uint32_t, 256> kShift18 = MakeShifted(18);
constexpr std::array<uint32_t, 256> kShift12 = MakeShifted(12);
constexpr std::array<uint32_t, 256> kShift6 = MakeShifted(6);
constexpr std::array<uint32_t, 256> kShift0 = MakeShifted(0);

// Two output characters for each 12-bit value.
struct CharPairs {
    char pair[4096][2];
};
constexpr CharPairs MakePairs()
{
    CharPairs pairs{};
    for (int v = 0; v < 4096; ++v) {
        pairs.pair[v][0] = kAlphabet[v >> 6];
        pairs.pair[v][1] = kAlphabet[v & 63];
    }
    return pairs;
}
constexpr CharPairs kPairs = MakePairs();

// Stores the three bytes of a 24-bit group and a NUL after them.
inline void StoreGroup(char* out, uint32_t bits)
{
    uint32_t word = bits << 8;
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    std::memcpy(out, &word, 4);
}

} // namespace

int Base64CharValue(int ch)
{
    if (ch < 0 || ch > 255) return -2;
    return kValues[ch];
}

int Base64Decode(const char* in, int inLength, char* out, int outSize)
{
    if (outSize > 0) out[0] = '\0';
    if (inLength <= 0) return 0;

    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const unsigned char* const end = p + inLength;
    int written = 0;
    int group[4];
    int filled = 0;

    // One more byte must leave room for the NUL behind it.
    auto put = [&](int byte) {
        if (written + 2 > outSize) return false;
        out[written++] = static_cast<char>(byte);
        out[written] = '\0';
        return true;
    };

    while (p < end) {
        if (filled == 0) {
            // Whole groups of four alphabet characters while three bytes and
            // the NUL still fit.
            while (end - p >= 4 && outSize - written >= 4) {
                uint32_t bits = kShift18[p[0]] | kShift12[p[1]] | kShift6[p[2]] | kShift0[p[3]];
                if (bits & kBad) break;
                StoreGroup(out + written, bits);
                written += 3;
                p += 4;
            }
            if (p == end) break;
        }
        int value = kValues[*p++];
        if (value == -2) continue;
        group[filled++] = value;
        if (filled < 4) continue;
        filled = 0;

        // "=" first or second leaves no bits for a byte: the data end here.
        if (group[0] < 0 || group[1] < 0) break;
        if (!put((group[0] << 2) | (group[1] >> 4))) return -1;
        if (group[2] < 0) break;
        if (!put(((group[1] << 4) | (group[2] >> 2)) & 0xff)) return -1;
        if (group[3] < 0) break;
        if (!put(((group[2] << 6) | group[3]) & 0xff)) return -1;
    }
    return written;
}

int Base64Encode(const char* in, int inLength, char* out, int outSize)
{
    if (inLength < 0) inLength = 0;
    const long long needed = 4LL * ((static_cast<long long>(inLength) + 2) / 3) + 1;
    if (outSize < needed) {
        if (outSize > 0) out[0] = '\0';
        return -1;
    }

    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const unsigned char* const end = p + inLength;
    char* o = out;
    while (end - p >= 3) {
        const uint32_t bits = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        std::memcpy(o, kPairs.pair[bits >> 12], 2);
        std::memcpy(o + 2, kPairs.pair[bits & 0xfff], 2);
        p += 3;
        o += 4;
    }
    if (end - p == 1) {
        const uint32_t bits = uint32_t{p[0]} << 16;
        o[0] = kAlphabet[bits >> 18];
        o[1] = kAlphabet[(bits >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
        o += 4;
    } else if (end - p == 2) {
        const uint32_t bits = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8);
        o[0] = kAlphabet[bits >> 18];
        o[1] = kAlphabet[(bits >> 12) & 63];
        o[2] = kAlphabet[(bits >> 6) & 63];
        o[3] = '=';
        o += 4;
    }
    *o = '\0';
    return static_cast<int>(o - out);
}
