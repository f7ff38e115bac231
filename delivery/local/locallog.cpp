// LocalLog (see locallog.h).
#include "delivery/local/locallog.h"

#include "delivery/spool/agentstate.h"

#include <cstdarg>

// Passes the format and its arguments on to AgentTraceV as one va_list.
void LocalLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AgentTraceV(format, args);
    va_end(args);
}
