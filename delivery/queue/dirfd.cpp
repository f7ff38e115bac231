// QueueDirFd (see dirfd.h).
#include "delivery/queue/dirfd.h"

#include "delivery/spool/agentstate.h"
#include "delivery/spool/movefile.h"

#include "platform/base/lasterror.h"
#include "platform/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

QueueDirFd::~QueueDirFd()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool QueueDirFd::Open(const std::string& dir)
{
    fd_ = OpenFileNoFollow(dir.c_str(), O_RDONLY | O_DIRECTORY);
    return fd_ >= 0;
}

DWORD QueueDirFd::MoveNoReplace(const std::string& from, const std::string& to, std::stop_token stop) const
{
    for (int attempt = 0;; ++attempt) {
        if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) {
            SenderLogf(":X_MoveFile(%s, %s) Success.\n", from.c_str(), to.c_str());
            return 0;
        }
        int err = errno;
        if ((err == EINTR || err == EBUSY) && attempt + 1 < kMoveRetries && !stop.stop_requested()) {
            YieldBriefly();
            continue;
        }
        DWORD status = err == EEXIST ? ERROR_ALREADY_EXISTS : WinErrorFromErrno(err);
        if (stop.stop_requested()) {
            status = ERROR_OPERATION_ABORTED;
        }
        SenderLogf(":X_MoveFile(%s, %s) Failed. Status = %d\n", from.c_str(), to.c_str(), static_cast<int>(status));
        return status;
    }
}

bool QueueDirFd::IsRegularFile(const std::string& name) const
{
    struct stat st;
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool QueueDirFd::Delete(const std::string& name) const { return ::unlinkat(fd_, name.c_str(), 0) == 0; }

bool QueueDirFd::List(const char* pattern, std::vector<std::string>* regular, std::vector<std::string>* other) const
{
    regular->clear();
    if (other) {
        other->clear();
    }
    int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DIR* d = OpenDirStream(fd);
    if (!d) {
        return false;
    }
    while (dirent* de = ::readdir(d)) {
        if (!WildcardMatch(pattern, de->d_name)) {
            continue;
        }
        bool isRegular = de->d_type == DT_REG;
        if (de->d_type == DT_UNKNOWN) {
            struct stat st;
            isRegular = ::fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        }
        if (isRegular) {
            regular->push_back(de->d_name);
        } else if (other) {
            other->push_back(de->d_name);
        }
    }
    ::closedir(d);
    std::sort(regular->begin(), regular->end(),
              [](const std::string& a, const std::string& b) { return FoldedNameLess(a, b); });
    return true;
}
