// The connection count under AcceptLimit: threads counting and giving
// back at once never take more places than the limit, and every place
// comes back.
#include "access/server/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(AcceptCount, LimitHoldsUnderConcurrentCounting)
{
    constexpr std::uint32_t kLimit = 7;
    nAcceptCount = 0;
    std::atomic<std::uint32_t> highest{0};
    std::atomic<int> refusals{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::uint32_t before = 0;
                if (!CountConnection(kLimit, &before)) {
                    EXPECT_GE(before, kLimit);
                    refusals.fetch_add(1);
                    continue;
                }
                std::uint32_t now = nAcceptCount.load();
                std::uint32_t seen = highest.load();
                while (now > seen && !highest.compare_exchange_weak(seen, now)) {
                }
                ReleaseAcceptCount();
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_LE(highest.load(), kLimit);
    EXPECT_EQ(nAcceptCount.load(), 0u);

    // Without a limit every connection counts; the count never goes below 0.
    std::uint32_t before = 0;
    EXPECT_TRUE(CountConnection(0, &before));
    EXPECT_EQ(before, 0u);
    ReleaseAcceptCount();
    ReleaseAcceptCount();
    EXPECT_EQ(nAcceptCount.load(), 0u);
}

} // namespace
