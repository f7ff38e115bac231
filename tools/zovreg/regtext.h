// Text forms of registry data for zovreg: the escaped rendering of names and
// bytes, hex, type names and the parsing of the command line's data.
#pragma once
#include "platform/base/wintypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// "\\", "\t", "\n", "\r" and every byte outside printable ASCII as \xHH.
std::string EscapeBytes(std::string_view bytes);
// The reverse of EscapeBytes; nullopt for a malformed escape or a byte
// EscapeBytes never leaves raw.
std::optional<std::string> UnescapeBytes(std::string_view text);

std::string HexOf(std::string_view bytes);
// Hex digits in pairs (either case); nullopt for anything else.
std::optional<std::string> BytesOfHex(std::string_view hex);

// "dword", "sz", ... for the types of the suite, else "type:N".
std::string TypeName(DWORD type);

// Decimal or 0x-prefixed hex, up to 0xFFFFFFFF.
std::optional<DWORD> ParseDword(std::string_view text);

// The stored bytes and type for `zovreg set`; the error text names the
// fault for a usage message.
struct TypedData {
    DWORD type = 0;
    std::string bytes;
};
bool BuildSetData(std::string_view typeName, const std::vector<std::string>& data, TypedData* out,
                  std::string* error);

// NAME<TAB>TYPE<TAB>DATA as `zovreg get` prints it (no line end).
std::string ValueLine(std::string_view name, DWORD type, std::string_view bytes);
