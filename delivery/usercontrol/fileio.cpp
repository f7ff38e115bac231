// Per-user files of a mailbox directory (see fileio.h).
#include "delivery/usercontrol/fileio.h"

#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace usercontrol {

std::string UserFileName(const std::string& dir, const std::string& name)
{
    std::string actual;
    if (FindUserFileName(dir.empty() ? "." : dir.c_str(), name.c_str(), &actual)) {
        return actual;
    }
    return name;
}

std::string JoinPath(const std::string& dir, const std::string& leaf)
{
    if (dir.empty() || dir.back() == '/') {
        return dir + leaf;
    }
    return dir + "/" + leaf;
}

namespace {
int OpenAtRegular(int dirFd, const std::string& leaf, int flags)
{
    int fd = OpenFileNoFollowAt(dirFd, leaf.c_str(), flags, kUserFileMode);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

int OpenUserFile(const std::string& dir, const std::string& name, int flags)
{
    int dirFd = OpenDirectoryNoFollow(dir.empty() ? "." : dir.c_str());
    if (dirFd < 0) {
        return -1;
    }
    std::string actual;
    if (!FindUserFileNameAt(dirFd, name.c_str(), &actual)) {
        actual = name;
    }
    int fd = OpenAtRegular(dirFd, actual, flags);
    ::close(dirFd);
    return fd;
}

int OpenLeafNoFollow(const std::string& path, int flags)
{
    std::string::size_type slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty()) {
        return -1;
    }
    int dirFd = OpenDirectoryNoFollow(dir.c_str());
    if (dirFd < 0) {
        return -1;
    }
    int fd = OpenAtRegular(dirFd, leaf, flags);
    ::close(dirFd);
    return fd;
}

UniqueFile OpenTextForReading(const std::string& path)
{
    int fd = OpenLeafNoFollow(path, O_RDONLY);
    if (fd < 0) {
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "r");
    if (!f) {
        ::close(fd);
    }
    return UniqueFile(f);
}

bool ReadTextLine(FILE* f, std::string* line, std::size_t limit, bool* tooLong)
{
    line->clear();
    *tooLong = false;
    int c;
    bool any = false;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        if (line->size() <= limit) {
            line->push_back(static_cast<char>(c));
        } else {
            *tooLong = true;
        }
    }
    if (!any) {
        return false;
    }
    if (!line->empty() && line->back() == '\r' && !*tooLong) {
        line->pop_back();
    }
    if (line->size() > limit) {
        *tooLong = true;
    }
    return true;
}

} // namespace usercontrol
