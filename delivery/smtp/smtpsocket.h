// Socket I/O of the SMTP client: full sends without SIGPIPE and receives,
// each waiting in one-second slices so that a stop is seen, up to a
// deadline.
#pragma once
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <sys/types.h>

enum class IoStatus { Ok, Failed, Closed, TimedOut, Stopped };

// A point in time after which a wait gives up; `seconds` 0 never ends.
struct IoDeadline {
    explicit IoDeadline(unsigned seconds);
    bool Passed() const;
    bool unlimited;
    std::chrono::steady_clock::time_point at;
};

// Waits for `events` (POLLIN, POLLOUT) on `fd`: Ok when ready, else
// TimedOut, Stopped or Failed (errno set).
IoStatus WaitReady(int fd, short events, const IoDeadline& deadline, std::stop_token stop);

// Sends all `length` bytes; `more` marks data that more data follows at
// once (MSG_MORE). *error gets the errno of a failure (ETIMEDOUT for a
// time-out).
IoStatus SendAll(int fd, const char* data, std::size_t length, bool more, const IoDeadline& deadline,
                 std::stop_token stop, int* error);

// Receives up to `capacity` bytes into `buffer` (leaving them queued when
// `peek`); *received gets the count. Closed when the peer ended the
// connection.
IoStatus ReceiveSome(int fd, char* buffer, std::size_t capacity, const IoDeadline& deadline, std::stop_token stop,
                     std::size_t* received, int* error, bool peek = false);

// Waits for a non-blocking connect to end; 0 or the errno of the failure.
int WaitConnected(int fd, const IoDeadline& deadline, std::stop_token stop);
