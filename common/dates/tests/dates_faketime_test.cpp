// FormatRfc822Date and the log forms take the current moment: the probe
// program runs under faketime with a frozen clock and a chosen zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/codec/tests/peer.h"

namespace {

TEST(DatesUnderFaketime, CurrentMomentInLocalStandardTime)
{
    struct Case {
        const char* utc; // the frozen clock, read by faketime in UTC
        const char* tz;
        const char* expected;
    };
    const Case cases[] = {
        {"2024-03-10 07:30:00", "EST5EDT,M3.2.0,M11.1.0",
         "date=Sun, 10 Mar 2024 02:30:00 -0500\nutc=2024-03-10 07:30:00 dow 0\nlogname=240310.log\n"
         "stamp=10/Mar/2024:02:30:00\nwallname=240310.log\n"},
        {"2024-07-01 04:30:00", "EST5EDT,M3.2.0,M11.1.0",
         "date=Sun, 30 Jun 2024 23:30:00 -0500\nutc=2024-07-01 04:30:00 dow 1\nlogname=240630.log\n"
         "stamp=30/Jun/2024:23:30:00\nwallname=240701.log\n"},
        {"2024-03-09 20:00:00", "IST-5:30",
         "date=Sun, 10 Mar 2024 01:30:00 +0530\nutc=2024-03-09 20:00:00 dow 6\nlogname=240310.log\n"
         "stamp=10/Mar/2024:01:30:00\nwallname=240310.log\n"},
    };
    const std::string probe = std::string(ZOV_BIN_DIR) + "/zov_dates_probe";
    // faketime preloads its library ahead of a sanitizer runtime, which the
    // sanitizer refuses unless told the order is fine.
    std::string asanOptions = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asanOptions += std::string(":") + given;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.utc) + " " + c.tz);
        const auto run = zovtest::Run({"/usr/bin/env", "TZ=UTC0", "faketime", c.utc, "/usr/bin/env",
                                       std::string("TZ=") + c.tz, asanOptions, probe});
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, c.expected);
    }
}

} // namespace
