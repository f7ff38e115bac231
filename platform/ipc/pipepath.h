// Where a pipe name lives on disk and how its socket is addressed, shared
// by the server and the client side.
#pragma once
#include "platform/base/wintypes.h"

#include <string>
#include <sys/socket.h>
#include <sys/un.h>

// The NAME of "\\.\pipe\NAME" when it is a usable file name, else "" (the
// caller reports ERROR_INVALID_NAME).
std::string PipeFileName(const char* name);

// The directory of the pipe sockets, run/zov/pipe below the root.
std::string PipeDirectory();

// The socket address of `file` in the directory `dir` (open as `dirFd`):
// the plain path when it fits sun_path, else /proc/self/fd/N/NAME through
// the directory descriptor. False with the last error set when even that
// does not fit.
bool PipeSocketAddress(const std::string& dir, int dirFd, const std::string& file, sockaddr_un& addr,
                       socklen_t& length);
