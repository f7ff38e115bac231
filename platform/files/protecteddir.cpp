// Directories that only root and the service's own user can change, for
// code the services load: every level is checked on the way down, symlinks
// resolved by hand so that the directory holding each link is checked too.
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace {
// Walks an absolute path from "/" one component at a time, opening each component relative to a
// descriptor of the level already reached, so that the object checked is the object used. Pending
// components wait in a queue, and a symlink's target is put at its front. A directory passes
// CheckLevel before the walk moves into it. The caller gets a readable descriptor that it must
// close, or -1 with the last error set and the reason in `why` if that is not null.
constexpr int kMaxLinks = 40;

// Empty parts and "." are dropped but ".." is kept: "/usr//./lib/.." gives "usr", "lib", "..", and
// "/" gives an empty queue.
std::deque<std::string> Components(const std::string& path)
{
    std::deque<std::string> out;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > pos && path.compare(pos, end - pos, ".") != 0) {
            out.push_back(path.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return out;
}

// Works on text for the messages only; the real step up is the openat of "..". Links never enter
// `shown`, so both agree: "/usr/lib" gives "/usr", "/usr" gives "/".
std::string Parent(const std::string& shown)
{
    std::size_t slash = shown.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : shown.substr(0, slash);
}

bool Fail(std::string* why, const std::string& text, DWORD code)
{
    if (why) {
        *why = text;
    }
    SetLastError(code);
    return false;
}

// `last`: the directory itself, which has no sticky exception.
bool CheckLevel(const struct stat& st, const std::string& shown, bool last, std::string* why)
{
    if (!IsProtectedOwner(st.st_uid)) {
        return Fail(why, shown + " is owned by user " + std::to_string(st.st_uid), ERROR_ACCESS_DENIED);
    }
    // In a sticky directory others may add entries but not rename or remove those of root or the
    // service.
    bool sticky = !last && (st.st_mode & S_ISVTX);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !sticky) {
        return Fail(why, shown + " is writable by group or others", ERROR_ACCESS_DENIED);
    }
    return true;
}
} // namespace

bool IsProtectedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

int OpenProtectedDirectory(const char* path, std::string* why)
{
    if (!path || path[0] != '/') {
        Fail(why, std::string(path ? path : "") + " is not an absolute path", ERROR_BAD_PATHNAME);
        return -1;
    }
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string shown = "/";
    std::deque<std::string> rest = Components(path);
    int links = 0;
    struct stat st;
    if (!current.Valid() || ::fstat(current.Get(), &st) != 0) {
        Fail(why, "/ cannot be read", WinErrorFromErrno(errno));
        return -1;
    }
    if (!CheckLevel(st, shown, rest.empty(), why)) {
        return -1;
    }
    while (!rest.empty()) {
        std::string comp = rest.front();
        rest.pop_front();
        std::string next = comp == ".." ? Parent(shown) : (shown == "/" ? "/" + comp : shown + "/" + comp);
        // O_PATH with O_NOFOLLOW opens a symlink itself instead of failing, so fstat can tell that
        // it is one.
        UniqueFd fd(::openat(current.Get(), comp.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
            int err = errno;
            Fail(why, next + ": " + std::strerror(err), err == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(err));
            return -1;
        }
        if (S_ISLNK(st.st_mode)) {
            // The link lies in a level already checked, so nobody else can
            // change it; its target is walked and checked in turn.
            char target[4096];
            // The empty name reads the very link that fstat saw, not whatever bears its name now.
            ssize_t n = ::readlinkat(fd.Get(), "", target, sizeof target - 1);
            // The count covers the whole walk, so a loop of links ends at the 41st.
            if (n <= 0 || ++links > kMaxLinks) {
                Fail(why, next + " is a symlink that cannot be followed", ERROR_BAD_PATHNAME);
                return -1;
            }
            target[n] = '\0';
            std::deque<std::string> more = Components(target);
            // With "x" still pending, a link to "a/b" leaves "a", "b", "x". A relative target goes
            // on from `current`, the directory that holds the link.
            rest.insert(rest.begin(), more.begin(), more.end());
            if (target[0] == '/') {
                current.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                shown = "/";
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            Fail(why, next + " is not a directory", ERROR_PATH_NOT_FOUND);
            return -1;
        }
        if (!CheckLevel(st, next, rest.empty(), why)) {
            return -1;
        }
        current = std::move(fd);
        shown = next;
    }
    // An O_PATH descriptor cannot be read, so "." is reopened from it without walking the path
    // again.
    int dir = ::openat(current.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        int err = errno;
        Fail(why, shown + ": " + std::strerror(err), WinErrorFromErrno(err));
    }
    return dir;
}
