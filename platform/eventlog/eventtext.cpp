// Escaping and type words of the event-log line format.
#include "platform/eventlog/eventtext.h"

#include "platform/eventlog/eventlog.h"

std::string EscapeEventText(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // char may be signed; without the cast a byte such as 0xc3 would be negative, pass the
        // test for < 0x20 and index kHex wrongly.
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        // Escaping the backslash keeps a literal "\t" in the text distinct from an escaped tab.
        case '\\': out += "\\\\"; break;
        default:
            if (u < 0x20 || u == 0x7f) {
                // The byte 0x1b has the halves 1 and 11 and becomes \x1b.
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 0x0f];
            } else {
                out += c;
            }
        }
    }
    return out;
}

const char* EventTypeWord(WORD type)
{
    // Matched as whole values, not as flags: 3 gives nullptr.
    switch (type) {
    case EVENTLOG_ERROR_TYPE: return "ERROR";
    case EVENTLOG_WARNING_TYPE: return "WARNING";
    case EVENTLOG_INFORMATION_TYPE: return "INFORMATION";
    case EVENTLOG_SUCCESS: return "SUCCESS";
    default: return nullptr;
    }
}
