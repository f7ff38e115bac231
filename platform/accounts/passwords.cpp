// Password hashes of the store (Argon2id through libsodium) at the store's
// cost setting, with a cap on concurrent computations so that a burst of
// logons cannot exhaust memory.
#include <sodium.h>

#include <mutex>
#include <semaphore>

#include "platform/accounts/accounts.h"
#include "platform/accounts/store.h"

namespace accstore {
namespace {

// Hashes and verifies passwords with libsodium and answers whether an account holds a right.
// HashWithStoreCost reads the cost in a short transaction, falls back to the defaults when it is
// out of range, and hands over to HashPassword. Hashing and verifying share this semaphore and
// block while its slots are taken.
std::counting_semaphore<kMaxConcurrentHashes> g_hashSlots(kMaxConcurrentHashes);

// Ties a slot to a scope, so each way out gives it back.
class HashSlot {
public:
    HashSlot() { g_hashSlots.acquire(); }
    ~HashSlot() { g_hashSlots.release(); }
};

bool SodiumReady()
{
    static std::once_flag once;
    static bool ready = false;
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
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
        // The bound keeps v * 10 + 9 within 64 bits: v may be at most 1844674407370955160 before
        // another digit is taken.
        if (c < '0' || c > '9' || v > (~0ull - 9) / 10) {
            return false;
        }
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    *value = v;
    return true;
}

void ReadCost(sqlite3* db, unsigned long long* ops, size_t* mem)
{
    unsigned long long o = kDefaultHashOpsLimit;
    unsigned long long m = kDefaultHashMemLimit;
    // ParseCost writes only on success, so a missing or malformed setting leaves its default in
    // place.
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
    HashSlot slot;
    if (crypto_pwhash_str(out, password.data(), password.size(), opsLimit, memLimit) != 0) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *hash = out;
    return 0;
}

bool VerifyPassword(const std::string& hash, std::string_view password)
{
    // An empty hash is what HashWithStoreCost yields for an empty password; it is refused before a
    // slot is taken.
    if (hash.empty() || password.empty() || !SodiumReady()) {
        return false;
    }
    HashSlot slot;
    // Salt and cost are read from the hash string itself, so hashes made under an earlier cost
    // setting still verify.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

DWORD HashWithStoreCost(std::string_view password, std::string* hash)
{
    if (password.empty()) {
        // No hash: an empty password never logs on.
        hash->clear();
        return 0;
    }
    unsigned long long ops = 0;
    size_t mem = 0;
    // Only the settings are read inside the transaction; hashing there would keep it open through
    // the wait for a slot and the slow computation.
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        ReadCost(db, &ops, &mem);
        return 0;
    });
    if (status != 0) {
        return status;
    }
    // Both values are replaced together, so a default is not paired with a stored value here.
    if (!CostValid(ops, mem)) {
        ops = kDefaultHashOpsLimit;
        mem = kDefaultHashMemLimit;
    }
    return HashPassword(password, ops, mem, hash);
}

bool HoldsRight(sqlite3* db, std::int64_t rid, const char* right)
{
    // Counts a direct grant or one to a group the account is a direct member of; groups inside
    // groups are not followed. A failed query counts as not holding the right.
    Stmt s(db, "SELECT 1 FROM rights WHERE name = ?2 AND (account = ?1 OR account IN "
               "(SELECT grp FROM members WHERE member = ?1)) LIMIT 1");
    s.Bind(1, rid).Bind(2, right);
    return s.Step() == SQLITE_ROW;
}

} // namespace accstore

using namespace accstore;

DWORD AccountsSetHashCost(unsigned long long opsLimit, size_t memLimit)
{
    if (!SodiumReady() || !CostValid(opsLimit, memLimit)) {
        return ERROR_INVALID_PARAMETER;
    }
    // One transaction for both settings, so a reader cannot see the new operations limit with the
    // old memory limit.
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
