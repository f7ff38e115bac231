// List directories and their writers' guard (see listdir.h).
#include "delivery/lists/listdir.h"

#include "delivery/retry/retrystore.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/spooltree.h"

#include "platform/base/lasterror.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>

namespace {

// The in-process locks of the list directories in use, by path.
std::mutex g_locksGuard;
std::map<std::string, std::shared_ptr<std::mutex>> g_locks;

std::shared_ptr<std::mutex> LockOf(const std::string& dir)
{
    std::lock_guard lock(g_locksGuard);
    std::shared_ptr<std::mutex>& slot = g_locks[dir];
    if (!slot) {
        slot = std::make_shared<std::mutex>();
    }
    return slot;
}

// Forgets the lock of `dir` when nobody but the table holds it.
void ReleaseLockOf(const std::string& dir, std::shared_ptr<std::mutex>* mine)
{
    std::lock_guard lock(g_locksGuard);
    auto it = g_locks.find(dir);
    mine->reset();
    if (it != g_locks.end() && it->second.use_count() == 1) {
        g_locks.erase(it);
    }
}

// Creates the directory and its lock file; 0 or the layer's code.
DWORD MakeLockFile(const std::string& dir, std::string* lockPath)
{
    // The cleanups remove an empty list directory and purge one without a
    // lock file under this lock: the directory and the lock file appear
    // between two of their runs, never in the middle of one.
    std::lock_guard store(RetryStoreLock());
    if (!CreateDirectoryTree(dir.c_str(), kSpoolDirMode)) {
        return GetLastError();
    }
    std::string name;
    if (!FindFileNoCase(dir.c_str(), kListLockFile, &name)) {
        name = kListLockFile;
    }
    *lockPath = dir + name;
    int fd = OpenFileNoFollow(lockPath->c_str(), O_WRONLY | O_CREAT, kMailboxFileMode);
    if (fd < 0) {
        return GetLastError();
    }
    ::close(fd);
    return 0;
}

} // namespace

bool IsSafeListDirectoryName(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..") {
        return false;
    }
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

std::string ListDirectoryPath(const std::string& name) { return AgentSpoolDir() + kListsDir + name + "/"; }

ListDirectoryGuard::ListDirectoryGuard(const std::string& listDir, std::stop_token stop)
    : dir_(listDir), mutex_(LockOf(listDir))
{
    while (!(locked_ = mutex_->try_lock())) {
        if (stop.stop_requested()) {
            error_ = ERROR_OPERATION_ABORTED;
            return;
        }
        YieldBriefly();
    }
    error_ = MakeLockFile(dir_, &lockPath_);
    held_ = error_ == 0;
}

ListDirectoryGuard::~ListDirectoryGuard()
{
    if (held_) {
        DeleteFile(lockPath_.c_str());
    }
    if (locked_) {
        mutex_->unlock();
    }
    ReleaseLockOf(dir_, &mutex_);
}
