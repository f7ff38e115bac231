// Pipe names and socket addresses. sun_path holds 107 bytes and a NUL; a
// deeper root is reached through the descriptor of the pipe directory.
#include "platform/ipc/pipepath.h"

#include "platform/base/lasterror.h"
#include "platform/base/root.h"

#include <cstddef>
#include <cstring>
#include <strings.h>

namespace {
constexpr char kPrefix[] = "\\\\.\\pipe\\";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kMaxNameLength = 256;
constexpr char kLockSuffix[] = ".lock";
} // namespace

std::string PipeFileName(const char* name)
{
    if (!name || strncasecmp(name, kPrefix, kPrefixLength) != 0) {
        return "";
    }
    std::string file = name + kPrefixLength;
    if (file.empty() || file.size() > kMaxNameLength || file == "." || file == "..") {
        return "";
    }
    for (char c : file) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) {
            return "";
        }
    }
    // NAME.lock is the guard of NAME; a pipe of that name would clash with it.
    const size_t suffix = sizeof kLockSuffix - 1;
    if (file.size() >= suffix && file.compare(file.size() - suffix, suffix, kLockSuffix) == 0) {
        return "";
    }
    return file;
}

std::string PipeDirectory() { return ZovPath("run/zov/pipe"); }

bool PipeSocketAddress(const std::string& dir, int dirFd, const std::string& file, sockaddr_un& addr,
                       socklen_t& length)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/" + file;
    if (path.size() >= sizeof addr.sun_path) {
        path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + file;
        if (path.size() >= sizeof addr.sun_path) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}
