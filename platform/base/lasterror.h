// The calling thread's last error code, as the layer's calls leave it.
#pragma once
#include "platform/base/wintypes.h"

DWORD GetLastError();
void SetLastError(DWORD code);

// The system error code that matches a C library errno value.
DWORD WinErrorFromErrno(int err);
