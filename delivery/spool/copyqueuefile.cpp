// CopyQueueFile (see copyqueuefile.h).
#include "delivery/spool/copyqueuefile.h"

#include "delivery/spool/copyblocks.h"

#include "platform/base/lasterror.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Open failures that pass by themselves (descriptor or memory limits);
// anything else, a missing file first of all, is final.
bool PassingOpenError(DWORD code)
{
    return code == ERROR_TOO_MANY_OPEN_FILES || code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_LOCK_VIOLATION;
}

// The source opened for reading, waiting out passing errors; -1 on a final
// error or a stop.
int OpenSource(const std::string& source, std::stop_token stop)
{
    for (;;) {
        int fd = OpenFileNoFollow(source.c_str(), O_RDONLY);
        if (fd >= 0) {
            return fd;
        }
        if (!PassingOpenError(GetLastError())) {
            return -1;
        }
        // The stop is looked at only after a passing failure, so a source that opens at once is
        // copied even when a stop is already requested. The error code set here tells a stop from
        // a failed open.
        if (stop.stop_requested()) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return -1;
        }
        YieldBriefly();
    }
}

int CopyExclusive(int src, const std::string& destination, const struct stat& times)
{
    PendingFile file;
    if (!file.Open(destination.c_str(), kMailboxFileMode)) {
        return 0;
    }
    if (CopyBlocks(src, file.Fd()) < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return 0;
    }
    // The times are set after the data, since writing changes the modification time, and before
    // Commit, so the published file already carries them.
    const timespec stamps[2] = {times.st_atim, times.st_mtim};
    if (::futimens(file.Fd(), stamps) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        return 0;
    }
    if (file.Commit(false)) {
        return 1;
    }
    // An existing destination is an earlier copy of the same entry.
    return GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
}

int CopyOver(int src, const std::string& destination, const struct stat& times)
{
    // Without O_TRUNC, a copy onto itself still finds its data: each block is written back at the
    // offset it was read from.
    int dst = OpenFileNoFollow(destination.c_str(), O_WRONLY | O_CREAT, kMailboxFileMode);
    if (dst < 0) {
        return 0;
    }
    int result = 0;
    off_t copied = CopyBlocks(src, dst);
    const timespec stamps[2] = {times.st_atim, times.st_mtim};
    // Cutting comes after copying: 10 bytes written over a 30-byte file leave 20 old bytes until
    // ftruncate. The times follow because the cut can change them, and fsync comes last to cover
    // everything. The first failure skips the rest, so errno is still its own below.
    if (copied >= 0 && ::ftruncate(dst, copied) == 0 && ::futimens(dst, stamps) == 0 && ::fsync(dst) == 0) {
        result = 1;
    } else {
        SetLastError(WinErrorFromErrno(errno));
    }
    ::close(dst);
    return result;
}

} // namespace

int CopyQueueFile(const std::string& source, const std::string& destination, int exclusive, std::stop_token stop)
{
    int src = OpenSource(source, stop);
    if (src < 0) {
        return 0;
    }
    struct stat st {};
    int result = 0;
    // Taken before the first read, which could itself move the source's access time.
    if (::fstat(src, &st) != 0) {
        SetLastError(WinErrorFromErrno(errno));
    } else if (exclusive) {
        result = CopyExclusive(src, destination, st);
    } else {
        result = CopyOver(src, destination, st);
    }
    ::close(src);
    return result;
}
