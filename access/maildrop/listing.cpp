// The maildrop record: the message files found at logon, the deletion
// marks of the session and their commit after QUIT.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <cstdint>
#include <thread>

#include "access/maildrop/logon.h"
#include "access/maildrop/maildrop.h"
#include "access/maildrop/settings.h"
#include "access/maildrop/trace.h"
#include "common/mailboxdir/mailboxdir.h"
#include "platform/files/files.h"

namespace {

// Builds and maintains the in-memory record of one mailbox session. ReadMailDirectory lists the
// directory, measures each accepted file and adopts the session lock. MarkDeleted and ClearMarks
// then change only flags and live counters, leaving the files alone. CommitMailDirectory removes
// the marked files through the stored directory descriptor, and FreeMailDirectory releases the
// lock, the descriptor and the record. A commit therefore has to come before the free, and
// skipping it leaves the messages on disk.
unsigned long Id32(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu); }

// Regular files only: no directory, symlink or special file, no hidden dot
// name, never the lock.
bool IsMessageEntry(const FileEntry& e)
{
    return e.attributes == FILE_ATTRIBUTE_NORMAL && !e.name.empty() && e.name[0] != '.' &&
           strcasecmp(e.name.c_str(), "$LockFile") != 0;
}

// Size and form of one message file, read through the directory descriptor.
void Measure(int dirFd, const FileEntry& e, MESSAGE_ENTRY* m)
{
    // The size from the listing is a fallback that stays in place when the file can't be opened or
    // fstat fails.
    m->octets = e.size;
    int fd = OpenFileNoFollowAt(dirFd, e.name.c_str(), O_RDONLY);
    if (fd < 0) {
        return; // counts as plain
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        m->octets = static_cast<uint64_t>(st.st_size);
        unsigned char first = 0;
        // A first byte of 0xFF marks the scrambled form: two leading bytes, then two characters
        // per plain byte. A file of 102 bytes counts as (102 - 2) / 2 = 50 octets. The test for at
        // least 2 keeps a one-byte file at 0 instead of wrapping the unsigned subtraction.
        if (::read(fd, &first, 1) == 1 && first == 0xFF) {
            m->scrambled = true;
            m->octets = m->octets >= 2 ? (m->octets - 2) / 2 : 0;
        }
    }
    ::close(fd);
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
        // Without a record nobody could release the lock later, so it is given up here and the
        // caller must not use it again.
        UnLockMailDirectory(session, lock, u, localAddress);
        return nullptr;
    }
    // Adopted before the early returns below, so FreeMailDirectory releases the lock even for a
    // record without messages.
    dir->lock = lock;
    dir->pBaseDir = dirText;
    MaildropTrace(session, false, "ReadMailDirectory(pDir) = [%08lx] %s", Id32(dir), dir->pBaseDir.c_str());
    if (dir->pBaseDir.empty()) {
        return dir;
    }
    dir->dirFd = OpenFileNoFollow(dir->pBaseDir.c_str(), O_RDONLY | O_DIRECTORY);
    std::string pattern = std::string("*.") + g_maildropSettings.mailExtension;
    std::vector<FileEntry> entries;
    // An unreadable directory yields a valid record with zero messages, not null. dirFd may be -1
    // in it, which the later functions check for.
    if (dir->dirFd < 0 || !ListDirectory(dir->pBaseDir.c_str(), pattern.c_str(), &entries)) {
        MaildropTrace(session, false, "ReadMailDirectory(complete)");
        return dir;
    }
    // The first pass only counts, for the trace line and for one reservation; the second pass
    // applies the same filter and fills the list.
    long count = 0;
    for (const FileEntry& e : entries) {
        count += IsMessageEntry(e) ? 1 : 0;
    }
    MaildropTrace(session, false, "ReadMailDirectory(RemainingHeaders) = [%ld]/%s", count, pattern.c_str());
    dir->Messages.reserve(static_cast<size_t>(count));
    for (const FileEntry& e : entries) {
        // The cap keeps the size within uint32_t, so the cast to nMessages below can't truncate.
        if (!IsMessageEntry(e) || dir->Messages.size() >= UINT32_MAX) {
            continue;
        }
        MaildropTrace(session, false, "ReadMailDirectory(pDir->FindData.cFileName) = [%s]", e.name.c_str());
        MESSAGE_ENTRY m;
        m.pszFileName = e.name;
        Measure(dir->dirFd, e, &m);
        dir->nOctets += m.octets;
        dir->Messages.push_back(std::move(m));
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
        MaildropTrace(session, false, "CommitMailDirectory(3) %d:%d", static_cast<int>(i), static_cast<int>(m.flags));
        // An unmarked message leaves allGone as it was. A marked one that can't be reached,
        // because there is no directory descriptor, turns it false.
        if (!(m.flags & kMessageDeleted) || dir->dirFd < 0) {
            allGone = allGone && !(m.flags & kMessageDeleted);
            continue;
        }
        ::unlinkat(dir->dirFd, m.pszFileName.c_str(), 0);
        // Success is judged by whether the name still exists, not by the result of unlinkat, so a
        // file that had already vanished counts as removed.
        bool gone = !StillThere(dir->dirFd, m.pszFileName);
        // A name that lingers is looked up again after 200 ms and once more after a further 400
        // ms, so one message delays the commit by about 600 ms at most.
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
    // These lines only trace; the strings and the vector are freed by the delete below.
    for (uint32_t i = 0; i < dir->nMessages; ++i) {
        MaildropTrace(session, false, "[        ] LocalFree(pDir->Messages[%d].pszFileName = %08lx)",
                      static_cast<int>(i), Id32(dir->Messages[i].pszFileName.c_str()));
    }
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
