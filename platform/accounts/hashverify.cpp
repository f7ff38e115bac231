// Argon2id verification over the store's own hash areas (libargon2 lets the
// caller supply the memory; libsodium maps its own each time).
#include "platform/accounts/hashverify.h"

#include <argon2.h>
#include <sodium.h>
#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <semaphore>
#include <vector>

#include "platform/accounts/accounts.h"

namespace accstore {
namespace {

struct HashArea {
    std::uint8_t* base = nullptr;
    size_t size = 0;
};

// The slots: a semaphore bounds the computations, the free list names the
// area each one uses. Never destroyed: verifications may still run while
// the process exits.
struct HashPool {
    std::counting_semaphore<> slots{AccountsMaxConcurrentHashes()};
    std::mutex lock;
    std::vector<int> free;
    std::vector<HashArea> areas;
    HashPool()
    {
        areas.resize(static_cast<size_t>(AccountsMaxConcurrentHashes()));
        for (int i = AccountsMaxConcurrentHashes() - 1; i >= 0; --i) {
            free.push_back(i);
        }
    }
};

HashPool& Pool()
{
    static auto* pool = new HashPool;
    return *pool;
}

// The area of the verification running on this thread (argon2's callbacks
// carry no context).
thread_local HashArea* tArea = nullptr;

// Huge pages where the system allows them: a 16 MiB area then costs eight
// page faults instead of four thousand.
bool MapArea(HashArea* area, size_t size)
{
    if (area->size >= size) {
        return true;
    }
    if (area->base) {
        ::munmap(area->base, area->size);
        *area = HashArea{};
    }
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return false;
    }
    ::madvise(base, size, MADV_HUGEPAGE);
    area->base = static_cast<std::uint8_t*>(base);
    area->size = size;
    return true;
}

int AllocateInArea(std::uint8_t** memory, size_t bytes)
{
    if (!tArea || !MapArea(tArea, bytes)) {
        return ARGON2_MEMORY_ALLOCATION_ERROR;
    }
    *memory = tArea->base;
    return ARGON2_OK;
}

// The pages go back to the system, and what was derived from the password
// with them: the next touch finds zeros.
void EmptyArea(std::uint8_t* memory, size_t bytes)
{
    ::madvise(memory, bytes, MADV_DONTNEED);
}

bool ReadNumber(std::string_view* text, std::string_view prefix, std::uint32_t* value)
{
    if (text->substr(0, prefix.size()) != prefix) {
        return false;
    }
    text->remove_prefix(prefix.size());
    std::uint64_t v = 0;
    size_t n = 0;
    while (n < text->size() && (*text)[n] >= '0' && (*text)[n] <= '9' && n < 10) {
        v = v * 10 + static_cast<unsigned>((*text)[n] - '0');
        ++n;
    }
    if (n == 0 || v > UINT32_MAX) {
        return false;
    }
    text->remove_prefix(n);
    *value = static_cast<std::uint32_t>(v);
    return true;
}

bool ReadBase64(std::string_view* text, std::vector<unsigned char>* out, size_t min, size_t max)
{
    size_t end = text->find('$');
    std::string_view field = text->substr(0, end);
    out->assign(max, 0);
    size_t length = 0;
    if (field.empty() ||
        sodium_base642bin(out->data(), out->size(), field.data(), field.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        length < min) {
        return false;
    }
    out->resize(length);
    text->remove_prefix(end == std::string_view::npos ? text->size() : end);
    return true;
}

struct Encoded {
    std::uint32_t memoryKiB = 0;
    std::uint32_t passes = 0;
    std::uint32_t lanes = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> digest;
};

// The fields of a version 19 Argon2id string; false for any other form.
bool ParseEncoded(std::string_view text, Encoded* e)
{
    std::uint32_t version = 0;
    if (!ReadNumber(&text, "$argon2id$v=", &version) || version != ARGON2_VERSION_13 ||
        !ReadNumber(&text, "$m=", &e->memoryKiB) || !ReadNumber(&text, ",t=", &e->passes) ||
        !ReadNumber(&text, ",p=", &e->lanes) || text.substr(0, 1) != "$") {
        return false;
    }
    text.remove_prefix(1);
    if (!ReadBase64(&text, &e->salt, ARGON2_MIN_SALT_LENGTH, 64) || text.substr(0, 1) != "$") {
        return false;
    }
    text.remove_prefix(1);
    if (!ReadBase64(&text, &e->digest, 16, 64) || !text.empty()) {
        return false;
    }
    // The same bounds as the store's cost setting: a stored string cannot
    // ask for more memory than a hash the store would make.
    return e->lanes >= 1 && e->lanes <= 16 && e->passes >= crypto_pwhash_OPSLIMIT_MIN &&
           e->passes <= crypto_pwhash_OPSLIMIT_MAX && e->memoryKiB >= 8 * e->lanes &&
           e->memoryKiB <= crypto_pwhash_MEMLIMIT_MAX / 1024;
}

} // namespace

HashSlot::HashSlot()
{
    HashPool& pool = Pool();
    pool.slots.acquire();
    std::lock_guard<std::mutex> hold(pool.lock);
    index_ = pool.free.back();
    pool.free.pop_back();
}

HashSlot::~HashSlot()
{
    HashPool& pool = Pool();
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.free.push_back(index_);
    }
    pool.slots.release();
}

namespace {
thread_local VerifyWork tWork;
} // namespace

VerifyWork ThreadVerifyWork()
{
    return tWork;
}

bool VerifyInSlot(const HashSlot& slot, const std::string& hash, std::string_view password)
{
    Encoded e;
    if (hash.rfind("$argon2id$", 0) != 0 || !ParseEncoded(hash, &e)) {
        return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    }
    std::vector<unsigned char> out(e.digest.size());
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = static_cast<std::uint32_t>(out.size());
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    ctx.salt = e.salt.data();
    ctx.saltlen = static_cast<std::uint32_t>(e.salt.size());
    ctx.t_cost = e.passes;
    ctx.m_cost = e.memoryKiB;
    ctx.lanes = e.lanes;
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ctx.allocate_cbk = AllocateInArea;
    ctx.free_cbk = EmptyArea;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    tArea = &Pool().areas[static_cast<size_t>(slot.Index())];
    int rc = argon2_ctx(&ctx, Argon2_id);
    tArea = nullptr;
    tWork = {tWork.count + 1, e.memoryKiB, e.passes, e.lanes};
    bool match = rc == ARGON2_OK && sodium_memcmp(out.data(), e.digest.data(), out.size()) == 0;
    sodium_memzero(out.data(), out.size());
    return match;
}

} // namespace accstore
