// CopyFile: a durable copy that keeps the source's access and write times,
// so a delivered message shows when it was queued; the new name appears
// only when the data are on disk, and never replaces a file unless asked.
#include "platform/files/copycore.h"
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

// Copies a regular file under a temporary name and lets it take the target's name as the last
// step. CopyFile adds the default mode and calls CopyFileWithMode, which checks the source,
// resolves the target's directory and passes both descriptors to CopyIntoDir. There the data come
// first, then the times, then Commit. A return before Commit drops the pending file and leaves the
// target as it was.
bool CopyIntoDir(int srcFd, const struct stat& st, int dirFd, const std::string& leaf, bool replace, mode_t mode)
{
    PendingFile out;
    if (!out.OpenAt(dirFd, leaf.c_str(), mode)) {
        return false;
    }
    bool useRange = true;
    std::vector<char> buf;
    for (;;) {
        ssize_t n;
        if (useRange) {
            n = ::copy_file_range(srcFd, nullptr, out.Fd(), nullptr, 1 << 20, 0);
            // The kernel or this pair of files cannot do a range copy, so the rest goes through
            // read and Write. The null offsets above made the call advance the source's own
            // position, so read resumes after the last chunk copied.
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                          errno == EBADF)) {
                useRange = false;
                continue;
            }
        } else {
            buf.resize(65536);
            n = ::read(srcFd, buf.data(), buf.size());
            if (n > 0 && !out.Write(buf.data(), static_cast<std::size_t>(n))) {
                return false;
            }
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            SetLastError(WinErrorFromErrno(errno));
            return false;
        }
        if (n == 0) {
            break;
        }
    }
    // Set only after the last write, because each write moves the modification time again.
    timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.Fd(), times) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    return out.Commit(replace) != FALSE;
}

BOOL CopyFileWithMode(const char* from, const char* to, BOOL failIfExists, mode_t mode)
{
    UniqueFd src(OpenFileNoFollow(from, O_RDONLY));
    if (!src.Valid()) {
        return FALSE;
    }
    struct stat st;
    if (::fstat(src.Get(), &st) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        return FALSE;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ParentDir dst;
    if (!ResolveParent(to, &dst)) {
        return FALSE;
    }
    struct stat existing;
    // Spares a long copy that is bound to fail; a target that appears later is still refused by
    // Commit, which gets replace as false.
    if (failIfExists && ::fstatat(dst.fd.Get(), dst.leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    return CopyIntoDir(src.Get(), st, dst.fd.Get(), dst.leaf, !failIfExists, mode) ? TRUE : FALSE;
}

BOOL CopyFile(const char* from, const char* to, BOOL failIfExists)
{
    return CopyFileWithMode(from, to, failIfExists, kMailboxFileMode);
}
