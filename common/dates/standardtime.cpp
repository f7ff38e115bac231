// Local standard time over the C library's zone state, and the SYSTEMTIME
// conversions of the date routines.
#include "common/dates/standardtime.h"

#include "platform/base/systemtime.h"

#include <atomic>
#include <mutex>

namespace {

// Turns a time_t into broken-down local time in two ways. The standard-time path adds a fixed
// offset and breaks the sum down with gmtime_r, so daylight rules have no part in it; the
// wall-clock path leaves the zone rules to localtime_r. Both first go through EnsureZone, which
// loads the zone once. The offset is atomic, so readers take no lock while a reload stores a new
// one.
std::mutex gZoneLock;
std::once_flag gZoneOnce;
std::atomic<long> gOffsetEast{0};

void LoadZoneLocked()
{
    tzset();
    gOffsetEast.store(-timezone, std::memory_order_relaxed);
}

void EnsureZone()
{
    std::call_once(gZoneOnce, [] {
        std::lock_guard lock(gZoneLock);
        LoadZoneLocked();
    });
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // The year is counted from March, which puts the leap day last. For 1970-01-01, y becomes
    // 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 gives day 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

} // namespace

void DatesLoadZone()
{
    // Must come before the lock: the first load takes gZoneLock itself, and std::mutex is not
    // recursive.
    EnsureZone();
    std::lock_guard lock(gZoneLock);
    LoadZoneLocked();
}

long StandardOffsetSeconds()
{
    EnsureZone();
    return gOffsetEast.load(std::memory_order_relaxed);
}

struct tm LocalStandardTime(time_t t)
{
    const long offset = StandardOffsetSeconds();
    // With offset 19800, 20:00 UTC becomes 01:30 of the next day.
    const time_t shifted = t + offset;
    struct tm result {};
    gmtime_r(&shifted, &result);
    result.tm_isdst = 0;
    result.tm_gmtoff = offset;
    return result;
}

struct tm LocalWallClockTime(time_t t)
{
    EnsureZone();
    struct tm result {};
    localtime_r(&t, &result);
    return result;
}

unsigned FourDigitYear(const struct tm& date)
{
    const long year = static_cast<long>(date.tm_year) + 1900;
    return year < 0 ? 0u : year > 9999 ? 9999u : static_cast<unsigned>(year);
}

time_t SystemTimeToUnix(const SYSTEMTIME* time)
{
    // The weekday and milliseconds of the SYSTEMTIME are not read.
    const long long days = DaysFromCivil(time->wYear, time->wMonth, time->wDay);
    return static_cast<time_t>(days * 86400 + time->wHour * 3600LL + time->wMinute * 60LL + time->wSecond);
}

void UnixToSystemTime(time_t t, int milliseconds, SYSTEMTIME* time)
{
    struct tm utc {};
    gmtime_r(&t, &utc);
    *time = SystemTimeFromTm(utc, static_cast<WORD>(milliseconds));
}

const char* WeekdayAbbreviation(int weekday)
{
    static const char* const kNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return weekday >= 0 && weekday < 7 ? kNames[weekday] : "???";
}

const char* MonthAbbreviation(int month0)
{
    static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month0 >= 0 && month0 < 12 ? kNames[month0] : "???";
}
