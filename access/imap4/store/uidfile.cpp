// The uid file of a folder and its rebuild from the message names, under
// the folder lock so that a rebuild never overwrites a writer's value.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "access/imap4/store/dircache.h"
#include "access/imap4/store/folderlock.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

// Keeps a folder's next UID in its uid file and combines that number with the highest UID found
// among the message names. Readers go through the cached number first and fall back to the file.
// When the file gives no number and the folder has messages, it is rebuilt under an exclusive
// flock on the folder's directory. Functions taking a descriptor leave it open. The descriptor
// returned here holds the lock, so the caller closes it to unlock, and -1 means no lock was taken.
int LockFolder(const std::string& path)
{
    int fd = OpenDirectoryNoFollow(path.c_str());
    if (fd < 0) {
        return -1;
    }
    // A signal can interrupt the wait for another holder, so EINTR just waits again.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // Recorded before close, which may itself change errno.
            SetLastError(WinErrorFromErrno(errno));
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Returns false for a missing, empty, non-regular or unparsable file, and then leaves *next
// untouched. Digits are read up to the first other character, so "42\n" gives 42.
bool ReadUidNumber(int folderFd, std::uint32_t* next)
{
    int fd = OpenFileNoFollowAt(folderFd, kUidFileName, O_RDONLY);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    char text[32];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // One byte is held back for the terminator that strtoull needs.
        n = ::read(fd, text, sizeof text - 1);
    }
    ::close(fd);
    if (n <= 0) {
        return false;
    }
    text[n] = '\0';
    char* end = nullptr;
    // strtoull reports overflow through errno and never clears it, so an older error would
    // otherwise be taken for one.
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    // Zero is refused because callers use it for "no number stored"; the upper bound keeps the
    // cast to 32 bits exact.
    if (end == text || errno != 0 || value == 0 || value > 0xFFFFFFFFull) {
        return false;
    }
    *next = static_cast<std::uint32_t>(value);
    return true;
}

bool WriteUidNumber(int folderFd, std::uint32_t next)
{
    PendingFile file;
    std::string text = std::to_string(next);
    return file.OpenAt(folderFd, kUidFileName, kMailboxFileMode) && file.Write(text.data(), text.size()) &&
           file.Commit(true);
}

// UID 0 is never produced: after 4294967295 comes 1.
std::uint32_t NextUid(std::uint32_t uid) { return uid == 0xFFFFFFFFu ? 1 : uid + 1; }

// The stored number counts only while it lies above every UID present: stored 5 with highest 9
// gives 10, stored 12 with highest 9 stays 12. A stored 0 stands for no number and a highest of 0
// for an empty folder, so both together give 1.
std::uint32_t NextUidFor(std::uint32_t stored, std::uint32_t highest)
{
    std::uint32_t next = stored == 0 ? 1 : stored;
    // Adding 1 here would overflow to 0.
    if (highest == 0xFFFFFFFFu) {
        return next; // wrapped: free UIDs are found from here on
    }
    return next > highest ? next : highest + 1;
}

// Leaves the UIDs ascending and without duplicates, which lets callers take back() as the highest
// and search by halves.
bool ListFolderUids(int folderFd, std::vector<std::uint32_t>* uids)
{
    uids->clear();
    // Opens the directory anew, so the stream has its own read position and closedir does not
    // close the caller's folderFd.
    int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? OpenDirStream(fd) : nullptr;
    if (!d) {
        return false;
    }
    while (dirent* de = ::readdir(d)) {
        std::uint32_t uid = 0;
        FolderFlags flags;
        if (!ParseFolderMessageName(de->d_name, &uid, &flags)) {
            continue;
        }
        if (de->d_type != DT_REG) {
            struct stat st;
            // Some filesystems give no type in the entry; only then is the file itself asked,
            // without following a symlink.
            if (de->d_type != DT_UNKNOWN || ::fstatat(folderFd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode)) {
                continue;
            }
        }
        uids->push_back(uid);
    }
    ::closedir(d);
    std::sort(uids->begin(), uids->end());
    // Two names with different flags can carry the same UID.
    uids->erase(std::unique(uids->begin(), uids->end()), uids->end());
    return true;
}

namespace {

std::uint32_t Highest(const std::vector<std::uint32_t>& uids) { return uids.empty() ? 0 : uids.back(); }

std::uint32_t NextUidOfFolderAt(const char* folder, int folderFd, std::uint32_t highest)
{
    std::uint32_t stored = 0;
    // An empty folder without a readable file simply starts at 1; nothing is written for it.
    if (ReadUidNumber(folderFd, &stored) || highest == 0) {
        return NextUidFor(stored, highest);
    }
    // Rebuild it once, under the lock, unless a writer got there first.
    int fd = LockFolder(folder);
    if (fd < 0) {
        return NextUidFor(0, highest);
    }
    std::vector<std::uint32_t> now;
    // Listed again because messages may have arrived between the caller's listing and the lock;
    // highest may be out of date.
    ListFolderUids(fd, &now);
    std::uint32_t next = 0;
    // Whoever held the lock before may have written the file meanwhile, and that number is kept.
    if (!ReadUidNumber(fd, &next)) {
        next = NextUidFor(0, Highest(now));
        WriteUidNumber(fd, next);
    } else {
        next = NextUidFor(next, Highest(now));
    }
    ::close(fd);
    return next;
}

std::uint32_t NextUidOfFolder(const char* folder, std::uint32_t highest)
{
    int fd = OpenDirectoryNoFollow(folder);
    if (fd < 0) {
        return 1;
    }
    std::uint32_t next = NextUidOfFolderAt(folder, fd, highest);
    ::close(fd);
    return next;
}

} // namespace

std::uint32_t ReadUidFileAt(const char* folder, int folderFd, std::uint32_t highest)
{
    // The number as last read while the folder's watch reports no change
    // of "uid"; a missing or unreadable file is read again each time, as
    // its rebuild writes it.
    auto stored = std::static_pointer_cast<const std::uint32_t>(
        CachedListing(ListingKind::UidFile, folder, "", folderFd, [](int dirFd, const ChildWatch&) {
            std::uint32_t next = 0;
            return ReadUidNumber(dirFd, &next) ? std::make_shared<const std::uint32_t>(next) : nullptr;
        }));
    if (stored) {
        // Only the file's number is cached; highest is applied on each call, as it may differ
        // between calls.
        return NextUidFor(*stored, highest);
    }
    return NextUidOfFolderAt(folder, folderFd, highest);
}

std::uint32_t ReadUidFile(const char* folder)
{
    int fd = OpenDirectoryNoFollow(folder);
    if (fd < 0) {
        return 1;
    }
    std::vector<std::uint32_t> uids;
    ListFolderUids(fd, &uids);
    ::close(fd);
    return NextUidOfFolder(folder, Highest(uids));
}

std::uint32_t ReadUidFile(const char* folder, const std::vector<FolderEntry>& entries)
{
    std::uint32_t highest = 0;
    for (const FolderEntry& e : entries) {
        highest = std::max(highest, e.uid);
    }
    return NextUidOfFolder(folder, highest);
}

void WriteUidFile(const char* folder, std::uint32_t next)
{
    int fd = LockFolder(folder);
    if (fd >= 0) {
        WriteUidNumber(fd, next);
        ::close(fd);
    }
}
