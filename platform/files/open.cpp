// Opening files of the spool and mailbox trees: never through a symlink,
// always close-on-exec, never blocking on a fifo planted in a tree.
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

int OpenFileNoFollow(const char* path, int flags, mode_t mode)
{
    ParentDir parent;
    if (!ResolveParent(path, &parent)) {
        return -1;
    }
    return OpenFileNoFollowAt(parent.fd.Get(), parent.leaf.c_str(), flags, mode);
}

// Opens first and judges the type afterwards, on the descriptor, so the object checked is the one
// that was opened. UniqueFd closes it on each early return.
int OpenFileNoFollowAt(int dirFd, const char* leaf, int flags, mode_t mode)
{
    UniqueFd fd(::openat(dirFd, leaf, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode));
    if (!fd.Valid()) {
        SetLastError(LeafError(errno));
        return -1;
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        return -1;
    }
    // Fifos, sockets and devices are refused. Directories pass, so a caller that wants only files
    // must check for itself.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        // No system call failed here, so errno is set by hand for callers that look at it instead
        // of the last error.
        errno = EACCES;
        return -1;
    }
    // O_NONBLOCK was added only for the open itself; it is removed unless the caller asked for it,
    // so later reads and writes behave as requested.
    if (!(flags & O_NONBLOCK)) {
        ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    }
    // The umask may have removed bits from `mode`, and fchmod puts them back. Only O_CREAT with
    // O_EXCL proves that the file is new; with O_CREAT alone it may have existed, and its mode
    // must stay.
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        ::fchmod(fd.Get(), mode);
    }
    return fd.Release();
}

// Turns an fopen mode into open flags so that the file passes through OpenFileNoFollow. "w+x"
// becomes O_RDWR, O_CREAT, O_TRUNC and O_EXCL with the stream mode "w+"; other letters, such as
// "b", are ignored.
FILE* OpenFileStream(const char* path, const char* fopenMode, mode_t mode)
{
    if (!fopenMode || !*fopenMode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool plus = std::strchr(fopenMode, '+') != nullptr;
    bool exclusive = std::strchr(fopenMode, 'x') != nullptr;
    int flags = 0;
    std::string streamMode;
    switch (fopenMode[0]) {
    case 'r':
        flags = plus ? O_RDWR : O_RDONLY;
        streamMode = plus ? "r+" : "r";
        break;
    case 'w':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        streamMode = plus ? "w+" : "w";
        break;
    case 'a':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        streamMode = plus ? "a+" : "a";
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // "x" counts only for modes that create a file, so "rx" opens like "r".
    if (exclusive && (flags & O_CREAT)) {
        flags |= O_EXCL;
    }
    int fd = OpenFileNoFollow(path, flags, mode);
    if (fd < 0) {
        return nullptr;
    }
    FILE* f = ::fdopen(fd, streamMode.c_str());
    // The stream owns the descriptor only if fdopen succeeds; otherwise it must be closed here.
    if (!f) {
        SetLastError(WinErrorFromErrno(errno));
        ::close(fd);
    }
    return f;
}

// `out` is untouched if the open fails. If a read fails later, it holds the part read so far.
BOOL ReadWholeFile(const char* path, std::string* out)
{
    UniqueFd fd(OpenFileNoFollow(path, O_RDONLY));
    if (!fd.Valid()) {
        return FALSE;
    }
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        // A signal interrupted the read before any data arrived, so it is simply repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            SetLastError(WinErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0) {
            return TRUE;
        }
        out->append(buf, static_cast<std::size_t>(n));
    }
}
