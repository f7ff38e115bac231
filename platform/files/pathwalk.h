// Inside the file facility: descriptors owned by RAII and the resolution of
// a path's directory without following symlinks below the root.
#pragma once
#include "platform/base/wintypes.h"

#include <string>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// The directory that holds a path's last component.
struct ParentDir {
    UniqueFd fd;      // O_PATH descriptor of the directory
    std::string leaf; // the last component; "." for "/"
};

// FALSE with the last error set: ERROR_PATH_NOT_FOUND for a missing
// directory, ERROR_BAD_PATHNAME for a symlink on the way.
bool ResolveParent(const char* path, ParentDir* out);

// The error code of a failed call on the last component.
DWORD LeafError(int err);

// Opens `leaf` of `dir` as a directory for reading (never a symlink);
// -1 with errno.
int OpenDirAt(int dir, const std::string& leaf);

// A descriptor of the directory `path` for reading; -1 with the last error
// and errno set.
int OpenDirectoryPath(const char* path);

// For tests: resolve one level at a time even where openat2 exists.
void ForcePathWalkForTesting(bool force);

// fsync of the directory behind an O_PATH descriptor.
bool SyncDirFd(int dirFd);
