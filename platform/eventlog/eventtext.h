// Building one event-log line: the escaping that keeps every event on one
// line, and the type words. Shared by the writer and its tests.
#pragma once
#include "platform/base/wintypes.h"

#include <string>
#include <string_view>

// Tab, newline, CR and backslash as \t \n \r \\, other control bytes
// (below 0x20 and 0x7f) as \xHH; every other byte unchanged.
std::string EscapeEventText(std::string_view text);

// "ERROR", "WARNING", "INFORMATION", "SUCCESS"; nullptr for another type.
const char* EventTypeWord(WORD type);
