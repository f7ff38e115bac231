// Escaping, hex and data parsing of zovreg.
#include "tools/zovreg/regtext.h"

#include "common/codec/hex.h"
#include "platform/registry/registry.h"

#include <cstring>

namespace {
// Turns registry names and data into one printable line, and command-line words back into stored
// bytes. ValueLine escapes the name, adds the type word and picks decimal, hex or escaped text by
// type; BuildSetData goes the other way through ParseDword and BytesOfHex. The two directions do
// not mirror each other: "names" is accepted as input but is stored and shown as "binary", and
// "type:N" is output only. Parsers report bad input as nullopt, or as false with a message.
const char kHex[] = "0123456789abcdef";
} // namespace

std::string EscapeBytes(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // Plain char may be signed, so 0xc3 could be negative; the range test and the kHex index
        // below need the value as 0..255.
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // Tab, newline, CR and backslash have left the switch already. The rest of the control
            // bytes, DEL and everything from 0x80 up become four characters: byte 0xc3 gives \xc3,
            // so UTF-8 text comes out as escapes too.
            if (u < 0x20 || u >= 0x7f) {
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::optional<std::string> UnescapeBytes(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) {
            return std::nullopt;  // never written raw (a CRLF file, say)
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the text has nothing
        // to name and is refused.
        if (++i >= text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            // Here i is at the x, and both digits must lie inside the text. For \x4 the size is 3
            // and i is 1, so 3 >= 3 refuses it; \x41 has size 4 and gives 4 * 16 + 1 = 65, an "A".
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            int hi = HexDigitValue(text[i + 1]);
            int lo = HexDigitValue(text[i + 2]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits; the loop's own ++i then moves past the last one.
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::string HexOf(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        unsigned char u = static_cast<unsigned char>(c);
        out += kHex[u >> 4];
        out += kHex[u & 15];
    }
    return out;
}

std::optional<std::string> BytesOfHex(std::string_view hex)
{
    // An even length keeps hex[i + 1] in range below. Empty input passes and gives an empty
    // string, not nullopt.
    if (hex.size() % 2) {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigitValue(hex[i]), lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string TypeName(DWORD type)
{
    switch (type) {
    case REG_NONE:
        return "none";
    case REG_SZ:
        return "sz";
    case REG_EXPAND_SZ:
        return "expand_sz";
    case REG_BINARY:
        return "binary";
    case REG_DWORD:
        return "dword";
    case REG_MULTI_SZ:
        return "multi_sz";
    default:
        return "type:" + std::to_string(type);
    }
}

std::optional<DWORD> ParseDword(std::string_view text)
{
    unsigned base = 10;
    // A bare "0x" is too short for this test, so it is read as decimal and fails on the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Ten digits are enough for 4294967295, and with ten hex digits the 64-bit sum still cannot
    // overflow before the range check. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = HexDigitValue(c);
        // HexDigitValue also accepts a to f, so in base 10 the comparison with base is what
        // refuses them.
        if (digit < 0 || static_cast<unsigned>(digit) >= base) {
            return std::nullopt;
        }
        value = value * base + static_cast<unsigned>(digit);
    }
    if (value > 0xffffffffULL) {
        return std::nullopt;
    }
    return static_cast<DWORD>(value);
}

bool BuildSetData(std::string_view typeName, const std::vector<std::string>& data, TypedData* out,
                  std::string* error)
{
    // Only the bytes are reset. After a false return the type and part of the bytes may be filled
    // in, so callers must ignore the output then.
    out->bytes.clear();
    if (typeName == "dword") {
        if (data.size() != 1) {
            *error = "dword takes one number";
            return false;
        }
        auto value = ParseDword(data[0]);
        if (!value) {
            *error = "bad dword: " + data[0];
            return false;
        }
        out->type = REG_DWORD;
        // Copies the number in the machine's own byte order, which ValueLine reads back the same
        // way.
        out->bytes.assign(reinterpret_cast<const char*>(&*value), sizeof(DWORD));
        return true;
    }
    if (typeName == "sz" || typeName == "expand_sz") {
        if (data.size() != 1) {
            *error = std::string(typeName) + " takes one text";
            return false;
        }
        out->type = typeName == "sz" ? REG_SZ : REG_EXPAND_SZ;
        out->bytes = data[0];  // stored without a NUL, as the suite's writers do
        return true;
    }
    if (typeName == "multi_sz") {
        // Entries separated by single NULs, none after the last.
        out->type = REG_MULTI_SZ;
        for (size_t i = 0; i < data.size(); ++i) {
            if (i) {
                out->bytes += '\0';
            }
            out->bytes += data[i];
        }
        return true;
    }
    if (typeName == "names") {
        // NUL-terminated names run together, kept as binary.
        out->type = REG_BINARY;
        for (const std::string& name : data) {
            // An empty name would be stored as a lone NUL, which a reader could not tell from an
            // end mark.
            if (name.empty()) {
                *error = "names cannot hold an empty name";
                return false;
            }
            out->bytes += name;
            out->bytes += '\0';
        }
        return true;
    }
    if (typeName == "binary") {
        out->type = REG_BINARY;
        // Each argument must hold whole bytes by itself: "00FF" "7f" gives three bytes, while "0"
        // "0" is refused.
        for (const std::string& hex : data) {
            auto bytes = BytesOfHex(hex);
            if (!bytes) {
                *error = "bad hex: " + hex;
                return false;
            }
            out->bytes += *bytes;
        }
        return true;
    }
    *error = "unknown type: " + std::string(typeName);
    return false;
}

std::string ValueLine(std::string_view name, DWORD type, std::string_view bytes)
{
    // Escaping turns a tab in the name into \t, so the raw tabs added below can only be field
    // separators.
    std::string line = EscapeBytes(name);
    line += '\t';
    line += TypeName(type);
    line += '\t';
    // A REG_DWORD of another length is not read as a number and falls through to the escaped form.
    if (type == REG_DWORD && bytes.size() == sizeof(DWORD)) {
        DWORD value;
        std::memcpy(&value, bytes.data(), sizeof(value));
        line += std::to_string(value);
    } else if (type == REG_BINARY || type == REG_NONE || type > REG_MULTI_SZ) {
        line += HexOf(bytes);
    } else {
        line += EscapeBytes(bytes);
    }
    return line;
}
