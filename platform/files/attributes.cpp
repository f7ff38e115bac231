// File attributes as the callers read them, and the hidden mark of a
// directory (the marker file .zov-hidden inside it): an unsubscribed IMAP
// folder is a hidden directory.
#include "platform/files/fileinfo.h"
#include "platform/files/pathwalk.h"

#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

DWORD GetFileAttributes(const char* path)
{
    ParentDir parent;
    if (!ResolveParent(path, &parent)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    FileEntry e;
    if (!StatEntry(parent.fd.Get(), parent.leaf, &e)) {
        SetLastError(LeafError(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return e.attributes;
}

BOOL SetFileAttributes(const char* path, DWORD attributes)
{
    ParentDir parent;
    if (!ResolveParent(path, &parent)) {
        return FALSE;
    }
    UniqueFd dir(OpenDirAt(parent.fd.Get(), parent.leaf));
    if (!dir.Valid()) {
        int err = errno;
        FileEntry e;
        if (!StatEntry(parent.fd.Get(), parent.leaf, &e)) {
            SetLastError(LeafError(errno));
            return FALSE;
        }
        if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            SetLastError(LeafError(err));
            return FALSE;
        }
        // Not a directory: only the hidden mark is unsupported.
        if (attributes & FILE_ATTRIBUTE_HIDDEN) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        return TRUE;
    }
    if (attributes & FILE_ATTRIBUTE_HIDDEN) {
        int fd = ::openat(dir.Get(), kHiddenMarkerName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          kMailboxFileMode);
        if (fd < 0) {
            // Whatever already carries the marker's name makes it hidden.
            if (errno == ELOOP || errno == ENXIO || errno == EISDIR) {
                return TRUE;
            }
            SetLastError(LeafError(errno));
            return FALSE;
        }
        ::close(fd);
        return TRUE;
    }
    if (::unlinkat(dir.Get(), kHiddenMarkerName, 0) != 0 && errno != ENOENT) {
        SetLastError(LeafError(errno));
        return FALSE;
    }
    return TRUE;
}
