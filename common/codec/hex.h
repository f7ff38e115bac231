// The lower-case hex form of a 16-byte digest, as APOP and CRAM-MD5 send
// it, and the value of one hex digit for the readers of hex texts.
#pragma once

// Each byte as "%02x", in order, then a NUL.
void DigestToHex(const unsigned char digest[16], char out[33]);

// 0-15 for a hex digit of either case, -1 for anything else.
int HexDigitValue(char c);
