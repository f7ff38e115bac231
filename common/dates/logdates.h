// The date forms of the log writers: daily log file names and access-log
// time stamps in local standard time, and the wall-clock file names of the
// delivery agent's trace log.
#pragma once
#include <ctime>

#include "platform/base/wintypes.h"

// "yymmdd.log" and its NUL.
constexpr int kLogFileNameSize = 11;
// "dd/Mon/yyyy:hh:mm:ss" and its NUL, with room for longer years.
constexpr int kLogStampSize = 32;

// "%02d%02d%02d.log" of year modulo 100, month and day in local standard
// time, for the UTC moment that FormatRfc822Date returned.
void FormatLogFileName(const SYSTEMTIME* time, char* out);
void FormatLogFileNameAt(time_t t, char* out);

// The same name from the local wall-clock date (daylight saving included),
// for the trace log senderlog.
void FormatWallClockLogFileName(time_t t, char* out);

// "%02d/%s/%04d:%02d:%02d:%02d": day, English month abbreviation, year,
// hour, minute, second in local standard time.
void FormatLogStamp(const SYSTEMTIME* time, char* out);
void FormatLogStampAt(time_t t, char* out);
