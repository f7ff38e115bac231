// This program's own file path.
#pragma once
#include "platform/base/wintypes.h"

// Writes the absolute path of the running program (readlink of
// /proc/self/exe) into `buffer`; returns its length, or 0 with the last error
// set when it cannot be read or does not fit with its NUL
// (ERROR_INSUFFICIENT_BUFFER): a cut path is never returned.
DWORD GetModuleFileName(HANDLE module, char* buffer, DWORD size);
