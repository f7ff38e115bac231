// The export format of zovreg and its import: a header line, then for each
// key a "key" line with its escaped path and one "value" line per value
// (escaped name, decimal type, hex data), so every byte comes back.
#pragma once
#include "platform/base/wintypes.h"

#include <iosfwd>
#include <string>

inline constexpr const char* kDumpHeader = "zovreg export 1";

// Writes the tree at `keyPath` ("" for the whole registry). On failure the
// code and the path that failed.
LONG ExportTree(const std::string& keyPath, std::ostream& out, std::string* failedPath);
// Reads a dump and creates its keys and values (existing ones stay). A
// malformed dump changes nothing; false with the reason in `error`.
bool ImportDump(std::istream& in, std::string* error);
