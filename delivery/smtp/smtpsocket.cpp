// Socket I/O of the SMTP client (see smtpsocket.h).
#include "delivery/smtp/smtpsocket.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace {

// Gives the client sends and receives that behave as if blocking but can be stopped. Both try the
// socket call first without blocking and enter WaitFor only when it would block; WaitConnected
// goes straight to the wait. The caller owns the deadline, so several calls can share one time
// budget. A time-out or a stop sets no errno of its own, so ETIMEDOUT and ECANCELED stand in for
// them.
constexpr int kSliceMs = 1000;

} // namespace

IoStatus WaitReady(int fd, short events, const IoDeadline& deadline, std::stop_token stop)
{
    for (;;) {
        if (stop.stop_requested()) {
            return IoStatus::Stopped;
        }
        int slice = kSliceMs;
        if (!deadline.unlimited) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.at -
                                                                              std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return IoStatus::TimedOut;
            }
            if (left.count() < slice) {
                slice = static_cast<int>(left.count());
            }
        }
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, slice);
        if (rc > 0) {
            return IoStatus::Ok;
        }
        if (rc < 0 && errno != EINTR) {
            return IoStatus::Failed;
        }
    }
}

// For 0 seconds `at` is merely the present time, so `unlimited` must be tested before it.
IoDeadline::IoDeadline(unsigned seconds)
    : unlimited(seconds == 0), at(std::chrono::steady_clock::now() + std::chrono::seconds(seconds))
{
}

bool IoDeadline::Passed() const { return !unlimited && std::chrono::steady_clock::now() >= at; }

IoStatus SendAll(int fd, const char* data, std::size_t length, bool more, const IoDeadline& deadline,
                 std::stop_token stop, int* error)
{
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
    std::size_t done = 0;
    *error = 0;
    while (done < length) {
        ssize_t n = ::send(fd, data + done, length - done, flags);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            IoStatus w = WaitReady(fd, POLLOUT, deadline, stop);
            if (w == IoStatus::Ok) {
                continue;
            }
            *error = w == IoStatus::TimedOut ? ETIMEDOUT : (w == IoStatus::Stopped ? ECANCELED : errno);
            return w;
        }
        *error = errno;
        return IoStatus::Failed;
    }
    return IoStatus::Ok;
}

IoStatus ReceiveSome(int fd, char* buffer, std::size_t capacity, const IoDeadline& deadline, std::stop_token stop,
                     std::size_t* received, int* error, bool peek)
{
    *received = 0;
    *error = 0;
    for (;;) {
        ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
        if (n > 0) {
            *received = static_cast<std::size_t>(n);
            return IoStatus::Ok;
        }
        if (n == 0) {
            return IoStatus::Closed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = errno;
            return IoStatus::Failed;
        }
        IoStatus w = WaitReady(fd, POLLIN, deadline, stop);
        if (w != IoStatus::Ok) {
            *error = w == IoStatus::TimedOut ? ETIMEDOUT : (w == IoStatus::Stopped ? ECANCELED : errno);
            return w;
        }
    }
}

int WaitConnected(int fd, const IoDeadline& deadline, std::stop_token stop)
{
    IoStatus w = WaitReady(fd, POLLOUT, deadline, stop);
    if (w == IoStatus::TimedOut) {
        return ETIMEDOUT;
    }
    if (w == IoStatus::Stopped) {
        return ECANCELED;
    }
    if (w != IoStatus::Ok) {
        return errno ? errno : EIO;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        return errno;
    }
    return err;
}
