// Opening a maildrop message for RETR and TOP.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

#include "access/maildrop/trace.h"
#include "access/maildrop/transfer.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

// Opens one listed message and wraps its descriptor in a MailMessageFile handed out as a HANDLE.
// OpenMailMessage and OpenMailHeader both go through Open and differ in the top flag and line
// count stored for the later transfer. The name comes from the session's record and is opened
// relative to its directory descriptor, so the record must still exist during the call.
unsigned long Id32(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu); }

int OpenRegular(int dirFd, const std::string& name)
{
    int fd = OpenFileNoFollowAt(dirFd, name.c_str(), O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    // The type is checked on the open descriptor rather than on the name, so the file tested is
    // the file returned.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Gives the trace in Open a meaningful code, since fstat itself reports through errno.
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

HANDLE Open(const void* session, const char* who, int index, MAIL_DIRECTORY* dir, bool top, uint64_t lines)
{
    // The index counts from 0, unlike the message numbers of IsLiveMessage: message 1 is index 0.
    // The sign test comes first because a negative value would turn into a huge unsigned one.
    if (!dir || index < 0 || static_cast<uint32_t>(index) >= dir->nMessages) {
        return nullptr;
    }
    const std::string& name = dir->Messages[static_cast<size_t>(index)].pszFileName;
    MaildropTrace(session, false, top ? "%s = %s%s" : "%s = [%s%s]", who, dir->pBaseDir.c_str(), name.c_str());
    int fd = -1;
    // The pauses follow the first and second tries, 200 ms and then 400 ms; after the third there
    // is none, so a missing file costs about 600 ms.
    const int waits[] = {200, 400};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        fd = dir->dirFd >= 0 ? OpenRegular(dir->dirFd, name) : -1;
        MaildropTrace(session, true, "%s = CreateFile[%08x]/Try=%d", who, static_cast<unsigned>(fd), attempt);
        if (fd >= 0) {
            break;
        }
        MaildropTrace(session, true, "%s = GetLastError[%d]", who, static_cast<int>(GetLastError()));
        if (attempt < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(waits[attempt - 1]));
        }
    }
    MailMessageFile* file = nullptr;
    if (fd >= 0) {
        // From here the object owns fd and its destructor closes it; only a failed allocation
        // leaves the closing to this function.
        file = new (std::nothrow) MailMessageFile;
        if (file) {
            file->fd = fd;
            file->top = top;
            file->lines = lines;
        } else {
            ::close(fd);
        }
    }
    MaildropTrace(session, false, "%s = CreateFile Status [%08lx]", who, Id32(file));
    return file ? ToHandle(file) : nullptr;
}

} // namespace

MailMessageFile::~MailMessageFile()
{
    if (fd >= 0) {
        ::close(fd);
    }
}

HANDLE OpenMailMessage(const void* session, int index, MAIL_DIRECTORY* dir)
{
    return Open(session, "OpenMailMessage", index, dir, false, 0);
}

HANDLE OpenMailHeader(const void* session, int index, uint64_t lines, MAIL_DIRECTORY* dir)
{
    return Open(session, "OpenMailHeader", index, dir, true, lines);
}
