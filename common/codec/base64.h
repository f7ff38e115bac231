// Base64 of RFC 2045 for SMTP AUTH and IMAP4 AUTHENTICATE: the standard
// alphabet, "=" padding, no line breaks on output.
#pragma once

// 0-63 for a character of the alphabet, -1 for "=", -2 for anything else.
int Base64CharValue(int ch);

// Decodes inLength characters of `in` into `out`, which stays NUL-terminated
// after every byte. Characters outside the alphabet are skipped, a trailing
// partial group is dropped, and "=" in a group ends the decoding (after the
// first byte when third, after the second when fourth, at once when first or
// second). Returns the number of bytes, or -1 as soon as one more byte would
// pass outSize - 1 (the bytes written so far stay).
int Base64Decode(const char* in, int inLength, char* out, int outSize);

// Encodes inLength bytes of `in` into 4 * ceil(inLength / 3) characters and
// a NUL. Returns the number of characters; when they and the NUL do not fit
// in outSize, writes "" (if outSize > 0) and returns -1.
int Base64Encode(const char* in, int inLength, char* out, int outSize);
