// Try numbers: GetTryServer, RetryDomain, Inc_MRI_TryCount and the
// retry-count flag.
#include "retrytest.h"

using TryCountTest = RetryTest;

TEST_F(TryCountTest, GetTryServerTable)
{
    AgentSettings().Timeout = 120;
    struct Case {
        const char* what;
        bool record;
        int tries;
        long messageAge; // seconds; negative: in the future
        int increment;
        unsigned expected;
    };
    // With a Timeout of 120, an age of 100000 s allows 833 passes and never limits the result. In
    // the bounded row, 610 s allow 5 passes, which cuts 30 + 1 down to 5.
    const Case cases[] = {
        {"no record", false, 0, 100000, 1, 0},
        {"old message, counted + 1", true, 3, 100000, 1, 4},
        {"without increment", true, 3, 100000, 0, 3},
        {"bounded by the message age", true, 30, 120 * 5 + 10, 1, 5},
        {"message in the future counts as now", true, 30, -5000, 1, 0},
    };
    for (const Case& c : cases) {
        // The store is emptied for each row, because the "no record" case must not find a
        // directory of another one.
        std::filesystem::remove_all(domains_);
        std::filesystem::create_directories(domains_);
        DeliveryContext ctx;
        Claim(&ctx, "B0000000001-R0001", {});
        Age(ctx.messagePath, c.messageAge);
        if (c.record) {
            MakeGroup("mixed.test-B0000000001-R0001", "B0000000001-R0001", {"a@mixed.test"}, c.tries, 451, false);
        }
        // The odd start value proves that the code is written even when no record exists.
        int code = -7;
        // The directory is filed in lower case, so this also covers the lower-casing of the
        // domain.
        EXPECT_EQ(GetTryServer("Mixed.Test", ctx.messagePath, &code, c.increment), c.expected) << c.what;
        EXPECT_EQ(code, c.record ? 451 : 0) << c.what;
    }
    int code = -7;
    EXPECT_EQ(GetTryServer("", queue_ + "B0000000001-R0001.MSG", &code, 1), 0u);
    EXPECT_EQ(code, 0);
}

TEST_F(TryCountTest, MissingMessageGivesZeroWithIncrement)
{
    MakeGroup("a.test-B0000000009-R0001", "B0000000009-R0001", {"x@a.test"}, 8, 0, false);
    // Without a message file there is no age to bound by, so the incrementing look-up falls back
    // to 0. The plain look-up skips the bound and returns the stored 8.
    EXPECT_EQ(GetTryServer("a.test", queue_ + "B0000000009-R0001.MSG", nullptr, 1), 0u);
    EXPECT_EQ(GetTryServer("a.test", queue_ + "B0000000009-R0001.MSG", nullptr, 0), 8u);
}

TEST_F(TryCountTest, RetryDomainExpiresAfterSendOtherTime)
{
    AgentSettings().SendOtherTime = 2;
    DeliveryContext c;
    Claim(&c, "B0000000005", {});
    // The limit is 7200 s. A minute on either side leaves room for the time the test itself takes.
    Age(c.messagePath, 2 * 3600 - 60);
    EXPECT_EQ(RetryDomain(c.messagePath), 1);
    Age(c.messagePath, 2 * 3600 + 60);
    EXPECT_EQ(RetryDomain(c.messagePath), -1);
    // A message that cannot be found does not count as expired.
    EXPECT_EQ(RetryDomain(queue_ + "B9999999999.MSG"), 1);
}

// The domain retry pass counts a try only when a queue pass has looked up
// a try number since the previous count.
TEST_F(TryCountTest, IncrementHonoursTheRetryCountFlag)
{
    MakeGroup("a.test-B0000000006-R0001", "B0000000006-R0001", {"x@a.test"}, 2, 451, false);
    const std::string dir = domains_ + "a.test-B0000000006-R0001/";
    // SetUp cleared the flag, so this call counts and 2 becomes 3.
    Inc_MRI_TryCount(dir);
    EXPECT_EQ(Record("a.test-B0000000006-R0001").tryNumber, 3);
    SetRetryCountFlag(true);
    Inc_MRI_TryCount(dir);
    EXPECT_EQ(Record("a.test-B0000000006-R0001").tryNumber, 3);
    // The empty message path matches no record here, yet the flag is still cleared, since that
    // depends only on a non-empty domain and on `increment`.
    GetTryServer("a.test", "", nullptr, 1); // a look-up with increment clears it
    EXPECT_FALSE(RetryCountFlag());
    Inc_MRI_TryCount(dir);
    RetryRecord r = Record("a.test-B0000000006-R0001");
    // The record is rewritten as a whole, so the code and the domain name must survive the count.
    EXPECT_EQ(r.tryNumber, 4);
    EXPECT_EQ(r.errCode, 451);
    EXPECT_EQ(r.domainName, "mx.example");
    Inc_MRI_TryCount(domains_ + "none/"); // nothing without a record
    EXPECT_FALSE(Exists(domains_ + "none"));
}
