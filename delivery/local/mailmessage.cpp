// Mailbox directories and MailMessage (see mailmessage.h).
#include "delivery/local/mailmessage.h"

#include "delivery/local/regkeys.h"
#include "delivery/spool/copyblocks.h"
#include "delivery/spool/entrynames.h"

#include "common/mailboxdir/mailboxdir.h"
#include "platform/base/asciicase.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Finds and opens a user's mailbox directory and puts a queue message into it under a name derived
// from the queue entry. The copy is built under a temporary name and takes its final name only
// when complete, so a reader never sees half a message. PublishNoReplace does that last step and
// leaves the reason in errno when it fails. Because the final name depends only on the entry, a
// repeated delivery meets the earlier file and reports AlreadyThere.
bool PublishNoReplace(int dirFd, const std::string& from, const std::string& to)
{
    if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Only EINVAL leads to the link fallback; other errors, EEXIST among them, go back to the
    // caller.
    if (errno != EINVAL) {
        return false;
    }
    // A file system without RENAME_NOREPLACE: a link fails on an existing name too.
    if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) {
        return false;
    }
    ::unlinkat(dirFd, from.c_str(), 0);
    return true;
}

} // namespace

bool LocateMailbox(const std::string& user, MailboxLocation* out)
{
    char directory[kMailDirectorySize] = "";
    ExpandMailboxDir(user.c_str(), directory);
    if (!directory[0]) {
        return false;
    }
    out->directory = directory;
    return true;
}

int OpenMailboxDirectory(const MailboxLocation& location, bool create, int* error)
{
    int fd = OpenDirectoryNoFollow(location.directory.c_str(), create, kMailboxDirMode);
    if (fd < 0) {
        *error = errno ? errno : ENOENT;
    }
    return fd;
}

std::string MailboxFileName(const std::string& entryFileName)
{
    std::size_t dot = entryFileName.rfind('.');
    if (dot != std::string::npos) {
        const std::string suffix = entryFileName.substr(dot);
        if (EqualsNoCase(suffix, kWaitingSuffix) || EqualsNoCase(suffix, kClaimedSuffix)) {
            return entryFileName.substr(0, dot) + ".MSG";
        }
    }
    // A suffix that is neither of the two stays: "A1.xyz" becomes "A1.xyz.MSG", and "A1" becomes
    // "A1.MSG".
    return entryFileName + ".MSG";
}

StoreResult StoreMailMessage(int dirFd, const std::string& fileName, const std::string& source, int* error)
{
    struct stat existing {};
    // This early look spares the copy. A file that appears later is caught by PublishNoReplace. A
    // symlink of that name, even a dangling one, counts as present.
    if (::fstatat(dirFd, fileName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return StoreResult::AlreadyThere;
    }
    std::string writing = fileName;
    if (EndsWithNoCase(writing, kMessageSuffix)) {
        writing.resize(writing.size() - 4);
    }
    writing += kWritingSuffix;

    int src = OpenFileNoFollow(source.c_str(), O_RDONLY);
    if (src < 0) {
        *error = errno ? errno : ENOENT;
        return StoreResult::Failed;
    }
    struct stat times {};
    if (::fstat(src, &times) != 0) {
        *error = errno;
        ::close(src);
        return StoreResult::Failed;
    }
    ::unlinkat(dirFd, writing.c_str(), 0); // leftover of a crash
    int dst = ::openat(dirFd, writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (dst < 0) {
        *error = errno;
        ::close(src);
        return StoreResult::Failed;
    }
    const timespec stamps[2] = {times.st_atim, times.st_mtim};
    // The order matters: copying changes the write time, so the stamps are set after it, and fsync
    // comes last to cover both data and times.
    bool ok = ::fchmod(dst, 0600) == 0 && CopyBlocks(src, dst) >= 0 && ::futimens(dst, stamps) == 0 && ::fsync(dst) == 0;
    // Taken before the close calls, which may change errno.
    int saved = errno;
    ::close(dst);
    ::close(src);
    if (!ok) {
        ::unlinkat(dirFd, writing.c_str(), 0);
        *error = saved;
        return StoreResult::Failed;
    }
    if (!PublishNoReplace(dirFd, writing, fileName)) {
        saved = errno;
        ::unlinkat(dirFd, writing.c_str(), 0);
        if (saved == EEXIST) {
            return StoreResult::AlreadyThere;
        }
        *error = saved;
        return StoreResult::Failed;
    }
    // The message already has its final name here, so a new attempt after this failure finds it
    // and ends as AlreadyThere.
    if (::fsync(dirFd) != 0) {
        *error = errno;
        return StoreResult::Failed;
    }
    return StoreResult::Stored;
}
