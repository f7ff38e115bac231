// FormatRfc822Date and the log forms take the current moment: the probe
// program runs under faketime with a frozen clock and a chosen zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/codec/tests/peer.h"

namespace {

std::string WithSeconds(std::string text, int seconds)
{
    const std::string digits = {'0', static_cast<char>('0' + seconds)};
    for (std::size_t at; (at = text.find("{s}")) != std::string::npos;) {
        text.replace(at, 3, digits);
    }
    return text;
}

TEST(DatesUnderFaketime, CurrentMomentInLocalStandardTime)
{
    struct Case {
        const char* utc; // the frozen clock, read by faketime in UTC
        const char* tz;
        const char* expected; // "{s}": the seconds of the moment shown
    };
    const Case cases[] = {
        {"2024-03-10 07:30:00", "EST5EDT,M3.2.0,M11.1.0",
         "date=Sun, 10 Mar 2024 02:30:{s} -0500\nutc=2024-03-10 07:30:{s} dow 0\nlogname=240310.log\n"
         "stamp=10/Mar/2024:02:30:{s}\nwallname=240310.log\n"},
        {"2024-07-01 04:30:00", "EST5EDT,M3.2.0,M11.1.0",
         "date=Sun, 30 Jun 2024 23:30:{s} -0500\nutc=2024-07-01 04:30:{s} dow 1\nlogname=240630.log\n"
         "stamp=30/Jun/2024:23:30:{s}\nwallname=240701.log\n"},
        {"2024-03-09 20:00:00", "IST-5:30",
         "date=Sun, 10 Mar 2024 01:30:{s} +0530\nutc=2024-03-09 20:00:{s} dow 6\nlogname=240310.log\n"
         "stamp=10/Mar/2024:01:30:{s}\nwallname=240310.log\n"},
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
        // faketime starts the clock at the given moment and lets it run, so
        // a loaded machine may show a few seconds more; every field must
        // show the same moment.
        bool matched = false;
        for (int s = 0; s < 10 && !matched; ++s) {
            matched = run.out == WithSeconds(c.expected, s);
        }
        EXPECT_TRUE(matched) << run.out << "expected (seconds 00-09):\n" << WithSeconds(c.expected, 0);
    }
}

} // namespace
