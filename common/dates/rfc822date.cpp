// RFC 822 dates in local standard time.
#include "common/dates/rfc822date.h"

#include <cstdio>

#include "common/dates/standardtime.h"

// Builds the date text from a Unix time: the moment is stored as UTC in the SYSTEMTIME, shifted to
// local standard time, and printed with the zone text made here from the offset.
void FormatZoneText(long minutesEast, char out[8])
{
    if (minutesEast == 0) {
        std::snprintf(out, 8, "GMT");
        return;
    }
    const char sign = minutesEast < 0 ? '-' : '+';
    long minutes = minutesEast < 0 ? -minutesEast : minutesEast;
    // 1439 minutes is 23:59, the largest offset that keeps two-digit hours; -300 gives "-0500".
    if (minutes > 1439) minutes = 1439;
    std::snprintf(out, 8, "%c%02ld%02ld", sign, minutes / 60, minutes % 60);
}

void FormatRfc822DateAt(time_t now, int milliseconds, SYSTEMTIME* time, char* out)
{
    UnixToSystemTime(now, milliseconds, time);
    const struct tm local = LocalStandardTime(now);
    char zone[8];
    FormatZoneText(local.tm_gmtoff / 60, zone);
    // The remainders and precisions bound each field, so the line fits kRfc822DateSize; the usual
    // form takes 31 characters and a NUL.
    std::snprintf(out, kRfc822DateSize, "%.3s, %02u %.3s %04u %02u:%02u:%02u %.7s", WeekdayAbbreviation(local.tm_wday),
                  static_cast<unsigned>(local.tm_mday) % 100u, MonthAbbreviation(local.tm_mon), FourDigitYear(local),
                  static_cast<unsigned>(local.tm_hour) % 100u, static_cast<unsigned>(local.tm_min) % 100u,
                  static_cast<unsigned>(local.tm_sec) % 100u, zone);
}

void FormatRfc822Date(SYSTEMTIME* time, char* out)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    FormatRfc822DateAt(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000), time, out);
}
