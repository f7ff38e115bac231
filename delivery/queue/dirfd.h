// The queue directory as one descriptor for the length of a scan: the
// claim rename, the message test and the deletes of a handled entry work
// on leaf names relative to it, so no path is walked again for each file
// and no symlink is followed (the directory itself is opened through the
// files layer, the leaves with AT_SYMLINK_NOFOLLOW semantics).
#pragma once
#include "platform/base/wintypes.h"

#include <stop_token>
#include <string>
#include <vector>

class QueueDirFd {
public:
    QueueDirFd() = default;
    ~QueueDirFd();
    QueueDirFd(const QueueDirFd&) = delete;
    QueueDirFd& operator=(const QueueDirFd&) = delete;

    bool Open(const std::string& dir);
    int Fd() const { return fd_; }

    // Renames `from` to `to` without replacing; EINTR and EBUSY are tried
    // again a bounded number of times. 0 when moved, else the code of the
    // layer (ERROR_ALREADY_EXISTS, ERROR_FILE_NOT_FOUND, ...), as X_MoveFile.
    DWORD MoveNoReplace(const std::string& from, const std::string& to, std::stop_token stop) const;
    // Whether `name` is a regular file (a symlink is not).
    bool IsRegularFile(const std::string& name) const;
    // Deletes `name` (never a directory); false when it could not.
    bool Delete(const std::string& name) const;
    // A snapshot of the names matching `pattern` (the files layer's
    // case-blind wildcards), sorted as its listings are: regular files
    // into `regular`, anything else (symlinks, directories, devices) into
    // `other` when given. Names are typed from the directory entry, so a
    // listing costs no stat per file. False when the directory cannot be read.
    bool List(const char* pattern, std::vector<std::string>* regular, std::vector<std::string>* other) const;

private:
    int fd_ = -1;
};
