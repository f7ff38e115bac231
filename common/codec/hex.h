// The lower-case hex form of a 16-byte digest, as APOP and CRAM-MD5 send it.
#pragma once

// Each byte as "%02x", in order, then a NUL.
void DigestToHex(const unsigned char digest[16], char out[33]);
