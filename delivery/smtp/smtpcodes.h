// The SMTP client's reading of the codes a dialogue ends with: the
// conversion of the last reply into the dialogue's result and the choice
// between a deferral and an immediate failure. Pure functions.
#pragma once
#include "platform/base/wintypes.h"

#include <string_view>

// The number formed by the leading digits of the first three characters
// of `replyText` (0 without any).
int ReplyCode(std::string_view replyText);

// The result of a dialogue that did not deliver: the code of `replyText`;
// 0 while the greeting phase lasts; after it, 553 for a 554 while EHLO or
// HELO was accepted and DATA not yet sent, and for a code below 500 when a
// recipient was refused.
int DialogueResultCode(std::string_view replyText, bool greetingPhase, bool afterHelo, DWORD refusedCount);

// True when the failure `code` defers: 0, -1 and 4xx always; any code
// while the stored try number is odd (that try went to the domain's own
// address); 505 and above except 554 while `nextTry` is below
// `sendRefusalTime`.
bool FailureDefers(int code, unsigned nextTry, unsigned storedTry, DWORD sendRefusalTime);
