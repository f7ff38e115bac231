// The server side of the named pipes. The lock file makes the name single
// instance; an overlapped connect runs a small waiter thread that accepts
// the next allowed client and sets the caller's event, so the service's
// wait on its pipe event and stop event is a plain WaitForMultipleObjects.
#include "platform/base/lasterror.h"
#include "platform/ipc/event.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/peer.h"
#include "platform/ipc/pipepath.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Differs from STATUS_PENDING, so HasOverlappedIoCompleted reports an aborted connect as finished.
constexpr std::uintptr_t kStatusAborted = ERROR_OPERATION_ABORTED;

void SetStatus(OVERLAPPED* ov, std::uintptr_t status)
{
    std::atomic_ref<std::uintptr_t>(ov->Internal).store(status);
}

// The next pending client that passes the peer rule; refused ones are
// closed unseen. -1 when none is waiting.
int AcceptAllowed(int listenFd)
{
    // Relies on a non-blocking listener: once the queue is empty, accept4 fails with EAGAIN. The
    // callers read errno after a -1 to tell an empty queue from a real failure.
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return -1;
        }
        if (PipePeerAllowed(fd)) {
            return fd;
        }
        close(fd);
    }
}

class PipeObject : public KernelObject {
public:
    ~PipeObject() override
    {
        // Joins the waiter first, since that thread still polls and accepts on listenFd.
        Disconnect();
        // listenFd is set only once the lock is held. A creator that lost the race for the name
        // therefore gets here with -1 and leaves the running server's socket file alone.
        if (listenFd >= 0) {
            close(listenFd);
            // Still under the lock, so no newer server's socket is removed.
            unlinkat(dirFd, file.c_str(), 0);
        }
        // Closing the descriptor releases the lock, so it comes after the unlink. The lock file
        // itself stays: if it were deleted, two servers could each lock a different file of the
        // same name.
        if (lockFd >= 0) {
            close(lockFd);
        }
        if (dirFd >= 0) {
            close(dirFd);
        }
    }

    BOOL Connect(OVERLAPPED* ov);
    void Disconnect();

    std::string file;
    // -1 means not open, which lets the destructor clean up an object whose creation stopped
    // halfway.
    int dirFd = -1;
    int lockFd = -1;
    int listenFd = -1;
    bool overlapped = false;

private:
    void Wait(int cancelFd, int eventFd, OVERLAPPED* ov);
    BOOL ConnectBlocking();

    // Guards the connection state below, which the waiter thread and the callers share.
    std::mutex mutex_;
    // Kept open until Disconnect. While it is set, Connect answers ERROR_PIPE_CONNECTED and takes
    // no further client.
    int clientFd_ = -1;
    bool pending_ = false;
    bool cancel_ = false;
    int cancelFd_ = -1;
    // The caller's record, not a copy, so it must outlive the pending connect or the Disconnect
    // that ends it.
    OVERLAPPED* pendingOv_ = nullptr;
    std::thread waiter_;
};

// Body of the waiter thread. The descriptors come in as arguments because Disconnect resets
// cancelFd_ while this still runs. The thread owns eventFd and closes it on each way out; cancelFd
// is closed by Disconnect after the join.
void PipeObject::Wait(int cancelFd, int eventFd, OVERLAPPED* ov)
{
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Looked at before the listener, so a cancel wins when both are ready.
        if (fds[1].revents) {
            break;
        }
        int fd = AcceptAllowed(listenFd);
        if (fd < 0) {
            // EAGAIN here means that the queue held only refused peers or that the client was
            // already gone; go straight back to polling.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or the like: retry calmly, still
                // answering a cancel.
                poll(&fds[1], 1, 100);
            }
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Disconnect may have come between the poll and the lock. It will mark the request as
        // aborted, so the client must not be recorded.
        if (cancel_) {
            close(fd);
            break;
        }
        clientFd_ = fd;
        pending_ = false;
        pendingOv_ = nullptr;
        // The status is stored before the event is set, so whoever wakes on the event already sees
        // the connect as complete.
        SetStatus(ov, 0);
        SignalEventDescriptor(eventFd);
        break;
    }
    close(eventFd);
}

BOOL PipeObject::ConnectBlocking()
{
    pollfd pfd{listenFd, POLLIN, 0};
    for (;;) {
        // Accepts first and polls only when nothing is queued. A refused peer wakes the poll,
        // yields no descriptor and leads to another round.
        int fd = AcceptAllowed(listenFd);
        if (fd >= 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            clientFd_ = fd;
            return TRUE;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            SetLastError(WinErrorFromErrno(errno));
            return FALSE;
        }
        if (poll(&pfd, 1, -1) < 0 && errno != EINTR) {
            SetLastError(WinErrorFromErrno(errno));
            return FALSE;
        }
    }
}

BOOL PipeObject::Connect(OVERLAPPED* ov)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (clientFd_ >= 0) {
        SetLastError(ERROR_PIPE_CONNECTED);
        return FALSE;
    }
    if (pending_) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    // A client that came between two waits is taken at once.
    int fd = AcceptAllowed(listenFd);
    if (fd >= 0) {
        clientFd_ = fd;
        SetLastError(ERROR_PIPE_CONNECTED);
        return FALSE;
    }
    if (!overlapped || !ov) {
        // ConnectBlocking locks mutex_ itself once it has a client, so holding it here would
        // deadlock.
        lock.unlock();
        return ConnectBlocking();
    }
    EventObject* event = FromHandle<EventObject>(ov->hEvent);
    if (!event) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (waiter_.joinable()) {
        waiter_.join(); // finished: it cleared pending_ before exiting
    }
    // Clears an old signal before the waiter exists, so the reset cannot swallow the new one.
    ResetEvent(ov->hEvent);
    int eventFd = fcntl(event->WaitDescriptor(), F_DUPFD_CLOEXEC, 0);
    int cancelFd = eventfd(0, EFD_CLOEXEC);
    if (eventFd < 0 || cancelFd < 0) {
        int err = errno;
        if (eventFd >= 0) {
            close(eventFd);
        }
        if (cancelFd >= 0) {
            close(cancelFd);
        }
        SetLastError(WinErrorFromErrno(err));
        return FALSE;
    }
    SetStatus(ov, STATUS_PENDING);
    try {
        // mutex_ stays held until this function returns. A waiter that accepts a client at once
        // blocks on it, and so cannot clear pending_ before it is set below.
        waiter_ = std::thread(&PipeObject::Wait, this, cancelFd, eventFd, ov);
    } catch (const std::system_error&) {
        close(eventFd);
        close(cancelFd);
        SetStatus(ov, kStatusAborted);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    pending_ = true;
    cancel_ = false;
    cancelFd_ = cancelFd;
    pendingOv_ = ov;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

void PipeObject::Disconnect()
{
    std::thread waiter;
    int cancelFd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancel_ = true;
        if (cancelFd_ >= 0) {
            SignalEventDescriptor(cancelFd_);
        }
        // The thread is moved out and joined without the lock, because Wait may need mutex_ to
        // finish; joining under the lock would deadlock.
        waiter = std::move(waiter_);
        cancelFd = cancelFd_;
        cancelFd_ = -1;
    }
    if (waiter.joinable()) {
        waiter.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelFd >= 0) {
        close(cancelFd);
    }
    // Still pending after the join means that no client was recorded. If the waiter got one first,
    // the status stays 0 and that client is closed below.
    if (pending_ && pendingOv_) {
        SetStatus(pendingOv_, kStatusAborted);
    }
    pending_ = false;
    pendingOv_ = nullptr;
    cancel_ = false;
    if (clientFd_ >= 0) {
        close(clientFd_);
        clientFd_ = -1;
    }
}

// Binds and opens the socket of a pipe whose lock is held.
bool Listen(PipeObject& pipe, const std::string& dir)
{
    // A server that died without cleanup leaves its socket file, and bind fails on an existing
    // path. Holding the lock means that the file belongs to no running server.
    if (unlinkat(pipe.dirFd, pipe.file.c_str(), 0) != 0 && errno != ENOENT) {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    pipe.listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (pipe.listenFd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    sockaddr_un addr {};
    socklen_t length = 0;
    if (!PipeSocketAddress(dir, pipe.dirFd, pipe.file, addr, length)) {
        return false;
    }
    if (bind(pipe.listenFd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        close(pipe.listenFd);
        // Back to -1 so that the destructor neither closes the descriptor twice nor unlinks a
        // socket that was never bound.
        pipe.listenFd = -1;
        return false;
    }
    // The mode is set before listen, so nobody connects through a wider one.
    if (fchmodat(pipe.dirFd, pipe.file.c_str(), 0660, 0) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    gid_t gid;
    if (PipeGroupId(gid)) {
        // Lets the group's members reach the socket; fails harmlessly when
        // this user may not give the file to that group.
        (void)fchownat(pipe.dirFd, pipe.file.c_str(), static_cast<uid_t>(-1), gid, AT_SYMLINK_NOFOLLOW);
    }
    if (listen(pipe.listenFd, SOMAXCONN) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    return true;
}

} // namespace

HANDLE CreateNamedPipe(const char* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                       DWORD inBufferSize, DWORD defaultTimeOut, SECURITY_ATTRIBUTES* attributes)
{
    std::string file = PipeFileName(name);
    if (file.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // Values outside 1 to 255 are malformed, while 2 to 255 are valid requests that are not
    // supported: 256 gives ERROR_INVALID_PARAMETER, 255 gives ERROR_NOT_SUPPORTED.
    if (maxInstances == 0 || maxInstances > PIPE_UNLIMITED_INSTANCES || (openMode & PIPE_ACCESS_DUPLEX) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (maxInstances != 1) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    std::string dir = PipeDirectory();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        SetLastError(WinErrorFromErrno(ec.value()));
        return INVALID_HANDLE_VALUE;
    }
    auto* pipe = new PipeObject;
    pipe->file = file;
    pipe->overlapped = (openMode & FILE_FLAG_OVERLAPPED) != 0;
    // O_PATH is enough for the *at calls and for the /proc/self/fd address, and needs no read
    // permission on the directory.
    pipe->dirFd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (pipe->dirFd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        delete pipe;
        return INVALID_HANDLE_VALUE;
    }
    std::string lockName = file + ".lock";
    pipe->lockFd = openat(pipe->dirFd, lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (pipe->lockFd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        delete pipe;
        return INVALID_HANDLE_VALUE;
    }
    // The kernel drops this lock when the process ends, however it ends, so a crash does not block
    // the name. LOCK_NB makes a second server fail at once instead of waiting.
    if (flock(pipe->lockFd, LOCK_EX | LOCK_NB) != 0) {
        DWORD code = (errno == EWOULDBLOCK) ? ERROR_PIPE_BUSY : WinErrorFromErrno(errno);
        delete pipe;
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    if (!Listen(*pipe, dir)) {
        // Saved across the delete, whose cleanup makes further system calls.
        DWORD code = GetLastError();
        delete pipe;
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    return ToHandle(pipe);
}

BOOL ConnectNamedPipe(HANDLE pipe, OVERLAPPED* overlapped)
{
    auto* p = FromHandle<PipeObject>(pipe);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return p->Connect(overlapped);
}

BOOL DisconnectNamedPipe(HANDLE pipe)
{
    auto* p = FromHandle<PipeObject>(pipe);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    p->Disconnect();
    return TRUE;
}
