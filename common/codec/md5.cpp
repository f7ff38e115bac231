// MD5 of RFC 1321. The transform reads the block's words straight from the
// input and Md5Update hashes whole blocks in place, so long inputs run at the
// speed of the round functions alone.
#include "common/codec/md5.h"

#include <bit>
#include <cstring>

namespace {

// Hashes a message piece by piece: Md5Update counts the bits and passes whole 64-byte blocks to
// TransformBlocks, and Md5Final pads, appends the length and writes out the state. Between calls
// the buffer holds just the unfinished block, whose fill level is derived from the bit count
// rather than stored. Md5Init must come first, and again after Md5Final, which wipes the context.
// The load and store helpers give the same result on hosts of either byte order.
inline uint32_t LoadLe32(const unsigned char* p)
{
    uint32_t word;
    // memcpy allows input at any alignment.
    std::memcpy(&word, p, 4);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    return word;
}

// 0x67452301 is stored as the bytes 01 23 45 67.
inline void StoreLe32(unsigned char* p, uint32_t word)
{
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    std::memcpy(p, &word, 4);
}

// The four auxiliary functions, in forms with short dependency chains.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Takes the bits of x where z is 1 and those of y where z is 0.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Computes a = b + rotl(a + f(b, c, d) + x + t, s); the sums wrap modulo 2^32 by design.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                     \
    do {                                                                                                     \
        (a) += f((b), (c), (d)) + (x) + (t);                                                                 \
        (a) = std::rotl((a), (s));                                                                           \
        (a) += (b);                                                                                          \
    } while (0)

// With blocks at 0 the state stays as it is and data is not read, which Md5Update relies on.
void TransformBlocks(uint32_t state[4], const unsigned char* data, size_t blocks)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = LoadLe32(data + 4 * i);
        // Kept to be added back after the 64 steps.
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // The variables change roles from step to step instead of being moved, and are back in
        // place after every four. This round takes the words in order.
        MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7);
        MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12);
        MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17);
        MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22);
        MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7);
        MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12);
        MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17);
        MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22);
        MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7);
        MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12);
        MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17);
        MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22);
        MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7);
        MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12);
        MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17);
        MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22);

        // The word index starts at 1 and advances by 5 modulo 16: 1, 6, 11, 0.
        MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562, 5);
        MD5_STEP(G, d, a, b, c, x[6], 0xc040b340, 9);
        MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51, 14);
        MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
        MD5_STEP(G, a, b, c, d, x[5], 0xd62f105d, 5);
        MD5_STEP(G, d, a, b, c, x[10], 0x02441453, 9);
        MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681, 14);
        MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
        MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6, 5);
        MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6, 9);
        MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87, 14);
        MD5_STEP(G, b, c, d, a, x[8], 0x455a14ed, 20);
        MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905, 5);
        MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8, 9);
        MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9, 14);
        MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

        // The index starts at 5 and advances by 3: 5, 8, 11, 14, 1.
        MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4);
        MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11);
        MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16);
        MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23);
        MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4);
        MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11);
        MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16);
        MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23);
        MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4);
        MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11);
        MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16);
        MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23);
        MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4);
        MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11);
        MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16);
        MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23);

        // The index starts at 0 and advances by 7: 0, 7, 14, 5.
        MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6);
        MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10);
        MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15);
        MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21);
        MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6);
        MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10);
        MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15);
        MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21);
        MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6);
        MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15);
        MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21);
        MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6);
        MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10);
        MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_STEP

} // namespace

void Md5Init(Md5Context* context)
{
    // A zero count also marks the buffer as empty, so its bytes need no clearing.
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void Md5Update(Md5Context* context, const void* data, unsigned length)
{
    const auto* input = static_cast<const unsigned char*>(data);
    // Bytes pending in the buffer: a count of 800 bits is 100 bytes, so index is 36.
    unsigned index = (context->count[0] >> 3) & 0x3f;

    // The bit count is 64 bits wide in two words.
    const uint32_t bitsLow = static_cast<uint32_t>(length) << 3;
    context->count[0] += bitsLow;
    // A sum smaller than what was added has wrapped, so one is carried into the high word.
    if (context->count[0] < bitsLow) context->count[1]++;
    // Adds the three bits that the shift by 3 pushed out: a length of 2^29 bytes gives bitsLow 0
    // and adds 1 here.
    context->count[1] += static_cast<uint32_t>(length) >> 29;

    const unsigned partLength = 64 - index;
    unsigned i = 0;
    // With index 36 and length 100, 28 bytes complete the pending block, one block of 64 is hashed
    // from the input, and 8 bytes remain for the buffer.
    if (length >= partLength) {
        if (index != 0) {
            std::memcpy(&context->buffer[index], input, partLength);
            TransformBlocks(context->state, context->buffer, 1);
            i = partLength;
        }
        const unsigned blocks = (length - i) / 64;
        TransformBlocks(context->state, input + i, blocks);
        i += blocks * 64;
        // The pending block is used up, so the tail goes to the start of the buffer.
        index = 0;
    }
    // Skipped when the input ends on a block boundary or is empty.
    if (length > i) std::memcpy(&context->buffer[index], input + i, length - i);
}

void Md5Final(unsigned char digest[16], Md5Context* context)
{
    static const unsigned char kPadding[64] = {0x80};
    unsigned char bits[8];
    // The length is saved before padding, because the Md5Update calls below add to the count.
    Md5Encode(bits, context->count, 8);

    // Pad to 56 bytes modulo 64, then the bit length.
    const unsigned index = (context->count[0] >> 3) & 0x3f;
    // Index 10 needs 46 bytes and index 60 needs 60, running into another block. The range is 1 to
    // 64, so the 0x80 byte is always included and kPadding is long enough.
    const unsigned padLength = index < 56 ? 56 - index : 120 - index;
    Md5Update(context, kPadding, padLength);
    // These 8 bytes complete the last block, so Md5Update hashes it and nothing stays pending.
    Md5Update(context, bits, 8);

    Md5Encode(digest, context->state, 16);
    explicit_bzero(context, sizeof *context);
}

// Works on a bare state, with no bit count or padding.
void Md5Transform(uint32_t state[4], const unsigned char block[64])
{
    TransformBlocks(state, block, 1);
}

void Md5Encode(unsigned char* output, const uint32_t* input, unsigned length)
{
    // i counts words while j counts bytes, so a length of 16 writes four words.
    for (unsigned i = 0, j = 0; j < length; ++i, j += 4) StoreLe32(output + j, input[i]);
}

void Md5Decode(uint32_t* output, const unsigned char* input, unsigned length)
{
    for (unsigned i = 0, j = 0; j < length; ++i, j += 4) output[i] = LoadLe32(input + j);
}

// The local context needs no wiping here, since Md5Final does it.
void Md5Digest(const void* data, unsigned length, unsigned char digest[16])
{
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, data, length);
    Md5Final(digest, &context);
}
