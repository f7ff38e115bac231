// The FETCH text cache: a hash map under one mutex and an age queue for
// eviction. Lookups hand out shared texts, so no string is copied under
// the lock.
#include "access/imap4/fetchcache.h"

#include <sys/stat.h>

#include "platform/files/files.h"

namespace {

// What a map slot and its queue entry cost beside the texts.
constexpr size_t kSlotOverhead = 256;

} // namespace

size_t FetchCacheKeyHash::operator()(const FetchCacheKey& key) const
{
    // Mixed so that the UIDs of one folder spread over the buckets.
    std::uint64_t h = key.device * 0x9E3779B97F4A7C15ull;
    h = (h ^ key.inode) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ key.uidValidity) * 0x94D049BB133111EBull;
    h = (h ^ key.uid) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 31));
}

size_t FetchTexts::Bytes() const
{
    size_t total = kSlotOverhead;
    for (const std::optional<std::string>* text : {&envelope, &body, &bodyStructure}) {
        total += *text ? (*text)->size() : 0;
    }
    return total;
}

std::shared_ptr<const FetchTexts> FetchCache::Find(const FetchCacheKey& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = slots_.find(key);
    return it == slots_.end() ? nullptr : it->second.texts;
}

void FetchCache::Store(const FetchCacheKey& key, std::shared_ptr<const FetchTexts> texts)
{
    size_t bytes = texts->Bytes();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = slots_.find(key);
    if (it != slots_.end()) {
        bytes_ -= it->second.bytes;
        slots_.erase(it);
    }
    if (bytes > maxBytes_ || maxEntries_ == 0) {
        EvictLocked();
        return;
    }
    std::uint64_t serial = ++serial_;
    slots_[key] = Slot{std::move(texts), bytes, serial};
    bytes_ += bytes;
    age_.emplace_back(key, serial);
    EvictLocked();
}

void FetchCache::EvictLocked()
{
    // Queue entries of replaced slots are stale (their serial differs) and
    // are dropped on the way; the queue never holds more than twice the
    // slots for long.
    while (!age_.empty() &&
           (slots_.size() > maxEntries_ || bytes_ > maxBytes_ || age_.size() > 2 * slots_.size() + 16)) {
        auto [key, serial] = age_.front();
        age_.pop_front();
        auto it = slots_.find(key);
        if (it != slots_.end() && it->second.serial == serial) {
            bytes_ -= it->second.bytes;
            slots_.erase(it);
        }
    }
}

size_t FetchCache::Entries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
}

size_t FetchCache::Bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

FetchCache& SharedFetchCache()
{
    static FetchCache cache(262144, 64u << 20);
    return cache;
}

bool FolderCacheIdentity(int dirFd, FetchCacheKey* key)
{
    struct stat st {};
    FILETIME created{};
    if (dirFd < 0 || ::fstat(dirFd, &st) != 0 || !GetFileTimesFd(dirFd, &created, nullptr, nullptr)) {
        return false;
    }
    // The same value GetUidValidity reports for the folder.
    std::uint32_t low = static_cast<std::uint32_t>(FileTimeToUint64(created) & 0xFFFFFFFFu);
    key->device = static_cast<std::uint64_t>(st.st_dev);
    key->inode = static_cast<std::uint64_t>(st.st_ino);
    key->uidValidity = low == 0 ? 1 : low;
    return true;
}
