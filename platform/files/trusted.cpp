// The one symlink rule of mailbox paths: a directory the administrator
// gave (a home directory, the fixed part of the mailbox template) is taken
// as it resolves, and below it no symlink is ever followed.
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

#include "platform/base/lasterror.h"

#include <cerrno>
#include <cstdlib>

namespace {
std::string Joined(std::string head, const std::string& rest)
{
    if (rest.empty()) {
        return head;
    }
    if (head.empty()) {
        return rest;
    }
    if (head.back() == '/' && rest.front() == '/') {
        head.pop_back();
    } else if (head.back() != '/' && rest.front() != '/') {
        head += '/';
    }
    return head + rest;
}

bool HasDotDot(const std::string& path)
{
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end - pos == 2 && path.compare(pos, 2, "..") == 0) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}
} // namespace

std::string TrustedPath(const std::string& base, const std::string& below)
{
    std::string head = base;
    while (head.size() > 1 && head.back() == '/') {
        head.pop_back();
    }
    if (head.empty() || head.front() != '/') {
        return Joined(base, below);
    }
    // The part that does not exist yet is kept as written: it is made
    // later, level by level, without following anything.
    std::string missing;
    for (;;) {
        char* real = ::realpath(head.c_str(), nullptr);
        if (real) {
            head = real;
            std::free(real);
            break;
        }
        if (errno != ENOENT || head == "/") {
            // Unreadable: the open that follows fails for its own reason.
            return Joined(base, below);
        }
        std::size_t slash = head.rfind('/');
        missing = Joined(head.substr(slash + 1), missing);
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
    return Joined(Joined(head, missing), below);
}

int OpenDirectoryNoFollow(const char* path, bool create, mode_t mode)
{
    if (!path || !*path || HasDotDot(path)) {
        SetLastError(ERROR_BAD_PATHNAME);
        errno = EACCES;
        return -1;
    }
    int fd = OpenDirectoryPath(path);
    if (fd < 0 && create && errno == ENOENT) {
        CreateDirectoryTree(path, mode); // a failure shows in the open
        fd = OpenDirectoryPath(path);
    }
    return fd;
}
