// The event object behind CreateEvent, shared by the waits and the pipe's
// overlapped connect (which signals the caller's event from its thread).
#pragma once
#include "platform/base/handle.h"

class EventObject : public KernelObject {
public:
    EventObject(int fd, bool manualReset) : fd_(fd), manualReset_(manualReset) {}
    ~EventObject() override;
    EventObject(const EventObject&) = delete;
    EventObject& operator=(const EventObject&) = delete;

    int WaitDescriptor() const override { return fd_; }
    bool ManualReset() const { return manualReset_; }
    // Takes the signal of an auto-reset event; false when another waiter
    // took it first.
    bool TryTake() const;

private:
    int fd_;
    bool manualReset_;
};

// Sets an event given by its eventfd (a duplicate stays valid even when the
// caller closes the handle first).
bool SignalEventDescriptor(int fd);
