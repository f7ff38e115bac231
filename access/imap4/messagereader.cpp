// Reading folder messages through the folder's descriptor, scrambled ones
// decoded in memory.
#include "access/imap4/messagereader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "access/imap4/mime/mime.h"
#include "common/scramble/scramble.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

ssize_t ReadRetrying(int fd, char* into, size_t want)
{
    for (;;) {
        ssize_t n = ::read(fd, into, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n;
    }
}

} // namespace

std::string DecodeFolderMessage(std::string raw)
{
    if (!IsScrambledText(raw)) {
        return raw;
    }
    if (raw.size() < 2) {
        return std::string();
    }
    return DecodeScrambledBuffer(std::string_view(raw).substr(2), static_cast<unsigned char>(raw[1]));
}

MessageReader::~MessageReader()
{
    if (dirFd_ >= 0) {
        ::close(dirFd_);
    }
}

BOOL MessageReader::OpenFolder(const std::string& folder)
{
    if (dirFd_ >= 0) {
        ::close(dirFd_);
    }
    dirFd_ = OpenDirectoryNoFollow(folder.c_str());
    return dirFd_ >= 0 ? TRUE : FALSE;
}

int MessageReader::OpenMessage(const std::string& name, std::uint64_t* size)
{
    if (dirFd_ < 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    int fd = OpenFileNoFollowAt(dirFd_, name.c_str(), O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

BOOL MessageReader::ReadUntil(const std::string& name, bool headerOnly, std::string* text)
{
    text->clear();
    std::uint64_t stored = 0;
    int fd = OpenMessage(name, &stored);
    if (fd < 0) {
        return FALSE;
    }
    // A header is read in small steps; a whole message in one read of its
    // size (and one more to see the end).
    size_t step = headerOnly ? 4096 : static_cast<size_t>(stored) + 1;
    std::string raw;
    size_t have = 0;
    for (;;) {
        raw.resize(have + step);
        ssize_t n = ReadRetrying(fd, raw.data() + have, step);
        if (n < 0) {
            DWORD error = WinErrorFromErrno(errno);
            ::close(fd);
            SetLastError(error);
            return FALSE;
        }
        have += static_cast<size_t>(n);
        raw.resize(have);
        if (n == 0) {
            break;
        }
        if (headerOnly && !IsScrambledText(raw) && HeaderEndsWithin(raw)) {
            break;
        }
        step = std::max<size_t>(step, 64 * 1024);
    }
    ::close(fd);
    *text = DecodeFolderMessage(std::move(raw));
    return TRUE;
}

BOOL MessageReader::Read(const std::string& name, std::string* text)
{
    return ReadUntil(name, false, text);
}

BOOL MessageReader::ReadHeader(const std::string& name, std::string* text)
{
    return ReadUntil(name, true, text);
}

BOOL MessageReader::Size(const std::string& name, std::uint64_t* size)
{
    std::uint64_t stored = 0;
    int fd = OpenMessage(name, &stored);
    if (fd < 0) {
        return FALSE;
    }
    char first = 0;
    ssize_t n = ReadRetrying(fd, &first, 1);
    ::close(fd);
    if (n < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (n == 1 && static_cast<unsigned char>(first) == 0xFF) {
        // Mark and key, then two hex digits a byte (a last single digit is
        // a byte of its own).
        *size = stored < 2 ? 0 : (stored - 2 + 1) / 2;
    } else {
        *size = stored;
    }
    return TRUE;
}

BOOL ReadMessageByUid(MessageReader* reader, const std::string& folder, std::vector<FolderEntry>* entries,
                      std::uint32_t uid, const FolderEntry** entry, std::string* text, bool headerOnly)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        *entry = FindEntryByUid(*entries, uid);
        if (!*entry) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        if (headerOnly ? reader->ReadHeader((*entry)->name, text) : reader->Read((*entry)->name, text)) {
            return TRUE;
        }
        if (GetLastError() != ERROR_FILE_NOT_FOUND || attempt == 1) {
            return FALSE;
        }
        ScanFolder(folder, entries);
    }
    return FALSE;
}
