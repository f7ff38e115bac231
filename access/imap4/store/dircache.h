// A per-process cache of directory listings, kept fresh by inotify.
#pragma once
#include <dirent.h>
#include <sys/inotify.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// What a listing reads, and so which changes of its directory matter.
enum class ListingKind {
    FolderScan,   // message names: a change of a name matching the pattern
    ChildFolders, // subdirectories and their hidden marks
    Maildrop,     // what the INBOX import reads: the files matching the pattern,
                  // imap.idx and $offpop3, their names and their inodes (a write
                  // or a mode change moves a file's creation time)
    UidFile,      // a folder's uid file: its name and its inode
};

// Which directory a listing was read from.
struct DirectoryId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const DirectoryId&) const = default;
};

// Called by a ChildFolders fill for each child before its hidden mark is
// read; false when the child could not be watched (nothing is cached).
using ChildWatch = std::function<bool(const std::string& child)>;
// Reads the listing through `dirFd`; null when the directory cannot be read.
using ListingFill = std::function<std::shared_ptr<const void>(int dirFd, const ChildWatch& watchChild)>;

// The listing of the directory open as `dirFd` (opened from `path` the way
// an uncached read would open it): the cached one when the descriptor names
// the directory that was read and no change of it has been reported since,
// otherwise `fill`'s, cached when every directory it read could be watched.
// `pattern` tells which names matter to a FolderScan. `*hit` says
// which one it was.
std::shared_ptr<const void> CachedListing(ListingKind kind, const std::string& path, const std::string& pattern,
                                          int dirFd, const ListingFill& fill, bool* hit = nullptr);

// The listings of one walk down a tree (LIST), with one look at the event
// queue for the whole walk: a change made while the walk runs may or may
// not show, as with a walk that reads each directory in turn. A child is
// not opened again when its cached listing was read from a directory whose
// parent is the one the walk came from: a directory changes its path only
// by a rename or removal of its own, which its watch reports, or of a
// level above, which the walk's identities catch.
class ListingWalk {
public:
    ListingWalk();
    // As CachedListing; `*id` gets the identity of the directory read.
    std::shared_ptr<const void> Top(ListingKind kind, const std::string& path, int dirFd, const ListingFill& fill,
                                    DirectoryId* id);
    // The listing of `path`, a child directory of the one this walk read
    // as `parent`: from the cache without opening it, else opened by path
    // and read. Null when it cannot be read.
    std::shared_ptr<const void> Child(ListingKind kind, const std::string& path, const DirectoryId& parent,
                                      const ListingFill& fill, DirectoryId* id, bool* hit = nullptr);
};

// For tests.
struct ListingCacheCounts {
    std::size_t entries = 0;
    std::size_t watches = 0;
};
ListingCacheCounts ListingCacheCountsForTesting();
void SetListingCacheLimitsForTesting(std::size_t entries, std::size_t watches);
// Handles a buffer of inotify events as if read from the queue.
void HandleListingEventsForTesting(const void* events, std::size_t size);
void ClearListingCacheForTesting();

// A stream of its own over the directory open as `dirFd` (which stays open).
DIR* ReadDirectoryAt(int dirFd);
// The d_type of `de`, from a stat where the file system gives none; 0 when
// the entry is gone.
unsigned char EntryType(int dirFd, const dirent* de);
