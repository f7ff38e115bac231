// WaitForSingleObject and WaitForMultipleObjects over the wait descriptors
// of kernel objects: poll until one is readable, then take it (an auto-reset
// event only counts when this wait won its signal).
#include "platform/base/lasterror.h"
#include "platform/ipc/event.h"
#include "platform/ipc/ipc.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <poll.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Gives poll the time left, with -1 for no limit. Rounding up matters: 0.4 ms left becomes 1,
// where 0 would end the wait early.
int PollTimeout(DWORD milliseconds, Clock::time_point deadline)
{
    if (milliseconds == INFINITE) {
        return -1;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    // A DWORD can exceed INT_MAX. The clamped poll then ends early and the caller's loop goes
    // round again.
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

} // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (waitAll) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    std::vector<KernelObject*> objects(count);
    std::vector<pollfd> fds(count);
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = FromHandle<KernelObject>(handles[i]);
        int fd = objects[i] ? objects[i]->WaitDescriptor() : -1;
        // All handles are checked before the first poll, so a bad one fails the wait even if
        // another is signalled.
        if (fd < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        fds[i] = pollfd{fd, POLLIN, 0};
    }
    // One fixed deadline serves all rounds, so interruptions do not lengthen the wait.
    const Clock::time_point deadline =
        milliseconds == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int timeout = PollTimeout(milliseconds, deadline);
        int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetLastError(WinErrorFromErrno(errno));
            return WAIT_FAILED;
        }
        // Scanning upwards gives the lowest index. `n` is not counted down; it only skips the scan
        // when poll found nothing.
        for (DWORD i = 0; i < count && n > 0; ++i) {
            if (fds[i].revents & POLLNVAL) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            auto* event = dynamic_cast<EventObject*>(objects[i]);
            // Another thread may take an auto-reset signal between poll and TryTake. The scan then
            // moves on to later handles.
            if (!event || event->ManualReset() || event->TryTake()) {
                return WAIT_OBJECT_0 + i;
            }
        }
        // Only a poll made with no time left ends the wait. After a lost signal the loop polls
        // again for the remainder.
        if (timeout == 0) {
            return WAIT_TIMEOUT;
        }
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
