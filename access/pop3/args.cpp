// Argument parsing of the POP3 commands: numbers range-checked (a value
// that does not fit is invalid, never wrapped), message numbers checked
// against the maildrop.
#include <cstring>
#include <limits>

#include "access/pop3/engine.h"
#include "access/maildrop/transfer.h"

size_t CommandLength(const POP3_SESSION& s) { return std::strlen(s.szCommand); }

bool HasArgument(const POP3_SESSION& s) { return std::strchr(s.szCommand, ' ') != nullptr; }

const char* ArgumentText(const POP3_SESSION& s)
{
    const char* blank = std::strchr(s.szCommand, ' ');
    return blank ? blank + 1 : "";
}

bool ParseNumberAt(const char* text, size_t offset, int64_t* value, const char** end)
{
    size_t length = std::strlen(text);
    if (length <= offset) {
        return false;
    }
    const char* p = text + offset;
    while (*p == ' ') {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9') {
        return false;
    }
    // Accumulate as a negative number so that INT64_MIN fits too.
    int64_t v = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    while (*p >= '0' && *p <= '9') {
        int digit = *p - '0';
        if (v < (kMin + digit) / 10) {
            return false;
        }
        v = v * 10 - digit;
        ++p;
    }
    if (!negative) {
        if (v == kMin) {
            return false;
        }
        v = -v;
    }
    *value = v;
    if (end) {
        *end = p;
    }
    return true;
}

namespace {

bool CheckNumber(POP3_SESSION& s, bool readable, int64_t value, uint32_t* number)
{
    if (!s.pDirectory) {
        SetReply(s, kReplyNoSuchMessage);
        return false;
    }
    if (!readable || value < 1 || !IsLiveMessage(s.pDirectory, static_cast<uint64_t>(value))) {
        SetReply(s, kReplyNoCommand);
        return false;
    }
    *number = static_cast<uint32_t>(value);
    return true;
}

} // namespace

bool TakeMessageNumber(POP3_SESSION& s, uint32_t* number)
{
    int64_t value = 0;
    bool readable = ParseNumberAt(s.szCommand, 5, &value);
    return CheckNumber(s, readable, value, number);
}

bool TakeTopArguments(POP3_SESSION& s, uint32_t* number, uint64_t* lines)
{
    int64_t value = 0;
    const char* end = nullptr;
    bool readable = ParseNumberAt(s.szCommand, 4, &value, &end);
    int64_t count = 0;
    if (readable) {
        const char* p = end;
        while (*p == ' ') {
            ++p;
        }
        // A count that is there but does not fit is as invalid as a bad
        // number; an unreadable one counts as 0.
        if ((*p >= '0' && *p <= '9') || ((*p == '-' || *p == '+') && p[1] >= '0' && p[1] <= '9')) {
            readable = ParseNumberAt(p, 0, &count);
        }
    }
    if (!CheckNumber(s, readable, value, number)) {
        return false;
    }
    *lines = count < 0 ? kAllLines : static_cast<uint64_t>(count);
    return true;
}
