// The RFC 822 date the suite writes into mail headers, banners and CGI logs:
// local standard time with the standard offset, "Sun, 10 Mar 2024 02:30:00
// -0500".
#pragma once
#include <ctime>

#include "platform/base/wintypes.h"

// Size of the output buffer of FormatRfc822Date.
constexpr int kRfc822DateSize = 40;

// The date of now into out (kRfc822DateSize bytes); *time gets the UTC
// moment shown, which the log writers turn into their own forms.
void FormatRfc822Date(SYSTEMTIME* time, char* out);

// The same for the given moment.
void FormatRfc822DateAt(time_t now, int milliseconds, SYSTEMTIME* time, char* out);

// The zone text of a standard offset in minutes east of UTC: "GMT" for 0,
// else "+hhmm" or "-hhmm" of at most 1439 minutes. out holds 8 bytes.
void FormatZoneText(long minutesEast, char out[8]);
