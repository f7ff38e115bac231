// Log file names and time stamps of the log writers.
#include "common/dates/logdates.h"

#include <cstdio>

#include "common/dates/standardtime.h"

namespace {

// Two digits of a broken-down field, which gmtime and localtime keep in range.
unsigned TwoDigits(int value)
{
    return static_cast<unsigned>(value) % 100u;
}

void FormatFileName(const struct tm& date, char* out)
{
    std::snprintf(out, kLogFileNameSize, "%02u%02u%02u.log", TwoDigits(date.tm_year + 1900), TwoDigits(date.tm_mon + 1),
                  TwoDigits(date.tm_mday));
}

} // namespace

void FormatLogFileNameAt(time_t t, char* out)
{
    FormatFileName(LocalStandardTime(t), out);
}

void FormatLogFileName(const SYSTEMTIME* time, char* out)
{
    FormatLogFileNameAt(SystemTimeToUnix(time), out);
}

void FormatWallClockLogFileName(time_t t, char* out)
{
    FormatFileName(LocalWallClockTime(t), out);
}

void FormatLogStampAt(time_t t, char* out)
{
    const struct tm local = LocalStandardTime(t);
    std::snprintf(out, kLogStampSize, "%02u/%.3s/%04u:%02u:%02u:%02u", TwoDigits(local.tm_mday),
                  MonthAbbreviation(local.tm_mon), FourDigitYear(local), TwoDigits(local.tm_hour),
                  TwoDigits(local.tm_min), TwoDigits(local.tm_sec));
}

void FormatLogStamp(const SYSTEMTIME* time, char* out)
{
    FormatLogStampAt(SystemTimeToUnix(time), out);
}
