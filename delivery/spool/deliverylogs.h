// The delivery agent's two daily logs below <spool>: senderlog, the trace
// log named by the local wall-clock date, and outlog, the delivery log
// named by the local standard date, one line per SMTP dialogue that
// delivered. Each call is one write() on an O_APPEND descriptor, so lines
// of concurrent threads and processes never interleave; files are 0640.
#pragma once
#include "delivery/spool/deliverycontext.h"

#include <ctime>
#include <stop_token>
#include <string>

// Appends `text` unchanged to <spool>senderlog/yymmdd.log while
// SenderlogEnabled is set. Failures lose the text silently.
void WriteSenderLog(const char* text);
// The same for the given moment (tests).
void WriteSenderLogAt(const char* text, time_t now);

// "%s sent on [%s] to %s %s from %s to %s\n": the message identifier, the
// standard-time stamp, an empty field, the next hop, the sender or "-",
// the accepted list (each address followed by a blank).
std::string FormatOutlogLine(const DeliveryContext& context, const SYSTEMTIME& time);

// Appends the line for the dialogue just ended to <spool>outlog/yymmdd.log
// while MailOutlogEnabled is set; under the delivery-log lock, which a
// stop request gives up waiting for (nothing is written then).
void outlog(DeliveryContext* context, std::stop_token stop);
// The same at the given UTC moment (tests).
void OutlogAt(DeliveryContext* context, const SYSTEMTIME& time, std::stop_token stop);

// The paths the two logs use at a moment.
std::string SenderLogPathAt(time_t now);
std::string OutlogPathAt(const SYSTEMTIME& time);
