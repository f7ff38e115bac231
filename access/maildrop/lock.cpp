// The maildrop lock $LockFile: created exclusively, held with flock for the
// session, stale only when unheld and older than Timeout seconds.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "access/maildrop/logon.h"
#include "access/maildrop/maildrop.h"
#include "access/maildrop/settings.h"
#include "access/maildrop/trace.h"
#include "common/mailboxdir/mailboxdir.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

// Keeps sessions from opening the same maildrop at once, by means of one lock file in its
// directory. Taking the lock tries to create the file exclusively; if it exists, the code decides
// whether it is in use or left over, removes a leftover and tries again. The holder keeps an flock
// on the open descriptor, so a lock whose process died shows as unheld. Because files can be
// replaced between two calls, each flock taken is followed by a check that the path still names
// the same file. The trace and console variants share this logic and the same file name, so they
// exclude each other too.
constexpr char kLockName[] = "$LockFile";
// Bounds the rounds of create and check in TakeLock, so that racing processes cannot keep it
// looping.
constexpr int kAttempts = 8;

// Whether `path` still names the file open on `fd`.
bool SameFile(int fd, const std::string& path)
{
    // Device and inode together identify a file. lstat looks at the path itself, so a symlink put
    // there does not pass for its target.
    struct stat a;
    struct stat b;
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// flock without waiting on a holder for long: a checker of staleness holds
// a new lock only for a moment.
bool FlockBriefly(int fd, int tries)
{
    for (int i = 0; i < tries; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        // Only a lock held elsewhere or an interrupted call is worth another try; other errors end
        // the loop at once.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        YieldBriefly();
    }
    return false;
}

// A new lock file in place, flocked, its times set to now.
MaildropLock* TryCreate(const std::string& path, DWORD* error)
{
    int fd = OpenFileNoFollow(path.c_str(), O_RDWR | O_CREAT | O_EXCL, kMailboxFileMode);
    if (fd < 0) {
        *error = GetLastError();
        return nullptr;
    }
    // The path check must come after the flock. Until then another process may unlink the file,
    // and a lock on an unlinked file would keep nobody out.
    if (!FlockBriefly(fd, 1000) || !SameFile(fd, path)) {
        // A staleness check removed it before the flock: try again.
        ::close(fd);
        *error = ERROR_FILE_EXISTS;
        return nullptr;
    }
    // CheckExisting measures the age of an unheld lock from the access time set here.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTimesFd(fd, &now, &now);
    // The descriptor passes to the lock object and stays open until ReleaseLock; closing it
    // earlier would drop the flock.
    auto* lock = new MaildropLock;
    lock->fd = fd;
    lock->path = path;
    *error = 0;
    return lock;
}

// TakeLock tries again on Gone and Removed and gives up on Live and Error. With Error the last
// error is still the one from the failed open.
enum class Existing { Gone, Live, Removed, Error };

// An existing lock file: held or young is live; otherwise it is deleted.
Existing CheckExisting(const std::string& path, bool imap)
{
    int fd = OpenFileNoFollow(path.c_str(), O_RDONLY);
    if (fd < 0) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Existing::Gone : Existing::Error;
    }
    // Any failure of flock counts as held, so in doubt the file is left alone.
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    // Between open and flock the file may have been replaced. Going on would unlink by path and so
    // remove another session's new lock.
    if (!held && !SameFile(fd, path)) {
        ::close(fd);
        return Existing::Gone;
    }
    bool live = held;
    if (!held) {
        FILETIME access{};
        GetFileTimesFd(fd, nullptr, &access, nullptr);
        unsigned long long last = static_cast<unsigned long long>(UnixTimeFromFileTime(access));
        unsigned long long now = static_cast<unsigned long long>(std::time(nullptr));
        // With a timeout of 600 and an access time of 1000, the lock is live up to and including
        // 1600 and stale from 1601. Adding to the old time instead of subtracting from now keeps a
        // time in the future from wrapping round; it counts as live.
        live = last + g_maildropSettings.timeout >= now;
    }
    if (live) {
        MaildropConsole("Locked Now. UnLockMailDirectory = [%s]\n", path.c_str());
        ::close(fd);
        return Existing::Live;
    }
    MaildropConsole("Locked TimeOut. UnLockMailDirectory = [%s]\n", path.c_str());
    // The file is unlinked while the flock is still held. A process that had it open gets the
    // flock only after the close, then finds that the path no longer matches and reports Gone.
    MaildropConsole("Delete locked file\n");
    (void)imap;
    ::unlink(path.c_str());
    ::close(fd);
    return Existing::Removed;
}

MaildropLock* TakeLock(const std::string& dir, LockFailure* failure, bool imap)
{
    *failure = LockFailure::Other;
    if (dir.empty()) {
        *failure = LockFailure::NoMaildrop;
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // No separator is added, so the directory must end with "/".
    std::string path = dir + kLockName;
    for (int i = 0; i < kAttempts; ++i) {
        DWORD error = 0;
        if (MaildropLock* lock = TryCreate(path, &error)) {
            *failure = LockFailure::None;
            SetLastError(ERROR_SUCCESS);
            return lock;
        }
        // Only an existing file is worth a look at its holder; other errors end the attempt.
        // MaildropDirectoryMissing may replace the error before it is passed on.
        if (error != ERROR_FILE_EXISTS) {
            if (MaildropDirectoryMissing(dir, &error)) {
                *failure = LockFailure::NoMaildrop;
            }
            SetLastError(error);
            return nullptr;
        }
        Existing state = CheckExisting(path, imap);
        if (state == Existing::Live) {
            *failure = LockFailure::Overlap;
            SetLastError(ERROR_FILE_EXISTS);
            return nullptr;
        }
        if (state == Existing::Error) {
            return nullptr;
        }
    }
    // Lockers kept racing: count it as another holder.
    *failure = LockFailure::Overlap;
    SetLastError(ERROR_FILE_EXISTS);
    return nullptr;
}

void ReleaseLock(MaildropLock* lock)
{
    if (!lock) {
        return;
    }
    if (lock->fd >= 0) {
        // The path is removed only while it still names this session's file, and before the close
        // gives up the flock; otherwise a successor's lock could be deleted.
        if (SameFile(lock->fd, lock->path)) {
            ::unlink(lock->path.c_str());
        }
        ::close(lock->fd);
    }
    delete lock;
}

} // namespace

bool MaildropDirectoryMissing(const std::string& path, DWORD* error)
{
    // Other errors say nothing about a missing directory and are left unchanged.
    if (*error != ERROR_FILE_NOT_FOUND && *error != ERROR_PATH_NOT_FOUND) {
        return false;
    }
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back(); // a trailing "/" would follow a symlink
    }
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) {
        // Also when a level above is missing or no directory.
        return errno == ENOENT || errno == ENOTDIR;
    }
    // A symlink is there even if its target is not, so this counts as a bad path and not as a
    // missing maildrop.
    if (S_ISLNK(st.st_mode)) {
        *error = ERROR_BAD_PATHNAME;
    }
    return false;
}

MaildropLock* LockMailDirectory(const void* session, const char* user, const char* localAddress,
                                LockFailure* failure)
{
    LockFailure ignored;
    if (!failure) {
        failure = &ignored;
    }
    const char* u = user ? user : "";
    const char* a = localAddress ? localAddress : "";
    MaildropTrace(session, false, "LockMailDirectory = %s, %s, GetBaseDirectory()", u, a);
    char dir[kMailDirectorySize];
    GetBaseDirectory(dir, MailInBoxDir, u);
    MaildropTrace(session, false, "LockMailDirectory = %s, %s, GetBaseDirectory(%s)", u, a, dir);
    MaildropTrace(session, false, "LockMailDirectory = %s, %s, [%s%s]", u, a, dir, dir[0] ? kLockName : "");
    MaildropLock* lock = TakeLock(dir, failure, false);
    // Saved before the trace calls, which may change the last error, and set again before
    // returning.
    DWORD error = GetLastError();
    MaildropTrace(session, false, "LockMailDirectory Stats = %s, %s, [%ld]", u, a, lock ? 1L : 0L);
    // A busy lock and a missing maildrop are ordinary results; only other failures get an error
    // line.
    if (*failure == LockFailure::Other) {
        MaildropTrace(session, false, "LockMailDirectory Error = %s, %s, [%s%s] %lu", u, a, dir, kLockName,
                      static_cast<unsigned long>(error));
    }
    SetLastError(error);
    return lock;
}

// Accepts null and always returns 1. The lock is freed here, so the pointer must not be used
// again. A lock handed to ReadMailDirectory is released there on failure and otherwise by
// FreeMailDirectory, not by the caller.
int UnLockMailDirectory(const void* session, MaildropLock* lock, const char*, const char*)
{
    if (lock) {
        MaildropTrace(session, false, "UnLockMailDirectory = [%s]", lock->path.c_str());
    }
    ReleaseLock(lock);
    return 1;
}

MaildropLock* LockMailDirectoryImap(const char* user, LockFailure* failure)
{
    LockFailure ignored;
    if (!failure) {
        failure = &ignored;
    }
    char dir[kMailDirectorySize];
    GetBaseDirectory(dir, MailInBoxDir, user ? user : "");
    MaildropConsole("LockMailDirectory = [%s%s]\n", dir, dir[0] ? kLockName : "");
    // Takes the same file as LockMailDirectory for this user; only the reporting differs, to the
    // console and without a session.
    MaildropLock* lock = TakeLock(dir, failure, true);
    DWORD error = GetLastError();
    MaildropConsole("Stats = [%ld]\n", lock ? 1L : 0L);
    SetLastError(error);
    return lock;
}

int UnLockMailDirectoryImap(MaildropLock* lock)
{
    if (lock) {
        MaildropConsole("UnLockMailDirectory = [%s]\n", lock->path.c_str());
    }
    ReleaseLock(lock);
    return 1;
}
