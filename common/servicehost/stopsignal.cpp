// StopSignal (see stopsignal.h).
#include "common/servicehost/stopsignal.h"

#include "platform/base/handle.h"
#include "platform/ipc/ipc.h"

// Keeps a stop request and its event consistent under one mutex: a request made before Create() is
// remembered and sets the new event, and one made after Close() touches no closed handle. Once
// marked, a request stays marked for the object's life.
HANDLE StopSignal::Create()
{
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::lock_guard lock(mutex_);
    event_ = event;
    if (event && requested_) {
        SetEvent(event);
    }
    return event;
}

void StopSignal::Close()
{
    std::lock_guard lock(mutex_);
    if (event_) {
        CloseHandle(event_);
        event_ = nullptr;
    }
}

void StopSignal::Request(void (*alsoUnderLock)())
{
    std::lock_guard lock(mutex_);
    requested_ = true;
    // The callback must not call back into this object, as the mutex is not recursive.
    if (alsoUnderLock) {
        alsoUnderLock();
    }
    if (event_) {
        SetEvent(event_);
    }
}

bool StopSignal::Requested()
{
    std::lock_guard lock(mutex_);
    return requested_;
}

int StopSignal::WaitDescriptor()
{
    std::lock_guard lock(mutex_);
    return event_ ? static_cast<KernelObject*>(event_)->WaitDescriptor() : -1;
}
