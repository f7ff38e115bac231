// Event log entries the delivery agent writes while it runs (recovery of
// the queue, refused control-file modules): one text under the agent's
// own source.
#pragma once
#include "platform/base/wintypes.h"

#include <string>

// One entry of `type` (EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE, ...)
// holding `text`; nothing when the source cannot be opened.
void AgentEvent(WORD type, const std::string& text);
