// Name and rotation of a service's console file.
#include "platform/service/consolefile.h"

#include "platform/base/asciicase.h"
#include "platform/base/root.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace svc {

std::string ConsoleFilePath(const std::string& name) { return ZovPath("var/log/zov/" + FoldUpper(name) + ".console"); }

bool RotateConsoleFile(const std::string& path, off_t limit)
{
    struct stat out {};
    struct stat file {};
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode) || out.st_size <= limit) {
        return false;
    }
    // Only the file the launch opened: output sent elsewhere is left alone.
    if (stat(path.c_str(), &file) != 0 || file.st_dev != out.st_dev || file.st_ino != out.st_ino) {
        return false;
    }
    struct stat err {};
    bool errorToo = fstat(STDERR_FILENO, &err) == 0 && err.st_dev == out.st_dev && err.st_ino == out.st_ino;
    const std::string kept = path + ".1";
    if (std::rename(path.c_str(), kept.c_str()) != 0) {
        return false;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, out.st_mode & 07777);
    if (fd < 0) {
        // Keep writing to the full file rather than to nowhere.
        std::rename(kept.c_str(), path.c_str());
        return false;
    }
    // The owner and mode the launch gave the first one (fails harmlessly
    // when the service runs as another user than its launcher).
    int ignored = fchown(fd, out.st_uid, out.st_gid);
    (void)ignored;
    ignored = fchmod(fd, out.st_mode & 07777);
    (void)ignored;
    dup2(fd, STDOUT_FILENO);
    if (errorToo) {
        dup2(fd, STDERR_FILENO);
    }
    close(fd);
    return true;
}

} // namespace svc
