// The request directory of a request address below the spool's lists
// directory, and the guard held while entries are written into it: the
// list pass's orphan purge leaves a directory alone while its $LockFile
// exists, and one mutex per directory keeps two writers of this process
// from deleting each other's $LockFile.
#pragma once
#include <memory>
#include <mutex>
#include <string>

// <spool>lists/<requestAddress>/ (the address must be one safe path
// component), created with its lists level when missing; empty when it
// cannot be made.
std::string MakeRequestDirectory(const std::string& requestAddress);

class RequestDirectoryGuard {
public:
    // `dir` ends in "/".
    explicit RequestDirectoryGuard(const std::string& dir);
    ~RequestDirectoryGuard();
    RequestDirectoryGuard(const RequestDirectoryGuard&) = delete;
    RequestDirectoryGuard& operator=(const RequestDirectoryGuard&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    std::string lockFile_;
    bool made_ = false;
};
