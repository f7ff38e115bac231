// Message texts of the layer's status codes, the stand-in for the system's
// message table. Every text ends with "\r\n", as callers that cut the line
// end expect.
#pragma once
#include "platform/base/wintypes.h"

// The text of `code`, or nullptr when the layer has none.
const char* SystemMessageText(DWORD code);
