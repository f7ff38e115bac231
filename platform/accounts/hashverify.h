// Argon2id verification in memory the store owns: one area per hash slot,
// mapped once and emptied after each use, instead of a fresh mapping per
// verification. Threads of one process that map and unmap 16 MiB for every
// logon wait on the process's mapping lock; with the areas kept, a burst of
// logons runs on every core.
#pragma once
#include <string>
#include <string_view>

namespace accstore {

// Reserves one of AccountsMaxConcurrentHashes() slots for as long as it
// lives (waiting while all are taken); its area serves a verification.
class HashSlot {
public:
    HashSlot();
    ~HashSlot();
    HashSlot(const HashSlot&) = delete;
    HashSlot& operator=(const HashSlot&) = delete;
    int Index() const { return index_; }

private:
    int index_;
};

// Whether `password` matches the stored string `hash` ("$argon2id$v=19$m=
// ..,t=..,p=..$salt$hash", as crypto_pwhash_str writes it), computed in the
// slot's area; other forms go to libsodium's own verification. False for a
// malformed string.
bool VerifyInSlot(const HashSlot& slot, const std::string& hash, std::string_view password);

// What this thread's Argon2id verifications have cost: their number and the
// work of the last one (memory, passes, lanes). The work of a verification
// is fixed by these, so equal records mean equal cost, whatever the machine
// is doing meanwhile.
struct VerifyWork {
    unsigned long long count = 0;
    unsigned memoryKiB = 0;
    unsigned passes = 0;
    unsigned lanes = 0;
};
VerifyWork ThreadVerifyWork();

} // namespace accstore
