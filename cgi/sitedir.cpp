// The site of a request: PATH_INFO "/<name>/" below the template root.
#include "cgi/sitedir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/base/root.h"

namespace {

// Turns the PATH_INFO of a request into an open directory: the text is checked first, then the
// root is opened and the one named level is opened relative to it. The result is a move-only owner
// of the descriptor, closed by its destructor or by a move assignment. A failed step returns a
// default site whose fd is -1, so callers test Open() and need no error code.
constexpr size_t kMaxSiteNameChars = 32;

bool SiteNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

// The source is left with fd -1; otherwise its destructor would close the descriptor that now
// belongs to this object.
CgiSite::CgiSite(CgiSite&& other) noexcept
    : name(std::move(other.name)), dir(std::move(other.dir)), fd(std::exchange(other.fd, -1))
{
}

CgiSite& CgiSite::operator=(CgiSite&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0) {
            close(fd);
        }
        name = std::move(other.name);
        dir = std::move(other.dir);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

CgiSite::~CgiSite()
{
    if (fd >= 0) {
        close(fd);
    }
}

std::string CgiTemplateRoot()
{
    return ZovPath("etc/zov/cgi/");
}

bool SitePathValid(const char* pathInfo)
{
    if (!pathInfo) {
        return false;
    }
    size_t n = std::strlen(pathInfo);
    // The shortest form is "/a/" with 3 characters, the longest has 32 name characters and two
    // slashes, 34. An inner "/" or a "." fails in the loop below, so ".." is no site name.
    if (n < 3 || n > kMaxSiteNameChars + 2 || pathInfo[0] != '/' || pathInfo[n - 1] != '/') {
        return false;
    }
    for (size_t i = 1; i + 1 < n; ++i) {
        if (!SiteNameChar(pathInfo[i])) {
            return false;
        }
    }
    return true;
}

CgiSite OpenCgiSite(const char* pathInfo)
{
    CgiSite site;
    if (!SitePathValid(pathInfo)) {
        return site;
    }
    std::string name(pathInfo + 1, std::strlen(pathInfo) - 2);
    std::string root = CgiTemplateRoot();
    // The root is the installation's own; only the client-named level must
    // not lead elsewhere.
    int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        return site;
    }
    int fd = openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(rootFd);
    if (fd < 0) {
        return site;
    }
    site.name = name;
    site.dir = root + name + "/";
    site.fd = fd;
    return site;
}
