// The listing cache: one inotify descriptor per process, a watch on every
// directory a cached listing read, entries dropped on any report for them.
//
// Why a hit is fresh: a watch is added before the directory is read, and
// the kernel queues an event inside the very call that changes the
// directory (create, mkdir, link, unlink, rename), before that call
// returns. So any change that completed before a use has its event in the
// queue when that use drains it, and the entry is gone; a change made
// during the read is queued after the watch exists and drops the entry at
// the next use. A full queue (IN_Q_OVERFLOW) loses events: everything goes.
// A watch follows an inode, not a name, so each use also checks that the
// descriptor it would read is the directory that was read (dev, ino).
// Mounting a file system over a child of a cached directory is not
// reported; a mail folder tree is not remounted under a running server.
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

#include "platform/files/files.h"

namespace {

// What changes a listing of names and types: entries coming and going,
// and the directory itself going away.
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Which named events of a watch concern an entry; an event without a name
// (the directory itself) always does.
enum class NameFilter { Pattern, NotDot, HiddenMark };

struct Entry {
    ListingKind kind;
    std::string path;
    std::string pattern;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<std::pair<int, NameFilter>> watches;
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
                                    const ListingFill& fill, bool* hit);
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

    int fd_ = -1;
    pid_t owner_ = 0;
    EntryList entries_;
    std::map<Key, EntryIt> byKey_;
    std::unordered_map<int, std::vector<EntryIt>> watches_; // wd -> the entries it serves
    std::size_t maxEntries_ = 4096;
    std::size_t maxWatches_ = 8192;
};

bool Matters(const Entry& e, NameFilter filter, const char* name)
{
    switch (filter) {
    case NameFilter::Pattern:
        return WildcardMatch(e.pattern, name);
    case NameFilter::NotDot:
        return name[0] != '.';
    case NameFilter::HiddenMark:
        return std::string_view(name) == kHiddenMarkerName;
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
                if (wd == ev->wd && (!*name || Matters(*it, filter, name))) {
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
    return ::inotify_add_watch(fd_, procPath.c_str(), kWatchMask | extra);
}

void Cache::Depend(EntryIt it, int wd, NameFilter filter)
{
    it->watches.emplace_back(wd, filter);
    std::vector<EntryIt>& users = watches_[wd];
    if (users.empty() || users.back() != it) {
        users.push_back(it);
    }
}

std::shared_ptr<const void> Cache::Get(ListingKind kind, const std::string& path, const std::string& pattern,
                                       int dirFd, const ListingFill& fill, bool* hit)
{
    *hit = false;
    struct stat st;
    if (!Ready() || ::fstat(dirFd, &st) != 0) {
        return fill(dirFd, [](const std::string&) { return true; });
    }
    Drain();
    Key key{kind, path, pattern};
    auto found = byKey_.find(key);
    if (found != byKey_.end()) {
        if (found->second->dev == st.st_dev && found->second->ino == st.st_ino) {
            *hit = true;
            return found->second->value;
        }
        Drop(found->second);
    }

    // The watch names the very directory open as dirFd, and exists before
    // it is read.
    std::string self = "/proc/self/fd/" + std::to_string(dirFd);
    int wd = AddWatch(self, 0);
    if (wd < 0) {
        return fill(dirFd, [](const std::string&) { return true; });
    }
    EntryIt it = entries_.insert(entries_.end(), Entry{kind, path, pattern, st.st_dev, st.st_ino, {}, nullptr});
    byKey_[key] = it;
    Depend(it, wd, kind == ListingKind::ChildFolders ? NameFilter::NotDot : NameFilter::Pattern);
    bool cacheable = true;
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
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.Get(kind, path, pattern, dirFd, fill, hit ? hit : &ignored);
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
