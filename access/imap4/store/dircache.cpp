// The listing cache: one inotify descriptor per process, a watch on every
// directory a cached listing read, entries dropped on any report for them.
//
// Why a hit is fresh: a watch is added before the directory is read, and
// the kernel queues an event inside the very call that changes the
// directory (create, mkdir, link, unlink, rename; and for the maildrop a
// write or an attribute change of a file in it), before that call returns.
// So any change that completed before a use has its event in the queue
// when that use drains it, and the entry is gone; a change made during the
// read is queued after the watch exists and drops the entry at the next
// use. A full queue (IN_Q_OVERFLOW) loses events: everything goes.
// A watch follows an inode, not a name, so each use also checks that the
// descriptor it would read is the directory that was read (dev, ino), or
// for a child in a walk that its parent then is the one the walk read.
// Mounting a file system over a child of a cached directory is not
// reported; a mail folder tree is not remounted under a running server.
// Writes through a shared mapping are not reported either; nothing maps
// maildrop files for writing. A hard link to a maildrop file made from
// another directory moves its creation time unreported: the import then
// sees the file as changed only once the answer goes for another reason.
#include "access/imap4/store/dircache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <map>
#include <tuple>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "access/imap4/store/store.h"
#include "platform/base/asciicase.h"
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

namespace {

// What changes a listing of names and types: entries coming and going,
// and the directory itself going away.
constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kWatchMask = kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The maildrop's files and a uid file also change by a write or an
// attribute change (for a maildrop file its creation time, which the
// import index compares).
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB;

// Which named events of a watch concern an entry; an event without a name
// (the directory itself) always does.
enum class NameFilter { Pattern, NotDot, HiddenMark, Maildrop, UidFile };

struct Dependency {
    int wd;
    NameFilter filter;
};

struct Entry {
    ListingKind kind;
    std::string path;
    std::string pattern;
    DirectoryId id;
    DirectoryId parent; // the directory's ".." when it was read
    std::vector<Dependency> watches;
    std::shared_ptr<const void> value;
};

using EntryList = std::list<Entry>; // oldest first
using EntryIt = EntryList::iterator;

struct Key {
    ListingKind kind;
    std::string path;
    std::string pattern;
    bool operator<(const Key& o) const
    {
        return std::tie(kind, path, pattern) < std::tie(o.kind, o.path, o.pattern);
    }
};

class Cache {
public:
    std::shared_ptr<const void> Get(ListingKind kind, const std::string& path, const std::string& pattern, int dirFd,
                                    const ListingFill& fill, bool* hit, DirectoryId* id, bool drain = true);
    // The cached listing of `path` when it was read from a child of
    // `parent` and nothing was reported since; null otherwise.
    std::shared_ptr<const void> FindChild(ListingKind kind, const std::string& path, const DirectoryId& parent,
                                          DirectoryId* id);
    void DrainNow()
    {
        if (Ready()) {
            Drain();
        }
    }
    void Handle(const char* buffer, std::size_t size);
    void Clear();
    ListingCacheCounts Counts() const { return {entries_.size(), watches_.size()}; }
    void SetLimits(std::size_t entries, std::size_t watches)
    {
        maxEntries_ = entries;
        maxWatches_ = watches;
        Trim();
    }
    std::mutex mutex;

private:
    bool Ready();
    void Drain();
    void Drop(EntryIt it);
    void Trim();
    int AddWatch(const std::string& procPath, std::uint32_t extra);
    void Depend(EntryIt it, int wd, NameFilter filter);
    std::shared_ptr<const void> Fill(const Key& key, const struct stat& st, int dirFd, const ListingFill& fill);

    int fd_ = -1;
    pid_t owner_ = 0;
    EntryList entries_;
    std::map<Key, EntryIt> byKey_;
    std::unordered_map<int, std::vector<EntryIt>> watches_; // wd -> the entries it serves
    std::size_t maxEntries_ = 4096;
    std::size_t maxWatches_ = 8192;
};

bool Matters(const Entry& e, NameFilter filter, std::uint32_t mask, const char* name)
{
    if (!*name) {
        return true;
    }
    if (filter == NameFilter::Maildrop) {
        // A directory there is never a maildrop file, and never replaces
        // one without a removal of that file first.
        return (mask & (kEntryEvents | kFileEvents)) && !(mask & IN_ISDIR) && name[0] != '.' &&
               (WildcardMatch(e.pattern, name) || EqualsNoCase(name, kImportIndexName) ||
                EqualsNoCase(name, "$offpop3"));
    }
    if (filter == NameFilter::UidFile) {
        return (mask & (kEntryEvents | kFileEvents)) && std::string_view(name) == kUidFileName;
    }
    if (!(mask & kEntryEvents)) {
        return false; // a write or attribute change another entry asked for
    }
    switch (filter) {
    case NameFilter::Pattern:
        return WildcardMatch(e.pattern, name);
    case NameFilter::NotDot:
        return name[0] != '.';
    case NameFilter::HiddenMark:
        return std::string_view(name) == kHiddenMarkerName;
    case NameFilter::Maildrop:
    case NameFilter::UidFile:
        break;
    }
    return true;
}

bool Cache::Ready()
{
    // A forked child shares the parent's queue: reading it would steal the
    // parent's events, so the child starts its own.
    if (fd_ >= 0 && owner_ != ::getpid()) {
        ::close(fd_);
        fd_ = -1;
        entries_.clear();
        byKey_.clear();
        watches_.clear();
    }
    if (fd_ < 0) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        owner_ = ::getpid();
    }
    return fd_ >= 0;
}

void Cache::Drain()
{
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN) {
                Clear(); // the queue cannot be trusted
            }
            return;
        }
        Handle(buffer, static_cast<std::size_t>(n));
    }
}

void Cache::Handle(const char* buffer, std::size_t size)
{
    std::size_t at = 0;
    while (at + sizeof(inotify_event) <= size) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
        at += sizeof(inotify_event) + ev->len;
        if (ev->mask & IN_Q_OVERFLOW) {
            Clear();
            continue;
        }
        auto w = watches_.find(ev->wd);
        if (w == watches_.end()) {
            continue;
        }
        const char* name = ev->len > 0 ? ev->name : "";
        std::vector<EntryIt> drop;
        for (EntryIt it : w->second) {
            for (const auto& [wd, filter] : it->watches) {
                if (wd == ev->wd && Matters(*it, filter, ev->mask, name)) {
                    drop.push_back(it);
                    break;
                }
            }
        }
        if (ev->mask & IN_IGNORED) {
            // The kernel removed the watch itself: it must not be removed again.
            drop = w->second;
            watches_.erase(w);
        }
        for (EntryIt it : drop) {
            Drop(it);
        }
    }
}

void Cache::Drop(EntryIt it)
{
    for (const auto& [wd, filter] : it->watches) {
        auto w = watches_.find(wd);
        if (w == watches_.end()) {
            continue;
        }
        std::erase(w->second, it);
        if (w->second.empty()) {
            ::inotify_rm_watch(fd_, wd);
            watches_.erase(w);
        }
    }
    byKey_.erase(Key{it->kind, it->path, it->pattern});
    entries_.erase(it);
}

void Cache::Clear()
{
    for (const auto& [wd, users] : watches_) {
        ::inotify_rm_watch(fd_, wd);
    }
    watches_.clear();
    byKey_.clear();
    entries_.clear();
}

void Cache::Trim()
{
    while (!entries_.empty() && (entries_.size() > maxEntries_ || watches_.size() > maxWatches_)) {
        Drop(entries_.begin());
    }
}

int Cache::AddWatch(const std::string& procPath, std::uint32_t extra)
{
    // One watch serves every entry of its directory: each adds what it
    // needs to the watch's mask, never taking away another's.
    return ::inotify_add_watch(fd_, procPath.c_str(), kWatchMask | IN_MASK_ADD | extra);
}

void Cache::Depend(EntryIt it, int wd, NameFilter filter)
{
    it->watches.push_back(Dependency{wd, filter});
    std::vector<EntryIt>& users = watches_[wd];
    if (users.empty() || users.back() != it) {
        users.push_back(it);
    }
}

std::shared_ptr<const void> Cache::Get(ListingKind kind, const std::string& path, const std::string& pattern,
                                       int dirFd, const ListingFill& fill, bool* hit, DirectoryId* id, bool drain)
{
    *hit = false;
    struct stat st;
    if (!Ready() || ::fstat(dirFd, &st) != 0) {
        return fill(dirFd, [](const std::string&) { return true; });
    }
    *id = DirectoryId{st.st_dev, st.st_ino};
    if (drain) {
        Drain();
    }
    Key key{kind, path, pattern};
    auto found = byKey_.find(key);
    if (found != byKey_.end()) {
        if (found->second->id == *id) {
            *hit = true;
            return found->second->value;
        }
        Drop(found->second);
    }
    return Fill(key, st, dirFd, fill);
}

std::shared_ptr<const void> Cache::FindChild(ListingKind kind, const std::string& path, const DirectoryId& parent,
                                             DirectoryId* id)
{
    auto found = byKey_.find(Key{kind, path, ""});
    if (found == byKey_.end() || !(found->second->parent == parent) || found->second->parent == DirectoryId{}) {
        return nullptr;
    }
    *id = found->second->id;
    return found->second->value;
}

std::shared_ptr<const void> Cache::Fill(const Key& key, const struct stat& st, int dirFd, const ListingFill& fill)
{
    // The watch names the very directory open as dirFd, and exists before
    // it is read.
    std::string self = "/proc/self/fd/" + std::to_string(dirFd);
    std::uint32_t extra = key.kind == ListingKind::Maildrop || key.kind == ListingKind::UidFile ? kFileEvents : 0;
    int wd = AddWatch(self, extra);
    if (wd < 0) {
        return fill(dirFd, [](const std::string&) { return true; });
    }
    EntryIt it = entries_.insert(entries_.end(), Entry{key.kind, key.path, key.pattern, {st.st_dev, st.st_ino}, {},
                                                       {}, nullptr});
    byKey_[key] = it;
    NameFilter filter = key.kind == ListingKind::ChildFolders ? NameFilter::NotDot
                        : key.kind == ListingKind::Maildrop   ? NameFilter::Maildrop
                        : key.kind == ListingKind::UidFile    ? NameFilter::UidFile
                                                              : NameFilter::Pattern;
    Depend(it, wd, filter);
    // Where the directory lies now, its path and its parent, as a later
    // move of it is reported to the watch already in place: a rename
    // between the open and the watch would otherwise leave it cached under
    // a name that is no longer its own.
    struct stat now;
    struct stat up;
    bool cacheable = ::lstat(key.path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
                     ::fstatat(dirFd, "..", &up, 0) == 0;
    if (cacheable) {
        it->parent = DirectoryId{up.st_dev, up.st_ino};
    }
    auto watchChild = [&](const std::string& child) {
        int cwd = AddWatch(self + "/" + child, IN_DONT_FOLLOW);
        if (cwd < 0) {
            cacheable = false;
            return false;
        }
        Depend(it, cwd, NameFilter::HiddenMark);
        return true;
    };
    std::shared_ptr<const void> value = fill(dirFd, watchChild);
    if (!value || !cacheable) {
        Drop(it);
        return value;
    }
    it->value = value;
    Trim();
    return value;
}

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

} // namespace

std::shared_ptr<const void> CachedListing(ListingKind kind, const std::string& path, const std::string& pattern,
                                          int dirFd, const ListingFill& fill, bool* hit)
{
    bool ignored = false;
    DirectoryId id;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.Get(kind, path, pattern, dirFd, fill, hit ? hit : &ignored, &id);
}

ListingWalk::ListingWalk()
{
    std::lock_guard<std::mutex> lock(TheCache().mutex);
    TheCache().DrainNow();
}

std::shared_ptr<const void> ListingWalk::Top(ListingKind kind, const std::string& path, int dirFd,
                                             const ListingFill& fill, DirectoryId* id)
{
    bool hit = false;
    std::lock_guard<std::mutex> lock(TheCache().mutex);
    return TheCache().Get(kind, path, "", dirFd, fill, &hit, id, false);
}

std::shared_ptr<const void> ListingWalk::Child(ListingKind kind, const std::string& path, const DirectoryId& parent,
                                               const ListingFill& fill, DirectoryId* id, bool* hit)
{
    bool ignored = false;
    hit = hit ? hit : &ignored;
    {
        std::lock_guard<std::mutex> lock(TheCache().mutex);
        if (auto value = TheCache().FindChild(kind, path, parent, id)) {
            *hit = true;
            return value;
        }
    }
    *hit = false;
    int fd = OpenDirectoryPath(path.c_str());
    if (fd < 0) {
        return nullptr;
    }
    std::shared_ptr<const void> value = Top(kind, path, fd, fill, id);
    ::close(fd);
    return value;
}

ListingCacheCounts ListingCacheCountsForTesting()
{
    std::lock_guard<std::mutex> lock(TheCache().mutex);
    return TheCache().Counts();
}

void SetListingCacheLimitsForTesting(std::size_t entries, std::size_t watches)
{
    std::lock_guard<std::mutex> lock(TheCache().mutex);
    TheCache().SetLimits(entries, watches);
}

void HandleListingEventsForTesting(const void* events, std::size_t size)
{
    std::lock_guard<std::mutex> lock(TheCache().mutex);
    TheCache().Handle(static_cast<const char*>(events), size);
}

void ClearListingCacheForTesting()
{
    std::lock_guard<std::mutex> lock(TheCache().mutex);
    TheCache().Clear();
}

DIR* ReadDirectoryAt(int dirFd)
{
    int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? OpenDirStream(fd) : nullptr;
}

unsigned char EntryType(int dirFd, const dirent* de)
{
    if (de->d_type != DT_UNKNOWN) {
        return de->d_type;
    }
    struct stat st;
    if (::fstatat(dirFd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return 0;
    }
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
}
