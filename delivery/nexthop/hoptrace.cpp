// HopTrace: one formatted line to both trace outputs of the agent.
#include "delivery/nexthop/hoptrace.h"

#include "delivery/agentstate.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void HopTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) {
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    ConsoleTrace("%s", text.c_str());
    SenderLogf("%s", text.c_str());
}
