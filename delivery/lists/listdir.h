// The list directories of the spool (<spool>lists/<list>/) and the guard
// every writer of one holds: an in-process lock of the directory, so two
// distributions of one list never share it, and "$LockFile" in it, so the
// list pass and its cleanups leave the directory alone meanwhile.
#pragma once
#include "platform/base/wintypes.h"

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

// Whether `name` may name a list directory: one path component of at most
// 255 bytes, not "." or "..", without "/", "\", NUL or control characters.
bool IsSafeListDirectoryName(const std::string& name);

// <spool>lists/<name>/ (the name as given; check it first).
std::string ListDirectoryPath(const std::string& name);

// The name of the lock file.
constexpr const char* kListLockFile = "$LockFile";

// Held for as long as entries are written into one list directory. The
// constructor waits for the directory's in-process lock (polling `stop`),
// then, under the retry store's lock, creates the directory with its
// missing levels and "$LockFile" in it. The destructor deletes the lock
// file, then lets the next writer in.
class ListDirectoryGuard {
public:
    ListDirectoryGuard(const std::string& listDir, std::stop_token stop);
    ~ListDirectoryGuard();
    ListDirectoryGuard(const ListDirectoryGuard&) = delete;
    ListDirectoryGuard& operator=(const ListDirectoryGuard&) = delete;

    // False when the wait was stopped or the directory or its lock file
    // could not be made; error() then tells why (a code of the layer).
    bool held() const { return held_; }
    DWORD error() const { return error_; }

private:
    std::string dir_;
    std::string lockPath_;
    std::shared_ptr<std::mutex> mutex_;
    bool locked_ = false;
    bool held_ = false;
    DWORD error_ = 0;
};
