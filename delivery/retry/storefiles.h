// Recipient files of the retry store: reading, merging without duplicates
// and the undo of a claim, all durable (temporary file, fsync, rename).
// Callers hold the store lock.
#pragma once
#include "delivery/spool/dirfiles.h"
#include "delivery/spool/queueentry.h"

#include <stop_token>
#include <string>
#include <vector>

// The non-empty lines of a result list (.$OK, .$NG), up to their LF.
std::vector<std::string> ReadListLines(const std::string& path);

// Adds the addresses of `recipients` that `path` does not list yet
// (compared without case) to the recipient file `path`, creating it with
// the header lines of `header` when missing. Returns the number added, or
// -1 when the file could not be written (it is then unchanged).
int MergeRecipients(const std::string& path, const QueueEntry& header, const std::vector<std::string>& recipients);

// Merges the recipient file `from` into `into` and deletes `from`; false
// (both kept) when `from` cannot be read or `into` not written.
bool MergeRecipientFile(const std::string& from, const std::string& into);

// A claimed file goes back to waiting: renamed to `waiting` without
// replacing, or merged into a `waiting` file that appeared meanwhile.
bool UndoClaim(const std::string& claimed, const std::string& waiting, std::stop_token stop);

// Waits until `path` can be opened for reading; a missing file or a stop
// ends the wait. True when it opened.
bool WaitUntilReadable(const std::string& path, std::stop_token stop);

// Whether `dir` holds a waiting or claimed recipient file of `base`.
bool HasRecipientFile(const std::string& dir, const std::string& base);
