// Trace lines of the next-hop area: the same text on the console (debug
// mode) and in the senderlog (while it is enabled).
#pragma once

void HopTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
