// The per-entry record of a queue scan and its recipient file stream.
#include "delivery/spool/deliverycontext.h"

#include "delivery/spool/agentstate.h"

#include "platform/base/lasterror.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Opens recipient files by path or within an open directory, hands out their lines, and resets a
// DeliveryContext. Both open calls drop the old stream first, so after a failed open the stream is
// closed and ReadLine gives false. InitDeliveryContext does not touch the stream, the counts or
// the accepted and refused paths.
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
    int fd = OpenFileNoFollowAt(dirFd, leaf, O_RDONLY);
    if (fd < 0) {
        return FALSE;
    }
    FILE* f = ::fdopen(fd, "r");
    if (!f) {
        // A failed fdopen leaves the descriptor with this method, and close may change errno, so
        // the cause is saved first.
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
    if (n > 0) {
        line->assign(buf, static_cast<std::size_t>(n));
    }
    // getline may have allocated the buffer even when it returns -1, so it is freed on both
    // outcomes.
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
    context->sslMark = 0;
    return context;
}
