// Formatting and routing of the maildrop's trace lines.
#include "access/maildrop/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

void ConsoleSink(const void*, const char* text, bool logOnly)
{
    if (!logOnly) {
        std::printf("%s\n", text);
    }
}

// Never null, because the setter swaps a null sink for ConsoleSink, so MaildropTrace calls the
// loaded pointer unchecked; atomic, so threads may trace while it is replaced.
std::atomic<MaildropTraceSink> g_sink{ConsoleSink};

std::string Format(const char* format, va_list args)
{
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // a second pass.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        return {};
    }
    // n leaves out the terminating null: 511 characters still fit, 512 were cut and need the
    // second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        return std::string(small, static_cast<size_t>(n));
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

} // namespace

void SetMaildropTraceSink(MaildropTraceSink sink) { g_sink.store(sink ? sink : ConsoleSink); }

void MaildropTrace(const void* session, bool logOnly, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    // The text dies with this call, so a sink that keeps it must copy it.
    g_sink.load()(session, text.c_str(), logOnly);
}

void MaildropConsole(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    // One call per line, so lines of several threads stay whole.
    std::fwrite(text.data(), 1, text.size(), stdout);
}
