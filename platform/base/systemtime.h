// A SYSTEMTIME from the broken-down time of gmtime_r or localtime_r, the
// one conversion the file times and the date writers share.
#pragma once
#include "platform/base/wintypes.h"

#include <ctime>

inline SYSTEMTIME SystemTimeFromTm(const std::tm& tm, WORD milliseconds)
{
    SYSTEMTIME out;
    out.wYear = static_cast<WORD>(tm.tm_year + 1900);
    out.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out.wDay = static_cast<WORD>(tm.tm_mday);
    out.wHour = static_cast<WORD>(tm.tm_hour);
    out.wMinute = static_cast<WORD>(tm.tm_min);
    out.wSecond = static_cast<WORD>(tm.tm_sec);
    out.wMilliseconds = milliseconds;
    return out;
}
