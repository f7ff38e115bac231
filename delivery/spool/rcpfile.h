// Writing recipient files: SetRCPFile adds the current recipient (or the
// result lists of the running dialogue) to a recipient file, creating it
// with its two header lines; AppendResultRecipients moves the .$OK and
// .$NG lists of an entry into a recipient file being written.
#pragma once
#include "delivery/spool/deliverycontext.h"

#include <stop_token>
#include <string>

// Below a "/domains/" or "/lists/" directory, missing levels of the path
// are created first (0 when one cannot be). An existing file is searched
// from its third line for the current recipient without regard to case
// (the text after a line's first blank, without CR LF); a match writes
// nothing and gives 0. Otherwise the recipients are appended: the result
// lists when `fromResultLists` (the result is then whether one existed),
// else the current recipient, as "Recipient: %s\n" or, when it already
// ends in LF, unchanged. A missing file is created with the "Message-ID"
// and "Return-path" lines (an identifier or sender ending in LF is a ready
// line, written unchanged), then the recipients; `newFiles`, when given,
// counts the creations. New files are published durably (no replace), an
// append is one write followed by fsync. 1 written, 0 not.
int SetRCPFile(DeliveryContext* context, const char* rcpPath, int fromResultLists, int* newFiles,
               std::stop_token stop);

// For the entry's .$OK list, then its .$NG list, where present: one
// "Recipient: %s\n" per non-empty line (up to its LF). Returns 1 when at
// least one list existed.
int CollectResultRecipients(const DeliveryContext& context, std::string* out);
// Deletes both result lists of the entry.
void RemoveResultLists(const DeliveryContext& context);
// Writes the collected lines to `outFd`, fsyncs it, then deletes the
// lists (kept when the write fails, which gives 0). 1 when a list existed.
int AppendResultRecipients(DeliveryContext* context, int outFd);
