// HMAC-MD5 of RFC 2104 in lower-case hex, for CRAM-MD5 answers and checks.
#pragma once

// HMAC-MD5 of the NUL-terminated text under the NUL-terminated key; a key
// longer than 64 bytes is replaced by its MD5 digest. `out` gets 32 hex
// digits and a NUL.
void HmacMd5Hex(const char* text, const char* key, char out[33]);
