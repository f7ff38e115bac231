// Dates in local standard time under several zones: fixed cases worked out
// by hand (standard time is UTC minus the standard offset, whatever the
// season), and half-hour steps around both 2024 changes compared with
// python3's reading of the zone (time.timezone).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/codec/tests/peer.h"
#include "common/dates/logdates.h"
#include "common/dates/rfc822date.h"
#include "common/dates/standardtime.h"

namespace {

// Renders fixed moments, so no result depends on the running clock. The fixture switches the
// process's time zone and restores it after the test; FormsAt gives one moment in its four forms,
// which the tests compare with literals or with the output of a Python script. UseZone has to come
// before FormsAt, since the formatters use the zone loaded last. The two plain TEST cases set no
// zone, as the functions they check get all they need as arguments.
constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";
constexpr time_t kSpringChange0730 = 1710055800; // 2024-03-10 07:30:00 UTC

// Sets TZ for one test and puts the previous value back afterwards.
class DatesInZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        // The flag keeps an unset TZ apart from an empty one, as saved_ is empty in both cases.
        // The text is copied because a later setenv may invalidate the pointer from getenv.
        hadTz_ = std::getenv("TZ") != nullptr;
    }
    void TearDown() override
    {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        // The environment must be restored first: the zone is read from TZ here, and without this
        // call the next test would start with the last test's offset.
        DatesLoadZone();
    }
    // Changing TZ alone does not renew the standard offset already loaded, so both steps belong
    // together.
    static void UseZone(const char* tz)
    {
        setenv("TZ", tz, 1);
        DatesLoadZone();
    }

    struct Forms {
        std::string date, logName, stamp, wallName;
        bool operator==(const Forms&) const = default;
    };
    // The order matters: FormatRfc822DateAt stores the UTC moment of t in the SYSTEMTIME, and the
    // log name and stamp are then made from it. The wall-clock name takes t itself.
    static Forms FormsAt(time_t t)
    {
        SYSTEMTIME moment{};
        char date[kRfc822DateSize];
        FormatRfc822DateAt(t, 0, &moment, date);
        char logName[kLogFileNameSize];
        FormatLogFileName(&moment, logName);
        char stamp[kLogStampSize];
        FormatLogStamp(&moment, stamp);
        char wallName[kLogFileNameSize];
        FormatWallClockLogFileName(t, wallName);
        return {date, logName, stamp, wallName};
    }

private:
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(DatesInZone, WorkedOutCases)
{
    struct Case {
        const char* tz;
        time_t t;
        const char* date;
        const char* logName;
        const char* stamp;
        const char* wallName;
    };
    // POSIX zone text counts hours west of UTC, so its sign is the reverse of the printed one:
    // JST-9 gives +0900, and 07:30 UTC becomes 16:30.
    const Case cases[] = {
        {"UTC0", kSpringChange0730, "Sun, 10 Mar 2024 07:30:00 GMT", "240310.log", "10/Mar/2024:07:30:00", "240310.log"},
        {"JST-9", kSpringChange0730, "Sun, 10 Mar 2024 16:30:00 +0900", "240310.log", "10/Mar/2024:16:30:00",
         "240310.log"},
        {"IST-5:30", kSpringChange0730, "Sun, 10 Mar 2024 13:00:00 +0530", "240310.log", "10/Mar/2024:13:00:00",
         "240310.log"},
        // Half an hour after the spring change: the wall clock shows 03:30
        // EDT, standard time is 02:30 EST.
        {kEastern, kSpringChange0730, "Sun, 10 Mar 2024 02:30:00 -0500", "240310.log", "10/Mar/2024:02:30:00",
         "240310.log"},
        // Summer, 00:30 EDT on 1 July: standard time is still 30 June; only
        // the trace log name follows the wall clock.
        {kEastern, 1719808200, "Sun, 30 Jun 2024 23:30:00 -0500", "240630.log", "30/Jun/2024:23:30:00", "240701.log"},
        // A half-hour daylight shift (Lord Howe, southern summer): standard
        // +10:30 while the wall clock shows +11.
        {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", 1705276800, "Mon, 15 Jan 2024 10:30:00 +1030", "240115.log",
         "15/Jan/2024:10:30:00", "240115.log"},
        // Offsets of a day or more show the capped text, the true clock.
        {"ABC-24", kSpringChange0730, "Mon, 11 Mar 2024 07:30:00 +2359", "240311.log", "11/Mar/2024:07:30:00",
         "240311.log"},
        {"ABC+24", kSpringChange0730, "Sat, 09 Mar 2024 07:30:00 -2359", "240309.log", "09/Mar/2024:07:30:00",
         "240309.log"},
        // A year's turn in standard time.
        {"JST-9", 1704034800, "Mon, 01 Jan 2024 00:00:00 +0900", "240101.log", "01/Jan/2024:00:00:00", "240101.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("TZ ") + c.tz + " t " + std::to_string(c.t));
        UseZone(c.tz);
        const Forms got = FormsAt(c.t);
        EXPECT_EQ(got.date, c.date);
        EXPECT_EQ(got.logName, c.logName);
        EXPECT_EQ(got.stamp, c.stamp);
        EXPECT_EQ(got.wallName, c.wallName);
    }
}

TEST_F(DatesInZone, HalfHourStepsAroundTheChangesAgreeWithPython)
{
    std::vector<time_t> moments;
    // Both ranges include their end: 17 moments in March and 15 in November, with the Eastern
    // changes at 07:00 and 06:00 UTC inside them.
    for (time_t t = 1710036000; t <= 1710064800; t += 1800) moments.push_back(t); // 10 Mar 2024 02:00-10:00 UTC
    for (time_t t = 1730595600; t <= 1730620800; t += 1800) moments.push_back(t); // 3 Nov 2024 01:00-08:00 UTC
    moments.push_back(1719808200);                                               // 1 Jul 2024 04:30 UTC

    std::string argList;
    for (time_t t : moments) argList += std::to_string(t) + " ";
    // The script calculates independently: it shifts t by time.timezone and reads the result with
    // gmtime, so daylight rules touch only the last field, which uses localtime. For Eastern, west
    // is 18000, east is -300, and divmod(300, 60) gives 5 and 0, hence -0500. The cap of 1439
    // minutes matches the formatter's limit of 2359.
    const char* script =
        "import os,sys,time\n"
        "os.environ['TZ']=sys.argv[1]; time.tzset()\n"
        "west=time.timezone; east=-west//60\n"
        "zone='GMT' if east==0 else ('+' if east>0 else '-')+'%02d%02d'%divmod(min(abs(east),1439),60)\n"
        "days=['Mon','Tue','Wed','Thu','Fri','Sat','Sun']\n"
        "months=['Jan','Feb','Mar','Apr','May','Jun','Jul','Aug','Sep','Oct','Nov','Dec']\n"
        "for a in sys.argv[2].split():\n"
        "  t=int(a); s=time.gmtime(t-west); w=time.localtime(t)\n"
        "  print('%s, %02d %s %04d %02d:%02d:%02d %s|%02d%02d%02d.log|%02d/%s/%04d:%02d:%02d:%02d|%02d%02d%02d.log'%(\n"
        "    days[s.tm_wday],s.tm_mday,months[s.tm_mon-1],s.tm_year,s.tm_hour,s.tm_min,s.tm_sec,zone,\n"
        "    s.tm_year%100,s.tm_mon,s.tm_mday, s.tm_mday,months[s.tm_mon-1],s.tm_year,s.tm_hour,s.tm_min,s.tm_sec,\n"
        "    w.tm_year%100,w.tm_mon,w.tm_mday))\n";

    for (const char* tz : {"UTC0", "JST-9", "IST-5:30", kEastern}) {
        SCOPED_TRACE(std::string("TZ ") + tz);
        const auto peer = zovtest::Run({zovtest::Python(), "-c", script, tz, argList});
        ASSERT_EQ(peer.exitCode, 0);
        const auto lines = zovtest::SplitLines(peer.out);
        // A fatal check, as the loop below indexes lines by the position in moments.
        ASSERT_EQ(lines.size(), moments.size());
        UseZone(tz);
        for (size_t i = 0; i < moments.size(); ++i) {
            const Forms got = FormsAt(moments[i]);
            EXPECT_EQ(got.date + "|" + got.logName + "|" + got.stamp + "|" + got.wallName, lines[i])
                << "t " << moments[i];
        }
    }
}

// The time argument gets the UTC moment, in every zone and season.
TEST_F(DatesInZone, TimeArgumentHoldsTheUtcMoment)
{
    for (const char* tz : {"UTC0", "IST-5:30", kEastern}) {
        UseZone(tz);
        SYSTEMTIME moment{};
        char date[kRfc822DateSize];
        FormatRfc822DateAt(kSpringChange0730, 123, &moment, date);
        EXPECT_EQ(moment.wYear, 2024);
        EXPECT_EQ(moment.wMonth, 3);
        EXPECT_EQ(moment.wDay, 10);
        EXPECT_EQ(moment.wDayOfWeek, 0);
        EXPECT_EQ(moment.wHour, 7);
        EXPECT_EQ(moment.wMinute, 30);
        EXPECT_EQ(moment.wSecond, 0);
        EXPECT_EQ(moment.wMilliseconds, 123);
        // A time_t has no place for milliseconds: the 123 is dropped and the whole second comes
        // back.
        EXPECT_EQ(SystemTimeToUnix(&moment), kSpringChange0730);
    }
}

TEST(SystemTime, ConversionsAgreeWithTimegm)
{
    // The edges are the epoch, a leap day in a century year divisible by 400, the day after 28
    // February in 2100, which has no leap day, and the last second of the year 9999.
    std::vector<time_t> moments = {0, 951782400 /* 2000-02-29 */, 4107542400 /* 2100-03-01 */, 253402300799};
    // The step of 37 days and 3671 seconds moves both the weekday and the time of day, so the
    // samples do not all fall on midnight.
    for (time_t t = 0; t < 4102444800; t += 86400 * 37 + 3671) moments.push_back(t);
    for (time_t t : moments) {
        SYSTEMTIME st{};
        UnixToSystemTime(t, 0, &st);
        struct tm utc {};
        gmtime_r(&t, &utc);
        ASSERT_EQ(st.wYear, utc.tm_year + 1900) << t;
        ASSERT_EQ(st.wDayOfWeek, utc.tm_wday) << t;
        ASSERT_EQ(SystemTimeToUnix(&st), timegm(&utc)) << t;
        ASSERT_EQ(SystemTimeToUnix(&st), t);
    }
}

TEST(ZoneText, OffsetsInMinutes)
{
    // Minutes count east of UTC, and the magnitude is split into hours and minutes: -210 is 3
    // hours 30 west, so -0330, and 765 is 12 hours 45. From 1440 on, in either direction, the text
    // stays at 2359.
    const std::pair<long, const char*> cases[] = {
        {0, "GMT"},      {540, "+0900"},   {330, "+0530"},   {-300, "-0500"}, {-210, "-0330"},
        {45, "+0045"},   {1439, "+2359"},  {1440, "+2359"},  {-5000, "-2359"}, {765, "+1245"},
    };
    for (const auto& [minutes, text] : cases) {
        char out[8];
        FormatZoneText(minutes, out);
        EXPECT_STREQ(out, text) << minutes;
    }
}

} // namespace
