// Directories of the spool and mailbox trees: creation with the suite's
// modes (and a stored creation time where the file system has none),
// removal that ignores the layer's own markers, fsync after a publish.
#include "platform/files/fileinfo.h"
#include "platform/files/pathwalk.h"

#include "platform/base/lasterror.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
// Creates, removes and fsyncs directories, reporting failure as FALSE with the last error set.
// Single-level creation and removal first resolve the parent to a descriptor, then act on the leaf
// name inside it, so the parent path is not walked again between steps. CreateDirectoryTree
// instead repeats the single-level call on growing prefixes of the path and judges the outcome
// once at the end.
bool IsDirectory(const std::string& path)
{
    DWORD attributes = GetFileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// True when the directory holds nothing but marker files, which are then
// removed.
bool ClearMarkersOnly(int parentFd, const std::string& leaf)
{
    int fd = OpenDirAt(parentFd, leaf);
    if (fd < 0) {
        return false;
    }
    // The stream takes over fd, which OpenDirStream closes even when it fails, so no separate
    // close is needed.
    DIR* d = OpenDirStream(fd);
    if (!d) {
        return false;
    }
    bool onlyMarkers = true;
    while (dirent* de = ::readdir(d)) {
        if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) {
            continue;
        }
        if (!IsMarkerName(de->d_name)) {
            onlyMarkers = false;
            break;
        }
    }
    // Markers go only after the whole scan found nothing else; a directory with one real entry
    // keeps its hidden mark and stored creation time.
    if (onlyMarkers) {
        ::unlinkat(::dirfd(d), kHiddenMarkerName, 0);
        ::unlinkat(::dirfd(d), kCreatedMarkerName, 0);
    }
    ::closedir(d);
    return onlyMarkers;
}
} // namespace

BOOL CreateDirectoryWithMode(const char* path, mode_t mode)
{
    ParentDir parent;
    if (!ResolveParent(path, &parent)) {
        return FALSE;
    }
    if (::mkdirat(parent.fd.Get(), parent.leaf.c_str(), mode) != 0) {
        // EEXIST also arises when the name belongs to a file or symlink, so this error does not
        // prove that a directory is there.
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : LeafError(errno));
        return FALSE;
    }
    UniqueFd self(OpenDirAt(parent.fd.Get(), parent.leaf));
    if (self.Valid()) {
        ::fchmod(self.Get(), mode); // the suite's mode, whatever the umask
        NoteDirectoryCreated(self.Get());
    }
    return TRUE;
}

BOOL CreateDirectory(const char* path, const void* securityAttributes)
{
    return CreateDirectoryWithMode(path, kMailboxDirMode);
}

// Each slash ends one prefix: "/a/b/" tries "/a", then "/a/b", and skips the last prefix because
// it ends in a slash. Doubled slashes are skipped the same way.
BOOL CreateDirectoryTree(const char* path, mode_t mode)
{
    std::string full = path ? path : "";
    if (full.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::size_t pos = full.front() == '/' ? 1 : 0;
    for (;;) {
        std::size_t slash = full.find('/', pos);
        std::string prefix = full.substr(0, slash);
        if (!prefix.empty() && prefix.back() != '/' && !IsDirectory(prefix)) {
            CreateDirectoryWithMode(prefix.c_str(), mode); // a failure shows below
        }
        if (slash == std::string::npos) {
            break;
        }
        pos = slash + 1;
    }
    // Only the final state counts, so a level that another process made in the meantime is no
    // failure.
    DWORD attributes = GetFileAttributes(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return FALSE;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectory(const char* path)
{
    ParentDir parent;
    if (!ResolveParent(path, &parent)) {
        return FALSE;
    }
    if (::unlinkat(parent.fd.Get(), parent.leaf.c_str(), AT_REMOVEDIR) == 0) {
        return TRUE;
    }
    // Saved at once, since the calls inside ClearMarkersOnly can overwrite errno.
    int err = errno;
    if ((err == ENOTEMPTY || err == EEXIST) && ClearMarkersOnly(parent.fd.Get(), parent.leaf)) {
        // An entry added since the scan makes this second attempt fail instead of being lost.
        if (::unlinkat(parent.fd.Get(), parent.leaf.c_str(), AT_REMOVEDIR) == 0) {
            return TRUE;
        }
        err = errno;
    }
    // From a removal, EEXIST means the directory still has entries, not that a name is taken.
    SetLastError(err == EEXIST ? ERROR_DIR_NOT_EMPTY : LeafError(err));
    return FALSE;
}

BOOL SyncDirectory(const char* path)
{
    UniqueFd fd(OpenDirectoryPath(path));
    if (!fd.Valid()) {
        return FALSE;
    }
    // This persists names in the directory, not file contents, which need their own fsync.
    if (::fsync(fd.Get()) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

void YieldBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
