// GetModuleFileName over /proc/self/exe.
#include "platform/base/module.h"

#include "platform/base/lasterror.h"

#include <cerrno>
#include <unistd.h>

DWORD GetModuleFileName(HANDLE module, char* buffer, DWORD size)
{
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    ssize_t n = readlink("/proc/self/exe", buffer, size);
    if (n < 0) {
        SetLastError(WinErrorFromErrno(errno));
        buffer[0] = '\0';
        return 0;
    }
    // readlink adds no NUL and cuts silently at `size`, so a full buffer may hold a cut path: with
    // size 10, a 9-byte path passes and a 10-byte one is refused.
    if (static_cast<DWORD>(n) >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        buffer[0] = '\0';
        return 0;
    }
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}
