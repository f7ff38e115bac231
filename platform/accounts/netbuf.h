// Internal to the account store: the single-block buffers the Net*, Lsa*
// calls hand out (an array of records followed by their texts), freed by
// NetApiBufferFree or LsaFreeMemory, and the paging of enumerations.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/base/wintypes.h"

namespace accstore {

// Copies texts and blobs into the tail of a block. In the measuring pass
// (base null) it only counts the bytes.
class Pool {
public:
    explicit Pool(char* base = nullptr) : base_(base) {}
    char* Put(std::string_view text)
    {
        char* at = base_ ? base_ + used_ : nullptr;
        if (at) {
            std::memcpy(at, text.data(), text.size());
            at[text.size()] = '\0';
        }
        used_ += text.size() + 1;
        return at;
    }
    void* PutBytes(const void* data, size_t size)
    {
        char* at = base_ ? base_ + used_ : nullptr;
        if (at) {
            std::memcpy(at, data, size);
        }
        used_ += size;
        return at;
    }
    size_t used() const { return used_; }

private:
    char* base_;
    size_t used_ = 0;
};

// Builds a block of `count` records of T: `fill(record, index, pool)` is run
// once to measure and once to write. nullptr when memory runs out; a count
// of 0 gives nullptr too.
template <class T>
T* BuildBlock(size_t count, const std::function<void(T*, size_t, Pool&)>& fill)
{
    if (count == 0) {
        return nullptr;
    }
    T scratch{};
    Pool measure;
    for (size_t i = 0; i < count; ++i) {
        fill(&scratch, i, measure);
    }
    size_t head = count * sizeof(T);
    char* block = static_cast<char*>(std::calloc(1, head + measure.used()));
    if (!block) {
        return nullptr;
    }
    T* records = reinterpret_cast<T*>(block);
    Pool pool(block + head);
    for (size_t i = 0; i < count; ++i) {
        fill(&records[i], i, pool);
    }
    return records;
}

// One entry count for a page: kNetEntryCost bytes each, at least one.
inline size_t PageEntries(unsigned long prefMaxLen, size_t remaining, unsigned long entryCost)
{
    if (prefMaxLen == 0xFFFFFFFFul) {
        return remaining;
    }
    size_t n = prefMaxLen / entryCost;
    if (n == 0) {
        n = 1;
    }
    return n < remaining ? n : remaining;
}

// The counts of a page of `read` entries from position `start` of `total`;
// the resume handle gets the next position, 0 after the last page.
// ERROR_MORE_DATA while entries remain.
template <class Resume>
DWORD FinishPage(std::int64_t start, size_t read, std::int64_t total, DWORD* entriesRead,
                 DWORD* totalEntries, Resume* resumeHandle)
{
    std::int64_t next = start + static_cast<std::int64_t>(read);
    *entriesRead = static_cast<DWORD>(read);
    *totalEntries = static_cast<DWORD>(total > start ? total - start : 0);
    bool more = next < total;
    if (resumeHandle) {
        *resumeHandle = more ? static_cast<Resume>(next) : 0;
    }
    return more ? ERROR_MORE_DATA : NERR_Success;
}

} // namespace accstore
