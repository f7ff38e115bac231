// The stop event a service's start routine waits on, and a stop asked for
// before that event exists: the control thread may ask at any moment, and
// a stop that comes too early is kept and applied once the event is made.
#pragma once
#include "platform/base/wintypes.h"

#include <mutex>

class StopSignal {
public:
    // Makes the manual-reset event (null when that fails); set at once when
    // a stop was asked for already.
    HANDLE Create();
    // Closes the event; a later stop is only marked.
    void Close();
    // Marks the stop asked for, runs `alsoUnderLock` (when given) while the
    // mark is held, then sets the event if it exists.
    void Request(void (*alsoUnderLock)() = nullptr);
    // Whether a stop was asked for.
    bool Requested();
    // The event's wait descriptor, -1 while there is no event.
    int WaitDescriptor();

private:
    std::mutex mutex_;
    HANDLE event_ = nullptr;
    bool requested_ = false;
};
