// Local standard time: every date the suite writes (mail headers, log lines,
// log file names) shows the zone's standard time with its standard offset
// from UTC, in summer too; only the delivery agent's trace log names follow
// the wall clock.
//
// The zone comes from TZ through tzset, which is process state. The first
// call of any date routine loads it once under a lock; a program that
// changes TZ later calls DatesLoadZone again while it runs single-threaded
// (at start, or in a test between cases).
#pragma once
#include <ctime>

#include "platform/base/wintypes.h"

// Runs tzset and takes the zone's standard offset from it.
void DatesLoadZone();

// The standard offset in seconds east of UTC (-timezone of the C library).
long StandardOffsetSeconds();

// The broken-down local standard time of t: UTC shifted by the standard
// offset, so the daylight rules never enter and offsets that are not whole
// hours come out right. tm_isdst is 0, tm_gmtoff the standard offset.
struct tm LocalStandardTime(time_t t);

// The broken-down wall-clock time of t, daylight saving included.
struct tm LocalWallClockTime(time_t t);

// The year of a broken-down time, held to 0..9999 as the date forms show
// four digits.
unsigned FourDigitYear(const struct tm& date);

// SYSTEMTIME holds a UTC moment in the date routines; these convert it.
time_t SystemTimeToUnix(const SYSTEMTIME* time);
void UnixToSystemTime(time_t t, int milliseconds, SYSTEMTIME* time);

// English abbreviations, whatever the locale: "Sun".."Sat", "Jan".."Dec".
// Out-of-range indexes give "???".
const char* WeekdayAbbreviation(int weekday);
const char* MonthAbbreviation(int month0);
