// Events on eventfd: the counter above zero is the signalled state, a read
// resets it. Several SetEvent calls before a reset still make one signal,
// so an auto-reset event releases exactly one waiter per signalled period.
#include "platform/ipc/event.h"

#include "platform/base/lasterror.h"
#include "platform/ipc/ipc.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

EventObject::~EventObject() { close(fd_); }

bool EventObject::TryTake() const
{
    std::uint64_t value = 0;
    return read(fd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

bool SignalEventDescriptor(int fd)
{
    std::uint64_t one = 1;
    ssize_t n;
    do {
        n = write(fd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof one);
}

HANDLE CreateEvent(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, const char* name)
{
    if (name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    int fd = eventfd(initialState ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return nullptr;
    }
    return ToHandle(new EventObject(fd, manualReset != FALSE));
}

BOOL SetEvent(HANDLE event)
{
    EventObject* e = FromHandle<EventObject>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!SignalEventDescriptor(e->WaitDescriptor())) {
        SetLastError(WinErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    EventObject* e = FromHandle<EventObject>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->TryTake();
    return TRUE;
}
