// Durable publishing: a file is written where nobody looks for it (an
// unnamed O_TMPFILE, or a ".zov-tmp-" name where that is unsupported),
// fsynced, linked in without replacing (or renamed over its target), and
// its directory fsynced, so a reader never sees a half-written file and a
// crash never loses one that was handed over.
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace {
// Makes temporary names differ within the process, as the process id does between processes. A
// leftover with the same name is met by O_EXCL and the next number.
std::atomic<unsigned> g_tempCounter{0};

std::string NextTempName()
{
    return ".zov-tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter.fetch_add(1));
}

// Naming an O_TMPFILE file needs /proc (without CAP_DAC_READ_SEARCH).
bool ProcFdUsable()
{
    // Tested once, on the first call, and kept for the life of the process.
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Differs from LeafError only for an existing target, which MoveByCopy then turns into the code
// used for moves.
DWORD CommitError(int err) { return err == EEXIST ? ERROR_FILE_EXISTS : LeafError(err); }
} // namespace

PendingFile::~PendingFile() { Discard(); }

// Drops an uncommitted file and returns the object to its empty state, so it can be opened again.
// A second call does nothing.
void PendingFile::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (dirFd_ >= 0) {
        // A name still recorded belongs to a file that was not published. It is removed while the
        // directory descriptor is open, as the name is relative to it.
        if (!tempName_.empty()) {
            ::unlinkat(dirFd_, tempName_.c_str(), 0);
        }
        ::close(dirFd_);
        dirFd_ = -1;
    }
    tempName_.clear();
}

BOOL PendingFile::Open(const char* finalPath, mode_t mode)
{
    ParentDir parent;
    if (!ResolveParent(finalPath, &parent)) {
        return FALSE;
    }
    return OpenAt(parent.fd.Get(), parent.leaf.c_str(), mode);
}

// Starts a new file for `leaf` and drops one that is still pending. The target is not touched
// before Commit, and fchmod gives the file exactly `mode`, whatever the umask.
BOOL PendingFile::OpenAt(int dirFd, const char* leaf, mode_t mode)
{
    Discard();
    // A duplicate, because the caller's descriptor may be closed before Commit; Open closes its
    // own on return.
    dirFd_ = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dirFd_ < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return FALSE;
    }
    leaf_ = leaf;
    // Without /proc an unnamed file could not be linked in later, so a named one is used from the
    // start.
    if (ProcFdUsable()) {
        fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    }
    // Reached with no descriptor if O_TMPFILE was skipped or failed. A name already taken leads to
    // the next one, and any other error ends the attempt.
    while (fd_ < 0) {
        std::string name = NextTempName();
        fd_ = ::openat(dirFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            // An empty `tempName_` marks an unnamed file; Commit chooses its way by it.
            tempName_ = name;
        } else if (errno != EEXIST) {
            SetLastError(LeafError(errno));
            Discard();
            return FALSE;
        }
    }
    ::fchmod(fd_, mode);
    return TRUE;
}

// write may accept less than it is given: if it takes 4 of 10 bytes, the loop goes on with the
// other 6. After a failure the file stays pending until it is discarded.
BOOL PendingFile::Write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            SetLastError(WinErrorFromErrno(errno));
            return FALSE;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return TRUE;
}

// Publishes the file and leaves the object empty, on failure too. If only the last directory sync
// fails, the result is FALSE although the file is already in place under its name.
BOOL PendingFile::Commit(bool replace)
{
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The data must reach the disk before the file gets its name; otherwise a crash could leave
    // the name with missing contents.
    if (::fsync(fd_) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        Discard();
        return FALSE;
    }
    int rc = 0;
    if (tempName_.empty()) {
        std::string proc = ProcPath(fd_);
        if (!replace) {
            // AT_SYMLINK_FOLLOW links the open file behind the /proc entry, not the entry itself.
            // linkat fails with EEXIST if the target exists.
            rc = ::linkat(AT_FDCWD, proc.c_str(), dirFd_, leaf_.c_str(), AT_SYMLINK_FOLLOW);
        } else {
            // A rename needs a name to start from.
            do {
                tempName_ = NextTempName();
                rc = ::linkat(AT_FDCWD, proc.c_str(), dirFd_, tempName_.c_str(), AT_SYMLINK_FOLLOW);
            } while (rc != 0 && errno == EEXIST);
            if (rc != 0) {
                // No link was made, so the name is forgotten, lest Discard remove a file that is
                // not ours. If the rename fails instead, the name stays and Discard removes it.
                tempName_.clear();
            } else {
                rc = ::renameat(dirFd_, tempName_.c_str(), dirFd_, leaf_.c_str());
            }
        }
    } else if (!replace) {
        rc = ::renameat2(dirFd_, tempName_.c_str(), dirFd_, leaf_.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) { // no RENAME_NOREPLACE on this file system
            // A hard link cannot replace its target either, so it keeps the same promise; the
            // temporary name is then dropped.
            rc = ::linkat(dirFd_, tempName_.c_str(), dirFd_, leaf_.c_str(), 0);
            if (rc == 0) {
                ::unlinkat(dirFd_, tempName_.c_str(), 0);
            }
        }
    } else {
        rc = ::renameat(dirFd_, tempName_.c_str(), dirFd_, leaf_.c_str());
    }
    if (rc != 0) {
        SetLastError(CommitError(errno));
        Discard();
        return FALSE;
    }
    // The temporary name is gone or no longer ours, so Discard must not unlink it.
    tempName_.clear();
    // Makes the new directory entry durable; it has to run before Discard closes the directory.
    bool synced = SyncDirFd(dirFd_);
    Discard();
    return synced ? TRUE : FALSE;
}

BOOL PublishFile(const char* path, std::string_view data, bool replace, mode_t mode)
{
    PendingFile file;
    // An early return leaves the clean-up to the destructor, so a failed write leaves the target
    // as it was.
    if (!file.Open(path, mode) || !file.Write(data.data(), data.size())) {
        return FALSE;
    }
    return file.Commit(replace);
}
