// The per-process cache of the texts FETCH computes from a message's
// content: ENVELOPE, BODY, BODYSTRUCTURE and RFC822.SIZE. Within one
// UIDVALIDITY a UID names one content forever, so an entry keyed by the
// folder's identity, its UIDVALIDITY and the UID never goes stale.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "platform/base/wintypes.h"

struct FetchCacheKey {
    std::uint64_t device = 0;   // the folder directory's device and inode
    std::uint64_t inode = 0;
    std::uint32_t uidValidity = 0;
    std::uint32_t uid = 0;
    auto Tie() const { return std::tie(device, inode, uidValidity, uid); }
    bool operator==(const FetchCacheKey& other) const { return Tie() == other.Tie(); }
};

struct FetchCacheKeyHash {
    size_t operator()(const FetchCacheKey& key) const;
};

// What is known of one message; an item not yet asked for stays empty.
struct FetchTexts {
    std::optional<std::string> envelope;       // "ENVELOPE (...)"
    std::optional<std::string> body;           // "BODY (...)"
    std::optional<std::string> bodyStructure;  // "BODYSTRUCTURE (...)"
    std::optional<std::uint64_t> size;         // RFC822.SIZE
    size_t Bytes() const;
};

// Bounded by entries and bytes; the oldest entry goes first. Safe for the
// sessions of the process at once.
class FetchCache {
public:
    FetchCache(size_t maxEntries, size_t maxBytes) : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

    // The texts known for `key`, or null.
    std::shared_ptr<const FetchTexts> Find(const FetchCacheKey& key) const;
    // Stores `texts` for `key`, replacing what was known; evicts the oldest
    // entries until both bounds hold. An entry larger than the byte bound
    // is not kept.
    void Store(const FetchCacheKey& key, std::shared_ptr<const FetchTexts> texts);

    size_t Entries() const;
    size_t Bytes() const;

private:
    struct Slot {
        std::shared_ptr<const FetchTexts> texts;
        size_t bytes = 0;
        std::uint64_t serial = 0;  // of its insertion, to match the age queue
    };
    void EvictLocked();

    const size_t maxEntries_;
    const size_t maxBytes_;
    mutable std::mutex mutex_;
    std::unordered_map<FetchCacheKey, Slot, FetchCacheKeyHash> slots_;
    std::deque<std::pair<FetchCacheKey, std::uint64_t>> age_;  // oldest first
    size_t bytes_ = 0;
    std::uint64_t serial_ = 0;
};

// The cache the FETCH handler uses: 64 MiB and 262,144 entries.
FetchCache& SharedFetchCache();

// The identity of the open folder `dirFd` for keys: device, inode and the
// UIDVALIDITY of the folder now (not the one SELECT saw, so a folder
// deleted and made again under the same name never meets its old entries).
// False when the folder cannot be examined: nothing is cached then.
bool FolderCacheIdentity(int dirFd, FetchCacheKey* key);
