// The APOP time stamp of the greeting: never repeated, even by threads
// greeting at the same moment, and bounded with a host name of any length.
#include "access/server/server.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs MakeStamp from eight threads at once, then with a host name far too long for the field. The
// threads store their stamps in separate lists, and after the joins the main thread checks the
// form, the rising order within a list and the uniqueness over all lists. StampNumber takes the
// digits between the first dot and the '@', so order is compared by number and not as text.
unsigned long long StampNumber(const std::string& stamp)
{
    size_t dot = stamp.find('.');
    return std::stoull(stamp.substr(dot + 1, stamp.find('@') - dot - 1));
}

TEST(Stamp, UniqueAndIncreasingAcrossThreads)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<std::string>> stamps(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            char out[kStampSize];
            for (int i = 0; i < kPerThread; ++i) {
                MakeStamp("localhost", out);
                // A thread appends to its own inner vector and the outer one keeps its size, so no
                // lock is needed.
                stamps[t].push_back(out);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<std::string> all;
    const std::string prefix = "<" + std::to_string(getpid()) + ".";
    for (const auto& list : stamps) {
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].rfind(prefix, 0), 0u);
            // "@localhost>" has 11 characters.
            EXPECT_EQ(list[i].substr(list[i].size() - 11), "@localhost>");
            if (i > 0) {
                EXPECT_LT(StampNumber(list[i - 1]), StampNumber(list[i]));
            }
            all.insert(list[i]);
        }
    }
    // A stamp given out twice would collapse in the set and leave fewer than 8 x 2000 = 16000
    // entries.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(Stamp, LongHostNameIsCutAndTheStampClosed)
{
    std::string host(400, 'h');
    char out[kStampSize + 16];
    std::memset(out, 'Z', sizeof out);
    MakeStamp(host.c_str(), out);
    std::string stamp = out;
    EXPECT_EQ(stamp.size(), kStampSize - 1);
    EXPECT_EQ(stamp.back(), '>');
    EXPECT_EQ(out[kStampSize], 'Z'); // nothing written past the field
}

} // namespace
