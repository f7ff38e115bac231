// The queue's move routine over the file layer's no-replace rename.
#include "delivery/spool/movefile.h"

#include "delivery/spool/agentstate.h"

#include "platform/base/lasterror.h"
#include "platform/files/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace {
// A missing directory or name: ENOENT either way, so the source tells.
bool SourceMissing(const char* from)
{
    struct stat st;
    return ::lstat(from, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

DWORD Fail(const char* from, const char* to, DWORD status)
{
    ConsoleTrace("Failed - MoveFile(%s, %s) Failed. Status = %d\n", from, to, static_cast<int>(status));
    SenderLogf(":X_MoveFile(%s, %s) Failed. Status = %d\n", from, to, static_cast<int>(status));
    return status;
}
} // namespace

DWORD X_MoveFile(const char* from, const char* to, std::stop_token stop)
{
    for (int attempt = 0;; ++attempt) {
        errno = 0;
        // No copy across file systems: that is an error here.
        if (MoveFileEx(from, to, 0)) {
            SenderLogf(":X_MoveFile(%s, %s) Success.\n", from, to);
            return 0;
        }
        int err = errno;
        DWORD status = GetLastError();
        if (stop.stop_requested()) {
            return Fail(from, to, ERROR_OPERATION_ABORTED);
        }
        if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
            status = SourceMissing(from) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
            return Fail(from, to, status);
        }
        bool transient = status == ERROR_BUSY || err == EINTR;
        if (!transient || attempt + 1 >= kMoveRetries) {
            return Fail(from, to, status);
        }
        YieldBriefly();
    }
}
