// Internal helpers of the per-user files: where a file of a mailbox
// directory lies, and how it is written and removed.
#pragma once
#include <string>
#include <string_view>

// Whether `name` can be a file of the mailbox directory itself (no "/",
// not "." or "..", not empty).
bool IsBareFileName(const std::string& name);
// The path of the file `name` in `dir` (which ends in "/"): an existing
// entry in a spelling the services find (FindUserFileName) keeps it.
std::string UserFilePath(const std::string& dir, const std::string& name);
// Writes `data` as the file `name` of `dir` (0600, temporary name, rename);
// nothing when dir is "" or the name is not bare.
void WriteUserFile(const std::string& dir, const std::string& name, std::string_view data);
// Removes every entry of `dir` equal to `name` without regard to case
// (files and symlinks only), twins the services would not find included.
void RemoveUserFile(const std::string& dir, const std::string& name);
// Whether a regular file of that name (a spelling the services find) can
// be opened for reading; its first `maxBytes` bytes into `content` when
// given.
bool ReadUserFile(const std::string& dir, const std::string& name, std::string* content = nullptr,
                  size_t maxBytes = 65536);
// The mailbox directory of `user` ("" for none).
std::string UserMailDir(const char* user);
