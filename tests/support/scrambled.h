// Test support of the suite: ScrambledText of a plain text as the account
// manager writes it, built independently of the codec under test so the
// tests that store passwords check the reader against a second writer.
#pragma once
#include <cstdio>
#include <string>

namespace scrambled {

inline std::string Scramble(const std::string& plain, unsigned char key)
{
    std::string out = "\xFF";
    out += static_cast<char>(key);
    char hex[3];
    for (unsigned char c : plain) {
        std::snprintf(hex, sizeof hex, "%02x", c ^ key);
        out += hex;
    }
    return out;
}

} // namespace scrambled
