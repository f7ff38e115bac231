// Attributes and times of one directory entry. A file's creation time is
// its status-change time, a directory's its birth time; where the file
// system keeps none, the value stored at creation (an extended attribute,
// else the marker file .zov-created) stands in, so that a folder's
// creation time (its UIDVALIDITY) never moves.
#include "platform/files/fileinfo.h"

#include "platform/files/pathwalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Turns one statx result into a FileEntry and gives directories a creation time that later changes
// do not move. StatEntry hands directories to DirectoryCreationTime, which prefers the birth time,
// then a stored value, then stores the current time. NoteDirectoryCreated uses the same Store
// right after a directory is made, so later looks find that value. Two process-wide flags switch
// off the birth time and the extended attribute, which forces the fallbacks.
constexpr const char* kCreatedXattr = "user.zov.created";

std::atomic<bool> g_ignoreBirthTime{false};
std::atomic<bool> g_ignoreXattr{false};

FILETIME FromStatx(const struct statx_timestamp& t)
{
    timespec ts{};
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return FileTimeFromTimespec(ts);
}

// The bytes come from an attribute or a file without a terminating null, so they are copied into a
// string before strtoull reads them. Zero, overflow and text without leading digits count as no
// value, and the caller goes on to its next source.
bool ParseStored(const char* text, std::size_t size, std::uint64_t* value)
{
    std::string s(text, size);
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || v == 0) {
        return false;
    }
    *value = v;
    return true;
}

bool ReadStored(int dirSelf, std::uint64_t* value)
{
    // Large enough for any stored value, since a 64-bit number has at most 20 decimal digits.
    char buf[32];
    if (!g_ignoreXattr.load()) {
        ssize_t n = ::fgetxattr(dirSelf, kCreatedXattr, buf, sizeof buf);
        if (n > 0 && ParseStored(buf, static_cast<std::size_t>(n), value)) {
            return true;
        }
    }
    UniqueFd marker(::openat(dirSelf, kCreatedMarkerName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (marker.Valid()) {
        ssize_t n = ::read(marker.Get(), buf, sizeof buf);
        if (n > 0 && ParseStored(buf, static_cast<std::size_t>(n), value)) {
            return true;
        }
    }
    return false;
}

// Stores `value` unless another value got there first; the value in force
// afterwards lands in `value`. False when nothing could be stored.
bool Store(int dirSelf, std::uint64_t* value)
{
    std::string text = std::to_string(*value);
    if (!g_ignoreXattr.load()) {
        // XATTR_CREATE lets the first writer win. A later one gets EEXIST and takes over the
        // stored value, so two processes looking at the same new directory report the same time.
        // Other errors lead on to the marker file, where O_EXCL plays the same part.
        if (::fsetxattr(dirSelf, kCreatedXattr, text.data(), text.size(), XATTR_CREATE) == 0) {
            return true;
        }
        if (errno == EEXIST) {
            return ReadStored(dirSelf, value);
        }
    }
    UniqueFd marker(::openat(dirSelf, kCreatedMarkerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             kMailboxFileMode));
    if (!marker.Valid()) {
        return errno == EEXIST && ReadStored(dirSelf, value);
    }
    return ::write(marker.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool HasBirthTime(const struct statx& stx)
{
    // The kernel sets this mask bit only when the file system supplied a birth time; without it
    // stx_btime holds nothing usable.
    return (stx.stx_mask & STATX_BTIME) && !g_ignoreBirthTime.load();
}

FILETIME DirectoryCreationTime(int dirFd, const std::string& leaf, const struct statx& stx)
{
    if (HasBirthTime(stx)) {
        return FromStatx(stx.stx_btime);
    }
    UniqueFd self(OpenDirAt(dirFd, leaf));
    std::uint64_t value = 0;
    if (self.Valid()) {
        if (ReadStored(self.Get(), &value)) {
            return FileTimeFromUint64(value);
        }
        // A directory made by someone else: its value starts now and stays.
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        value = FileTimeToUint64(now);
        if (Store(self.Get(), &value)) {
            return FileTimeFromUint64(value);
        }
    }
    // Last resort when the directory cannot be opened or nothing can be stored: this time moves
    // with each change to the directory's entries or mode.
    return FromStatx(stx.stx_ctime);
}
} // namespace

void FilesIgnoreBirthTimeForTesting(bool ignore) { g_ignoreBirthTime.store(ignore); }
void FilesIgnoreXattrForTesting(bool ignore) { g_ignoreXattr.store(ignore); }

bool IsMarkerName(const char* name)
{
    return std::strcmp(name, kHiddenMarkerName) == 0 || std::strcmp(name, kCreatedMarkerName) == 0;
}

void NoteDirectoryCreated(int dirSelfFd)
{
    struct statx stx;
    if (::statx(dirSelfFd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) == 0 && HasBirthTime(stx)) {
        return;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    std::uint64_t value = FileTimeToUint64(now);
    // The result may be ignored, because a directory left without a value gets another attempt
    // from DirectoryCreationTime at the next StatEntry.
    Store(dirSelfFd, &value);
}

bool StatEntry(int dirFd, const std::string& leaf, FileEntry* out)
{
    // An empty leaf stands for the descriptor itself.
    int flags = (leaf.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW) | AT_NO_AUTOMOUNT;
    struct statx stx;
    if (::statx(dirFd, leaf.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
        return false;
    }
    out->lastAccessTime = FromStatx(stx.stx_atime);
    out->lastWriteTime = FromStatx(stx.stx_mtime);
    out->size = stx.stx_size;
    if (S_ISDIR(stx.stx_mode)) {
        out->attributes = FILE_ATTRIBUTE_DIRECTORY;
        out->size = 0;
        // With an empty leaf the marker path would start with a slash and be looked up from the
        // root, ignoring dirFd. The dot keeps it relative: "./.zov-hidden", or "Sent/.zov-hidden"
        // for the leaf "Sent".
        std::string self = leaf.empty() ? std::string(".") : leaf;
        std::string marker = self + "/" + kHiddenMarkerName;
        struct stat st;
        // Whatever bears the marker's name counts, even a dangling symlink, which agrees with
        // SetFileAttributes accepting ELOOP as already hidden.
        if (::fstatat(dirFd, marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            out->attributes |= FILE_ATTRIBUTE_HIDDEN;
        }
        out->creationTime = DirectoryCreationTime(dirFd, self, stx);
        return true;
    }
    if (S_ISREG(stx.stx_mode)) {
        out->attributes = FILE_ATTRIBUTE_NORMAL;
    } else if (S_ISLNK(stx.stx_mode)) {
        out->attributes = FILE_ATTRIBUTE_REPARSE_POINT;
    } else {
        out->attributes = FILE_ATTRIBUTE_SYSTEM;
    }
    // Used for files even when statx reports a birth time, as the birth time would date from the
    // temporary file and not from its publishing.
    out->creationTime = FromStatx(stx.stx_ctime);
    return true;
}
