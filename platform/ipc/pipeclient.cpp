// The client side of the named pipes: connect once and close, which is all
// a doorbell or a single-instance probe needs.
#include "platform/base/lasterror.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/pipepath.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A socket file left behind by a dead server answers ECONNREFUSED, so it is reported like a name
// that was never served.
DWORD ConnectError(int err)
{
    switch (err) {
    case ENOENT:
    case ECONNREFUSED:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND; // no server holds the name
    default: return WinErrorFromErrno(err);
    }
}

// Connects `fd` to `addr`, retrying while the server's queue is full.
DWORD ConnectWithin(int fd, const sockaddr_un& addr, socklen_t length, DWORD timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // For INFINITE the deadline is a dummy; both places that use it test for INFINITE first.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs == INFINITE ? 0 : timeoutMs);
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0) {
            return ERROR_SUCCESS;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EINPROGRESS) {
            pollfd pfd{fd, POLLOUT, 0};
            int left = timeoutMs == INFINITE
                           ? -1
                           : static_cast<int>(std::max<long long>(
                                 0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                                        .count()));
            int n = poll(&pfd, 1, left);
            if (n == 0) {
                return ERROR_PIPE_BUSY;
            }
            int soError = 0;
            socklen_t len = sizeof soError;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            return soError == 0 ? ERROR_SUCCESS : ConnectError(soError);
        }
        // A non-blocking Unix socket reports a full queue as EAGAIN and offers nothing to poll
        // for, hence the sleep and retry below.
        if (errno != EAGAIN) {
            return ConnectError(errno);
        }
        // Tested after an attempt, so a timeout of 0 still tries once. With 25 ms the tries fall
        // at about 0, 10, 20 and 30 ms, and the last one gives up.
        if (timeoutMs != INFINITE && Clock::now() >= deadline) {
            return ERROR_PIPE_BUSY;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

BOOL CallNamedPipeConnect(const char* name, DWORD timeoutMs)
{
    std::string file = PipeFileName(name);
    if (file.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    std::string dir = PipeDirectory();
    // Must stay open until the connect is done, because a long path is addressed through this
    // descriptor under /proc/self/fd.
    int dirFd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        SetLastError(ConnectError(errno));
        return FALSE;
    }
    sockaddr_un addr {};
    socklen_t length = 0;
    if (!PipeSocketAddress(dir, dirFd, file, addr, length)) {
        close(dirFd);
        return FALSE;
    }
    // Non-blocking, so that a full queue comes back to ConnectWithin instead of holding the call
    // beyond its timeout.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        close(dirFd);
        return FALSE;
    }
    DWORD code = ConnectWithin(fd, addr, length, timeoutMs);
    close(fd);
    close(dirFd);
    // The code is set only after both descriptors are closed, so the cleanup cannot disturb it.
    if (code != ERROR_SUCCESS) {
        SetLastError(code);
        return FALSE;
    }
    return TRUE;
}
