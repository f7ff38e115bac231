// Kernel-object handles of the layer. Every facility that hands out a
// HANDLE (events, pipes, logon tokens, ...) derives its object from
// KernelObject, so one CloseHandle serves them all.
#pragma once
#include "platform/base/wintypes.h"

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // A descriptor that becomes readable when the object is signalled, for
    // the waits of platform/ipc; -1 when the object cannot be waited on.
    virtual int WaitDescriptor() const { return -1; }
};

inline HANDLE ToHandle(KernelObject* object) { return static_cast<HANDLE>(object); }

// The object behind a handle, or nullptr for null and INVALID_HANDLE_VALUE.
template <class T>
T* FromHandle(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return dynamic_cast<T*>(static_cast<KernelObject*>(handle));
}

// Destroys the object; FALSE with ERROR_INVALID_HANDLE for null or invalid.
BOOL CloseHandle(HANDLE handle);
