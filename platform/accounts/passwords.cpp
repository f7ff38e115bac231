// Password hashes of the store (Argon2id: made by libsodium, verified in
// the store's own areas, hashverify.cpp) at the store's cost setting, with
// a cap on concurrent computations so that a burst of logons cannot
// exhaust memory.
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/accounts/accounts.h"
#include "platform/accounts/hashverify.h"
#include "platform/accounts/store.h"

namespace accstore {
namespace {

// Runs sodium_init once per process, however many threads ask at the same time. It returns 1 when
// the library was set up already, so `>= 0` counts that as success. A failure is remembered too
// and not retried.
bool SodiumReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

bool ParseCost(const std::string& text, unsigned long long* value)
{
    if (text.empty()) {
        return false;
    }
    unsigned long long v = 0;
    for (char c : text) {
        // The bound is tested before the digit goes in, so the next step cannot wrap: with v at
        // 1844674407370955160 the result is at most 18446744073709551609, which still fits 64
        // bits.
        if (c < '0' || c > '9' || v > (~0ull - 9) / 10) {
            return false;
        }
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    *value = v;
    return true;
}

// Each limit starts at its default and ParseCost writes only on success, so a text it refuses
// leaves that default standing. The range is not checked here.
void ReadCost(sqlite3* db, unsigned long long* ops, size_t* mem)
{
    unsigned long long o = kDefaultHashOpsLimit;
    unsigned long long m = kDefaultHashMemLimit;
    ParseCost(GetSetting(db, "hash_opslimit", ""), &o);
    ParseCost(GetSetting(db, "hash_memlimit", ""), &m);
    *ops = o;
    *mem = static_cast<size_t>(m);
}

bool CostValid(unsigned long long ops, size_t mem)
{
    return ops >= crypto_pwhash_OPSLIMIT_MIN && ops <= crypto_pwhash_OPSLIMIT_MAX &&
           mem >= crypto_pwhash_MEMLIMIT_MIN && mem <= crypto_pwhash_MEMLIMIT_MAX;
}

} // namespace

DWORD HashPassword(std::string_view password, unsigned long long opsLimit, size_t memLimit,
                   std::string* hash)
{
    if (!SodiumReady()) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    char out[crypto_pwhash_STRBYTES];
    // Lives until the return, so the slot covers the whole computation.
    HashSlot slot;
    if (crypto_pwhash_str(out, password.data(), password.size(), opsLimit, memLimit) != 0) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *hash = out;
    return 0;
}

bool VerifyPassword(const std::string& hash, std::string_view password)
{
    // These cases return before a slot is taken or anything is computed, hence much faster than a
    // wrong password; VerifyAgainstDummy supplies the missing work.
    if (hash.empty() || password.empty() || !SodiumReady()) {
        return false;
    }
    HashSlot slot;
    return VerifyInSlot(slot, hash, password);
}

namespace {

// The cost new hashes get: the store's setting, or the default when the
// setting is out of range.
DWORD StoreCost(unsigned long long* ops, size_t* mem)
{
    // ReadTxn issues BEGIN on this thread's connection, and SQLite refuses a BEGIN inside an open
    // transaction. StoreCost and its callers must therefore stay outside ReadTxn and WriteTxn
    // bodies.
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        ReadCost(db, ops, mem);
        return 0;
    });
    // One limit out of range replaces both, so a stored value is never paired with a default here.
    if (status == 0 && !CostValid(*ops, *mem)) {
        *ops = kDefaultHashOpsLimit;
        *mem = kDefaultHashMemLimit;
    }
    return status;
}

// The hash a refused logon without an account hash is checked against: of
// a random password nobody knows, remade only when the store's cost changes.
struct DummyHash {
    // Guards the three fields below; ops and mem record the cost that hash was made at.
    std::mutex lock;
    unsigned long long ops = 0;
    size_t mem = 0;
    std::string hash;
};

std::string DummyHashAtStoreCost()
{
    static auto* dummy = new DummyHash;
    unsigned long long ops = kDefaultHashOpsLimit;
    size_t mem = kDefaultHashMemLimit;
    if (StoreCost(&ops, &mem) != 0) {
        ops = kDefaultHashOpsLimit;
        mem = kDefaultHashMemLimit;
    }
    // Held while the hash is made, so simultaneous callers wait for one computation instead of
    // each starting their own. HashPassword takes a slot under this lock, so do not call this
    // function while holding a slot.
    std::lock_guard<std::mutex> hold(dummy->lock);
    if (dummy->hash.empty() || dummy->ops != ops || dummy->mem != mem) {
        unsigned char secret[32];
        randombytes_buf(secret, sizeof secret);
        std::string made;
        if (HashPassword(std::string_view(reinterpret_cast<char*>(secret), sizeof secret), ops,
                         mem, &made) == 0) {
            // Replaced only on success: after a failure the previous hash, if there is one, stays
            // in use and the next call tries again.
            dummy->hash = std::move(made);
            dummy->ops = ops;
            dummy->mem = mem;
        }
    }
    return dummy->hash;
}

} // namespace

DWORD HashWithStoreCost(std::string_view password, std::string* hash)
{
    if (password.empty()) {
        // No hash: an empty password never logs on.
        hash->clear();
        return 0;
    }
    unsigned long long ops = 0;
    size_t mem = 0;
    // The read transaction ends before the slow hashing starts, so no transaction stays open
    // during it.
    DWORD status = StoreCost(&ops, &mem);
    if (status != 0) {
        return status;
    }
    return HashPassword(password, ops, mem, hash);
}

void VerifyAgainstDummy(std::string_view password)
{
    // Fetched before the slot below, because making the dummy takes a slot of its own.
    std::string hash = DummyHashAtStoreCost();
    if (hash.empty() || !SodiumReady()) {
        return;
    }
    HashSlot slot;
    // The outcome does not matter: nobody knows the dummy's password.
    [[maybe_unused]] bool match = VerifyInSlot(slot, hash, password.empty() ? std::string_view("") : password);
}

bool HoldsRight(sqlite3* db, std::int64_t rid, const char* right)
{
    // Follows one level of membership: the account's own rows and those of groups it is directly
    // in. A failed query counts as not holding the right.
    Stmt s(db, "SELECT 1 FROM rights WHERE name = ?2 AND (account = ?1 OR account IN "
               "(SELECT grp FROM members WHERE member = ?1)) LIMIT 1");
    s.Bind(1, rid).Bind(2, right);
    return s.Step() == SQLITE_ROW;
}

} // namespace accstore

using namespace accstore;

int AccountsMaxConcurrentHashes()
{
    // Fixed at the first call. sysconf gives -1 on failure, which the minimum then replaces.
    static const int bound = [] {
        long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        return static_cast<int>(std::max<long>(online, kMinConcurrentHashes));
    }();
    return bound;
}

DWORD AccountsSetHashCost(unsigned long long opsLimit, size_t memLimit)
{
    if (!SodiumReady() || !CostValid(opsLimit, memLimit)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Both settings go into one transaction, so a failure on the second also undoes the first and
    // readers never see a mixed pair.
    return WriteTxn([&](sqlite3* db) -> DWORD {
        DWORD st = SetSetting(db, "hash_opslimit", std::to_string(opsLimit));
        return st != 0 ? st : SetSetting(db, "hash_memlimit", std::to_string(memLimit));
    });
}

DWORD AccountsGetHashCost(unsigned long long* opsLimit, size_t* memLimit)
{
    if (!opsLimit || !memLimit) {
        return ERROR_INVALID_PARAMETER;
    }
    return ReadTxn([&](sqlite3* db) -> DWORD {
        ReadCost(db, opsLimit, memLimit);
        return 0;
    });
}
