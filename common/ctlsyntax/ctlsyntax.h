// Value scanning of the per-user control file NQT.CTL: a line is a key name
// followed by a blank or "=" and the value. Readers find the first blank or
// "=" after the key and hand a pointer to it to one of these functions.
// Used by the delivery agent's control-file reader and the mail-control
// editors of the account manager and the CGI.
#pragma once

// Unless `p` points at the terminating NUL, steps past the character at `p`,
// then past every following blank and "="; returns the first other
// character (the value, or the NUL). A null `p` gives null.
const char* SkipCtlSeparators(const char* p);

// Like SkipCtlSeparators, but skips only "=" after the first character, so
// a value made of blanks survives.
const char* SkipCtlEquals(const char* p);
