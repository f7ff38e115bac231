// Verification in the store's own hash areas agrees with libsodium on every
// string it can meet: hashes of several costs (an area grows for a larger
// one), other Argon2 forms, and damaged strings.
#include "platform/accounts/accounts.h"
#include "platform/accounts/store.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using accstore::HashPassword;
using accstore::VerifyPassword;

std::string Argon2iHash(const char* password)
{
    // An array of crypto_pwhash_STRBYTES holds any string libsodium writes, including its NUL, so
    // the conversion to std::string on return stops at the end of the text.
    char out[crypto_pwhash_STRBYTES];
    EXPECT_EQ(crypto_pwhash_argon2i_str(out, password, std::strlen(password), 3, 8u << 20), 0);
    return out;
}

TEST(HashVerifyTest, AgreesWithLibsodiumOnEveryForm)
{
    // sodium_init returns 1 when the library is already initialised, so any value from 0 up is
    // success.
    ASSERT_GE(sodium_init(), 0);
    struct Case {
        const char* name;
        unsigned long long ops;
        size_t mem;
    };
    // The order of the rows matters: 8 KiB, 16 MiB and 32 MiB ask for more memory each time, then
    // 64 KiB follows, so a small hash is also checked after a large one.
    const std::vector<Case> costs = {
        {"small", 1, 8u << 10},
        {"default", 2, 16u << 20},
        {"larger than the first area", 3, 32u << 20},
        {"small again in the grown area", 2, 64u << 10},
    };
    for (const Case& c : costs) {
        std::string hash;
        ASSERT_EQ(HashPassword("right horse", c.ops, c.mem, &hash), 0u) << c.name;
        EXPECT_TRUE(VerifyPassword(hash, "right horse")) << c.name;
        // One wrong password is a letter short, the other has the same length but a different case
        // at the end, so cutting or folding the password would show.
        EXPECT_FALSE(VerifyPassword(hash, "right hors")) << c.name;
        EXPECT_FALSE(VerifyPassword(hash, "right horsE")) << c.name;
    }

    std::string argon2i = Argon2iHash("other form");
    EXPECT_TRUE(VerifyPassword(argon2i, "other form"));
    EXPECT_FALSE(VerifyPassword(argon2i, "other"));

    std::string good;
    ASSERT_EQ(HashPassword("pw", 1, 8u << 10, &good), 0u);
    // The untouched string has to verify first, or the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(VerifyPassword(good, "pw"));
    const size_t dollar = good.rfind('$');
    // Each row spoils one part of the good string. The memory field runs from "m=" to the first
    // comma, so "m=8" becomes "m=1".
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"digest cut", good.substr(0, good.size() - 4)},
        {"digest changed", good.substr(0, good.size() - 1) + (good.back() == 'A' ? 'B' : 'A')},
        {"no digest", good.substr(0, dollar + 1)},
        {"other version", std::string(good).replace(good.find("v=19"), 4, "v=16")},
        {"memory below the minimum", std::string(good).replace(good.find("m="), good.find(',') - good.find("m="), "m=1")},
        {"memory beyond the store's bound", std::string(good).replace(good.find("m="), good.find(',') - good.find("m="), "m=4294967295")},
        {"trailing text", good + "$x"},
        {"empty", ""},
    };
    for (const auto& [name, text] : damaged) {
        EXPECT_FALSE(VerifyPassword(text, "pw")) << name;
    }
}

// More verifications than slots at once: each gets an area of its own.
TEST(HashVerifyTest, ConcurrentVerificationsEachGetTheirOwnArea)
{
    std::string hash;
    ASSERT_EQ(HashPassword("together", 1, 1u << 20, &hash), 0u);
    std::atomic<int> right{0};
    std::atomic<int> wrongAccepted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3 * AccountsMaxConcurrentHashes(); ++i) {
        // i is copied because the loop goes on changing it; the rest may be references since all
        // threads are joined before the locals end.
        threads.emplace_back([&, i] {
            if (i % 2 == 0) {
                right += VerifyPassword(hash, "together") ? 1 : 0;
            } else {
                wrongAccepted += VerifyPassword(hash, "apart") ? 1 : 0;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Even values of i use the right password, so the half is rounded up: 9 threads give (9 + 1) /
    // 2 = 5, namely 0, 2, 4, 6 and 8.
    EXPECT_EQ(right.load(), (3 * AccountsMaxConcurrentHashes() + 1) / 2);
    EXPECT_EQ(wrongAccepted.load(), 0);
}

} // namespace
