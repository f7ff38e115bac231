// Resolution of a path's directory without following symlinks: openat2
// with RESOLVE_NO_SYMLINKS where the kernel has it, else one level at a time
// with O_NOFOLLOW. Components below ZovRoot() are checked; the root's own
// path (possibly behind a symlink, such as a temporary directory) is trusted.
#include "platform/files/pathwalk.h"

#include "platform/base/lasterror.h"
#include "platform/base/root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

// Closes the descriptor held so far and takes over `fd`. `fd` must not be the one already held,
// because that is closed first.
void UniqueFd::Reset(int fd)
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

namespace {
// Set once openat2 turns out to be unusable, so later calls go straight to the walk. Relaxed order
// is enough, since a thread that misses the change merely tries once more.
std::atomic<bool> g_noOpenat2{false};
std::atomic<bool> g_forceWalk{false};

// Opens `rest` below `anchor` one component at a time and returns a new descriptor, or -1 with
// errno. The caller keeps `anchor`.
int WalkNoSymlinks(int anchor, const std::string& rest)
{
    // The walk starts from a duplicate because Reset closes each level it leaves, which would
    // otherwise close the caller's anchor.
    UniqueFd current(::fcntl(anchor, F_DUPFD_CLOEXEC, 0));
    if (!current.Valid()) {
        return -1;
    }
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t end = rest.find('/', pos);
        if (end == std::string::npos) {
            end = rest.size();
        }
        std::string comp = rest.substr(pos, end - pos);
        pos = end + 1;
        // "a//b" splits into "a", an empty component and "b"; empty and "." components stay at the
        // current level.
        if (comp.empty() || comp == ".") {
            continue;
        }
        int next = ::openat(current.Get(), comp.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int err = errno;
            struct stat st;
            // With O_DIRECTORY and O_NOFOLLOW a symlink fails as ENOTDIR, just like a plain file.
            // The look at the entry tells them apart, and ELOOP is what openat2 reports for a
            // symlink. `err` keeps the first error, as fstatat may change errno.
            if (err == ENOTDIR && ::fstatat(current.Get(), comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                err = ELOOP;
            }
            errno = err;
            return -1;
        }
        current.Reset(next);
    }
    return current.Release();
}

int OpenDirNoSymlinks(int anchor, const std::string& rest)
{
    if (!g_noOpenat2.load(std::memory_order_relaxed) && !g_forceWalk.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS;
        long fd = ::syscall(SYS_openat2, anchor, rest.c_str(), &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        // These three mean that the call itself is unavailable: an old kernel, a structure size it
        // does not accept, or a system call filter. Other errors are answers about the path and
        // must not start the walk.
        if (errno != ENOSYS && errno != E2BIG && errno != EPERM) {
            return -1;
        }
        g_noOpenat2.store(true, std::memory_order_relaxed);
    }
    return WalkNoSymlinks(anchor, rest);
}

// For a directory on the way, a missing component and one that is no directory are the same to
// callers, unlike in LeafError.
DWORD DirError(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    default: return WinErrorFromErrno(err);
    }
}
} // namespace

void ForcePathWalkForTesting(bool force) { g_forceWalk.store(force); }

// Splits off the last component and opens the directory before it. "/a/b/" gives "/a" and "b"; a
// bare "x" gives the current directory and "x". The last component is not examined and need not
// exist. On failure `leaf` may already be set.
bool ResolveParent(const char* path, ParentDir* out)
{
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string p(path);
    // Trailing slashes would leave an empty leaf; a lone "/" is kept.
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    std::string parent;
    std::size_t slash = p.rfind('/');
    if (p == "/") {
        parent = "/";
        out->leaf = ".";
    } else if (slash == std::string::npos) {
        out->leaf = p;
    } else {
        parent = slash == 0 ? "/" : p.substr(0, slash);
        out->leaf = p.substr(slash + 1);
    }

    std::string anchorPath = ".";
    std::string rest = parent;
    if (!parent.empty() && parent.front() == '/') {
        const std::string& root = ZovRoot();
        // The root must end at a component boundary: with the root "/srv/z", "/srv/z/in" is below
        // it but "/srv/zoo" is not.
        if (!root.empty() && parent.compare(0, root.size(), root) == 0 &&
            (parent.size() == root.size() || parent[root.size()] == '/')) {
            anchorPath = root;
            rest = parent.substr(root.size());
        } else {
            anchorPath = "/";
        }
    }
    // An absolute path would make the kernel ignore the anchor, so leading slashes have to go.
    std::size_t skip = rest.find_first_not_of('/');
    rest = skip == std::string::npos ? std::string() : rest.substr(skip);

    UniqueFd anchor(::open(anchorPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!anchor.Valid()) {
        SetLastError(DirError(errno));
        return false;
    }
    // The anchor is already the wanted directory, and opening an empty path would fail with
    // ENOENT.
    if (rest.empty()) {
        out->fd = std::move(anchor);
        return true;
    }
    int fd = OpenDirNoSymlinks(anchor.Get(), rest);
    if (fd < 0) {
        SetLastError(DirError(errno));
        return false;
    }
    out->fd.Reset(fd);
    return true;
}

// ENOENT here means that the last component is missing, its directory having been found, so it is
// a missing file and not a missing path.
DWORD LeafError(int err)
{
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    default: return WinErrorFromErrno(err);
    }
}

int OpenDirAt(int dir, const std::string& leaf)
{
    return ::openat(dir, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenDirectoryPath(const char* path)
{
    ParentDir parent;
    if (!ResolveParent(path, &parent)) {
        return -1;
    }
    int fd = OpenDirAt(parent.fd.Get(), parent.leaf);
    if (fd < 0) {
        int err = errno;
        struct stat st;
        if (err == ENOTDIR && ::fstatat(parent.fd.Get(), parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
            err = ELOOP;
        }
        SetLastError(DirError(err));
        errno = err;
        return -1;
    }
    return fd;
}

bool SyncDirFd(int dirFd)
{
    // fsync does not work on an O_PATH descriptor, so the same directory is opened again for
    // reading through ".".
    UniqueFd fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid() || ::fsync(fd.Get()) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    return true;
}
