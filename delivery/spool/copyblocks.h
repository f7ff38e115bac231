// The plain descriptor-to-descriptor copy of local delivery, for the queue
// file copies and the mailbox copies.
#pragma once
#include <sys/types.h>

// Copies the rest of `from` to `to` in 4096-byte blocks; the byte count, or
// -1 with errno.
off_t CopyBlocks(int from, int to);
