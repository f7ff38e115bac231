// AgentEvent (see agentevent.h).
#include "delivery/spool/agentevent.h"

#include "platform/eventlog/eventlog.h"

// Registers the source "zovds", reports `text` as the single string of an event with ID 0, and
// deregisters the handle.
void AgentEvent(WORD type, const std::string& text)
{
    HANDLE source = RegisterEventSource(nullptr, "zovds");
    if (!source) {
        return;
    }
    const char* strings[1] = {text.c_str()};
    ReportEvent(source, type, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}
