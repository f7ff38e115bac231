// Prints the date forms of the current moment, one "name=value" per line,
// for the tests that run it under faketime with a chosen TZ.
#include <cstdio>

#include "common/dates/logdates.h"
#include "common/dates/rfc822date.h"

int main()
{
    SYSTEMTIME moment{};
    char date[kRfc822DateSize];
    FormatRfc822Date(&moment, date);
    char logName[kLogFileNameSize];
    FormatLogFileName(&moment, logName);
    char stamp[kLogStampSize];
    FormatLogStamp(&moment, stamp);
    char wallName[kLogFileNameSize];
    FormatWallClockLogFileName(time(nullptr), wallName);
    std::printf("date=%s\n", date);
    std::printf("utc=%04u-%02u-%02u %02u:%02u:%02u dow %u\n", moment.wYear, moment.wMonth, moment.wDay, moment.wHour,
                moment.wMinute, moment.wSecond, moment.wDayOfWeek);
    std::printf("logname=%s\n", logName);
    std::printf("stamp=%s\n", stamp);
    std::printf("wallname=%s\n", wallName);
    return 0;
}
