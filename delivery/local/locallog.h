// Log lines of local delivery: the console trace in debug mode and the
// senderlog while it is enabled, with one call.
#pragma once

// printf format; the text should end with "\n".
void LocalLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
