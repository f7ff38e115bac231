// MD5 of RFC 1321 for APOP and CRAM-MD5, in the reference layout: the
// context, the block transform and the little-endian byte-order routines.
#pragma once
#include <cstdint>

struct Md5Context {
    uint32_t state[4];        // A, B, C, D
    uint32_t count[2];        // message length in bits, low word first
    unsigned char buffer[64]; // the pending partial block
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const void* data, unsigned length);
// Writes the 16-byte digest and clears the context.
void Md5Final(unsigned char digest[16], Md5Context* context);

// One 64-byte block into the state.
void Md5Transform(uint32_t state[4], const unsigned char block[64]);

// 32-bit words to little-endian bytes and back; length counts bytes and is
// a multiple of 4.
void Md5Encode(unsigned char* output, const uint32_t* input, unsigned length);
void Md5Decode(uint32_t* output, const unsigned char* input, unsigned length);

// MD5 of `length` bytes in one call.
void Md5Digest(const void* data, unsigned length, unsigned char digest[16]);
