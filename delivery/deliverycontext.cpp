// The per-entry record of a queue scan and its recipient file stream.
#include "delivery/deliverycontext.h"

#include "delivery/agentstate.h"

#include "platform/base/lasterror.h"
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Opens recipient files as streams, reads them line by line, and resets a delivery context's texts
// and port. Both open methods drop the stream held before they try the new file, so after a
// failure ReadLine finds no stream and returns false instead of reading on in the earlier file.
BOOL RecipientStream::Open(const char* path)
{
    file_.reset();
    FILE* f = OpenFileStream(path, "r");
    if (!f) {
        return FALSE;
    }
    file_.reset(f);
    return TRUE;
}

BOOL RecipientStream::OpenAt(int dirFd, const char* leaf)
{
    file_.reset();
    // As OpenFileNoFollow: no symlink, no blocking on a FIFO, and only a
    // regular file (or directory) is kept.
    int fd = ::openat(dirFd, leaf, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Saved first, because SetLastError and, in the later branches, close may change errno;
        // the caller gets both codes.
        int err = errno;
        SetLastError(LeafError(err));
        errno = err;
        return FALSE;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        SetLastError(WinErrorFromErrno(err));
        ::close(fd);
        errno = err;
        return FALSE;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        ::close(fd);
        errno = EACCES;
        return FALSE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // fdopen takes over the descriptor only on success, so the failure branch still has to close
    // it.
    FILE* f = ::fdopen(fd, "r");
    if (!f) {
        int err = errno;
        SetLastError(WinErrorFromErrno(err));
        ::close(fd);
        errno = err;
        return FALSE;
    }
    file_.reset(f);
    return TRUE;
}

bool RecipientStream::ReadLine(std::string* line)
{
    line->clear();
    if (!file_) {
        return false;
    }
    char* buf = nullptr;
    std::size_t capacity = 0;
    ssize_t n = ::getline(&buf, &capacity, file_.get());
    // The length comes from getline, so the line end and any NUL inside the line are kept. End of
    // file and a read error both give -1 and leave the line empty.
    if (n > 0) {
        line->assign(buf, static_cast<std::size_t>(n));
    }
    // getline may allocate the buffer even when it fails, so it is freed on both outcomes.
    std::free(buf);
    return n > 0;
}

DeliveryContext* InitDeliveryContext(DeliveryContext* context)
{
    context->ehloName.clear();
    context->messageId.clear();
    context->logTag.clear();
    context->sender.clear();
    context->recipient.clear();
    context->savedRecipient.clear();
    context->recipientDomain.clear();
    context->nextHop.clear();
    context->messagePath.clear();
    context->rcpPath.clear();
    context->port = GetSpoolRuntime().portNo;
    return context;
}
