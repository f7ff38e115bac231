// CloseHandle for every kernel object of the layer.
#include "platform/base/handle.h"

#include "platform/base/lasterror.h"

BOOL CloseHandle(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete static_cast<KernelObject*>(handle);
    return TRUE;
}
