// CopyQueueFile: the delivery agent's copy of a queue file that keeps the
// source's last-access and last-write times. Used for mailbox copies,
// forwards, retry holding copies and list distribution.
#pragma once
#include <stop_token>
#include <string>

// Copies `source` to `destination`; 1 on success, 0 on failure (the last
// error tells why).
//   exclusive != 0: the copy is written under a temporary name, fsynced and
//     published without replacing, then the directory is fsynced; an
//     existing destination stays untouched and counts as the copy (1).
//   exclusive == 0: the destination is created when missing, else written
//     over from its start and cut to the copied length (a copy onto itself
//     leaves the file as it was).
// A missing source fails at once; a source that cannot be opened for a
// passing reason (descriptor limits) is tried again about every
// millisecond until `stop` is requested, which gives 0.
int CopyQueueFile(const std::string& source, const std::string& destination, int exclusive,
                  std::stop_token stop);
