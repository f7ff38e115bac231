// Request directories and their guard (see requestdir.h).
#include "delivery/lists/requests/requestdir.h"

#include "delivery/spool/agentstate.h"
#include "delivery/spool/spooltree.h"

#include "platform/base/asciicase.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>

namespace {

// Directories share these by hash: a collision only serialises two
// directories' writers a little longer.
std::mutex& DirectoryMutex(const std::string& dir)
{
    // Folding the case first makes two spellings of one directory share a mutex.
    static std::array<std::mutex, 64> mutexes;
    return mutexes[std::hash<std::string>{}(FoldUpper(dir)) % mutexes.size()];
}

bool MakeLevel(const std::string& path)
{
    return ::mkdir(path.c_str(), kSpoolDirMode) == 0 || errno == EEXIST;
}

} // namespace

std::string MakeRequestDirectory(const std::string& requestAddress)
{
    const std::string lists = AgentSpoolDir() + kListsDir;
    const std::string dir = lists + requestAddress + "/";
    // mkdir makes a single level, so the lists directory has to come first.
    if (!MakeLevel(lists) || !MakeLevel(dir)) {
        return {};
    }
    return dir;
}

RequestDirectoryGuard::RequestDirectoryGuard(const std::string& dir)
    : lock_(DirectoryMutex(dir)), lockFile_(dir + "$LockFile")
{
    // O_EXCL lets the open succeed only when this guard creates the file. One that exists already
    // leaves made_ false, and the destructor then does not delete it.
    int fd = ::open(lockFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd >= 0) {
        ::close(fd);
        made_ = true;
    }
}

RequestDirectoryGuard::~RequestDirectoryGuard()
{
    // The mutex is still held here, as members are destroyed after the destructor's body, so the
    // next writer finds the file gone.
    if (made_) {
        ::unlink(lockFile_.c_str());
    }
}
