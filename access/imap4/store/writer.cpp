// Adding messages to a folder under its lock, and the rename that changes
// a message's flags. UIDs come from the uid file but never go back to one
// in use, so a stale or lost uid file can never make two messages share a
// UID; every file is published without replacing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "access/imap4/store/folderlock.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

constexpr int kCollisionRetries = 64;

// Copies the open file `source` (from its start) into `file`.
BOOL CopyInto(int source, PendingFile* file)
{
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(source, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            SetLastError(WinErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0) {
            return TRUE;
        }
        if (!file->Write(buffer, static_cast<std::size_t>(n))) {
            return FALSE;
        }
        offset += n;
    }
}

// The source of AddFile opened as a regular file, with its write time.
int OpenSource(const char* source, FILETIME* lastWrite)
{
    int fd = OpenFileNoFollow(source, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !GetFileTimesFd(fd, nullptr, nullptr, lastWrite)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

} // namespace

FolderWriter::~FolderWriter() { Close(); }

BOOL FolderWriter::Open(const std::string& folder)
{
    Close();
    fd_ = LockFolder(folder);
    if (fd_ < 0) {
        return FALSE;
    }
    folder_ = folder;
    ListFolderUids(fd_, &present_);
    std::uint32_t stored = 0;
    bool have = ReadUidNumber(fd_, &stored);
    next_ = NextUidFor(have ? stored : 0, present_.empty() ? 0 : present_.back());
    // A missing or unreadable file of a folder with messages is rebuilt.
    used_ = !have && !present_.empty();
    return TRUE;
}

void FolderWriter::Close()
{
    if (fd_ < 0) {
        return;
    }
    if (used_) {
        WriteUidNumber(fd_, next_);
    }
    ::close(fd_);
    fd_ = -1;
    used_ = false;
}

BOOL FolderWriter::Flush()
{
    if (fd_ < 0 || !WriteUidNumber(fd_, next_)) {
        return FALSE;
    }
    used_ = false;
    return TRUE;
}

bool FolderWriter::HasUid(std::uint32_t uid) const
{
    return std::binary_search(present_.begin(), present_.end(), uid);
}

void FolderWriter::NotePresent(std::uint32_t uid)
{
    auto it = std::lower_bound(present_.begin(), present_.end(), uid);
    if (it == present_.end() || *it != uid) {
        present_.insert(it, uid);
    }
}

std::uint32_t FolderWriter::TakeUid()
{
    std::uint32_t uid = next_;
    // After a wrap the low UIDs may be taken: skip them (a full folder of
    // four billion messages cannot exist).
    for (std::size_t i = 0; HasUid(uid) && i <= present_.size(); ++i) {
        uid = NextUid(uid);
    }
    next_ = NextUid(uid);
    used_ = true;
    return uid;
}

std::uint32_t FolderWriter::ReserveUid()
{
    std::uint32_t uid = TakeUid();
    NotePresent(uid); // never handed out twice
    return uid;
}

BOOL FolderWriter::Publish(std::uint32_t first, std::string_view data, int sourceFd, const FolderFlags& flags,
                           const FILETIME* writeTime, std::uint32_t* uid)
{
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::uint32_t candidate = first != 0 ? first : TakeUid();
    for (int attempt = 0;; ++attempt) {
        PendingFile file;
        std::string name = FolderMessageName(candidate, flags);
        BOOL ok = file.OpenAt(fd_, name.c_str(), kMailboxFileMode);
        ok = ok && (sourceFd >= 0 ? CopyInto(sourceFd, &file) : file.Write(data.data(), data.size()));
        ok = ok && (!writeTime || SetFileTimesFd(file.Fd(), nullptr, writeTime));
        ok = ok && file.Commit(false);
        if (ok) {
            NotePresent(candidate);
            *uid = candidate;
            return TRUE;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt >= kCollisionRetries) {
            *uid = candidate; // used up all the same
            SetLastError(error);
            return FALSE;
        }
        // Someone wrote this UID outside the lock: the next one.
        NotePresent(candidate);
        candidate = TakeUid();
    }
}

BOOL FolderWriter::Add(std::string_view data, const FolderFlags& flags, const FILETIME* writeTime,
                       std::uint32_t* uid)
{
    return Publish(0, data, -1, flags, writeTime, uid);
}

BOOL FolderWriter::AddReserved(std::uint32_t reserved, std::string_view data, const FolderFlags& flags,
                               const FILETIME* writeTime, std::uint32_t* uid)
{
    return Publish(reserved, data, -1, flags, writeTime, uid);
}

BOOL FolderWriter::AddFile(const char* source, const FolderFlags& flags, const FILETIME* writeTime,
                           std::uint32_t* uid)
{
    return AddFileReserved(0, source, flags, writeTime, uid);
}

BOOL FolderWriter::AddFileReserved(std::uint32_t reserved, const char* source, const FolderFlags& flags,
                                   const FILETIME* writeTime, std::uint32_t* uid)
{
    FILETIME sourceTime{};
    int fd = OpenSource(source, &sourceTime);
    if (fd < 0) {
        return FALSE;
    }
    BOOL ok = Publish(reserved, {}, fd, flags, writeTime ? writeTime : &sourceTime, uid);
    DWORD error = GetLastError();
    ::close(fd);
    SetLastError(error);
    return ok;
}

BOOL AddFolderMessage(const std::string& folder, std::string_view data, const FolderFlags& flags,
                      const FILETIME* writeTime, std::uint32_t* uid)
{
    FolderWriter writer;
    if (!writer.Open(folder)) {
        return FALSE;
    }
    BOOL ok = writer.Add(data, flags, writeTime, uid);
    DWORD error = GetLastError();
    writer.Close();
    SetLastError(error);
    return ok;
}

BOOL AddFolderMessageFromFile(const std::string& folder, const char* source, const FolderFlags& flags,
                              const FILETIME* writeTime, std::uint32_t* uid)
{
    FolderWriter writer;
    if (!writer.Open(folder)) {
        return FALSE;
    }
    BOOL ok = writer.AddFile(source, flags, writeTime, uid);
    DWORD error = GetLastError();
    writer.Close();
    SetLastError(error);
    return ok;
}

BOOL SetMessageFlags(const std::string& folder, const std::string& name, const FolderFlags& flags,
                     std::string* newName)
{
    std::uint32_t uid = 0;
    FolderFlags old;
    if (!ParseFolderMessageName(name, &uid, &old)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    *newName = FolderMessageName(uid, flags);
    if (*newName == name) {
        return TRUE;
    }
    std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return MoveFile((base + name).c_str(), (base + *newName).c_str());
}
