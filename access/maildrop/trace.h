// Trace lines of the logon check and the maildrop. Each goes to the console
// and, through the sink the server installs, to its receive trace log;
// "log only" lines skip the console. The session pointer only tells the
// sink which connection a line belongs to.
#pragma once

// `text` has no line end. `logOnly`: not for the console.
using MaildropTraceSink = void (*)(const void* session, const char* text, bool logOnly);

// The default sink prints console lines on standard output and has no log.
void SetMaildropTraceSink(MaildropTraceSink sink);

void MaildropTrace(const void* session, bool logOnly, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Console only, with the text as given (its own "\n").
void MaildropConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
