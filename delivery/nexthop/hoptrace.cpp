// HopTrace: one formatted line to both trace outputs of the agent.
#include "delivery/nexthop/hoptrace.h"

#include "delivery/spool/agentstate.h"

#include <cstdarg>

void HopTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AgentTraceV(format, args);
    va_end(args);
}
