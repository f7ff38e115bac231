// The retry schedule and the retry record's text.
#include "delivery/retry/retryrecord.h"
#include "delivery/retry/retryschedule.h"

#include <gtest/gtest.h>

#include <vector>

TEST(RetrySchedule, Table)
{
    struct Case {
        DWORD rule;
        int code;
        unsigned n;
        bool due;
        unsigned position;
    };
    const Case cases[] = {
        {0, 0, 3, true, 3},     {0, 451, 7, true, 7},     // rule 0: every pass, N stays
        {1, 0, 0, true, 0},     {1, 0, 2, true, 1},       {1, 0, 3, false, 3},   {1, 0, 4, true, 2},
        {1, 0, 120, true, 15},  {1, 0, 121, false, 121},  {1, 0, 239, false, 239},
        {1, 0, 240, true, 240}, {1, 0, 241, true, 241},   // past the no-connection range
        {1, 451, 10, true, 6},  {1, 451, 9, false, 9},    {1, 451, 11, true, 11}, // code: range ends at 11
        {1, 550, 12, true, 12}, {7, 421, 5, true, 3},
    };
    for (const Case& c : cases) {
        TryDecision d = ScheduleTry(c.rule, c.code, c.n);
        EXPECT_EQ(d.due, c.due) << c.rule << "/" << c.code << "/" << c.n;
        if (d.due) {
            EXPECT_EQ(d.position, c.position) << c.rule << "/" << c.code << "/" << c.n;
        }
    }
}

// One pass every Timeout of 120 s: a recipient without a connection is
// tried after 0, 4, 8, 10, ... 238 and 240 minutes, then from 480 minutes
// (N 240) in every pass.
TEST(RetrySchedule, MinutesOfMessageAge)
{
    std::vector<unsigned> minutes;
    for (unsigned n = 0; n < 260; ++n) {
        if (ScheduleTry(1, 0, n).due) {
            minutes.push_back(n * 120 / 60);
        }
    }
    const std::vector<unsigned> expected = {0,   4,   8,   10,  14,  16,  20,  22,  30,  32,  58,  60,  118, 120,
                                            238, 240, 480, 482, 484, 486, 488, 490, 492, 494, 496, 498, 500, 502,
                                            504, 506, 508, 510, 512, 514, 516, 518};
    EXPECT_EQ(minutes, expected);
}

TEST(RetryRecordText, FormatAndParse)
{
    RetryRecord r;
    r.domainName = "mx.example.org";
    r.lastTried = 4000000000u;
    r.tryNumber = 12;
    r.errCode = 451;
    const std::string text = FormatRetryRecord(r);
    EXPECT_EQ(text, "Domain-name: mx.example.org\nLast-tried: 4000000000\nTry-number: 12\nErr-code: 451\n");
    RetryRecord back;
    ASSERT_TRUE(ParseRetryRecord(text, &back));
    EXPECT_EQ(back.domainName, r.domainName);
    EXPECT_EQ(back.lastTried, r.lastTried);
    EXPECT_EQ(back.tryNumber, 12);
    EXPECT_EQ(back.errCode, 451);

    // Values are the text after the first blank, whatever the label;
    // CR LF line ends are read too; three lines are not a record.
    ASSERT_TRUE(ParseRetryRecord("a b\r\nx 7\r\ny 3\r\nz -1\r\n", &back));
    EXPECT_EQ(back.domainName, "b");
    EXPECT_EQ(back.lastTried, 7u);
    EXPECT_EQ(back.tryNumber, 3);
    EXPECT_EQ(back.errCode, -1);
    EXPECT_FALSE(ParseRetryRecord("Domain-name: a\nLast-tried: 1\nTry-number: 2\n", &back));
}

TEST(RetryRecordText, LastTriedWidensToTheNearestPast)
{
    const std::int64_t now = 13'400'000'000LL; // seconds since 1601, in 2025
    const std::int64_t earlier = now - 3600;
    EXPECT_EQ(WidenLastTried(static_cast<std::uint32_t>(earlier), now), earlier);
    EXPECT_EQ(WidenLastTried(static_cast<std::uint32_t>(now), now), now);
    // Just across a 2^32 boundary.
    const std::int64_t boundary = (now | 0xFFFFFFFFLL) + 1;
    EXPECT_EQ(WidenLastTried(static_cast<std::uint32_t>(boundary - 10), boundary + 5), boundary - 10);
}
