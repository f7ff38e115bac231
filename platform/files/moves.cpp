// MoveFile and DeleteFile. A move never replaces an existing file unless
// asked (renameat2 RENAME_NOREPLACE, or link and unlink where the file
// system lacks it); a file crosses file systems by a durable copy.
#include "platform/files/copycore.h"
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
// Returns 0, or -1 with errno for the caller to map; EXDEV in particular tells MoveFileEx that a
// copy is needed.
int RenameEntry(const ParentDir& src, const ParentDir& dst, bool replace)
{
    if (::renameat2(src.fd.Get(), src.leaf.c_str(), dst.fd.Get(), dst.leaf.c_str(),
                    replace ? 0 : RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL is the answer of a file system that does not know the flag. With `replace` no flag
    // was passed, so the error is final.
    if (errno != EINVAL || replace) {
        return -1;
    }
    // No RENAME_NOREPLACE on this file system: a link cannot replace.
    struct stat st;
    if (::fstatat(src.fd.Get(), src.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    // Directories cannot be hard-linked, so they go straight to the check and rename below.
    if (!S_ISDIR(st.st_mode)) {
        // linkat fails with EEXIST if the target exists. Until the unlink, the file has both
        // names, so it is at no moment without one.
        if (::linkat(src.fd.Get(), src.leaf.c_str(), dst.fd.Get(), dst.leaf.c_str(), 0) == 0) {
            ::unlinkat(src.fd.Get(), src.leaf.c_str(), 0);
            return 0;
        }
        // These errors mean that the link cannot be made here, by lack of support or a full link
        // count, and the plain rename is tried. Any other, EEXIST included, is final.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
            return -1;
        }
    }
    // renameat replaces an existing target, so one that is already there has to be reported first.
    if (::fstatat(dst.fd.Get(), dst.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(src.fd.Get(), src.leaf.c_str(), dst.fd.Get(), dst.leaf.c_str());
}

DWORD MoveError(int err) { return err == EEXIST ? ERROR_ALREADY_EXISTS : LeafError(err); }

// Copies a regular file and removes the source only after CopyIntoDir has succeeded, so a failed
// copy leaves the source in place.
BOOL MoveByCopy(const ParentDir& src, const ParentDir& dst, bool replace)
{
    // O_NOFOLLOW makes a symlink fail to open, and O_NONBLOCK keeps a fifo from waiting for a
    // writer before its type is known.
    UniqueFd in(::openat(src.fd.Get(), src.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!in.Valid() || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_NOT_SAME_DEVICE); // directories and symlinks stay
        return FALSE;
    }
    struct stat existing;
    // Refuses before any data is copied; `replace` is passed on to CopyIntoDir as well.
    if (!replace && ::fstatat(dst.fd.Get(), dst.leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (!CopyIntoDir(in.Get(), st, dst.fd.Get(), dst.leaf, replace, st.st_mode & 07777)) {
        // Translated so that a move reports an existing target by the same code whether it was a
        // rename or a copy.
        if (GetLastError() == ERROR_FILE_EXISTS) {
            SetLastError(ERROR_ALREADY_EXISTS);
        }
        return FALSE;
    }
    ::unlinkat(src.fd.Get(), src.leaf.c_str(), 0);
    return TRUE;
}
} // namespace

BOOL MoveFileEx(const char* from, const char* to, DWORD flags)
{
    ParentDir src, dst;
    // Both directories are resolved before anything is changed, so a bad target path leaves the
    // source untouched.
    if (!ResolveParent(from, &src) || !ResolveParent(to, &dst)) {
        return FALSE;
    }
    bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    if (RenameEntry(src, dst, replace) != 0) {
        int err = errno;
        if (err != EXDEV) {
            SetLastError(MoveError(err));
            return FALSE;
        }
        if (!(flags & MOVEFILE_COPY_ALLOWED)) {
            SetLastError(ERROR_NOT_SAME_DEVICE);
            return FALSE;
        }
        if (!MoveByCopy(src, dst, replace)) {
            return FALSE;
        }
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // The target directory is synced first, so the new name is on disk before the removal of
        // the old one is forced out. FALSE here concerns the sync alone; the move has already been
        // made.
        if (!SyncDirFd(dst.fd.Get()) || !SyncDirFd(src.fd.Get())) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL MoveFile(const char* from, const char* to) { return MoveFileEx(from, to, MOVEFILE_COPY_ALLOWED); }

// unlinkat without AT_REMOVEDIR refuses directories, and a symlink is removed itself, not its
// target.
BOOL DeleteFile(const char* path)
{
    ParentDir parent;
    if (!ResolveParent(path, &parent)) {
        return FALSE;
    }
    if (::unlinkat(parent.fd.Get(), parent.leaf.c_str(), 0) != 0) {
        SetLastError(LeafError(errno));
        return FALSE;
    }
    return TRUE;
}
