// The maildrop record: the message files found at logon (one directory
// pass, one open with its statx and first-byte read per file), the
// deletion marks of the session and their commit after QUIT.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <string_view>
#include <thread>

#include "access/maildrop/logon.h"
#include "access/maildrop/maildrop.h"
#include "access/maildrop/settings.h"
#include "access/maildrop/trace.h"
#include "common/mailboxdir/mailboxdir.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

// Builds and maintains the in-memory record of one mailbox session. ReadMailDirectory lists the
// directory, measures each accepted file and adopts the session lock. MarkDeleted and ClearMarks
// then change only flags and live counters, leaving the files alone. CommitMailDirectory removes
// the marked files through the stored directory descriptor, and FreeMailDirectory releases the
// lock, the descriptor and the record. A commit therefore has to come before the free, and
// skipping it leaves the messages on disk.
unsigned long Id32(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu); }

// A name the maildrop may hold as a message: matching the pattern, no
// hidden dot name (the layer's markers among them), never the lock.
bool IsMessageName(const char* name, std::string_view pattern)
{
    return name[0] != '.' && strcasecmp(name, "$LockFile") != 0 && WildcardMatch(pattern, name);
}

// Opens a message file for its first byte. The read passes no access time
// on where the owner allows it, so a logon writes nothing.
int OpenForMark(int dirFd, const char* name)
{
    int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOATIME);
    if (fd < 0 && errno == EPERM) {
        fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    return fd;
}

// One entry: false when it is no regular file (or gone). Size and mark come
// through one open (one name look-up); a file that cannot be opened is
// measured by statx and counts as plain. A scrambled file counts decoded, as
// the logon reply, STAT and LIST give it.
bool MeasureEntry(int dirFd, const dirent* de, MESSAGE_ENTRY* m)
{
    struct statx stx;
    if (de->d_type == DT_UNKNOWN) {
        // Never open what may be a device or a pipe.
        if (::statx(dirFd, de->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &stx) != 0 ||
            !S_ISREG(stx.stx_mode)) {
            return false;
        }
    }
    int fd = OpenForMark(dirFd, de->d_name);
    if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP) {
            return false;
        }
        if (::statx(dirFd, de->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE, &stx) != 0 ||
            !S_ISREG(stx.stx_mode)) {
            return false;
        }
        m->octets = stx.stx_size;
        return true;
    }
    bool regular = ::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &stx) == 0 && S_ISREG(stx.stx_mode);
    if (regular) {
        m->octets = stx.stx_size;
        unsigned char first = 0;
        if (m->octets > 0 && ::read(fd, &first, 1) == 1 && first == 0xFF) {
            m->scrambled = true;
            m->octets = m->octets >= 2 ? (m->octets - 2) / 2 : 0;
        }
    }
    ::close(fd);
    return regular;
}

// One pass over the directory: the regular message files with their size
// and mark, in the layer's sorted order. False with the last error when the
// directory cannot be read.
bool ListMessages(const void* session, int dirFd, std::string_view pattern, std::vector<MESSAGE_ENTRY>* out)
{
    int own = ::dup(dirFd);
    DIR* d = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!d) {
        SetLastError(WinErrorFromErrno(errno));
        if (own >= 0) {
            ::close(own);
        }
        return false;
    }
    ::rewinddir(d);
    for (;;) {
        errno = 0;
        dirent* de = ::readdir(d);
        if (!de) {
            break;
        }
        if ((de->d_type != DT_REG && de->d_type != DT_UNKNOWN) || !IsMessageName(de->d_name, pattern)) {
            continue;
        }
        MESSAGE_ENTRY m;
        if (!MeasureEntry(dirFd, de, &m)) {
            continue; // gone meanwhile, or no regular file
        }
        m.pszFileName = de->d_name;
        // Per message only where the receive trace log asks for it.
        MaildropTrace(session, true, "ReadMailDirectory(pDir->FindData.cFileName) = [%s]", de->d_name);
        out->push_back(std::move(m));
    }
    int readError = errno;
    ::closedir(d);
    if (readError != 0) {
        SetLastError(WinErrorFromErrno(readError));
        return false;
    }
    std::sort(out->begin(), out->end(), [](const MESSAGE_ENTRY& a, const MESSAGE_ENTRY& b) {
        return FoldedNameLess(a.pszFileName, b.pszFileName);
    });
    return true;
}

bool StillThere(int dirFd, const std::string& name)
{
    struct stat st;
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

MAIL_DIRECTORY* ReadMailDirectory(const void* session, const char* user, const char* localAddress,
                                  MaildropLock* lock)
{
    const char* u = user ? user : "";
    char dirText[kMailDirectorySize];
    GetBaseDirectory(dirText, MailInBoxDir, u);
    MaildropTrace(session, true, "ReadMailDirectory = %s %s %s [%s]", MailInBoxDir, u,
                  localAddress ? localAddress : "", lock ? lock->path.c_str() : "");
    MaildropTrace(session, false, "ReadMailDirectory = [%s]", dirText);
    auto* dir = new (std::nothrow) MAIL_DIRECTORY;
    if (!dir) {
        UnLockMailDirectory(session, lock, u, localAddress);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    dir->lock = lock;
    dir->pBaseDir = dirText;
    MaildropTrace(session, false, "ReadMailDirectory(pDir) = [%08lx] %s", Id32(dir), dir->pBaseDir.c_str());
    if (dir->pBaseDir.empty()) {
        return dir;
    }
    std::string pattern = std::string("*.") + g_maildropSettings.mailExtension;
    dir->dirFd = OpenFileNoFollow(dir->pBaseDir.c_str(), O_RDONLY | O_DIRECTORY);
    bool listed = dir->dirFd >= 0 && ListMessages(session, dir->dirFd, pattern, &dir->Messages);
    if (!listed) {
        DWORD error = GetLastError();
        dir->Messages.clear();
        if (!MaildropDirectoryMissing(dir->pBaseDir, &error)) {
            // Not an empty maildrop: the caller tells the client.
            MaildropTrace(session, false, "ReadMailDirectory(failed) = [%s] error %lu", dir->pBaseDir.c_str(),
                          static_cast<unsigned long>(error));
            FreeMailDirectory(session, dir);
            SetLastError(error);
            return nullptr;
        }
        MaildropTrace(session, false, "ReadMailDirectory(complete)");
        return dir;
    }
    if (dir->Messages.size() > UINT32_MAX) {
        dir->Messages.resize(UINT32_MAX);
    }
    MaildropTrace(session, false, "ReadMailDirectory(RemainingHeaders) = [%ld]/%s",
                  static_cast<long>(dir->Messages.size()), pattern.c_str());
    for (const MESSAGE_ENTRY& m : dir->Messages) {
        dir->nOctets += m.octets;
    }
    dir->nMessages = static_cast<uint32_t>(dir->Messages.size());
    dir->nLiveMessages = dir->nMessages;
    dir->nLiveOctets = dir->nOctets;
    MaildropTrace(session, false, "ReadMailDirectory(complete)");
    return dir;
}

int CommitMailDirectory(const void* session, MAIL_DIRECTORY* dir)
{
    if (!dir) {
        return 1;
    }
    MaildropTrace(session, false, "CommitMailDirectory(1) %s", dir->pBaseDir.c_str());
    MaildropTrace(session, false, "CommitMailDirectory(2) %ld", static_cast<long>(dir->nMessages));
    bool allGone = true;
    for (uint32_t i = 0; i < dir->nMessages; ++i) {
        const MESSAGE_ENTRY& m = dir->Messages[i];
        if (!(m.flags & kMessageDeleted)) {
            continue;
        }
        // A line for each file removed, none for those kept.
        MaildropTrace(session, false, "CommitMailDirectory(3) %d:%d", static_cast<int>(i), static_cast<int>(m.flags));
        if (dir->dirFd < 0) {
            allGone = false;
            continue;
        }
        ::unlinkat(dir->dirFd, m.pszFileName.c_str(), 0);
        bool gone = !StillThere(dir->dirFd, m.pszFileName);
        for (int wait : {200, 400}) {
            if (gone) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            gone = !StillThere(dir->dirFd, m.pszFileName);
        }
        allGone = allGone && gone;
    }
    MaildropTrace(session, false, "CommitMailDirectory(4)");
    MaildropTrace(session, false, "CommitMailDirectory(5)");
    return allGone ? 1 : 0;
}

void FreeMailDirectory(const void* session, MAIL_DIRECTORY* dir)
{
    if (!dir) {
        return;
    }
    MaildropTrace(session, false, "FreeMailDirectory start");
    MaildropTrace(session, false, "[        ] LocalFree(pDir->pszBuffer)");
    // The names go with the array: no line per message.
    MaildropTrace(session, false, "[        ] LocalFree(pDir->Messages)");
    MaildropTrace(session, false, "[        ] LocalFree(pDir->pBaseDir)");
    MaildropTrace(session, false, "[        ] LocalFree(pDir)");
    if (dir->lock) {
        UnLockMailDirectory(session, dir->lock, nullptr, nullptr);
    }
    if (dir->dirFd >= 0) {
        ::close(dir->dirFd);
    }
    delete dir;
    MaildropTrace(session, false, "FreeMailDirectory end");
}

bool IsLiveMessage(const MAIL_DIRECTORY* dir, uint64_t number)
{
    // The range test must come before the index. With 3 messages, 0 and 4 are refused and 3 reads
    // Messages[2].
    return dir && number >= 1 && number <= dir->nMessages && !(dir->Messages[number - 1].flags & kMessageDeleted);
}

void MarkDeleted(MAIL_DIRECTORY* dir, uint32_t number)
{
    // A number already marked is refused too, so the live counters drop once per message. With
    // sizes 100, 200 and 300, marking 2 leaves 2 live messages and 400 octets; marking it again
    // changes nothing.
    if (!IsLiveMessage(dir, number)) {
        return;
    }
    MESSAGE_ENTRY& m = dir->Messages[number - 1];
    m.flags |= kMessageDeleted;
    dir->nLiveMessages -= 1;
    dir->nLiveOctets -= m.octets;
}

void ClearMarks(MAIL_DIRECTORY* dir)
{
    if (!dir) {
        return;
    }
    // The totals nMessages and nOctets never change after the listing, so the live counters can be
    // restored from them without measuring again.
    for (MESSAGE_ENTRY& m : dir->Messages) {
        m.flags = 0;
    }
    dir->nHighestRetrieved = 0;
    dir->nLiveMessages = dir->nMessages;
    dir->nLiveOctets = dir->nOctets;
}
