// CopyBlocks (see copyblocks.h).
#include "delivery/spool/copyblocks.h"

#include <unistd.h>

#include <cerrno>

// Copies from the current offset of `from` until read returns 0, repeating calls that a signal
// interrupted.
off_t CopyBlocks(int from, int to)
{
    char block[4096];
    off_t total = 0;
    for (;;) {
        ssize_t n = ::read(from, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return total;
        }
        ssize_t done = 0;
        // write may take less than it is given: after 1000 of 4096 bytes, the next call sends 3096
        // from block + 1000.
        while (done < n) {
            ssize_t w = ::write(to, block + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                return -1;
            }
            done += w;
        }
        total += n;
    }
}
