// The text reader both registry families share once they have opened (or
// failed to open) their key: the caller's default, the NUL rule of a text
// that fills the buffer, and the counts the readers return.
#pragma once
#include "platform/registry/registry.h"

// Reads `valueName` of `handle` into `buffer` (bufferSize > 0) and closes
// the handle. A null handle (the key did not open) leaves the default and
// returns bufferSize. A value that cannot be read leaves the default, or ""
// with `emptyOnMissingValue`; a stored text leaves nothing of the default
// behind it. Returns the stored count, at most bufferSize for a text too
// long for the buffer and its NUL, 0 for a missing value.
DWORD ReadKeyText(HKEY handle, const char* valueName, const char* defaultText, char* buffer, DWORD bufferSize,
                  bool emptyOnMissingValue);
